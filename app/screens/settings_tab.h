#pragma once

#include <QObject>

#include <qcoro/qcorotask.h>

namespace app {

class AppContext;
class DashboardScreenState;

// The settings tab of the dashboard: start with the desktop session, the storage folder, and the paired
// account with its sign-out. It shows the dashboard's fields and changes them; it keeps no state of its own.
class SettingsTab : public QObject {
    Q_OBJECT
public:
    static constexpr auto kResetSnackText = "Reset to default Documents/survys folder";

    SettingsTab(DashboardScreenState &dashboard, AppContext &app);

    // The view's controls. Each starts its operation and does not wait for it.
    Q_INVOKABLE void setAutoStart(bool enabled);
    Q_INVOKABLE void openRootFolder();
    Q_INVOKABLE void changeFolder();
    Q_INVOKABLE void resetToDefault();
    Q_INVOKABLE void signOut();

    // The switch: registers or unregisters start with the session and records the choice; the switch moves
    // only when both worked. A failure is logged and changes nothing shown.
    QCoro::Task<void> _onAutoStartChanged(bool enabled);
    // Back to the default storage folder, with a notice even when it was in force already.
    QCoro::Task<void> _resetToDefaultDirectory();
    // Ends the pairing from this side and returns to pairing; the upload server keeps running with its uid.
    QCoro::Task<void> _signOut();

private:
    DashboardScreenState &_dashboard;
    AppContext &_app;
};

}  // namespace app
