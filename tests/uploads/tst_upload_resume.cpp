// A resumed upload is filed only whole: the status route tells the phone the end of the gap-free run of
// whole chunks, and the completion refuses a session whose chunks did not all arrive whole.

#include "app/core/services/http_server_service.h"
#include "tests/support/files.h"
#include "tests/support/http_service_harness.h"
#include "tests/support/raw_http_client.h"
#include "tests/support/raw_sqlite.h"
#include "tests/support/upload_requests.h"

#include <QDir>
#include <QDirIterator>
#include <QRandomGenerator>
#include <QtTest>
#include <csignal>

#include <sys/resource.h>
#include <sys/socket.h>

using nlohmann::ordered_json;
using testing_support::chunkBytes;
using testing_support::RawHttpClient;
using testing_support::RawResponse;
using testing_support::RawSqlite;
using testing_support::readFile;
using testing_support::ServiceHarness;
using testing_support::UploadRequests;

namespace {

constexpr qint64 kChunk = testing_support::kUploadChunkBytes;
const QString kUid = QStringLiteral("uid-asha");
const QString kSurveyFolder = QStringLiteral("MH 12 AB 1234 - Ravi Kumar");

ordered_json initBody(qint64 totalChunks, qint64 totalBytes)
{
    return ordered_json{{"uid", kUid.toStdString()},   {"fileName", "VID_1.mp4"},         {"totalChunks", totalChunks},
                        {"totalBytes", totalBytes},      {"mediaId", "media-1"},            {"surveyId", "S1"},
                        {"vehicleNumber", "MH 12 AB 1234"}, {"ownerName", "Ravi Kumar"}};
}

// The chunks of a file of count chunks whose last one is short.
QList<QByteArray> fileChunks(int count, int seed = 0)
{
    QList<QByteArray> chunks;
    for (int index = 0; index < count; ++index)
        chunks << chunkBytes(seed + index, index == count - 1 ? 12'345 : kChunk);
    return chunks;
}

// Ends the connection once every byte given to it has left, as the system does for a phone that was killed
// half-way, and waits until the server has read up to the cut and closed its end.
bool cutOff(RawHttpClient &client)
{
    if (!QTest::qWaitFor([&] { return client.socket().bytesToWrite() == 0; }))
        return false;
    ::shutdown(int(client.socket().socketDescriptor()), SHUT_WR);
    return client.waitForClosed();
}

// Sends the head and the first `sent` bytes of a chunk's body, then drops the connection, as a phone that
// was killed half-way does.
bool sendCutOff(quint16 port, const QString &uploadId, qint64 index, const QByteArray &bytes, qint64 sent)
{
    RawHttpClient client(port);
    const QByteArray request = UploadRequests::chunkRequest(uploadId, index, bytes);
    client.send(request.left(request.size() - bytes.size() + sent));
    return cutOff(client);
}

// Lifts a limit on file sizes of this process while it lives; writes beyond it fail with EFBIG.
class FileSizeLimit {
public:
    explicit FileSizeLimit(qint64 bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &_saved);
        _previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = _saved;
        limited.rlim_cur = rlim_t(bytes);
        _set = ::setrlimit(RLIMIT_FSIZE, &limited) == 0;
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &_saved);
        std::signal(SIGXFSZ, _previousHandler);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;
    bool isSet() const { return _set; }

private:
    rlimit _saved{};
    void (*_previousHandler)(int) = nullptr;
    bool _set = false;
};

}  // namespace

class UploadResumeTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ServiceHarness> _harness;

    ServiceHarness &harness() { return *_harness; }
    UploadRequests phone() const { return UploadRequests(_harness->port()); }
    QString tempFileOf(const QString &id) const { return QDir(_harness->tempFolder()).filePath("quellaborne_upload_" + id); }
    QString destination() const { return QDir(_harness->storageFolder()).filePath(kSurveyFolder + "/VID_1.mp4"); }
    qint64 completedColumn()
    {
        return RawSqlite(harness().databasePath()).rows("SELECT completed FROM upload_sessions").value(0).value(0).toLongLong();
    }

    // Nothing was filed and the session is still open: the phone can send the missing chunks.
    void verifyNothingFiled(const QString &id)
    {
        QVERIFY(!QFileInfo::exists(destination()));
        QVERIFY(QFileInfo::exists(tempFileOf(id)));
        QCOMPARE(completedColumn(), 0);
        QVERIFY(harness().database()->writesAsked.isEmpty());
    }

    // Resumes as the phone does, from the status route's lastChunk + 1, and completes.
    RawResponse resumeAndComplete(const QString &id, const QList<QByteArray> &chunks)
    {
        for (qint64 index = phone().lastChunk(id) + 1; index < chunks.size(); ++index) {
            const RawResponse sent = phone().put(id, QString::number(index), chunks[index]);
            if (sent.status != 200)
                return sent;
        }
        return phone().complete(id);
    }

