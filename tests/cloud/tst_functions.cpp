/*
 * Tests the local cloud's callable functions as a client meets them. Each test builds a Functions
 * fixture, which is a LocalCloud with a LocalCloudFunctions bound to the same folder and accounts,
 * and most tests sign a user in before calling. The tests cover four things. generateR2DownloadUrl
 * must answer with a file URL that fetches the stored object, and must refuse keys that would
 * reach outside the object store. confirmDownload must update only the caller's file document.
 * Calls must fail with the expected plugin error codes when the caller has no account, names an
 * unknown function, exceeds a timeout or hits a failing handler.
 */
#include "local_cloud_fixture.h"

#include "platform/local_cloud/local_cloud_functions.h"

#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUrl>

#include <qcoro/qcorotimer.h>

using cloud::Map;
using cloud::Value;
using namespace cloud_testing;
using namespace std::chrono_literals;

namespace {

struct Functions : LocalCloud {
    // Built after the LocalCloud base, so it uses the base's folder and accounts. Its calls see
    // the same object store and the same signed-in user as the test.
    local_cloud::LocalCloudFunctions functions{folder, accounts};

    // Every call writes to the same source.bin and overwrites it. The returned path is handed to
    // admin.objects().put, which stores the file's contents under a key.
    QString writeSource(const QByteArray &bytes)
    {
        const QString path = dir.path() + QStringLiteral("/source.bin");
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
        return path;
    }
    QString downloadUrl(const QString &key)
    {
        // Awaits the call and returns only its "url" field. If the call fails, the error reaches
        // the test instead of a URL.
        return await(functions.call("generateR2DownloadUrl", Map{{"key", key}})).toMap().value("url").toString();
    }
};

// Blocks until the reply ends so the test can compare the bytes directly, without a coroutine.
QByteArray fetch(const QString &url)
{
    QNetworkAccessManager manager;
    QNetworkReply *reply = manager.get(QNetworkRequest(QUrl(url)));
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // The finished signal is connected first and the loop runs only if the reply has not already
    // ended. A reply that finished before the connect would otherwise leave exec() waiting
    // forever.
    if (!reply->isFinished())
        loop.exec();
    reply->deleteLater();
    // A failed request yields the marker "ERROR" instead of an empty array, so a broken URL fails
    // the comparison visibly.
    return reply->error() == QNetworkReply::NoError ? reply->readAll() : QByteArray("ERROR");
}

}  // namespace

class FunctionsTest : public QObject {
    Q_OBJECT
private slots:
    void downloadAddressFetchesTheObject()
    {
        Functions cloud;
        cloud.signIn("u1");
        // About 100,000 bytes, mostly non-text, so the URL must serve the object's raw contents
        // and not a text rendering of it.
        const QByteArray bytes = QByteArray("photo bytes ") + QByteArray(100'000, '\x7f');
        // The space, '#' and '%' would cut the URL at a fragment or be read as escapes if the
        // returned file URL did not encode them.
        const QString key = QStringLiteral("uploads/u1/2025 03/IMG #1%.jpg");
        cloud.admin.objects().put(key, cloud.writeSource(bytes));

        const QString url = cloud.downloadUrl(key);
        QVERIFY(url.startsWith("file://"));
        QCOMPARE(fetch(url), bytes);
    }

    void missingObjectIsNotFound()
    {
        Functions cloud;
        cloud.signIn("u1");
        // The key is well formed but nothing is stored under it, so the answer is not-found rather
        // than invalid-argument.
        const auto error = errorOf(cloud.functions.call("generateR2DownloadUrl", Map{{"key", "uploads/none.jpg"}}));
        QVERIFY(error);
        QCOMPARE(error->plugin(), QStringLiteral("firebase_functions"));
        QCOMPARE(error->code(), QStringLiteral("not-found"));
    }

    void keysCannotLeaveTheObjectStore_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("code");
        // Each row pairs a key with the error code expected. Keys that are malformed in themselves
        // are refused as invalid-argument before any file lookup.
        QTest::newRow("parent") << "../project.key" << "invalid-argument";
        QTest::newRow("parent inside") << "uploads/../../project.key" << "invalid-argument";
        QTest::newRow("absolute") << "/etc/passwd" << "invalid-argument";
        QTest::newRow("backslash") << "..\\project.key" << "invalid-argument";
        QTest::newRow("empty segment") << "uploads//a.jpg" << "invalid-argument";
        QTest::newRow("dot") << "./a.jpg" << "invalid-argument";
        QTest::newRow("empty") << "" << "invalid-argument";
        // This key is well formed, so it passes the shape checks. It must still not resolve
        // through the escape link to a file outside the store, and ends as not-found.
        QTest::newRow("through a link") << "escape/project.key" << "not-found";
    }

    void keysCannotLeaveTheObjectStore()
    {
        QFETCH(QString, key);
        QFETCH(QString, code);
        Functions cloud;
        cloud.signIn("u1");
        cloud.admin.objects().put("a.jpg", cloud.writeSource("x"));
        // A link inside the store that points at the cloud folder itself.
        QVERIFY(QFile::link(cloud.folder.root(), cloud.folder.objectsFolder() + "/escape"));
        // Calls with the key under test. The store holds a.jpg and the escape link, so a key that
        // slipped through would have something to find.
        const auto error = errorOf(cloud.functions.call("generateR2DownloadUrl", Map{{"key", key}}));
        QVERIFY(error);
        QCOMPARE(error->code(), code);
        // The error text must not reveal where the cloud folder lies on disk.
        QVERIFY(!QString::fromUtf8(error->what()).contains(cloud.folder.root()));
    }

