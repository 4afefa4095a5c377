#pragma once

#include "app/screens/device_presence.h"
#include "app/screens/feedback_tab.h"
#include "app/screens/live_sync_tab.h"
#include "app/screens/screen_state.h"
#include "app/screens/settings_tab.h"
#include "app/screens/storage_setup_dialog.h"
#include "app/screens/surveys_tab.h"
#include "app/screens/text_field_controller.h"
#include "app/screens/update_banner.h"
#include "app/services/desktop_update_service.h"
#include "platform/cloud/account_client.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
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

// The main screen of a paired PC: app bar, update banner and the four tabs. The fields keep the order and the
// meaning that the tabs rely on; each tab's behaviour lives in a file of its own.
class DashboardScreenState : public ScreenState {
    Q_OBJECT
    Q_PROPERTY(QObject *tabController READ tabController CONSTANT)
    Q_PROPERTY(bool isOnline READ isOnline NOTIFY changed)
    Q_PROPERTY(QString storageDirectory READ storageDirectory NOTIFY changed)
    Q_PROPERTY(QString pairedEmail READ pairedEmail NOTIFY changed)
    Q_PROPERTY(QString pairedUid READ pairedUid NOTIFY changed)
    Q_PROPERTY(QObject *feedback READ feedbackTab CONSTANT)
    Q_PROPERTY(bool updateAvailable READ updateAvailable NOTIFY changed)
    // The bodies of the surveys and live-sync tabs.
    Q_PROPERTY(QObject *surveys READ surveys CONSTANT)
    Q_PROPERTY(QObject *liveSync READ liveSync CONSTANT)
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

    // The controllers: the tab controller from the start, each of them until the teardown.
    QObject *tabController() const { return _tabController.get(); }
    bool isOnline() const { return _isOnline; }
    QString storageDirectory() const { return _storageDirectory; }
    QString pairedEmail() const { return _pairedEmail; }
    QString pairedUid() const { return _pairedUid; }
    // The update banner shows the update found at the start.
    bool updateAvailable() const { return _updateInfo && _updateInfo->hasUpdate; }
    const std::optional<DesktopUpdateInfo> &updateInfo() const { return _updateInfo; }

    // The frame's loads and checks. Each stores its result only while the dashboard is live; the loads fail
    // when the preferences store or the storage folder fails.
    QCoro::Task<void> _loadPairedInfo();
    QCoro::Task<void> loadStorageDirectory();
    QCoro::Task<void> _checkForUpdate();
    QCoro::Task<void> _checkInternetReachability();
    // Presence in the paired account and the phone's two roads to end the pairing; returns at once.
    void _setupDisconnectListeners();
    // Ends both roads, as a sign-out from this side does; the heartbeat goes on until the teardown.
    void stopDisconnectListeners();
    // Stops the services, forgets the pairing, signs out and returns to the pairing screen; runs once.
    QCoro::Task<void> _handleRemoteDisconnect(QString message);

    FeedbackTab *feedbackTab() const { return _feedbackTab.get(); }
    SurveysTab *surveys() const { return _surveys.get(); }
    LiveSyncTab *liveSync() const { return _liveSync.get(); }

signals:
    // Any field the views show has changed: the rebuild.
    void changed();

protected:
    void onStart() override;
    void onTeardown() override;
    void onFirstFrame() override;

private:
    QCoro::Task<void> _offerStorageSetup();
    void _startPresence();
    void _applyDeviceDocument(const cloud::DocumentSnapshot &state, device_presence::DisconnectRule &rule);
    std::optional<cloud::Account> _signedInAccount() const;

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
    std::optional<DesktopUpdateInfo> _updateInfo;
    bool _isDownloadingUpdate = false;
    double _downloadProgress = 0.0;
    QMetaObject::Connection _authSubscription;
    QMetaObject::Connection _disconnectSubscription;
    std::unique_ptr<cloud::ListenerRegistration> _deviceDocSubscription;
    bool _isHandlingDisconnect = false;
    std::unique_ptr<QTimer> _heartbeatTimer;

    std::unique_ptr<FeedbackTab> _feedbackTab;
    // --- Storage dialog and folder choice (dashboard_storage_setup.cpp), settings tab, update banner ---
    Q_PROPERTY(QObject *storageSetupDialog READ storageSetupDialog CONSTANT)
    Q_PROPERTY(QObject *settingsTab READ settingsTab CONSTANT)
    Q_PROPERTY(QObject *updateBanner READ updateBanner CONSTANT)
public:
    // Offers the first-run storage dialog and ends once it is closed and recorded.
    QCoro::Task<void> _showStorageSetupDialog();
    // Lets the user choose the storage folder (the dialog's browse button, the settings tab's Change).
    QCoro::Task<void> pickNewDirectory();
    StorageSetupDialog *storageSetupDialog() const { return _storageSetupDialog; }
    SettingsTab *settingsTab() const { return _settingsTab; }
    UpdateBanner *updateBanner() const { return _updateBanner; }

private:
    friend class UpdateBanner;
    // Tests set the fields that the dashboard's own loading fills.
    friend struct DashboardProbe;
    // Children of the dashboard, gone with it.
    StorageSetupDialog *const _storageSetupDialog = new StorageSetupDialog(*this, app());
    SettingsTab *const _settingsTab = new SettingsTab(*this, app(), this);
    UpdateBanner *const _updateBanner = new UpdateBanner(*this, app());
    // Last, so that they go before the fields they use.
    std::unique_ptr<SurveysTab> _surveys;
    std::unique_ptr<LiveSyncTab> _liveSync;
};

}  // namespace app
