/*
 * Keeps the live-sync tab's properties and both list models in step with the transfer registry.
 * Registry and sign-in signals only ask the coalescer for an update. The coalescer then runs
 * apply, which reads the active list, takes the latest recent list, refills the models, recomputes
 * the status card and calls publish. publish compares every property with what the view was last
 * told and emits only the ones that changed. setPairedUid and the constructor flush instead of
 * waiting for the coalescer, and stop ends all following.
 */
#include "app/core/screens/live_sync_tab.h"

#include "app/core/app_context.h"
#include "app/core/screens/shown_values.h"
#include "app/core/screens/transfer_file_opening.h"
#include "app/core/screens/transfer_formats.h"
#include "platform/cloud/account_client.h"
#include "platform/cloud/cloud_app.h"

#include <algorithm>

namespace app {

namespace formats = transfer_formats;

namespace {

// Joins the parts of the receiving line.
const QString kSeparator = QStringLiteral(" • ");
// The badge and title are shared by both idle states.
const QString kReadyBadge = QStringLiteral("रेडी (Online)");
const QString kIdleTitle = QStringLiteral("मीडिया की प्रतीक्षा में (फ़ाइलें प्राप्त करने के लिए तैयार)");

// Built from the first active transfer: its speed when statusShowsSpeed allows, then its route,
// then the vehicle number when present and not empty. A direct transfer with no speed shown and no
// vehicle gives just the LAN label.
QString receivingLine(const TransferItem &first)
{
    QStringList parts;
    if (formats::statusShowsSpeed(first.speedBytesPerSecond))
        parts << formats::speed(first.speedBytesPerSecond);
    parts << (formats::isDirect(first) ? QStringLiteral("डायरेक्ट वाई-फ़ाई (LAN)") : QStringLiteral("क्लाउड सिंक"));
    if (first.vehicleNumber && !first.vehicleNumber->isEmpty())
        parts << *first.vehicleNumber;
    return parts.join(kSeparator);
}

}  // namespace

LiveSyncTab::LiveSyncTab(AppContext &app, QObject *parent)
    : QObject(parent), _app(app), _coalescer([this] { apply(); })
{
    TransferManager &transfers = app.transfers();
    // Recent lists arrive by signal and are kept here; the active list is pulled in apply.
    _latestRecent = transfers.currentRecent();
    // The active list is read when it is shown: with thousands of transfers, taking a copy of it per change
    // held the event loop.
    _subscriptions << connect(&transfers, &TransferManager::activeChanged, this, [this] { _coalescer.request(); });
    _subscriptions << connect(&transfers, &TransferManager::recentStream, this, [this](const TransferList &recent) {
        _latestRecent = recent;
        _coalescer.request();
    });
    try {
        // Who is signed in decides the status card while no account is paired.
        _subscriptions << connect(&app.cloudApp().auth(), &cloud::AccountClient::authStateChanged, this,
                                  [this] { _coalescer.request(); });
    } catch (const std::exception &) {
        // No cloud app: nobody can be signed in.
    }
    // Flushed so the view has a state before any registry event.
    _coalescer.flush();
}

LiveSyncTab::~LiveSyncTab() = default;

void LiveSyncTab::setPairedUid(const QString &uid)
{
    // An unchanged uid returns early, which avoids a needless apply.
    if (uid == _pairedUid)
        return;
    _pairedUid = uid;
    // Flushed so the status card follows the new account at once.
    _coalescer.flush();
}

void LiveSyncTab::stop()
{
    // After this, no signal reaches the tab and any pending update is dropped. The lists shown
    // stay as they were.
    for (const QMetaObject::Connection &subscription : std::as_const(_subscriptions))
        disconnect(subscription);
    _subscriptions.clear();
    _coalescer.cancel();
}

QString LiveSyncTab::accountUid() const
{
    // The paired uid wins over the signed-in account. An empty result means not connected.
    if (!_pairedUid.isEmpty())
        return _pairedUid;
    const std::optional<cloud::Account> account = _app.signedInAccount();
    return account ? account->uid : QString();
}

LiveSyncTab::Status LiveSyncTab::currentStatus() const
{
    // With no account, the card reads not connected whatever transfers exist.
    if (accountUid().isEmpty())
        return {QLatin1String(kNotConnected), QStringLiteral("कंप्यूटर कनेक्ट नहीं है (Disconnected)"),
                QStringLiteral("मीडिया प्राप्त करने के लिए मोबाइल ऐप से QR कोड स्कैन करें।"), QString()};
    if (!_active.isEmpty()) {
        const TransferItem &first = *_active.first();
        // The percent is shown only when the size is known, that is at least one byte.
        const QString badge = first.totalBytes >= 1 ? formats::wholePercent(first.progress()) : QString();
        // Example: three active transfers give receivingSeveral, a title counting 3, and a line
        // built from the first.
        if (_active.size() == 1)
            return {QLatin1String(kReceivingOne), QStringLiteral("फ़ाइल प्राप्त हो रही है: ") + first.fileName,
                    receivingLine(first), badge};
        return {QLatin1String(kReceivingSeveral),
                QStringLiteral("फ़ाइलें प्राप्त हो रही हैं (%1 फ़ाइलें सक्रिय)...").arg(_active.size()),
                receivingLine(first), badge};
    }
    if (!_recent.isEmpty())
        return {QLatin1String(kIdleAfterFile), kIdleTitle,
                QStringLiteral("पिछली फ़ाइल: ") + _recent.first()->fileName + QStringLiteral(" • तैयार"), kReadyBadge};
    return {QLatin1String(kIdle), kIdleTitle,
            QStringLiteral("मोबाइल से फोटो/वीडियो आते ही यहाँ अपने आप सेव हो जाएंगे।"), kReadyBadge};
}

void LiveSyncTab::apply()
{
    // Read here, not on each change, so a burst of changes costs one copy.
    _active = _app.transfers().currentActive();
    _recent = _latestRecent;
    _activeModel.show(_active);
    // Only the first _visibleRecentCount recent rows reach the model; mid returns all rows when
    // there are fewer.
    _recentModel.show(_recent.mid(0, _visibleRecentCount));
    _status = currentStatus();
    publish();
}

void LiveSyncTab::publish()
{
    // Each property emits its signal only when its value differs from the one stored in _shown.
    if (updateShown(_shown.status.kind, statusKind()))
        emit statusKindChanged();
    if (updateShown(_shown.status.title, statusTitle()))
        emit statusTitleChanged();
    if (updateShown(_shown.status.line, statusLine()))
        emit statusLineChanged();
    if (updateShown(_shown.status.badge, statusBadge()))
        emit statusBadgeChanged();
    if (updateShown(_shown.hasTransfers, hasTransfers()))
        emit hasTransfersChanged();
    if (updateShown(_shown.activeHeader, activeHeader()))
        emit activeHeaderChanged();
    if (updateShown(_shown.recentHeader, recentHeader()))
        emit recentHeaderChanged();
    if (updateShown(_shown.recentRange, recentRange()))
        emit recentRangeChanged();
    if (updateShown(_shown.moreButtonText, moreButtonText()))
        emit moreButtonTextChanged();
}

QString LiveSyncTab::activeHeader() const
{
    if (_active.isEmpty())
        return QString();
    return QStringLiteral("सक्रिय ट्रांसफर / Active Transfers (%1)").arg(_active.size());
}

QString LiveSyncTab::recentHeader() const
{
    if (_recent.isEmpty())
        return QString();
    return QStringLiteral("हाल ही में सेव की गई फ़ाइलें (%1)").arg(_recent.size());
}

QString LiveSyncTab::recentRange() const
{
    const qsizetype total = _recent.size();
    // Example: with 25 recent and 10 visible, the range reads 1-10. After two presses, 30 visible
    // is capped to 25.
    if (total <= kRecentRangeThreshold)
        return QString();
    return QStringLiteral("दिखा रहे हैं: 1-%1").arg(std::min<qsizetype>(_visibleRecentCount, total));
}

QString LiveSyncTab::moreButtonText() const
{
    // Example: 25 recent with 10 visible leaves 15 hidden. At zero or below, the empty text hides
    // the button.
    const qsizetype hidden = _recent.size() - _visibleRecentCount;
    if (hidden <= 0)
        return QString();
    return QStringLiteral("और देखें (%1 और फ़ाइलें) / Load More").arg(hidden);
}

void LiveSyncTab::showMoreRecent()
{
    // The count only grows and is never reset by new lists; mid caps what is shown.
    _visibleRecentCount += kRecentStep;
    _recentModel.show(_recent.mid(0, _visibleRecentCount));
    publish();
}

void LiveSyncTab::openRecentTransfer(int row)
{
    const std::shared_ptr<const TransferItem> transfer = _recentModel.transferAt(row);
    // Rows the model cannot resolve and failed transfers both do nothing.
    if (!transfer || transfer->error)
        return;
    // Not awaited; it logs its own failure.
    openTransferFile(*transfer);
}

QCoro::Task<void> LiveSyncTab::openTransferFile(TransferItem transfer)
{
    // Forwards to the free function with the context's storage and launcher, taking ownership of
    // the copied transfer.
    return app::openTransferFile(_app.storage(), _app.launcher(), std::move(transfer));
}

}  // namespace app
