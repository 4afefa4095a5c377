/*
 * Checks Ed25519Verifier, which is built from a public key in PEM or base64 form and checks a
 * file's contents against a detached signature. The data-driven test signs content with a fresh
 * TestSigningKey, then alters the file, the signature or the signing key in one way per row and
 * expects acceptance only when nothing was altered. Other tests cover signatures made with the
 * openssl command line, keys that are unparsable or not Ed25519, and files that are missing or
 * larger than kMaxSignedFileBytes. Bad keys and unusable files throw SignatureError, while a
 * signature that does not match makes verifyFile return false.
 */
#include "platform/signature/ed25519_verifier.h"
#include "tests/support/files.h"
#include "tests/support/test_signing_key.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <openssl/evp.h>
#include <openssl/pem.h>

using platform::Ed25519Verifier;
using platform::SignatureError;
using testing_support::TestSigningKey;
using testing_support::writeFile;

namespace {
// The array is taken by value; flipping the lowest bit of one byte makes the smallest possible
// change to the copy.
QByteArray flipped(QByteArray bytes, qsizetype at)
{
    bytes[at] = char(bytes.at(at) ^ 0x01);
    return bytes;
}
}  // namespace

class SignatureTest : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        tmp = std::make_unique<QTemporaryDir>();
        QVERIFY(tmp->isValid());
        folder = tmp->path();
    }

    void checksFileAgainstSignature_data()
    {
        QTest::addColumn<bool>("pemKey");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("accepted");

        // 25 bytes repeated 3000 times gives a 75000-byte file.
        const QByteArray installer = QByteArray("#!/bin/sh\necho installer\n").repeated(3000);
        // Every case runs twice, once with each encoding of the same public key.
        for (const bool pem : {true, false}) {
            const QByteArray form = pem ? "pem" : "base64";
            QTest::addRow("%s: signed file", form.constData()) << pem << installer << "none" << true;
            // An empty file with a valid signature over it is still accepted.
            QTest::addRow("%s: empty file", form.constData()) << pem << QByteArray() << "none" << true;
            QTest::addRow("%s: file changed", form.constData()) << pem << installer << "file" << false;
            QTest::addRow("%s: signature changed", form.constData()) << pem << installer << "signature" << false;
            QTest::addRow("%s: other key", form.constData()) << pem << installer << "other key" << false;
            QTest::addRow("%s: short signature", form.constData()) << pem << installer << "short" << false;
            QTest::addRow("%s: no signature", form.constData()) << pem << installer << "empty" << false;
        }
    }
    void checksFileAgainstSignature()
    {
        QFETCH(bool, pemKey);
        QFETCH(QByteArray, content);
        QFETCH(QString, change);
        QFETCH(bool, accepted);

        TestSigningKey trusted;
        TestSigningKey other;
        // For "other key" the signature comes from a different key, while the verifier below is
        // always built from the trusted key.
        QByteArray signature = (change == "other key" ? other : trusted).sign(content);
        QByteArray stored = content;
        if (change == "file")
            stored = flipped(content, content.size() / 2);
        else if (change == "signature")
            signature = flipped(signature, 10);
        else if (change == "short")
            signature.chop(1);
        else if (change == "empty")
            signature.clear();
        const QString path = folder + "/setup.bin";
        writeFile(path, stored);

        const Ed25519Verifier verifier(pemKey ? trusted.publicKeyPem() : trusted.publicKeyBase64());
        // Any mismatch gives false here rather than an exception.
        QCOMPARE(verifier.verifyFile(path, signature), accepted);
    }

    void acceptsTheOpensslCommandLineForm()
    {
        TestSigningKey key;
        writeFile(folder + "/key.pem", key.privateKeyPem());
        const QByteArray content = QByteArray("release build ").repeated(5000);
        writeFile(folder + "/setup.bin", content);

        QProcess openssl;
        // -rawin makes pkeyutl sign the file bytes themselves rather than a digest, which the
        // Ed25519 check needs.
        openssl.start("openssl", {"pkeyutl", "-sign", "-rawin", "-inkey", folder + "/key.pem", "-in",
                                  folder + "/setup.bin", "-out", folder + "/setup.bin.sig"});
        QVERIFY(openssl.waitForFinished());
        QCOMPARE(openssl.exitCode(), 0);

        QFile sig(folder + "/setup.bin.sig");
        QVERIFY(sig.open(QIODevice::ReadOnly));
        QVERIFY(Ed25519Verifier(key.publicKeyPem()).verifyFile(folder + "/setup.bin", sig.readAll()));
    }

    void unusableKeysAreRefused_data()
    {
        QTest::addColumn<QByteArray>("key");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("blank") << QByteArray("  \n");
        QTest::newRow("not base64") << QByteArray("not a key!");
        QTest::newRow("base64 of nothing useful") << QByteArray("aGVsbG8gd29ybGQ=");
        QTest::newRow("broken pem") << QByteArray("-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----\n");
    }
    void unusableKeysAreRefused()
    {
        QFETCH(QByteArray, key);
        QVERIFY_THROWS_EXCEPTION(SignatureError, Ed25519Verifier{key});
    }

    void keyOfAnotherAlgorithmIsRefused()
    {
        // A valid P-256 EC public key, so parsing succeeds and only the algorithm is wrong.
        EVP_PKEY *ec = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
        QVERIFY(ec);
        BIO *bio = BIO_new(BIO_s_mem());
        PEM_write_bio_PUBKEY(bio, ec);
        char *data = nullptr;
        // The data pointer refers to memory inside the BIO, so it is copied into a QByteArray
        // before BIO_free.
        const long size = BIO_get_mem_data(bio, &data);
        const QByteArray pem(data, size);
        BIO_free(bio);
        EVP_PKEY_free(ec);
        QVERIFY_THROWS_EXCEPTION(SignatureError, Ed25519Verifier{pem});
    }

    void unreadableOrOversizedFilesAreErrors()
    {
        TestSigningKey key;
        const Ed25519Verifier verifier(key.publicKeyPem());
        // A missing file throws, unlike a signature mismatch, which returns false.
        QVERIFY_THROWS_EXCEPTION(SignatureError, verifier.verifyFile(folder + "/missing.bin", QByteArray(64, 'x')));

        QFile huge(folder + "/huge.bin");
        QVERIFY(huge.open(QIODevice::WriteOnly));
        // One byte over the limit must be refused by its size, whatever the signature holds.
        QVERIFY(huge.resize(Ed25519Verifier::kMaxSignedFileBytes + 1));  // sparse
        huge.close();
        QVERIFY_THROWS_EXCEPTION(SignatureError, verifier.verifyFile(huge.fileName(), QByteArray(64, 'x')));
    }

private:
    std::unique_ptr<QTemporaryDir> tmp;
    QString folder;
};

QTEST_GUILESS_MAIN(SignatureTest)
#include "tst_signature.moc"
