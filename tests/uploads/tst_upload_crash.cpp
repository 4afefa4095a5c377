// The upload server killed: right after it answered a chunk, the chunk's bytes are in the temporary file at
// the next start and the upload resumes from there; the power cut right after a chunk's answer (the device's
// content copied then) keeps the chunk's bytes and the file's size; while a completion copies the file to another file
// system, the next start removes the half-made copy, and the phone's next completion files the upload whole.

#include "platform/folders.h"
#include "tests/support/upload_requests.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QtTest>

#include <csignal>

#include <unistd.h>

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

struct Run {
    int exitCode = -1;
    QString output;
};

Run run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(60'000) || process.exitStatus() != QProcess::NormalExit)
        return {-1, program + " did not finish"};
    return {process.exitCode(), QString::fromLocal8Bit(process.readAll())};
}

// A small ext4 file system in an image file, mounted through a loop device. The loop device writes into the
// image through the host's page cache, so reading the image file gives what the "device" holds.
class LoopFileSystem {
public:
    // Empty when it is up, else why not.
    QString mount(const QString &image, const QString &mountPoint)
    {
        QFile file(image);
        if (!file.open(QIODevice::WriteOnly) || !file.resize(kImageBytes))
            return "cannot make the image " + image;
        file.close();
        const Run made = run("mkfs.ext4", {"-q", "-F", "-E", "lazy_itable_init=0,lazy_journal_init=0", image});
        if (made.exitCode != 0)
            return "mkfs.ext4: " + made.output;
        if (!QDir().mkpath(mountPoint))
            return "cannot make " + mountPoint;
        const Run mounted = run("mount", {"-t", "ext4", "-o", "loop", image, mountPoint});
        if (mounted.exitCode != 0)
            return "mount -o loop: " + mounted.output;
        _mountPoint = mountPoint;
        return {};
    }

    ~LoopFileSystem()
    {
        // The loop device goes with the mount (mount -o loop sets it to clear itself).
        if (!_mountPoint.isEmpty() && run("umount", {_mountPoint}).exitCode != 0)
            run("umount", {"-l", _mountPoint});
    }

    static constexpr qint64 kImageBytes = 64 * 1024 * 1024;

private:
    QString _mountPoint;
};

// Copies the image as the device holds it now, with nothing flushed first; then lets e2fsck replay the journal
// as a start after a power cut would, and gives the file's content in that copy (empty when it is not there).
QByteArray fileAfterPowerCut(const QString &image, const QString &copy, const QString &pathInImage)
{
    QFile in(image);
    QFile out(copy);
    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {};
    while (!in.atEnd())
        out.write(in.read(1024 * 1024));
    out.close();
    // 1: errors corrected, which a cut may leave; 4 and more: the copy is beyond repair.
    const Run checked = run("e2fsck", {"-f", "-y", copy});
    if (checked.exitCode < 0 || checked.exitCode >= 4) {
        qWarning().noquote() << "e2fsck:" << checked.output;
        return {};
    }
    const QString dumped = copy + ".file";
    QFile::remove(dumped);
    run("debugfs", {"-R", "dump " + pathInImage + " " + dumped, copy});
    QFile file(dumped);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool hasLoopTools()
{
    for (const char *tool : {"mkfs.ext4", "e2fsck", "debugfs", "mount", "umount"}) {
        if (QStandardPaths::findExecutable(tool).isEmpty()
            && QStandardPaths::findExecutable(tool, {"/sbin", "/usr/sbin"}).isEmpty())
            return false;
    }
    return QFileInfo::exists("/dev/loop-control");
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

    // The temporary folder on an ext4 file system whose device is copied right after each chunk's 200: the copy,
    // recovered as after a power cut, holds every answered chunk in its place.
    void anAnsweredChunkSurvivesAPowerCut()
    {
        // CI runs as root: there it must run, never skip.
        const bool required = qEnvironmentVariableIsSet("CI") && ::geteuid() == 0;
        const auto unavailable = [&](const QString &why) {
            if (required)
                QFAIL(qPrintable("CI needs a loop-mounted ext4 file system: " + why));
            QSKIP(qPrintable("no loop-mounted ext4 file system: " + why));
        };
        if (::geteuid() != 0 || !hasLoopTools()) {
            unavailable(QStringLiteral("not root, or no loop devices, mkfs.ext4, e2fsck or debugfs"));
            return;
        }
        const QString image = _home.filePath("power-cut.img");
        const QString mountPoint = _home.filePath("power-cut");
        LoopFileSystem fileSystem;
        if (const QString failure = fileSystem.mount(image, mountPoint); !failure.isEmpty()) {
            unavailable(failure);
            return;
        }
        // Stopped before the file system goes, whatever the outcome.
        const auto stopServer = qScopeGuard([this] {
            if (_serverProcess)
                killServer();
        });
        QVERIFY(startServer(mountPoint));
        const UploadRequests phone(_port);
        const QList<QByteArray> chunks{testing_support::chunkBytes(21), testing_support::chunkBytes(22),
                                       testing_support::chunkBytes(23, 54'321)};
        const QString id = phone.openSession(ordered_json{{"uid", kUid.toStdString()},
                                                          {"fileName", "IMG_21.jpg"},
                                                          {"totalChunks", chunks.size()},
                                                          {"totalBytes", 2 * kChunk + chunks.last().size()}});
        QVERIFY(!id.isEmpty());
        QByteArray answered;
        for (int index = 0; index < chunks.size(); ++index) {
            QCOMPARE(phone.put(id, QString::number(index), chunks[index]).status, 200);
            answered += chunks[index];
            const QByteArray kept =
                fileAfterPowerCut(image, _home.filePath("power-cut-copy.img"), "/quellaborne_upload_" + id);
            QCOMPARE(kept.size(), answered.size());
            QVERIFY2(kept == answered, qPrintable(QStringLiteral("chunk %1's copy differs").arg(index)));
        }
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
