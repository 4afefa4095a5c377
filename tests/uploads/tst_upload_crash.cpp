// The upload server killed: right after it answered a chunk, the chunk's bytes are in the temporary file at
// the next start and the upload resumes from there; while a completion copies the file to another file
// system, the next start removes the half-made copy, and the phone's next completion files the upload whole.

#include "platform/folders.h"
#include "tests/support/upload_requests.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QtTest>

#include <csignal>

using nlohmann::ordered_json;
using testing_support::RawHttpClient;
using testing_support::UploadRequests;

namespace {

constexpr qint64 kChunk = testing_support::kUploadChunkBytes;
// Large enough that the copy and its flush take a while.
constexpr int kChunks = 48;
const QString kUid = QStringLiteral("u-crash");
const QString kSurveyFolder = QStringLiteral("MH 12 AB 1234");

quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

bool acceptsConnections(quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    return socket.waitForConnected(500);
}

QStringList hiddenFilesIn(const QString &folder)
{
    return QDir(folder).entryList(QStringList{".*"}, QDir::Files | QDir::Hidden | QDir::System);
}

}  // namespace

class UploadCrashTest : public QObject {
    Q_OBJECT

    QTemporaryDir _home;
    std::unique_ptr<QTemporaryDir> _temp;
    QString _server;
    quint16 _port = 0;
    std::unique_ptr<QProcess> _serverProcess;

    bool startServer(const QString &tempFolder)
    {
        _serverProcess = std::make_unique<QProcess>();
        _serverProcess->setProcessChannelMode(QProcess::ForwardedChannels);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("TMPDIR", tempFolder);
        _serverProcess->setProcessEnvironment(environment);
        _serverProcess->start(_server, {QString::number(_port), kUid});
        if (!_serverProcess->waitForStarted())
            return false;
        return QTest::qWaitFor([this] {
            return acceptsConnections(_port) || _serverProcess->state() == QProcess::NotRunning;
        }, 20'000) && _serverProcess->state() == QProcess::Running;
    }

    void killServer()
    {
        ::kill(pid_t(_serverProcess->processId()), SIGKILL);
        _serverProcess->waitForFinished();
        _serverProcess.reset();
    }

private slots:
    void initTestCase()
    {
        _server = qEnvironmentVariable("UPLOAD_SERVER");
        QVERIFY2(QFile::exists(_server), "UPLOAD_SERVER names no program");
        QVERIFY(_home.isValid());
        for (const char *folder : {".config", ".local/share"})
            QVERIFY(QDir().mkpath(_home.filePath(folder)));
        qputenv("HOME", QFile::encodeName(_home.path()));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(_home.filePath(".config")));
        qputenv("XDG_DATA_HOME", QFile::encodeName(_home.filePath(".local/share")));
        _port = freePort();
    }

    void cleanupTestCase()
    {
        if (_serverProcess)
            killServer();
    }

    // On the home's own file system, where the chunk's bytes go through the page cache to the disk. A kill
    // cannot show that they reached the disk, only that nothing the answer promised waits in the process.
    void anAnsweredChunkIsInTheFileAfterAKill()
    {
        const QString tempFolder = _home.filePath("tmp-same-disk");
        QVERIFY(QDir().mkpath(tempFolder));
        QVERIFY(startServer(tempFolder));
        const UploadRequests phone(_port);
        // The last chunk ends inside a page.
        const QList<QByteArray> chunks{testing_support::chunkBytes(7), testing_support::chunkBytes(8),
                                       testing_support::chunkBytes(9, 12'345)};
        const qint64 total = 2 * kChunk + chunks.last().size();
        const QString id = phone.openSession(ordered_json{{"uid", kUid.toStdString()},
                                                          {"fileName", "IMG_7.jpg"},
                                                          {"totalChunks", chunks.size()},
                                                          {"totalBytes", total},
                                                          {"vehicleNumber", "MH 14 CD 5678"}});
        QVERIFY(!id.isEmpty());
        for (int index = 0; index < chunks.size(); ++index)
            QCOMPARE(phone.put(id, QString::number(index), chunks[index]).status, 200);
        killServer();

        QVERIFY(startServer(tempFolder));
        QCOMPARE(phone.lastChunk(id), qint64(chunks.size() - 1));
        QFile temporary(QDir(tempFolder).filePath("quellaborne_upload_" + id));
        QVERIFY(temporary.open(QIODevice::ReadOnly));
        QCOMPARE(temporary.size(), total);
        for (const QByteArray &chunk : chunks)
            QVERIFY(temporary.read(chunk.size()) == chunk);
        temporary.close();

        QCOMPARE(phone.complete(id).status, 200);
        QFile stored(QDir(platform::documentsFolder()).filePath("survys/MH 14 CD 5678/IMG_7.jpg"));
        QVERIFY(stored.open(QIODevice::ReadOnly));
        QVERIFY(stored.readAll() == chunks.join());
        killServer();
    }

    void aCopyCutShortIsRemovedAtTheNextStart()
    {
        const QString otherRoot = testing_support::otherFileSystemRoot(_home.path());
        if (otherRoot.isEmpty())
            QSKIP("no second file system (/dev/shm) to put the temporary folder on");
        _temp = std::make_unique<QTemporaryDir>(otherRoot + "/uploads-crash-XXXXXX");
        QVERIFY(_temp->isValid());
        QVERIFY(startServer(_temp->path()));
        const UploadRequests phone(_port);
        const QString id = phone.openSession(ordered_json{{"uid", kUid.toStdString()},
                                                          {"fileName", "VID_2.mp4"},
                                                          {"totalChunks", kChunks},
                                                          {"totalBytes", kChunks * kChunk},
                                                          {"vehicleNumber", kSurveyFolder.toStdString()}});
        QVERIFY(!id.isEmpty());
        QCryptographicHash hash(QCryptographicHash::Sha256);
        for (int index = 0; index < kChunks; ++index) {
            const QByteArray bytes = testing_support::chunkBytes(index);
            hash.addData(bytes);
            QCOMPARE(phone.put(id, QString::number(index), bytes).status, 200);
        }

        const QString folder = QDir(platform::documentsFolder()).filePath("survys/" + kSurveyFolder);
        RawHttpClient completion(_port);
        completion.send(RawHttpClient::request("POST", "/upload/" + id.toUtf8() + "/complete"));
        QElapsedTimer waited;
        waited.start();
        while (hiddenFilesIn(folder).isEmpty() && waited.elapsed() < 20'000)
            QThread::usleep(200);
        killServer();
        QCOMPARE(hiddenFilesIn(folder).size(), 1);
        QVERIFY(!QFileInfo::exists(QDir(folder).filePath("VID_2.mp4")));

        QVERIFY(startServer(_temp->path()));
        QTRY_COMPARE_WITH_TIMEOUT(hiddenFilesIn(folder), QStringList(), 10'000);
        QCOMPARE(phone.complete(id).status, 200);
        QFile stored(QDir(folder).filePath("VID_2.mp4"));
        QVERIFY(stored.open(QIODevice::ReadOnly));
        QCryptographicHash storedHash(QCryptographicHash::Sha256);
        storedHash.addData(&stored);
        QCOMPARE(storedHash.result().toHex(), hash.result().toHex());
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList{"VID_2.mp4"});
        QVERIFY(!QFileInfo::exists(QDir(_temp->path()).filePath("quellaborne_upload_" + id)));
    }
};

QTEST_GUILESS_MAIN(UploadCrashTest)
#include "tst_upload_crash.moc"
