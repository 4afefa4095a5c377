#pragma once

#include <QByteArray>
#include <QString>

namespace local_cloud {

// Custom sign-in tokens: compact JWTs signed with HMAC-SHA256 (HS256) and the project's secret, whose
// "uid" claim names the account.
inline constexpr qint64 kMaxTokenLifetimeSeconds = 3600;
// How far "iat" may lie ahead of this machine's clock.
inline constexpr qint64 kAllowedClockSkewSeconds = 300;
inline constexpr int kMaxTokenLength = 8192;
inline constexpr int kMaxUidLength = 128;

struct CustomTokenClaims {
    QString uid;
    qint64 issuedAt = 0;   // seconds since the epoch
    qint64 expiresAt = 0;  // seconds since the epoch
};

QString mintCustomToken(const QByteArray &secret, const QString &uid, qint64 issuedAt,
                        qint64 lifetimeSeconds = kMaxTokenLifetimeSeconds);

// The claims of a token that is well formed, signed with secret, not expired at nowSeconds and valid for at
// most kMaxTokenLifetimeSeconds; otherwise throws CloudError ("firebase_auth", "invalid-custom-token"). The
// error text never quotes the token.
CustomTokenClaims verifyCustomToken(const QString &token, const QByteArray &secret, qint64 nowSeconds);

}  // namespace local_cloud