private slots:
    void init()
    {
        _harness = std::make_unique<ServiceHarness>();
        _harness->service().setPairedUid(kUid);
        _harness->start();
    }
    void cleanup() { _harness.reset(); }

    // Chunk 1 arrives whole, chunk 0 is cut off half-way: the phone must not skip chunk 0.
    void aChunkCutOffHalfWayIsSentAgain()
    {
        const QList<QByteArray> chunks = fileChunks(3);
        const QString id = phone().openSession(initBody(3, 2 * kChunk + chunks[2].size()));
        QVERIFY(!id.isEmpty());
        QCOMPARE(phone().put(id, "1", chunks[1]).status, 200);
        QVERIFY(sendCutOff(harness().port(), id, 0, chunks[0], kChunk / 2));
        QCOMPARE(phone().lastChunk(id), -1);
        QCOMPARE(RawSqlite(harness().databasePath()).rows("SELECT last_chunk FROM upload_sessions").value(0).value(0),
                 QVariant(qint64(1)));  // the column still holds the highest chunk written

        const RawResponse early = phone().complete(id);
        QCOMPARE(early.status, 500);
        QCOMPARE(early.body, "Complete failed: Missing chunks: 0, 2");
        verifyNothingFiled(id);

        const RawResponse done = resumeAndComplete(id, chunks);
        QCOMPARE(done.status, 200);
        QVERIFY(readFile(destination()) == chunks.join());
        QCOMPARE(completedColumn(), 1);
        QCOMPARE(harness().database()->writesAsked.size(), 1);
    }

    void parallelChunksCutAtRandomPoints_data()
    {
        QTest::addColumn<quint32>("seed");
        for (quint32 seed : {1u, 2u, 3u, 4u, 5u})
            QTest::newRow(qPrintable(QStringLiteral("seed %1").arg(seed))) << seed;
    }

    // Every chunk at once, each on its own connection; some are cut off at random points.
    void parallelChunksCutAtRandomPoints()
    {
        QFETCH(quint32, seed);
        QRandomGenerator random(seed);
        constexpr int kChunks = 8;
        const QList<QByteArray> chunks = fileChunks(kChunks, int(seed) * 100);
        const QString id = phone().openSession(initBody(kChunks, (kChunks - 1) * kChunk + chunks.last().size()));
        QVERIFY(!id.isEmpty());

        QList<int> cut;
        std::vector<std::unique_ptr<RawHttpClient>> clients;
        for (int index = 0; index < kChunks; ++index) {
            auto client = std::make_unique<RawHttpClient>(harness().port());
            const QByteArray request = UploadRequests::chunkRequest(id, index, chunks[index]);
            if (random.bounded(3) == 0 || (index == kChunks - 1 && cut.isEmpty())) {
                cut << index;
                client->send(request.left(request.size() - chunks[index].size()
                                          + random.bounded(qint64(chunks[index].size()))));
            } else {
                client->send(request);
            }
            clients.push_back(std::move(client));
        }
        for (const int index : cut)
            QVERIFY(cutOff(*clients[size_t(index)]));
        for (int index = 0; index < kChunks; ++index) {
            if (!cut.contains(index)) {
                const auto answer = clients[size_t(index)]->readResponse(false, std::chrono::seconds(20));
                QVERIFY(answer);
                QCOMPARE(answer->status, 200);
            }
        }

        QCOMPARE(phone().lastChunk(id), qint64(cut.first() - 1));
        QStringList missing;
        for (const int index : cut)
            missing << QString::number(index);
        const RawResponse refused = phone().complete(id);
        QCOMPARE(refused.status, 500);
        // Neighbouring cut chunks are written as a run.
        const QString expected = QStringLiteral("Complete failed: Missing chunks: ");
        QVERIFY2(refused.body.startsWith(expected.toUtf8()), refused.body.constData());
        QStringList listed;
        for (const QString &run : QString::fromUtf8(refused.body.mid(expected.size())).split(", ")) {
            const QStringList ends = run.split('-');
            for (int index = ends.first().toInt(); index <= ends.last().toInt(); ++index)
                listed << QString::number(index);
        }
        QCOMPARE(listed, missing);
        verifyNothingFiled(id);

        QCOMPARE(resumeAndComplete(id, chunks).status, 200);
        QVERIFY(readFile(destination()) == chunks.join());
    }

    // A chunk answered 500 because the file could not grow (a full disk, here a limit on file sizes): the
    // completion does not file what is there.
    void aChunkThatCouldNotBeWrittenIsMissing()
    {
        const QList<QByteArray> chunks = fileChunks(3);
        const QString id = phone().openSession(initBody(3, 2 * kChunk + chunks[2].size()));
        QVERIFY(!id.isEmpty());
        QCOMPARE(phone().put(id, "0", chunks[0]).status, 200);
        QCOMPARE(phone().put(id, "2", chunks[2]).status, 200);
        {
            // Writes beyond the middle of chunk 1 fail.
            FileSizeLimit limit(kChunk + kChunk / 2);
            QVERIFY(limit.isSet());
            const RawResponse full = phone().put(id, "1", chunks[1]);
            QCOMPARE(full.status, 500);
            QVERIFY2(full.body.startsWith("Chunk error: cannot write"), full.body.constData());
        }
        QCOMPARE(phone().lastChunk(id), 0);
        const RawResponse refused = phone().complete(id);
        QCOMPARE(refused.status, 500);
        QCOMPARE(refused.body, "Complete failed: Missing chunks: 1");
        verifyNothingFiled(id);

        QCOMPARE(resumeAndComplete(id, chunks).status, 200);
        QVERIFY(readFile(destination()) == chunks.join());
    }

    // The temporary file went (a restart that emptied the temporary folder): the chunks went with it.
    void aLostTemporaryFileIsSentAgainFromTheStart()
    {
        const QList<QByteArray> chunks = fileChunks(3);
        const QString id = phone().openSession(initBody(3, 2 * kChunk + chunks[2].size()));
        QVERIFY(!id.isEmpty());
        QCOMPARE(phone().put(id, "0", chunks[0]).status, 200);
        QCOMPARE(phone().put(id, "1", chunks[1]).status, 200);
        QVERIFY(QFile::remove(tempFileOf(id)));
        // The next chunk makes a new file, which holds none of the earlier ones.
        QCOMPARE(phone().put(id, "2", chunks[2]).status, 200);
        QCOMPARE(phone().lastChunk(id), -1);
        QCOMPARE(phone().complete(id).body, "Complete failed: Missing chunks: 0-1");

        QCOMPARE(resumeAndComplete(id, chunks).status, 200);
        QVERIFY(QFile::remove(destination()));

        // Gone before the completion: it tells the phone to start over.
        const QString second = phone().openSession(initBody(3, 2 * kChunk + chunks[2].size()));
        for (int index = 0; index < 3; ++index)
            QCOMPARE(phone().put(second, QString::number(index), chunks[index]).status, 200);
        QVERIFY(QFile::remove(tempFileOf(second)));
        const RawResponse refused = phone().complete(second);
        QCOMPARE(refused.status, 500);
        QVERIFY2(refused.body.startsWith("Complete failed: cannot open"), refused.body.constData());
        QCOMPARE(phone().lastChunk(second), -1);
        QCOMPARE(resumeAndComplete(second, chunks).status, 200);
        QVERIFY(readFile(destination()) == chunks.join());
    }

    // A session that an older version of the program opened has no chunk record: it resumes after
    // last_chunk and completes as it always did.
    void aSessionWithoutChunkRecordKeepsItsWays()
    {
        const QString id = QStringLiteral("older-session");
        const QString temp = tempFileOf(id);
        RawSqlite(harness().databasePath())
            .exec(QStringLiteral("INSERT INTO upload_sessions (upload_id, file_name, total_chunks, total_bytes, "
                                 "last_chunk, file_path, folder_name, created_at, completed) VALUES ('%1', "
                                 "'VID_1.mp4', 3, 1, -1, '%2', '%3', %4, 0)")
                      .arg(id, temp, kSurveyFolder)
                      .arg(ServiceHarness::kStartTime));
        testing_support::writeFile(temp, {});
        QCOMPARE(phone().put(id, "1", chunkBytes(1, 10)).status, 200);
        QCOMPARE(phone().lastChunk(id), 1);
        QCOMPARE(phone().complete(id).status, 200);
        QCOMPARE(QFileInfo(destination()).size(), kChunk + 10);
    }
};

QTEST_GUILESS_MAIN(UploadResumeTest)
#include "tst_upload_resume.moc"
