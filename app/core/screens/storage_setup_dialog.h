#pragma once

#include "platform/async/completion.h"

#include <QObject>
#include <QString>
#include <QtQmlIntegration/qqmlintegration.h>
#include <memory>

#include <qcoro/qcorotask.h>

namespace app {

class AppContext;
class DashboardScreenState;

// The first-run storage dialog over the dashboard: where photos and videos are saved, with a browse and a
// confirm button. The dashboard shows it and waits for it to close; the view binds to it.
class StorageSetupDialog : public QObject {
    Q_OBJECT
    // The view of the same name shows it.
    QML_NAMED_ELEMENT(StorageSetupDialogState)
    QML_UNCREATABLE("made by its screen")
    Q_PROPERTY(bool visible READ isVisible NOTIFY visibleChanged)
    Q_PROPERTY(QString folder READ folder NOTIFY folderChanged)
public:
    StorageSetupDialog(DashboardScreenState &dashboard, AppContext &app, QObject *parent = nullptr);
    ~StorageSetupDialog() override;

    bool isVisible() const { return _closing != nullptr; }
    // The folder shown: the dashboard's once it has one, else the one fetched when the dialog opened.
    QString folder() const;

    // Shows the dialog and ends once it is closed: true when the user closed it, false when it went away
    // with its screen.
    QCoro::Task<bool> showUntilClosed(QString fetchedFolder);

    // Browse: the folder choice of the dashboard; the dialog stays open and shows the folder chosen.
    Q_INVOKABLE void browse();
    // Confirm: records that the dialog is done, then closes it. When recording fails the dialog stays open.
    Q_INVOKABLE void confirm();
    // A click outside the dialog closes it.
    Q_INVOKABLE void dismiss();

signals:
    void visibleChanged();
    void folderChanged();

private:
    struct Closing {
        platform::Completion done;
        bool byUser = false;
    };

    void close();

    DashboardScreenState &_dashboard;
    AppContext &_app;
    QString _fetchedFolder;
    // Set while the dialog is shown.
    std::shared_ptr<Closing> _closing;
};

}  // namespace app
