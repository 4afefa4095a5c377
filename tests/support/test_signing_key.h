#pragma once

#include <QByteArray>
#include <memory>

struct evp_pkey_st;

namespace testing_support {

// A fresh Ed25519 key pair made at run time, for signing test files.
class TestSigningKey {
public:
    TestSigningKey();
    ~TestSigningKey();

    QByteArray publicKeyPem() const;
    // The base64 of the public key's DER form, as a deployment setting holds it.
    QByteArray publicKeyBase64() const;
    QByteArray privateKeyPem() const;
    // The 64-byte signature of message.
    QByteArray sign(const QByteArray &message) const;

private:
    struct KeyDeleter {
        void operator()(evp_pkey_st *key) const;
    };
    std::unique_ptr<evp_pkey_st, KeyDeleter> _key;
};

}  // namespace testing_support
