#pragma once

#include <QObject>
#include <QtQmlIntegration/qqmlintegration.h>

#include <qcoro/qcorotask.h>

namespace app {

class AppContext;
class DashboardScreenState;

// The settings tab of the dashboard: start with the desktop session, the storage folder, and the paired
// account with its sign-out. It owns the switch's position; the folder and the account are the dashboard's,
// changed through the dashboard's operations.
class SettingsTab : public QObject {
    Q_OBJECT
    // The view of the same name shows it.
    QML_NAMED_ELEMENT(SettingsTabState)
    QML_UNCREATABLE("made by its screen")
    Q_PROPERTY(bool autoStartEnabled READ autoStartEnabled NOTIFY autoStartEnabledChanged)
public:
    static constexpr auto kResetSnackText = "Reset to default Documents/survys folder";

    SettingsTab(DashboardScreenState &dashboard, AppContext &app, QObject *parent = nullptr);

    // The switch's position: on until the registration has been read.
    bool autoStartEnabled() const { return _autoStartEnabled; }

    // The view's controls. Each starts its operation and does not wait for it.
    Q_INVOKABLE void setAutoStart(bool enabled);
    Q_INVOKABLE void openRootFolder();
    Q_INVOKABLE void changeFolder();
    Q_INVOKABLE void resetToDefault();
    Q_INVOKABLE void disconnectAndSignOut();

    // Reads whether start with the session is registered; a failure leaves the switch where it is.
    QCoro::Task<void> loadAutoStartStatus();
    // The switch: registers or unregisters start with the session and records the choice; the switch moves
    // only when both worked. A failure is logged and changes nothing shown.
    QCoro::Task<void> onAutoStartChanged(bool enabled);
    // Back to the default storage folder, with a notice even when it was in force already.
    QCoro::Task<void> resetToDefaultDirectory();
    // Ends the pairing from this side and returns to pairing; the upload server keeps running with its uid.
    QCoro::Task<void> signOut();

signals:
    void autoStartEnabledChanged();

private:
    void setAutoStartEnabled(bool enabled);

    DashboardScreenState &_dashboard;
    AppContext &_app;
    bool _autoStartEnabled = true;
};

}  // namespace app
