/*
 * Drives HttpDownloadClient against a local canned HTTP server, a local file store and unusable
 * URLs, and checks the file left on disk, the progress callbacks and any DownloadError. Each test
 * gets a fresh server and temporary folder from init, and cleanup releases any answer the server
 * is still holding. Most tests go through runDownload, which blocks on the download coroutine and
 * turns an error into an Outcome. One test starts the coroutine itself so it can look at the
 * target while the server holds the answer halfway. Most tests also list the folder to prove that
 * no temporary sibling of the target is left behind.
 */
#include "platform/download/http_download_client.h"
#include "tests/support/await.h"
#include "tests/support/canned_http_server.h"
#include "tests/support/files.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTcpServer>
#include <QtTest>

#include <qcoro/qcorotask.h>

using platform::DownloadError;
using platform::HttpDownloadClient;
using testing_support::CannedHttpServer;
using testing_support::CannedResponse;
using testing_support::readFile;
using testing_support::writeFile;

namespace {

// The i / 251 term keeps the bytes from simply repeating every 256 positions, so a chunk written
// at the wrong offset would not match; for example, byte 251 is (1757 + 1) & 0xff = 222.
QByteArray patternBytes(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + i / 251) & 0xff);
    return bytes;
}

QStringList entriesOf(const QString &folder)
{
    // Hidden is included so that a dot-prefixed temporary file left beside the target still shows
    // up as a leftover.
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
}

// Records one download: the failure flag, the status and message from a DownloadError, and every
// (received, total) progress pair in call order.
struct Outcome {
    bool failed = false;
    int httpStatus = 0;
    QString message;
    QList<QPair<qint64, qint64>> progress;
};

// The caller keeps this task unawaited, so the download runs while the test inspects the target;
// finished turns true only after download returns, and written holds the latest received count.
QCoro::Task<void> downloadThenMark(HttpDownloadClient &client, QUrl url, QString path, bool *finished,
                                   qint64 *written)
{
    co_await client.download(url, path, [written](qint64 received, qint64) { *written = received; });
    *finished = true;
}

// A DownloadError is caught and recorded instead of failing the test; any other exception escapes
// to QtTest.
Outcome runDownload(HttpDownloadClient &client, const QUrl &url, const QString &path)
{
    Outcome outcome;
    try {
        testing_support::await(client.download(url, path, [&](qint64 received, qint64 total) {
            outcome.progress.append({received, total});
        }));
    } catch (const DownloadError &error) {
        outcome.failed = true;
        outcome.httpStatus = error.httpStatus();
        outcome.message = QString::fromUtf8(error.what());
    }
    return outcome;
}

}  // namespace

