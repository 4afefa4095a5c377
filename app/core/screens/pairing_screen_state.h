#pragma once

#include "app/core/screens/screen_state.h"

#include <QMetaObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QtQmlIntegration/qqmlintegration.h>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace cloud {
struct Account;
}

namespace app {

// Pairs the PC with the phone's cloud account: shows a QR code naming a pairing session and this PC's
// address, records the session in the cloud and polls it until the phone authorises it with a sign-in token;
// a sign-in on another road (the LAN pairing route, any sign-in of the account client) completes it too.
class PairingScreenState : public app::ScreenState {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("a screen is opened by the navigator")
    Q_PROPERTY(bool hasSession READ hasSession NOTIFY hasSessionChanged)
    // What the QR code encodes: the payload, or the bare session id should there be none.
    Q_PROPERTY(QString qrText READ qrText NOTIFY qrTextChanged)
    Q_PROPERTY(QString statusLine READ statusLine NOTIFY statusLineChanged)
    Q_PROPERTY(bool isCompleting READ isCompleting NOTIFY isCompletingChanged)
public:
    static inline const QString kStatusPreparing = QStringLiteral("QR कोड तैयार किया जा रहा है...");
    static inline const QString kStatusWaiting = QStringLiteral("Waiting for mobile scan...");
    static inline const QString kStatusAuthorizing = QStringLiteral("Authorizing desktop...");
    static inline const QString kStatusVerified = QStringLiteral("पेयरिंग सत्यापित! डैशबोर्ड लोड हो रहा है...");
    static inline const QString kStatusSigningIn = QStringLiteral("Signing into Firebase...");
    static inline const QString kStatusFailedPrefix = QStringLiteral("Pairing failed: ");
    static constexpr std::chrono::milliseconds kSuccessSnackBarDuration{3'000};
    // The dashboard opens on its settings tab, with the first-run storage dialog.
    static constexpr int kDashboardSettingsTab = 2;

    explicit PairingScreenState(AppContext &app, QObject *parent = nullptr);
    ~PairingScreenState() override;

    QString viewName() const override { return QStringLiteral("PairingView"); }

    std::optional<QString> sessionId() const { return _sessionId; }
    std::optional<QString> qrData() const { return _qrData; }
    std::optional<QString> statusMessage() const { return _statusMessage; }
    bool isPolling() const { return _pollTimer && _pollTimer->isActive(); }
    bool isCompleting() const { return _isCompleting; }

    bool hasSession() const { return _sessionId.has_value(); }
    QString qrText() const { return _qrData.value_or(_sessionId.value_or(QString())); }
    QString statusLine() const { return _statusMessage.value_or(kStatusPreparing); }

    // The "Regenerate QR Code" button.
    Q_INVOKABLE void regenerateQrCode();

    // Starts a new session: a new QR code, its cloud document, then its poll. Nobody needs to wait for it.
    QCoro::Task<void> _startPairingSession();
    QCoro::Task<std::optional<QString>> _getLocalIp();
    // Stops the poll and deletes the session's document without waiting; the fields stay as they are.
    void _cleanupSession();
    // Signs in (with a token), remembers the account, re-announces the PC and opens the dashboard; at most
    // one at a time, never again after a success. Its own failures end in the status line.
    QCoro::Task<void> _completePairing(QString email, QString uid, std::optional<QString> customToken = std::nullopt);

signals:
    void hasSessionChanged();
    void qrTextChanged();
    void statusLineChanged();
    void isCompletingChanged();

protected:
    void onStart() override;
    void onTeardown() override;

private:
    void _startPoll(const QString &sessionId);
    QCoro::Task<void> _checkPairingSession(QString sessionId, QPointer<QTimer> timer);
    void _onAuthStateChanged(const std::optional<cloud::Account> &account);
    void _onAuthSuccess(const QString &uid);
    void _setStatusMessage(const QString &message);
    // Signals each property of the view that differs from what it was last told.
    void publish();

    std::optional<QString> _sessionId;
    std::optional<QString> _qrData;
    std::optional<QString> _statusMessage;
    std::unique_ptr<QTimer> _pollTimer;
    QMetaObject::Connection _authSubscription;
    QMetaObject::Connection _authSuccessSubscription;
    bool _isCompleting = false;
    // Counts session starts: only the newest may show its session and poll it.
    quint64 _sessionStarts = 0;
    // What the view was last told.
    struct Shown {
        bool hasSession = false;
        QString qrText;
        QString statusLine;
        bool isCompleting = false;
    } _shown;
};

}  // namespace app