    void keyMustBeAText()
    {
        Functions cloud;
        cloud.signIn("u1");
        // A number in place of the key and a missing key are both refused with the same code.
        QCOMPARE(errorOf(cloud.functions.call("generateR2DownloadUrl", Map{{"key", 5}}))->code(),
                 QStringLiteral("invalid-argument"));
        QCOMPARE(errorOf(cloud.functions.call("generateR2DownloadUrl", Map{}))->code(),
                 QStringLiteral("invalid-argument"));
    }

    void confirmDownloadMarksTheCallersFile()
    {
        Functions cloud;
        cloud.signIn("u1");
        // The document already carries fileName and s3Key. The call must keep them and change only
        // the status and the time.
        cloud.put("user_uploads/u1/files/f1", Map{{"fileName", "a.jpg"}, {"status", "uploaded"}, {"s3Key", "k"}});
        const cloud::Timestamp before = cloud::Timestamp::now();
        // The call names the file only by its id. It finds the document under the signed-in user's
        // own user_uploads path.
        const Value answer = await(cloud.functions.call("confirmDownload", Map{{"key", "k"}, {"fileId", "f1"}}));
        QCOMPARE(answer.toMap().value("success"), Value(true));

        const Map fields = await(cloud.admin.database().getDocument("user_uploads/u1/files/f1")).fields;
        QCOMPARE(fields.value("status"), Value("downloaded"));
        QCOMPARE(fields.value("fileName"), Value("a.jpg"));
        QCOMPARE(fields.value("s3Key"), Value("k"));
        // The stamp is taken before the call, so any time set by the call itself is at least that.
        QVERIFY(fields.value("downloadedAt").toTimestamp() >= before);
    }

    void confirmDownloadStaysInsideTheCallersFiles()
    {
        Functions cloud;
        cloud.signIn("u1");
        // The file id tries to climb out of u1's files into u2's.
        const auto error =
            errorOf(cloud.functions.call("confirmDownload", Map{{"key", "k"}, {"fileId", "f1/../../../u2/files/f"}}));
        QVERIFY(error);
        QCOMPARE(error->code(), QStringLiteral("invalid-argument"));
        // The refusal happens before any write, so u2's collection stays empty.
        QVERIFY(await(cloud.admin.listCollection("user_uploads/u2/files")).empty());
    }

    void callsNeedAnAccount()
    {
        Functions cloud;
        // No signIn happens here, so the call is refused before the function body runs.
        const auto error = errorOf(cloud.functions.call("confirmDownload", Map{{"key", "k"}, {"fileId", "f1"}}));
        QVERIFY(error);
        QCOMPARE(error->code(), QStringLiteral("unauthenticated"));
    }

    void unknownFunctionIsNotFound()
    {
        Functions cloud;
        cloud.signIn("u1");
        // A function name with no handler is answered as not-found and nothing runs.
        QCOMPARE(errorOf(cloud.functions.call("deleteEverything", Map{}))->code(), QStringLiteral("not-found"));
    }

    void callEndsAtItsTimeOut()
    {
        Functions cloud;
        cloud.signIn("u1");
        // Replaces the built-in handler with one that takes 10 s, far longer than the 100 ms limit
        // passed to the call below.
        cloud.functions.setHandler("generateR2DownloadUrl", [](const QString &, const Map &) -> QCoro::Task<Value> {
            co_await QCoro::sleepFor(10s);
            co_return Map{{"url", "file:///late"}};
        });
        // The third argument is the call's time limit. After it the caller gets deadline-exceeded,
        // without waiting for the handler's late answer.
        const auto error = errorOf(cloud.functions.call("generateR2DownloadUrl", Map{{"key", "k"}}, 100ms));
        QVERIFY(error);
        QCOMPARE(error->code(), QStringLiteral("deadline-exceeded"));
    }

    void handlerFailureReachesTheCaller()
    {
        Functions cloud;
        cloud.signIn("u1");
        // The handler receives the caller's uid as its first argument. It fails after a short
        // wait, so the error crosses a suspension point before it reaches the caller.
        cloud.functions.setHandler("generateR2DownloadUrl", [](const QString &uid, const Map &) -> QCoro::Task<Value> {
            co_await QCoro::sleepFor(1ms);
            throw cloud::CloudError(cloud::kFunctionsPlugin, "permission-denied", "not for " + uid);
        });
        const auto error = errorOf(cloud.functions.call("generateR2DownloadUrl", Map{{"key", "k"}}));
        QVERIFY(error);
        QCOMPARE(error->code(), QStringLiteral("permission-denied"));
        // The message built from the uid arrives unchanged, which shows the handler ran for the
        // signed-in user u1.
        QCOMPARE(error->message(), QStringLiteral("not for u1"));
    }
};

// Runs the tests without a GUI application. The network replies and coroutine timers rely on the
// event loop that this provides.
QTEST_GUILESS_MAIN(FunctionsTest)
#include "tst_functions.moc"
