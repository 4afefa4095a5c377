#pragma once

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

namespace app {

class AppContext;
class DashboardScreenState;

// The banner above the dashboard's tabs that offers a newer build and installs it, showing the download's
// progress on its button and in a thin bar. It shows the dashboard's update fields.
class UpdateBanner : public QObject {
    Q_OBJECT
    // Shown only while the dashboard holds an offer of a newer build.
    Q_PROPERTY(bool offered READ isOffered NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString buttonLabel READ buttonLabel NOTIFY changed)
    Q_PROPERTY(bool buttonEnabled READ isButtonEnabled NOTIFY changed)
    Q_PROPERTY(bool downloading READ isDownloading NOTIFY changed)
    // The downloaded fraction, 0 to 1; the bar runs without a value while it is 0.
    Q_PROPERTY(double progress READ progress NOTIFY changed)
public:
    static constexpr auto kFailureSnackPrefix = "Update download failed: ";

    UpdateBanner(DashboardScreenState &dashboard, AppContext &app);

    bool isOffered() const;
    QString title() const;
    QString buttonLabel() const;
    bool isButtonEnabled() const { return !isDownloading(); }
    bool isDownloading() const;
    double progress() const;

    // A fraction as the whole percent it has reached, e.g. 0.999 as "99%".
    static QString percentLabel(double fraction);

    // The button.
    Q_INVOKABLE void install();
    // Downloads and starts the offered installer, which ends the program; a failure is shown and the offer
    // stands again.
    QCoro::Task<void> _startUpdateInstall();

signals:
    void changed();

private:
    DashboardScreenState &_dashboard;
    AppContext &_app;
};

}  // namespace app
