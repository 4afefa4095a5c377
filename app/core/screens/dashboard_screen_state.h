#pragma once

#include "app/core/screens/feedback_tab.h"
#include "app/core/screens/live_sync_tab.h"
#include "app/core/screens/screen_state.h"
#include "app/core/screens/settings_tab.h"
#include "app/core/screens/storage_setup_dialog.h"
#include "app/core/screens/surveys_tab.h"
#include "app/core/screens/update_banner.h"
#include "app/core/services/desktop_update_service.h"
#include "platform/cloud/account_client.h"

#include <QString>
#include <QTimer>
#include <QtQmlIntegration/qqmlintegration.h>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

class DesktopSyncService;
class StorageSettingsService;

namespace cloud {
class ListenerRegistration;
}

namespace app {

// The selected tab of the dashboard, shared by the tab bar and the tab view.
class TabController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by its screen")
    Q_PROPERTY(int index READ index WRITE setIndex NOTIFY indexChanged)
    Q_PROPERTY(int length READ length CONSTANT)
public:
    TabController(int length, int initialIndex, QObject *parent = nullptr)
        : QObject(parent), _length(length), _index(initialIndex)
    {
    }
    int index() const { return _index; }
    void setIndex(int index)
    {
        if (index == _index || index < 0 || index >= _length)
            return;
        _index = index;
        emit indexChanged();
    }
    int length() const { return _length; }

signals:
    void indexChanged();

private:
    const int _length;
    int _index;
};

// The main screen of a paired PC. The dashboard keeps the frame: the app bar with the reachability badge and the
// paired account, the selected tab, the update banner, the first-run storage dialog with the folder choice, and
// the presence in the paired account. Each of the four tabs is a state object of its own, which the frame makes
// and hands what it needs.
class DashboardScreenState : public app::ScreenState {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("a screen is opened by the navigator")
    Q_PROPERTY(app::TabController *tabController READ tabController CONSTANT)
    Q_PROPERTY(bool isOnline READ isOnline NOTIFY isOnlineChanged)
    Q_PROPERTY(QString storageDirectory READ storageDirectory NOTIFY storageDirectoryChanged)
    Q_PROPERTY(QString pairedEmail READ pairedEmail NOTIFY pairedEmailChanged)
    Q_PROPERTY(QString pairedUid READ pairedUid NOTIFY pairedUidChanged)
    Q_PROPERTY(app::UpdateBanner *updateBanner READ updateBanner CONSTANT)
    Q_PROPERTY(app::StorageSetupDialog *storageSetupDialog READ storageSetupDialog CONSTANT)
    Q_PROPERTY(app::SurveysTab *surveys READ surveys CONSTANT)
    Q_PROPERTY(app::LiveSyncTab *liveSync READ liveSync CONSTANT)
    Q_PROPERTY(app::SettingsTab *settingsTab READ settingsTab CONSTANT)
    Q_PROPERTY(app::FeedbackTab *feedback READ feedbackTab CONSTANT)
public:
    static constexpr int kTabCount = 4;
    // The snack bars of a remote disconnect: asked over the LAN, and seen in the device document.
    static const QString kLanDisconnectMessage;
    static const QString kDeviceDisconnectMessage;

    DashboardScreenState(AppContext &app, int initialTabIndex, bool showStorageSetup, QObject *parent = nullptr);
    ~DashboardScreenState() override;

    QString viewName() const override { return QStringLiteral("DashboardView"); }

    // The fixed parameters of this opening; the tab index is clamped to the tabs there are.
    int initialTabIndex() const { return _initialTabIndex; }
    bool showStorageSetup() const { return _showStorageSetup; }

    // From the start until the teardown.
    TabController *tabController() const { return _tabController.get(); }
    bool isOnline() const { return _isOnline; }
    // Empty until loaded.
    QString storageDirectory() const { return _storageDirectory; }
    QString pairedEmail() const { return _pairedEmail; }
    QString pairedUid() const { return _pairedUid; }

    UpdateBanner *updateBanner() const { return _updateBanner.get(); }
    StorageSetupDialog *storageSetupDialog() const { return _storageSetupDialog.get(); }
    SurveysTab *surveys() const { return _surveys.get(); }
    LiveSyncTab *liveSync() const { return _liveSync.get(); }
    SettingsTab *settingsTab() const { return _settingsTab.get(); }
    FeedbackTab *feedbackTab() const { return _feedbackTab.get(); }

    // Loads the storage folder in force; stores it only while the dashboard is live, and fails when the folder
    // service fails.
    QCoro::Task<void> loadStorageDirectory();
    // Offers the first-run storage dialog and ends once it is closed and recorded.
    QCoro::Task<void> showStorageSetupDialog();
    // Lets the user choose the storage folder (the dialog's browse button, the settings tab's Change).
    QCoro::Task<void> pickNewDirectory();
    // Ends both roads of a remote disconnect, as a sign-out from this side does; the heartbeat goes on until the
    // teardown.
    void stopDisconnectListeners();
    // Stops the services, forgets the pairing, signs out and returns to the pairing screen; runs once.
    QCoro::Task<void> handleRemoteDisconnect(QString message);

    // Tests drive one piece of the dashboard on their own through a probe that they define.
    struct Probe;

signals:
    void isOnlineChanged();
    void storageDirectoryChanged();
    void pairedEmailChanged();
    void pairedUidChanged();

protected:
    void onStart() override;
    void onTeardown() override;
    void onFirstFrame() override;

private:
    // The frame's loads and checks. Each stores its result only while the dashboard is live; the loads fail
    // when the preferences store or the storage folder fails.
    QCoro::Task<void> loadPairedInfo();
    QCoro::Task<void> checkForUpdate();
    QCoro::Task<void> checkInternetReachability();
    QCoro::Task<void> offerStorageSetup();
    // Presence in the paired account and the phone's two roads to end the pairing; returns at once.
    void setupDisconnectListeners();
    QCoro::Task<void> startPresence();
    // A LAN pairing of another account while this dashboard is open: the pairing's end moves everything to it.
    void followAccountSwitch(const QString &uid);
    std::optional<cloud::Account> signedInAccount() const;

    void setStorageDirectory(const QString &folder);
    void setPairedInfo(const QString &email, const QString &uid);

    const int _initialTabIndex;
    const bool _showStorageSetup;

    DesktopSyncService &_syncService;
    StorageSettingsService &_storageService;
    DesktopUpdateService &_updateService;
    std::unique_ptr<TabController> _tabController;
    bool _isOnline = true;
    std::unique_ptr<QTimer> _reachabilityTimer;
    QString _storageDirectory;
    QString _pairedEmail;
    QString _pairedUid;
    QMetaObject::Connection _authSubscription;
    QMetaObject::Connection _disconnectSubscription;
    QMetaObject::Connection _accountSwitchSubscription;
    // The account whose device this dashboard puts online; empty when it has none.
    QString _presenceUid;
    std::unique_ptr<cloud::ListenerRegistration> _deviceDocSubscription;
    bool _isHandlingDisconnect = false;
    std::unique_ptr<QTimer> _heartbeatTimer;

    std::unique_ptr<UpdateBanner> _updateBanner;
    std::unique_ptr<StorageSetupDialog> _storageSetupDialog;
    std::unique_ptr<SurveysTab> _surveys;
    std::unique_ptr<LiveSyncTab> _liveSync;
    std::unique_ptr<SettingsTab> _settingsTab;
    std::unique_ptr<FeedbackTab> _feedbackTab;
};

}  // namespace app
