/*
 * Wraps an OpenSSL Ed25519 key generated in the constructor and exports it as PEM or base64 DER,
 * or signs with it; PEM exports go through a memory BIO that drain turns into bytes and frees.
 */
#include "tests/support/test_signing_key.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <stdexcept>

namespace testing_support {

namespace {
QByteArray drain(BIO *bio)
{
    char *data = nullptr;
    // BIO_get_mem_data points data at the BIO's own buffer, so the QByteArray copies it before
    // BIO_free releases that memory.
    const long size = BIO_get_mem_data(bio, &data);
    QByteArray bytes(data, size);
    BIO_free(bio);
    return bytes;
}
}  // namespace

void TestSigningKey::KeyDeleter::operator()(evp_pkey_st *key) const { EVP_PKEY_free(key); }

TestSigningKey::TestSigningKey() : _key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"))
{
    if (!_key)
        throw std::runtime_error("cannot make an Ed25519 key");
}

TestSigningKey::~TestSigningKey() = default;

QByteArray TestSigningKey::publicKeyPem() const
{
    BIO *bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PUBKEY(bio, _key.get());
    return drain(bio);
}

QByteArray TestSigningKey::publicKeyBase64() const
{
    // With der null, i2d_PUBKEY allocates the buffer itself and returns its length, which is why
    // it is released with OPENSSL_free.
    unsigned char *der = nullptr;
    const int size = i2d_PUBKEY(_key.get(), &der);
    const QByteArray bytes(reinterpret_cast<const char *>(der), size);
    OPENSSL_free(der);
    return bytes.toBase64();
}

QByteArray TestSigningKey::privateKeyPem() const
{
    BIO *bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(bio, _key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    return drain(bio);
}

QByteArray TestSigningKey::sign(const QByteArray &message) const
{
    // Ed25519 signatures are 64 bytes; length goes in as the buffer size and comes back as the
    // written size.
    QByteArray signature(64, '\0');
    size_t length = size_t(signature.size());
    EVP_MD_CTX *context = EVP_MD_CTX_new();
    // Ed25519 takes no separate digest, hence the null digest type and the one-shot EVP_DigestSign
    // over the whole message.
    const bool ok = EVP_DigestSignInit(context, nullptr, nullptr, nullptr, _key.get()) == 1
        && EVP_DigestSign(context, reinterpret_cast<unsigned char *>(signature.data()), &length,
                          reinterpret_cast<const unsigned char *>(message.constData()), size_t(message.size()))
            == 1;
    EVP_MD_CTX_free(context);
    if (!ok)
        throw std::runtime_error("cannot sign");
    return signature;
}

}  // namespace testing_support
