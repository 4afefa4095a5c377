#pragma once

#include "app/core/services/one_at_a_time.h"

#include <QObject>
#include <QString>
#include <chrono>

#include <qcoro/qcorotask.h>

namespace app {

class AppContext;

// The end of a pairing that every road shares: the QR code's session, the LAN pairing route, and a LAN pairing
// of another account while a dashboard is open. It remembers the account, hands it to the upload server,
// announces the PC under it, marks the PC paired in the account's device document and opens a dashboard on it,
// whose services then all work for that account.
//
// It also keeps what a pairing tells the dashboard that opens after it: that the PC's "paired" had landed in the
// device document before the phone was told (so any later "disconnected" there is the phone's answer to this
// pairing), and that the phone asked over the LAN to unpair before a dashboard listened.
class PairingCompletion : public QObject {
    Q_OBJECT
public:
    // How long a pairing waits for its "paired" mark before it goes on without it.
    static constexpr std::chrono::milliseconds kMarkTimeout{5'000};

    explicit PairingCompletion(AppContext &context, QObject *parent = nullptr);

    // A new pairing took effect: an unpairing asked for before it, and a mark made for an earlier one, are void.
    void pairingEstablished();
    // What the LAN pairing route does before it answers the phone: a new pairing, announced and marked.
    QCoro::Task<void> lanPairing(QString uid);

    // Stores paired_uid and paired_email (each only when not empty) and hands the uid to the upload server.
    // Throws when the preferences store fails.
    void rememberAccount(const QString &uid, const QString &email);
    // Starts the upload server again should a remote disconnect have stopped it, announces the PC under uid
    // and marks it "paired" in the device document, waiting for the mark (at most kMarkTimeout). A pairing
    // whose mark is made already, or being made, is not marked twice: a later "paired" would land over the
    // phone's "disconnected". Never fails.
    QCoro::Task<void> announceAndMarkPaired(QString uid);
    // Whether this pairing's "paired" mark for uid landed, once: for the first presence that starts on it,
    // after any mark under way has ended.
    QCoro::Task<bool> takeMarkedPaired(QString uid);
    // The success snack bar, and a dashboard on the settings tab with the first-run storage dialog.
    void openDashboard(const QString &email);

    // An unpairing asked for over the LAN that no dashboard has handled yet.
    bool takePendingDisconnect();
    void clearPendingDisconnect() { _pendingDisconnect = false; }

private:
    AppContext &_context;
    // Marks run one after the other, so that the second road of one pairing finds the first's mark.
    OneAtATime _marks;
    QString _markedUid;
    bool _pendingDisconnect = false;
};

}  // namespace app
