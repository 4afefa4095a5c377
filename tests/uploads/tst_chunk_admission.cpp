// When the body of a chunk is taken, and how chunks and the completion of their session keep apart: the server side
// of a phone that resends a chunk on a slow link while it completes.

#include "app/core/services/chunk_receiver.h"
#include "app/core/services/http_server_service.h"
#include "platform/http/body_budget.h"
#include "tests/support/files.h"
#include "tests/support/http_service_harness.h"
#include "tests/support/raw_http_client.h"
#include "tests/support/upload_requests.h"

#include <QDir>
#include <QFile>
#include <QtTest>

using nlohmann::ordered_json;
using testing_support::chunkBytes;
using testing_support::HarnessOptions;
using testing_support::RawHttpClient;
using testing_support::RawResponse;
using testing_support::readFile;
using testing_support::RecordingDatabase;
using testing_support::ServiceHarness;
using testing_support::UploadRequests;

namespace {

constexpr qint64 kChunk = testing_support::kUploadChunkBytes;
const QString kUid = QStringLiteral("uid-asha");

ordered_json initBody()
{
    return ordered_json{{"uid", kUid.toStdString()}, {"fileName", "photo1.jpg"}, {"totalChunks", 2},
                        {"totalBytes", kChunk + 1000}, {"surveyId", "S1"}};
}

QByteArray chunkHead(const QString &uploadId, qint64 index, qint64 length)
{
    return "PUT /upload/" + uploadId.toUtf8() + '/' + QByteArray::number(index)
        + " HTTP/1.1\r\nHost: x\r\nContent-Length: " + QByteArray::number(length) + "\r\n\r\n";
}

// The same request in chunked framing, its body to come as one chunk of that length.
QByteArray chunkedChunkHead(const QString &uploadId, qint64 index, qint64 length)
{
    return "PUT /upload/" + uploadId.toUtf8() + '/' + QByteArray::number(index)
        + " HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n" + QByteArray::number(length, 16) + "\r\n";
}

}  // namespace

class ChunkAdmissionTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ServiceHarness> _harness;
    QByteArray _content;

    ServiceHarness &harness() { return *_harness; }
    quint16 port() { return _harness->port(); }
    UploadRequests phone() { return UploadRequests(port()); }

    void startWith(HarnessOptions options = {})
    {
        _harness = std::make_unique<ServiceHarness>(std::move(options));
        _harness->service().setPairedUid(kUid);
        _harness->start();
    }

    // A session with both chunks written; fills _content.
    QString uploadWholeFile()
    {
        const QString id = phone().openSession(initBody());
        _content = chunkBytes(0) + chunkBytes(1, 1000);
        if (id.isEmpty() || phone().put(id, "0", _content.left(kChunk)).status != 200
            || phone().put(id, "1", _content.mid(kChunk)).status != 200)
            return {};
        return id;
    }

    QString tempFileOf(const QString &uploadId)
    {
        return QDir(harness().tempFolder()).filePath("quellaborne_upload_" + uploadId);
    }
    QString destination() { return QDir(harness().storageFolder()).filePath("S1/photo1.jpg"); }

