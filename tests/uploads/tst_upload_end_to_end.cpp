// The main road end to end: the phone simulator sends a large video in parallel chunks to the companion's
// upload server, a process of its own on the product's port, which is stopped and started again half-way;
// the phone resumes from the status route and completes.

#include "platform/folders.h"
#include "platform/local_cloud/local_cloud_admin.h"
#include "tests/support/await.h"
#include "tests/support/process_runs.h"
#include "tests/support/raw_sqlite.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpSocket>
#include <QtTest>

using testing_support::ProcessRun;

namespace {

constexpr quint16 kProductPort = 3511;
constexpr qint64 kChunk = 5'242'880;
// 300 MiB and a tail that no chunk boundary meets.
constexpr qint64 kFileBytes = 300LL * 1024 * 1024 + 777;
// Rounds up, so the 777-byte tail gets a chunk of its own: 300 MiB is exactly 60 chunks of 5 MiB,
// and the tail makes 61, the last one 777 bytes long.
constexpr int kChunks = int((kFileBytes + kChunk - 1) / kChunk);
// 61 / 2 gives 30 chunks sent before the first phone-simulator run stops.
constexpr int kChunksBeforeTheStop = kChunks / 2;
const QString kUid = QStringLiteral("u-e2e");
constexpr int kProcessTimeoutMs = 120'000;

ProcessRun runProgram(const QString &program, const QStringList &arguments)
{
    // Each phone-simulator run may take up to two minutes before it counts as not finished.
    return testing_support::runToEnd(program, arguments, kProcessTimeoutMs);
}

// Waits at most 500 ms for a connection; used both to see the server come up and to see the port
// free before and after a stop.
bool acceptsConnections(quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    return socket.waitForConnected(500);
}

// A file of pseudo-random bytes (every chunk different) and its SHA-256.
QByteArray writeSource(const QString &path)
{
    // An empty result tells the caller the file could not be made, which the test checks through
    // isEmpty.
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QByteArray block(1024 * 1024, Qt::Uninitialized);
    // The generator's state carries over from block to block, so no two 1 MiB blocks repeat.
    quint64 state = 0x9E3779B97F4A7C15ull;
    for (qint64 written = 0; written < kFileBytes; written += block.size()) {
        auto *words = reinterpret_cast<quint64 *>(block.data());
        for (qsizetype i = 0; i < block.size() / 8; ++i) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            words[i] = state;
        }
        // On the last pass written is 300 MiB, so only the block's first 777 bytes are written and
        // hashed.
        const QByteArray piece = block.left(qsizetype(std::min<qint64>(block.size(), kFileBytes - written)));
        file.write(piece);
        hash.addData(piece);
    }
    return hash.result();
}

// Empty when the file cannot be opened, so a missing stored file fails the hash comparison.
QByteArray sha256Of(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return hash.result();
}

}  // namespace

class UploadEndToEndTest : public QObject {
    Q_OBJECT

    QTemporaryDir _home;
    QString _phoneSim;
    QString _server;
    std::unique_ptr<QProcess> _serverProcess;

