#pragma once

#include "platform/cloud/account_client.h"
#include "platform/local_cloud/cloud_folder.h"
#include "platform/local_cloud/local_store.h"

#include <functional>

namespace local_cloud {

// The account client of the local cloud. A custom token is accepted when verifyCustomToken() accepts it
// with the project's secret; the account's e-mail, display name and phone number come from its record in
// the local cloud (an account without a record has only its uid). The signed-in account is kept in the
// cloud folder's auth-state file (mode 0600), so that it survives a restart of the client.
class LocalAccountClient final : public cloud::AccountClient {
    Q_OBJECT
public:
    using Clock = std::function<qint64()>;  // seconds since the epoch

    explicit LocalAccountClient(const CloudFolder &folder, QObject *parent = nullptr);
    // For tests: a clock of their own.
    LocalAccountClient(const CloudFolder &folder, Clock clock, QObject *parent = nullptr);
    ~LocalAccountClient() override;

    QCoro::Task<cloud::Account> signInWithCustomToken(const QString &token) override;
    std::optional<cloud::Account> currentAccount() const override { return _current; }
    QCoro::Task<void> signOut() override;

private:
    void setCurrent(std::optional<cloud::Account> account);
    std::optional<cloud::Account> restoreState() const;
    void saveState() const;

    CloudFolder _folder;
    Clock _clock;
    std::unique_ptr<LocalStore> _store;
    std::optional<cloud::Account> _current;
};

}  // namespace local_cloud
