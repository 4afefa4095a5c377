#pragma once

#include "app/core/screens/transfer_list_models.h"
#include "app/core/screens/update_coalescer.h"
#include "app/core/services/transfer_manager.h"

#include <QObject>
#include <QString>
#include <QtQmlIntegration/qqmlintegration.h>
#include <qcoro/qcorotask.h>

namespace app {

class AppContext;

// The live-sync tab: whether the PC is ready to receive, what arrives now and how fast, and what arrived
// lately. A view over the transfer registry that never changes it. Registry events that come faster than the
// view's update interval are merged: the lists shown always end as the registry's latest.
class LiveSyncTab : public QObject {
    Q_OBJECT
    // The view of the same name shows it.
    QML_NAMED_ELEMENT(LiveSyncTabState)
    QML_UNCREATABLE("made by its screen")
    Q_PROPERTY(app::ActiveTransferModel *activeTransfers READ activeTransfers CONSTANT)
    Q_PROPERTY(app::RecentTransferModel *recentTransfers READ recentTransfers CONSTANT)
    Q_PROPERTY(QString statusKind READ statusKind NOTIFY statusKindChanged)
    Q_PROPERTY(QString statusTitle READ statusTitle NOTIFY statusTitleChanged)
    Q_PROPERTY(QString statusLine READ statusLine NOTIFY statusLineChanged)
    Q_PROPERTY(QString statusBadge READ statusBadge NOTIFY statusBadgeChanged)
    Q_PROPERTY(bool hasTransfers READ hasTransfers NOTIFY hasTransfersChanged)
    Q_PROPERTY(QString activeHeader READ activeHeader NOTIFY activeHeaderChanged)
    Q_PROPERTY(QString recentHeader READ recentHeader NOTIFY recentHeaderChanged)
    Q_PROPERTY(QString recentRange READ recentRange NOTIFY recentRangeChanged)
    Q_PROPERTY(QString moreButtonText READ moreButtonText NOTIFY moreButtonTextChanged)
public:
    // The status card's states.
    static constexpr auto kNotConnected = "notConnected";
    static constexpr auto kReceivingOne = "receivingOne";
    static constexpr auto kReceivingSeveral = "receivingSeveral";
    static constexpr auto kIdleAfterFile = "idleAfterFile";
    static constexpr auto kIdle = "idle";
    // Recent cards shown at first and added by each press of the more-button; above this many recent transfers
    // the header tells which are shown.
    static constexpr int kRecentStep = 10;
    static constexpr int kRecentRangeThreshold = 10;
    static constexpr int kInitialVisibleRecentCount = 10;

    // The count of recent cards shown lives as long as this tab, that is as long as the dashboard.
    explicit LiveSyncTab(AppContext &app, QObject *parent = nullptr);
    ~LiveSyncTab() override;

    // The paired account; when empty, the signed-in account counts.
    void setPairedUid(const QString &uid);
    // Stops following the registry.
    void stop();

    ActiveTransferModel *activeTransfers() { return &_activeModel; }
    RecentTransferModel *recentTransfers() { return &_recentModel; }
    QString statusKind() const { return _status.kind; }
    QString statusTitle() const { return _status.title; }
    QString statusLine() const { return _status.line; }
    // A percent while receiving (when the size is known), the ready badge while idle, else empty.
    QString statusBadge() const { return _status.badge; }
    bool hasTransfers() const { return !_active.isEmpty() || !_recent.isEmpty(); }
    // Empty while the section is not shown.
    QString activeHeader() const;
    QString recentHeader() const;
    QString recentRange() const;
    QString moreButtonText() const;
    int visibleRecentCount() const { return _visibleRecentCount; }

    Q_INVOKABLE void showMoreRecent();
    // A click on a recent card: opens a saved transfer's file; a failed one does nothing.
    Q_INVOKABLE void openRecentTransfer(int row);
    QCoro::Task<void> openTransferFile(TransferItem transfer);

signals:
    void statusKindChanged();
    void statusTitleChanged();
    void statusLineChanged();
    void statusBadgeChanged();
    void hasTransfersChanged();
    void activeHeaderChanged();
    void recentHeaderChanged();
    void recentRangeChanged();
    void moreButtonTextChanged();

private:
    struct Status {
        QString kind;
        QString title;
        QString line;
        QString badge;
        friend bool operator==(const Status &, const Status &) = default;
    };

    QString accountUid() const;
    Status currentStatus() const;
    void apply();
    // Signals each property of the view that differs from what it was last told.
    void publish();

    AppContext &_app;
    int _visibleRecentCount = kInitialVisibleRecentCount;
    QString _pairedUid;
    // The registry's latest recent list, and the lists shown, which follow the registry at most once an update
    // interval.
    TransferList _latestRecent;
    TransferList _active;
    TransferList _recent;
    Status _status;
    ActiveTransferModel _activeModel;
    RecentTransferModel _recentModel;
    UpdateCoalescer _coalescer;
    QList<QMetaObject::Connection> _subscriptions;
    // What the view was last told.
    struct Shown {
        Status status;
        bool hasTransfers = false;
        QString activeHeader;
        QString recentHeader;
        QString recentRange;
        QString moreButtonText;
    } _shown;
};

}  // namespace app