    // The server runs with the test's HOME, so both see the same Documents folder and local cloud.
    bool startServer()
    {
        _serverProcess = std::make_unique<QProcess>();
        _serverProcess->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Both server runs append to the same log, which the test later counts requests in.
        _serverProcess->setStandardOutputFile(_home.filePath("server.log"), QIODevice::Append);
        _serverProcess->start(_server, {QString::number(kProductPort), kUid});
        if (!_serverProcess->waitForStarted())
            return false;
        // True only if the server accepts connections within 20 s and is still running then; a
        // server that exits early ends the wait at once but gives false.
        return QTest::qWaitFor([this] {
            return acceptsConnections(kProductPort) || _serverProcess->state() == QProcess::NotRunning;
        }, 20'000) && _serverProcess->state() == QProcess::Running;
    }

    // Asks the server to end first, then kills it after 10 s; it does nothing without a server, so
    // cleanupTestCase can call it whatever the test did.
    void stopServer()
    {
        if (!_serverProcess)
            return;
        _serverProcess->terminate();
        if (!_serverProcess->waitForFinished(10'000)) {
            _serverProcess->kill();
            _serverProcess->waitForFinished();
        }
        _serverProcess.reset();
    }

    ProcessRun phoneSim(const QStringList &arguments) { return runProgram(_phoneSim, arguments); }

private slots:
    void initTestCase()
    {
        _phoneSim = qEnvironmentVariable("PHONE_SIM");
        _server = qEnvironmentVariable("UPLOAD_SERVER");
        QVERIFY2(QFile::exists(_phoneSim), "PHONE_SIM names no program");
        QVERIFY2(QFile::exists(_server), "UPLOAD_SERVER names no program");
        QVERIFY(_home.isValid());
        for (const char *folder : {"tmp", ".config", ".local/share"})
            QVERIFY(QDir().mkpath(_home.filePath(folder)));
        // Inherited by the server and the phone simulator, and read by this process's own folder lookups.
        qputenv("HOME", QFile::encodeName(_home.path()));
        // The server keeps its temporary upload file here, which is how the test finds it at the
        // end.
        qputenv("TMPDIR", QFile::encodeName(_home.filePath("tmp")));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(_home.filePath(".config")));
        qputenv("XDG_DATA_HOME", QFile::encodeName(_home.filePath(".local/share")));
        // A listener already on this port would take the phone's requests in place of the server
        // under test.
        QVERIFY2(!acceptsConnections(kProductPort), "something else listens on the product's port");
    }

    void cleanupTestCase() { stopServer(); }

    void aLargeVideoSurvivesAServerRestart()
    {
        const QString source = _home.filePath("VID_20250307_160500.mp4");
        const QByteArray sourceHash = writeSource(source);
        QVERIFY(!sourceHash.isEmpty());
        QVERIFY(startServer());

        const QStringList lan{"--uid", kUid, "--port", QString::number(kProductPort), "--parallel", "4"};
        // The vehicle has a leading space and lower case and the owner a trailing space; the
        // stored path checked below shows how the server turns them into the folder name.
        const ProcessRun first = phoneSim(QStringList{"upload", source, "--vehicle", " mh 12 ab 1234", "--owner", "Ravi Kumar ",
                                               "--survey", "S1", "--media-id", "media-e2e", "--media-type", "video",
                                               "--stop-after", QString::number(kChunksBeforeTheStop)}
                                   + lan);
        QVERIFY2(first.exitCode == 0, qPrintable(first.err));
        // The simulator prints the upload id on its standard output.
        const QString uploadId = first.out;
        QVERIFY(!uploadId.isEmpty());

        // The phone's session must outlive this stop, and the port must be closed before the new
        // server starts.
        stopServer();
        QVERIFY(!acceptsConnections(kProductPort));
        QVERIFY(startServer());

        const ProcessRun resumed = phoneSim(QStringList{"upload", source, "--resume", uploadId} + lan);
        QVERIFY2(resumed.exitCode == 0, qPrintable(resumed.err));
        QCOMPARE(resumed.out, uploadId);
        // Resumed where the status route said: every chunk went over the wire once.
        QFile log(_home.filePath("server.log"));
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QByteArray requests = log.readAll();
        // 61 successful PUTs across both server runs means no chunk was sent twice after the
        // restart.
        QCOMPARE(requests.count("\tPUT\t[200]\t/upload/" + uploadId.toUtf8() + '/'), kChunks);
        // Exactly one status request: the one the resumed run makes to learn where to go on.
        QCOMPARE(requests.count("\tGET\t[200]\t/upload/" + uploadId.toUtf8() + "/status"), 1);

        const QString stored = QDir(platform::documentsFolder())
                                   .filePath("survys/MH 12 AB 1234 - Ravi Kumar/VID_20250307_160500.mp4");
        // 314,573,577 bytes, the full size including the 777-byte tail.
        QCOMPARE(QFileInfo(stored).size(), kFileBytes);
        QCOMPARE(sha256Of(stored).toHex(), sourceHash.toHex());
        // The temporary upload file is gone once the upload is filed.
        QVERIFY(!QFileInfo::exists(QDir(_home.filePath("tmp")).filePath("quellaborne_upload_" + uploadId)));

        // The server is stopped first, so the rows read are the ones it left behind.
        stopServer();
        testing_support::RawSqlite db(QDir(platform::documentsFolder()).filePath("survys/upload_sessions.db"));
        const auto rows = db.rows("SELECT upload_id, last_chunk, completed, media_id FROM upload_sessions");
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0][0].toString(), uploadId);
        // last_chunk is the zero-based index of the final chunk, 60, and completed is 1.
        QCOMPARE(rows[0][1].toLongLong(), qint64(kChunks - 1));
        QCOMPARE(rows[0][2].toLongLong(), 1);
        QCOMPARE(rows[0][3].toString(), QStringLiteral("media-e2e"));

        local_cloud::LocalCloudAdmin cloud{local_cloud::CloudFolder(local_cloud::defaultCloudFolder())};
        // The media id passed to the simulator names the cloud document under the uid's uploads.
        const cloud::DocumentSnapshot document = testing_support::await(
            cloud.database().getDocument(QStringLiteral("user_uploads/%1/files/media-e2e").arg(kUid)));
        QVERIFY(document.exists);
        QCOMPARE(document.fields.value("fileName"), cloud::Value("VID_20250307_160500.mp4"));
        QCOMPARE(document.fields.value("status"), cloud::Value("downloaded"));
        QCOMPARE(document.fields.value("source"), cloud::Value("lan"));
        QVERIFY(document.fields.value("downloadedAt").isTimestamp());
    }
};

QTEST_GUILESS_MAIN(UploadEndToEndTest)
#include "tst_upload_end_to_end.moc"
