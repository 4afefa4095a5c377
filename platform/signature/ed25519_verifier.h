#pragma once

#include <QByteArray>
#include <QString>
#include <memory>
#include <stdexcept>

struct evp_pkey_st;

namespace platform {

// The key or the file could not be used for a check (not: the signature did not match).
class SignatureError : public std::runtime_error {
public:
    explicit SignatureError(const QString &message) : std::runtime_error(message.toStdString()) {}
};

// Checks detached Ed25519 signatures over whole files: the 64 raw bytes that
// `openssl pkeyutl -sign -rawin -inkey KEY -in FILE` writes. Ed25519 signs the message in one piece, so the
// file is mapped into memory (not copied) for the check; files above kMaxSignedFileBytes are refused.
class Ed25519Verifier {
public:
    static constexpr qint64 kMaxSignedFileBytes = qint64(1) << 30;  // 1 GiB
    static constexpr qsizetype kSignatureBytes = 64;

    // publicKey: the PEM form ("-----BEGIN PUBLIC KEY-----") or the base64 of its DER body. Throws
    // SignatureError when it is empty or not an Ed25519 public key.
    explicit Ed25519Verifier(const QByteArray &publicKey);
    ~Ed25519Verifier();
    Ed25519Verifier(const Ed25519Verifier &) = delete;
    Ed25519Verifier &operator=(const Ed25519Verifier &) = delete;

    // Whether signature is this key's signature of the file's bytes. Throws SignatureError when the file
    // cannot be read or is too large. Safe to call from a worker thread.
    bool verifyFile(const QString &path, const QByteArray &signature) const;

private:
    struct KeyDeleter {
        void operator()(evp_pkey_st *key) const;
    };
    std::unique_ptr<evp_pkey_st, KeyDeleter> _key;
};

}  // namespace platform
