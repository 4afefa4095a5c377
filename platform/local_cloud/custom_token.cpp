/*
 * Mints and checks HS256 JSON Web Tokens signed with the project's secret. mintCustomToken encodes
 * a fixed header and the uid, iat and exp claims as unpadded base64url, joins them with dots and
 * signs that text with HMAC-SHA256. verifyCustomToken walks the other way: length and shape,
 * header algorithm, signature compared in constant time, then the claims and their times, throwing
 * CloudError "invalid-custom-token" at the first failure. The claims are decoded only after the
 * signature matched.
 */
#include "platform/local_cloud/custom_token.h"

#include "platform/cloud/cloud_error.h"

#include <QList>

#include <nlohmann/json.hpp>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

namespace local_cloud {

namespace {

using json = nlohmann::ordered_json;

// The unpadded base64url form that JWT parts use.
constexpr auto kBase64Url = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;

[[noreturn]] void reject(const QString &why)
{
    throw cloud::CloudError(cloud::kAuthPlugin, QStringLiteral("invalid-custom-token"), why);
}

QByteArray hmacSha256(const QByteArray &secret, const QByteArray &data)
{
    // Room for any digest; SHA-256 fills 32 bytes of it.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!HMAC(EVP_sha256(), secret.constData(), int(secret.size()),
              reinterpret_cast<const unsigned char *>(data.constData()), size_t(data.size()), digest, &length))
        throw cloud::CloudError(cloud::kAuthPlugin, QStringLiteral("internal-error"), QStringLiteral("HMAC failed"));
    return QByteArray(reinterpret_cast<const char *>(digest), int(length));
}

QByteArray base64UrlDecode(const QByteArray &part)
{
    auto decoded = QByteArray::fromBase64Encoding(part, QByteArray::Base64UrlEncoding
                                                            | QByteArray::AbortOnBase64DecodingErrors);
    // Aborting on errors makes any character outside the base64url alphabet a rejection instead of
    // being skipped.
    if (!decoded)
        reject(QStringLiteral("The custom token format is incorrect"));
    return *decoded;
}

json parseObject(const QByteArray &bytes)
{
    // Without exceptions, invalid JSON comes back as a discarded value, which is no object, so it
    // is rejected with the same message as other malformed parts.
    json parsed = json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, /*allow_exceptions=*/false);
    if (!parsed.is_object())
        reject(QStringLiteral("The custom token format is incorrect"));
    return parsed;
}

qint64 integerClaim(const json &claims, const char *name)
{
    const auto it = claims.find(name);
    // Integers only, signed or unsigned: 1.5 or "1700" are rejected.
    if (it == claims.end() || !(it->is_number_integer() || it->is_number_unsigned()))
        reject(QStringLiteral("The custom token lacks the claim \"%1\"").arg(QLatin1String(name)));
    return it->get<qint64>();
}

}  // namespace

QString mintCustomToken(const QByteArray &secret, const QString &uid, qint64 issuedAt, qint64 lifetimeSeconds)
{
    const json header = {{"alg", "HS256"}, {"typ", "JWT"}};
    // exp is derived from the lifetime, e.g. issuedAt 1000 and lifetime 3600 give exp 4600.
    const json claims = {{"uid", uid.toStdString()}, {"iat", issuedAt}, {"exp", issuedAt + lifetimeSeconds}};
    const QByteArray signingInput = QByteArray::fromStdString(header.dump()).toBase64(kBase64Url) + '.'
                                    + QByteArray::fromStdString(claims.dump()).toBase64(kBase64Url);
    return QString::fromLatin1(signingInput + '.' + hmacSha256(secret, signingInput).toBase64(kBase64Url));
}

CustomTokenClaims verifyCustomToken(const QString &token, const QByteArray &secret, qint64 nowSeconds)
{
    // Checked before any splitting or decoding, so an oversized token costs only this comparison.
    if (token.size() > kMaxTokenLength)
        reject(QStringLiteral("The custom token format is incorrect"));
    const QByteArray ascii = token.toLatin1();
    // Splitting on '.' needs exactly three non-empty parts: "a.b.c.d" and "a..c" are both
    // rejected. The Latin-1 round trip below rejects a token with any character that toLatin1
    // cannot keep.
    const QList<QByteArray> parts = ascii.split('.');
    if (parts.size() != 3 || parts[0].isEmpty() || parts[1].isEmpty() || parts[2].isEmpty()
        || QString::fromLatin1(ascii) != token)
        reject(QStringLiteral("The custom token format is incorrect"));

    const json header = parseObject(base64UrlDecode(parts[0]));
    // alg must be present and equal "HS256"; a missing typ counts as "JWT".
    if (header.value("alg", json()) != "HS256" || header.value("typ", json("JWT")) != "JWT")
        reject(QStringLiteral("The custom token is not signed with HS256"));

    // Signed over the two parts as received, not over re-encoded JSON, so the check matches
    // whatever bytes the minter sent.
    const QByteArray expected = hmacSha256(secret, parts[0] + '.' + parts[1]);
    const QByteArray signature = base64UrlDecode(parts[2]);
    // Sizes compared first because CRYPTO_memcmp needs equal lengths; the contents then take the
    // same time whichever byte differs.
    if (signature.size() != expected.size()
        || CRYPTO_memcmp(signature.constData(), expected.constData(), size_t(expected.size())) != 0)
        reject(QStringLiteral("The custom token's signature does not match this project"));

    const json claims = parseObject(base64UrlDecode(parts[1]));
    const auto uid = claims.find("uid");
    // uid must be a non-empty string of at most kMaxUidLength UTF-16 units after decoding.
    if (uid == claims.end() || !uid->is_string() || uid->get<std::string>().empty()
        || QString::fromStdString(uid->get<std::string>()).size() > kMaxUidLength)
        reject(QStringLiteral("The custom token's \"uid\" claim is missing or invalid"));
    CustomTokenClaims result{QString::fromStdString(uid->get<std::string>()), integerClaim(claims, "iat"),
                             integerClaim(claims, "exp")};
    // Expired when exp is at or before now, e.g. exp 4600 at now 4600.
    if (result.expiresAt <= nowSeconds)
        reject(QStringLiteral("The custom token has expired"));
    // exp must be after iat and no more than kMaxTokenLifetimeSeconds later; iat 1000 with exp
    // 1000 is rejected.
    if (result.expiresAt <= result.issuedAt || result.expiresAt - result.issuedAt > kMaxTokenLifetimeSeconds)
        reject(QStringLiteral("The custom token's lifetime exceeds one hour"));
    // iat may run ahead of now by up to kAllowedClockSkewSeconds; anything later is rejected.
    if (result.issuedAt > nowSeconds + kAllowedClockSkewSeconds)
        reject(QStringLiteral("The custom token was issued in the future"));
    return result;
}

}  // namespace local_cloud
