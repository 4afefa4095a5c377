#pragma once

#include "app/core/services/desktop_update_service.h"

#include <QObject>
#include <QString>
#include <QtQmlIntegration/qqmlintegration.h>
#include <optional>

#include <qcoro/qcorotask.h>

namespace app {

class AppContext;
class ScreenState;

// The banner above the dashboard's tabs that offers a newer build and installs it, showing the download's
// progress on its button and in a thin bar. It holds the offer found by the dashboard's update check.
class UpdateBanner : public QObject {
    Q_OBJECT
    // The view of the same name shows it.
    QML_NAMED_ELEMENT(UpdateBannerState)
    QML_UNCREATABLE("made by its screen")
    // Shown only while it holds an offer of a newer build.
    Q_PROPERTY(bool offered READ isOffered NOTIFY offerChanged)
    Q_PROPERTY(QString title READ title NOTIFY offerChanged)
    Q_PROPERTY(QString buttonLabel READ buttonLabel NOTIFY buttonLabelChanged)
    Q_PROPERTY(bool buttonEnabled READ isButtonEnabled NOTIFY downloadingChanged)
    Q_PROPERTY(bool downloading READ isDownloading NOTIFY downloadingChanged)
    // The downloaded fraction, 0 to 1; the bar runs without a value while it is 0.
    Q_PROPERTY(double progress READ progress NOTIFY progressChanged)
public:
    static constexpr auto kFailureSnackPrefix = "Update download failed: ";

    // screen: the dashboard, whose liveness decides whether results are still shown.
    UpdateBanner(const ScreenState &screen, AppContext &app, QObject *parent = nullptr);

    bool isOffered() const { return _offer && _offer->hasUpdate; }
    const std::optional<DesktopUpdateInfo> &offer() const { return _offer; }
    QString title() const;
    QString buttonLabel() const;
    bool isButtonEnabled() const { return !isDownloading(); }
    bool isDownloading() const { return _isDownloading; }
    double progress() const { return _progress; }

    // A fraction as the whole percent it has reached, e.g. 0.999 as "99%".
    static QString percentLabel(double fraction);

    // The update found by the check at the dashboard's start.
    void offer(const DesktopUpdateInfo &update);

    // The button.
    Q_INVOKABLE void install();
    // Downloads and starts the offered installer, which ends the program; a failure is shown and the offer
    // stands again.
    QCoro::Task<void> startUpdateInstall();

signals:
    void offerChanged();
    void downloadingChanged();
    void progressChanged();
    void buttonLabelChanged();

private:
    void setDownloading(bool downloading);
    void setProgress(double progress);

    const ScreenState &_screen;
    AppContext &_app;
    std::optional<DesktopUpdateInfo> _offer;
    bool _isDownloading = false;
    double _progress = 0.0;
};

}  // namespace app