private slots:
    void cleanup() { _harness.reset(); }

    // A resend of chunk 0 with other bytes is still arriving when the phone completes: the completion must
    // not file a file that then changes. It is refused until the resend is in, and then files it whole.
    void aCompletionDoesNotFileAChunkStillArriving_data()
    {
        QTest::addColumn<bool>("chunkedFraming");
        QTest::newRow("declared length") << false;
        QTest::newRow("chunked framing") << true;
    }

    void aCompletionDoesNotFileAChunkStillArriving()
    {
        QFETCH(bool, chunkedFraming);
        startWith();
        const QString id = uploadWholeFile();
        QVERIFY(!id.isEmpty());
        const QByteArray resent = chunkBytes(9);
        RawHttpClient resend(port());
        resend.send((chunkedFraming ? chunkedChunkHead(id, 0, kChunk) : chunkHead(id, 0, kChunk))
                    + resent.left(1024 * 1024));
        // The server writes the resend as it arrives: its first bytes are in the file.
        QTRY_VERIFY(readFile(tempFileOf(id)).left(64 * 1024) == resent.left(64 * 1024));

        const RawResponse early = phone().complete(id);
        QCOMPARE(early.status, 500);
        QCOMPARE(early.body, QByteArray("Complete failed: Chunk still being received"));
        QVERIFY(!QFileInfo::exists(destination()));

        resend.send(resent.mid(1024 * 1024) + (chunkedFraming ? "\r\n0\r\n\r\n" : ""));
        const auto written = resend.readResponse();
        QVERIFY(written);
        QCOMPARE(written->status, 200);
        QCOMPARE(phone().complete(id).status, 200);
        QVERIFY(readFile(destination()) == resent + _content.mid(kChunk));
    }

    // The phone completes as soon as the last chunk's 200 came, here pipelined behind it: the chunk is no
    // longer under way once it was answered.
    void aCompletionRightBehindTheLastChunkFilesTheFile()
    {
        startWith();
        const QString id = phone().openSession(initBody());
        QVERIFY(!id.isEmpty());
        _content = chunkBytes(0) + chunkBytes(1, 1000);
        QCOMPARE(phone().put(id, "0", _content.left(kChunk)).status, 200);

        RawHttpClient client(port());
        client.send(UploadRequests::chunkRequest(id, 1, _content.mid(kChunk))
                    + RawHttpClient::request("POST", "/upload/" + id.toUtf8() + "/complete"));
        const auto written = client.readResponse();
        QVERIFY(written);
        QCOMPARE(written->status, 200);
        const auto completed = client.readResponse();
        QVERIFY(completed);
        QVERIFY2(completed->status == 200, completed->body.constData());
        QVERIFY(readFile(destination()) == _content);
    }

    // Once completed, a chunk of the session writes nothing anywhere, whether it came after the completion
    // or while the completion was still running.
    void aChunkOfACompletedSessionWritesNothing()
    {
        HarnessOptions options;
        options.cloudWriteTimeout = std::chrono::milliseconds(1500);
        startWith(options);
        const QString id = uploadWholeFile();
        QVERIFY(!id.isEmpty());
        harness().database()->writes = RecordingDatabase::Writes::NeverAnswer;

        // The completion has filed the file and waits for the cloud when the chunk arrives.
        RawHttpClient completion(port());
        completion.send(RawHttpClient::request("POST", "/upload/" + id.toUtf8() + "/complete"));
        QTRY_COMPARE(harness().database()->writesAsked.size(), 1);
        RawHttpClient during(port());
        during.send(UploadRequests::chunkRequest(id, 0, chunkBytes(7)));

        const auto completed = completion.readResponse();
        QVERIFY(completed);
        QVERIFY2(completed->body.startsWith("Complete failed: The cloud write timed out"), completed->body.constData());
        const auto refused = during.readResponse();
        QVERIFY(refused);
        QCOMPARE(refused->status, 404);
        QCOMPARE(refused->body, QByteArray("Session not found"));

        const RawResponse after = phone().put(id, "0", chunkBytes(8, 100));
        QCOMPARE(after.status, 404);
        QCOMPARE(after.body, QByteArray("Session not found"));
        QVERIFY(!QFileInfo::exists(tempFileOf(id)));
        QVERIFY(readFile(destination()) == _content);
    }

    // Only the header block is sent: the answer comes without the body, so no buffer waits for it. A body
    // in chunked framing is admitted the same way, by the receiver that writes it.
    void aChunkOfAnUnknownSessionIsRefusedUnread_data()
    {
        QTest::addColumn<bool>("chunkedFraming");
        QTest::newRow("declared length") << false;
        QTest::newRow("chunked framing") << true;
    }

    void aChunkOfAnUnknownSessionIsRefusedUnread()
    {
        QFETCH(bool, chunkedFraming);
        startWith();
        RawHttpClient client(port());
        client.send(chunkedFraming ? chunkedChunkHead("ghost", 0, kChunk) : chunkHead("ghost", 0, kChunk));
        const auto response = client.readResponse();
        QVERIFY(response);
        QCOMPARE(response->status, 404);
        QCOMPARE(response->body, QByteArray("Session not found"));
        QVERIFY(client.waitForClosed());
        QVERIFY(!QFileInfo::exists(tempFileOf("ghost")));
    }

    // Chunk bodies coming in slowly hold the body memory budget, each no more than the window of it that arrived
    // and is not yet written: one more is told to come back later, and those already coming are written whole.
    void chunksBeyondTheMemoryBudgetAreRefused()
    {
        startWith();
        const QString id = phone().openSession(initBody());
        QVERIFY(!id.isEmpty());
        constexpr int kFit = int(http::kMaxBodyMemoryBytes / ChunkBufferPool::kWindowBytes);
        constexpr qint64 kSent = ChunkReceiver::kWriteStepBytes + 64 * 1024;  // more than one write's worth
        std::vector<std::unique_ptr<RawHttpClient>> coming;
        // One address each: an address that already holds memory beside others may take only its share.
        for (int index = 0; index < kFit; ++index) {
            const QHostAddress from(QStringLiteral("127.0.0.%1").arg(2 + index));
            coming.push_back(std::make_unique<RawHttpClient>(port(), QHostAddress::LocalHost, from));
            coming.back()->send(chunkHead(id, index, kChunk) + chunkBytes(index).left(kSent));
        }
        // The last of them has its buffer once its first bytes are written.
        QTRY_VERIFY(QFileInfo(tempFileOf(id)).size() > (kFit - 1) * kChunk);

        RawHttpClient oneMore(port());
        oneMore.send(chunkHead(id, kFit, kChunk));
        const auto refused = oneMore.readResponse();
        QVERIFY(refused);
        QCOMPARE(refused->status, 503);
        QCOMPARE(refused->body, QByteArray("Chunk error: Server busy, try again"));

        for (int index = 0; index < kFit; ++index) {
            coming[size_t(index)]->send(chunkBytes(index).mid(kSent));
            const auto response = coming[size_t(index)]->readResponse(false, std::chrono::seconds(30));
            QVERIFY(response);
            QCOMPARE(response->status, 200);
        }
        QCOMPARE(phone().put(id, QString::number(kFit), chunkBytes(kFit, 10)).status, 200);
        QCOMPARE(phone().lastChunk(id), kFit);
    }

    // A JSON route refuses a body beyond its limit from its declared length or, chunked, once it grows past
    // it; the client never sends the rest.
    void aLargeJsonBodyIsRefusedBeforeItIsRead_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<bool>("chunked");
        QTest::addColumn<QByteArray>("answer");
        const QByteArray tooLarge = "JSON request body is larger than 65536 bytes";
        const QByteArray asJson = "{\"error\":\"" + tooLarge + "\"}";
        for (const bool chunked : {false, true}) {
            const char *framing = chunked ? ", chunked" : ", declared";
            QTest::addRow("/auth/token%s", framing) << QByteArray("/auth/token") << chunked << asJson;
            QTest::addRow("/disconnect%s", framing) << QByteArray("/disconnect") << chunked << asJson;
            QTest::addRow("/upload/init%s", framing) << QByteArray("/upload/init") << chunked << "Init failed: " + tooLarge;
            QTest::addRow("/media/delete%s", framing)
                << QByteArray("/media/delete") << chunked << "Delete media failed: " + tooLarge;
        }
    }

    void aLargeJsonBodyIsRefusedBeforeItIsRead()
    {
        QFETCH(QByteArray, path);
        QFETCH(bool, chunked);
        QFETCH(QByteArray, answer);
        startWith();
        RawHttpClient client(port());
        const QByteArray start = "POST " + path + " HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n";
        if (chunked)
            client.send(start + "Transfer-Encoding: chunked\r\n\r\n8000\r\n" + QByteArray(0x8000, ' ') + "\r\n8001\r\n");
        else
            client.send(start + "Content-Length: " + QByteArray::number(kChunk) + "\r\n\r\n{\"uid\":");
        const auto response = client.readResponse();
        QVERIFY(response);
        QCOMPARE(response->status, 413);
        QCOMPARE(response->body, answer);
        QCOMPARE(response->header("Connection"), QByteArray("close"));
        QVERIFY(client.waitForClosed());
    }
};

QTEST_GUILESS_MAIN(ChunkAdmissionTest)
#include "tst_chunk_admission.moc"