class DownloadTest : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        // A new server for each test, so routes set by an earlier test cannot answer in a later
        // one.
        server = std::make_unique<CannedHttpServer>();
        QVERIFY(server->start());
        tmp = std::make_unique<QTemporaryDir>();
        QVERIFY(tmp->isValid());
        folder = tmp->path();
    }
    void cleanup()
    {
        // Lets an answer still paused by holdAfterBytes run on, so a held transfer does not
        // outlive its test.
        server->release();
    }

    void downloadsIntoMissingFoldersWithProgress()
    {
        // 3 MiB plus 17 bytes, so the body does not end on a round boundary and the final chunk is
        // a partial one.
        const QByteArray body = patternBytes(3 * 1024 * 1024 + 17);
        server->setRoute("/file.bin", CannedResponse{.body = body});
        // Neither a nor a/b exists yet, so the client has to create both folders.
        const QString path = folder + "/a/b/file.bin";

        const Outcome outcome = runDownload(client, server->url("/file.bin"), path);

        QVERIFY2(!outcome.failed, qPrintable(outcome.message));
        QCOMPARE(readFile(path), body);
        QVERIFY(!outcome.progress.isEmpty());
        // Content-Length is sent, so the last report must show the whole body both as received and
        // as the total.
        QCOMPARE(outcome.progress.last(), qMakePair(qint64(body.size()), qint64(body.size())));
        for (qsizetype i = 1; i < outcome.progress.size(); ++i)
            QVERIFY(outcome.progress[i].first >= outcome.progress[i - 1].first);
        QCOMPARE(entriesOf(folder + "/a/b"), QStringList{"file.bin"});
    }

    void answerWithoutLengthReportsUnknownTotal()
    {
        const QByteArray body = patternBytes(200000);
        // Without a Content-Length header the total is unknown, and every report has to carry -1
        // for it.
        server->setRoute("/stream", CannedResponse{.body = body, .sendLength = false});
        const QString path = folder + "/stream.bin";

        const Outcome outcome = runDownload(client, server->url("/stream"), path);

        QVERIFY2(!outcome.failed, qPrintable(outcome.message));
        QCOMPARE(readFile(path), body);
        QVERIFY(!outcome.progress.isEmpty());
        for (const auto &report : outcome.progress)
            QCOMPARE(report.second, qint64(-1));
    }

    void earlierFileStaysWholeUntilTheNewOneIsComplete()
    {
        const QString path = folder + "/setup.bin";
        writeFile(path, "old installer");
        const QByteArray body = patternBytes(100000);
        // The server stops after 40000 of the 100000 bytes and emits answerHeld until release is
        // called.
        server->setRoute("/slow", CannedResponse{.body = body, .holdAfterBytes = 40000});

        QSignalSpy held(server.get(), &CannedHttpServer::answerHeld);
        bool finished = false;
        qint64 written = 0;
        auto task = downloadThenMark(client, server->url("/slow"), path, &finished, &written);
        QVERIFY(held.wait());
        QTRY_COMPARE(written, 40000);  // every byte the server sent is in the new file
        QVERIFY(!finished);
        // While the answer is held, the target still reads as the old content, so the partial
        // bytes must be going somewhere else.
        QCOMPARE(readFile(path), QByteArray("old installer"));

        server->release();
        testing_support::await(std::move(task));
        QVERIFY(finished);
        QCOMPARE(readFile(path), body);
        // After the swap only setup.bin remains, with no temporary file beside it.
        QCOMPARE(entriesOf(folder), QStringList{"setup.bin"});
    }

    void failedAnswersCarryTheirStatusAndLeaveNothing_data()
    {
        QTest::addColumn<int>("status");
        QTest::newRow("400") << 400;
        QTest::newRow("403") << 403;
        QTest::newRow("404") << 404;
        QTest::newRow("500") << 500;
    }
    void failedAnswersCarryTheirStatusAndLeaveNothing()
    {
        QFETCH(int, status);
        // The query carries sig=secret, and the loop below checks that the URL's query never
        // reaches the error message.
        server->setRoute("/denied?sig=secret", CannedResponse{.status = status, .body = "<Error>denied</Error>"});
        const QString fresh = folder + "/fresh.bin";
        const QString existing = folder + "/existing.bin";
        writeFile(existing, "keep me");

        const Outcome first = runDownload(client, server->url("/denied?sig=secret"), fresh);
        const Outcome second = runDownload(client, server->url("/denied?sig=secret"), existing);

        // A target that did not exist and one that did must fail alike, with no progress reported
        // for the error body.
        for (const Outcome &outcome : {first, second}) {
            QVERIFY(outcome.failed);
            QCOMPARE(outcome.httpStatus, status);
            QVERIFY(outcome.progress.isEmpty());
            QVERIFY(!outcome.message.contains("secret"));
        }
        QVERIFY(!QFile::exists(fresh));
        // A failed answer must neither create the fresh target nor touch the existing one.
        QCOMPARE(readFile(existing), QByteArray("keep me"));
        QCOMPARE(entriesOf(folder), QStringList{"existing.bin"});
    }

    void brokenTransfersFailWithoutStatus_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("truncated") << "truncated";
        QTest::newRow("refused") << "refused";
        QTest::newRow("missing local object") << "missing file";
        QTest::newRow("unsupported scheme") << "scheme";
    }
    void brokenTransfersFailWithoutStatus()
    {
        QFETCH(QString, kind);
        QUrl url;
        if (kind == "truncated") {
            // The header announces 90000 bytes but only 5000 arrive, so the body ends early.
            server->setRoute("/cut", CannedResponse{.body = patternBytes(5000), .declaredLength = 90000});
            url = server->url("/cut");
        } else if (kind == "refused") {
            // Binds a free port and closes it again, so a connection to that port should be
            // refused.
            QTcpServer closed;
            QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
            url = QUrl(QStringLiteral("http://127.0.0.1:%1/x").arg(closed.serverPort()));
            closed.close();
        } else if (kind == "missing file") {
            // The store folder was never created here, so the local object is missing.
            url = QUrl::fromLocalFile(folder + "/store/none.bin");
        } else {
            url = QUrl("ftp://127.0.0.1/x");
        }
        const QString path = folder + "/out/target.bin";

        const Outcome outcome = runDownload(client, url, path);

        QVERIFY(outcome.failed);
        // Failures without an HTTP answer report status 0.
        QCOMPARE(outcome.httpStatus, 0);
        QVERIFY(!outcome.message.isEmpty());
        QVERIFY(!QFile::exists(path));
        // entryList on a missing folder is empty, so this passes whether the client created out or
        // not, but only if nothing was left in it.
        QVERIFY(entriesOf(folder + "/out").isEmpty());
    }

    void copiesFromTheLocalObjectStore()
    {
        const QByteArray body = patternBytes(70000);
        QVERIFY(QDir().mkpath(folder + "/store"));
        writeFile(folder + "/store/object.bin", body);
        const QString path = folder + "/copy/object.bin";

        const Outcome outcome = runDownload(client, QUrl::fromLocalFile(folder + "/store/object.bin"), path);

        QVERIFY2(!outcome.failed, qPrintable(outcome.message));
        QCOMPARE(readFile(path), body);
        // A local copy reports the source file's size as its total.
        QCOMPARE(outcome.progress.last().second, qint64(body.size()));
    }

    // As long a name as the file system takes: the download's temporary name must not be longer.
    void savesUnderTheLongestNameTheFileSystemTakes()
    {
        server->setRoute("/long", CannedResponse{.body = "long"});
        const QString name = QString(251, QLatin1Char('n')) + QStringLiteral(".jpg");
        // 251 letters plus ".jpg" is 255 bytes in UTF-8.
        QCOMPARE(name.toUtf8().size(), 255);
        const Outcome outcome = runDownload(client, server->url("/long"), folder + "/" + name);
        QVERIFY2(!outcome.failed, qPrintable(outcome.message));
        QCOMPARE(readFile(folder + "/" + name), QByteArray("long"));
        QCOMPARE(entriesOf(folder), QStringList{name});
    }

    void targetThatIsAFolderFails()
    {
        server->setRoute("/f", CannedResponse{.body = "x"});
        QVERIFY(QDir().mkpath(folder + "/taken"));
        // The target path is an existing directory; the download must fail and leave the directory
        // and folder contents as they were.
        const Outcome outcome = runDownload(client, server->url("/f"), folder + "/taken");
        QVERIFY(outcome.failed);
        QVERIFY(QFileInfo(folder + "/taken").isDir());
        QCOMPARE(entriesOf(folder), QStringList{"taken"});
    }

private:
    std::unique_ptr<CannedHttpServer> server;
    // One client serves every test, while server and tmp sit behind unique_ptr so init can replace
    // them per test.
    HttpDownloadClient client;
    std::unique_ptr<QTemporaryDir> tmp;
    QString folder;
};

QTEST_GUILESS_MAIN(DownloadTest)
#include "tst_download.moc"
