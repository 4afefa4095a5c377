#pragma once

#include "platform/cloud/account_client.h"

#include <optional>

// Tells who is signed in to the account client it was made with.
class AuthService {
public:
    explicit AuthService(cloud::AccountClient &auth) : _auth(auth) {}

    std::optional<cloud::Account> currentUser() const { return _auth.currentAccount(); }

private:
    cloud::AccountClient &_auth;
};
