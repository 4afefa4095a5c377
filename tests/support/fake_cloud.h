#pragma once

#include "platform/cloud/cloud_app.h"

#include <QHash>
#include <memory>

namespace testing_support {

// An account client that knows a fixed set of custom tokens; any other token fails like a forged one.
class FakeAccountClient final : public cloud::AccountClient {
public:
    QHash<QString, cloud::Account> accountsByToken;
    std::optional<cloud::Account> current;
    int signInCalls = 0;
    // Makes a refused sign-in quote the token in its error, as a careless client might.
    bool quoteTokenInErrors = false;

    QCoro::Task<cloud::Account> signInWithCustomToken(const QString &token) override;
    std::optional<cloud::Account> currentAccount() const override { return current; }
    QCoro::Task<void> signOut() override;
};

// A cloud app around an account client; its database and functions clients refuse every call.
std::unique_ptr<cloud::CloudApp> makeCloudApp(std::unique_ptr<cloud::AccountClient> auth);

}  // namespace testing_support
