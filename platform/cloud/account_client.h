#pragma once

#include <QObject>
#include <QString>
#include <optional>

#include <qcoro/qcorotask.h>

namespace cloud {

// A signed-in account of the cloud's account service.
struct Account {
    QString uid;
    std::optional<QString> email;
    std::optional<QString> displayName;
    std::optional<QString> phoneNumber;

    friend bool operator==(const Account &, const Account &) = default;
};

// The account client: sign-in with a custom token, the current account, sign-in-state events, sign-out.
// Failures are thrown as CloudError.
class AccountClient : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Ends with the signed-in account; also raises authStateChanged.
    virtual QCoro::Task<Account> signInWithCustomToken(const QString &token) = 0;
    virtual std::optional<Account> currentAccount() const = 0;
    virtual QCoro::Task<void> signOut() = 0;

signals:
    // Each sign-in-state change: the signed-in account, or none.
    void authStateChanged(const std::optional<cloud::Account> &account);
};

}  // namespace cloud
