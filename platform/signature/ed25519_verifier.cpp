/*
 * Verifies Ed25519 signatures over whole files with OpenSSL. The constructor parses a PEM or
 * base64-DER public key and keeps it only when its type is Ed25519. verifyFile opens the file,
 * enforces the size limit and the 64-byte signature length, and maps the file into memory. It then
 * runs a one-shot EVP_DigestVerify over all its bytes.
 */
#include "platform/signature/ed25519_verifier.h"

#include <QFile>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

namespace platform {

namespace {

EVP_PKEY *parsePublicKey(const QByteArray &text)
{
    // Trimming drops surrounding whitespace such as a trailing newline, which would otherwise
    // break both the PEM marker check and the strict base64 decode.
    const QByteArray trimmed = text.trimmed();
    if (trimmed.startsWith("-----BEGIN")) {
        BIO *bio = BIO_new_mem_buf(trimmed.constData(), int(trimmed.size()));
        if (!bio)
            return nullptr;
        // Gives nullptr when the PEM text does not parse. The BIO is freed either way.
        EVP_PKEY *key = PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr);
        BIO_free(bio);
        return key;
    }
    // With AbortOnBase64DecodingErrors, any character outside base64 fails the decode instead of
    // being skipped.
    const auto decoded = QByteArray::fromBase64Encoding(trimmed, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return nullptr;
    const auto *der = reinterpret_cast<const unsigned char *>(decoded.decoded.constData());
    return d2i_PUBKEY(nullptr, &der, long(decoded.decoded.size()));
}

}  // namespace

void Ed25519Verifier::KeyDeleter::operator()(evp_pkey_st *key) const { EVP_PKEY_free(key); }

Ed25519Verifier::Ed25519Verifier(const QByteArray &publicKey)
{
    // Checked before parsing so that a missing key and a malformed one get different messages.
    if (publicKey.trimmed().isEmpty())
        throw SignatureError(QStringLiteral("No trusted public key is configured"));
    _key.reset(parsePublicKey(publicKey));
    // A well-formed key of another algorithm, such as RSA or EC, is refused here too.
    if (!_key || EVP_PKEY_get_id(_key.get()) != EVP_PKEY_ED25519) {
        _key.reset();
        throw SignatureError(QStringLiteral("The trusted public key is not an Ed25519 public key"));
    }
}

Ed25519Verifier::~Ed25519Verifier() = default;

bool Ed25519Verifier::verifyFile(const QString &path, const QByteArray &signature) const
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw SignatureError(QStringLiteral("Cannot read ") + path + QStringLiteral(": ") + file.errorString());
    const qint64 size = file.size();
    if (size > kMaxSignedFileBytes)
        throw SignatureError(QStringLiteral("%1 is larger than the %2 bytes a signed file may have")
                                 .arg(path)
                                 .arg(kMaxSignedFileBytes));
    // A signature of the wrong length counts as a mismatch, not an error. It is checked after
    // opening, so an unreadable or oversized file still throws.
    if (signature.size() != kSignatureBytes)
        return false;

    const uchar *bytes = nullptr;
    // A zero-byte file cannot be mapped, so bytes stays null for it.
    if (size > 0) {
        bytes = file.map(0, size);
        if (!bytes)
            throw SignatureError(QStringLiteral("Cannot read ") + path + QStringLiteral(": ") + file.errorString());
    }

    EVP_MD_CTX *context = EVP_MD_CTX_new();
    if (!context)
        throw SignatureError(QStringLiteral("Out of memory"));
    // Ed25519 takes no separate digest, hence the null digest type and the one-shot
    // EVP_DigestVerify. An empty file passes a non-null "" with length 0. Both calls must return
    // 1.
    bool valid = EVP_DigestVerifyInit(context, nullptr, nullptr, nullptr, _key.get()) == 1
        && EVP_DigestVerify(context, reinterpret_cast<const unsigned char *>(signature.constData()),
                            size_t(signature.size()), bytes ? bytes : reinterpret_cast<const uchar *>(""),
                            size_t(size))
            == 1;
    EVP_MD_CTX_free(context);
    return valid;
}

}  // namespace platform
