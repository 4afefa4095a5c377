/*
 * Tests the phone simulator, a separate program named by PHONE_SIM, that acts as the phone would
 * against the same cloud folder and against a desktop companion on loopback. Each test makes a
 * LocalCloud, runs the simulator with runSim, and then checks three things: the exit code and
 * output, the documents it left, or what an in-process listener, function or service observes.
 * UploadPeer is a minimal HTTP responder that records the simulator's chunked uploads and can
 * refuse chunks as busy. Companion starts the product's real HTTP server on a free loopback port
 * for the pairing tests. qrPicture draws screenshots for the scan tests.
 */
#include "local_cloud_fixture.h"

#include "app/core/screens/qr_matrix.h"
#include "app/core/services/desktop_update_service.h"
#include "app/core/services/http_server_service.h"
#include "platform/local_cloud/local_cloud_app.h"
#include "platform/local_cloud/local_cloud_functions.h"
#include "platform/settings_preferences.h"
#include "tests/support/process_runs.h"
#include "tests/support/recording_launcher.h"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>

using cloud::Map;
using cloud::Value;
using namespace cloud_testing;

using testing_support::ProcessRun;

namespace {

// Runs the phone simulator as the phone would act: another process on the same cloud folder.
ProcessRun runSim(const local_cloud::CloudFolder &folder, const QStringList &arguments)
{
    // The simulator gets only the folder's root path, so everything it writes goes through the
    // cloud folder that the test also reads.
    return testing_support::runPhoneSim(folder.root(), arguments);
}

// A desktop's waiting pairing session. created_at is in microseconds, and the pair command uses it
// to choose the newest pending session.
Map pendingSession(qint64 createdMicros)
{
    return Map{{"status", "pending"},
               {"created_at", cloud::Timestamp{createdMicros}},
               {"paired", false},
               {"os", "Linux"},
               {"hostname", "office-pc"},
               {"ip", ""},
               {"port", 3511}};
}

// A picture of a QR code of text, as a screenshot would show it: black on white with a quiet zone. Empty
// text: a picture without any code.
QString qrPicture(const QString &path, const QString &text)
{
    // Each QR module is drawn as a 4 by 4 pixel square, with 4 blank modules of margin on every
    // side.
    constexpr int kModulePixels = 4;
    constexpr int kQuietModules = 4;
    const app::QrMatrix matrix = text.isEmpty() ? app::QrMatrix() : app::encodeQrCode(text);
    // Code width plus both margins, in pixels. For example, a 21-module code gives (21 + 8) * 4 =
    // 116 pixels per side.
    const int side = (matrix.size() + 2 * kQuietModules) * kModulePixels;
    QImage picture(side, side, QImage::Format_RGB32);
    picture.fill(Qt::white);
    QPainter painter(&picture);
    for (int row = 0; row < matrix.size(); ++row) {
        for (int column = 0; column < matrix.size(); ++column) {
            // Modules are offset by the margin, so the code sits inside the white quiet zone.
            if (matrix.isDark(column, row))
                painter.fillRect((column + kQuietModules) * kModulePixels, (row + kQuietModules) * kModulePixels,
                                 kModulePixels, kModulePixels, Qt::black);
        }
    }
    painter.end();
    // The picture must be saved before the simulator runs, because the simulator reads it from
    // disk as a separate process.
    picture.save(path);
    return path;
}

QByteArray fetch(const QString &url)
{
    QNetworkAccessManager manager;
    QNetworkReply *reply = manager.get(QNetworkRequest(QUrl(url)));
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // Runs the loop only if the reply has not already finished, so a finished signal that fired
    // earlier cannot leave exec() waiting.
    if (!reply->isFinished())
        loop.exec();
    reply->deleteLater();
    // deleteLater takes effect only when control returns to an event loop, so the reply can still
    // be read here. On error this returns whatever was read, which may be empty.
    return reply->readAll();
}

// Stands in for the companion's upload routes while the simulator's side of them is tested: records what
// arrives and answers like the companion.
class UploadPeer : public QObject {
public:
    // One accepted PUT: the chunk index parsed from the last part of the path, and the body.
    struct Chunk {
        int index;
        QByteArray body;
    };
    // Method and path of every request in order of arrival, including refused ones. The tests
    // count and order these.
    QList<QByteArray> requestLines;
    QList<Chunk> chunks;
    QByteArray initBody;
    // Returned by the status route, so a resumed upload learns the highest chunk index accepted so
    // far. It stays -1 until the first chunk arrives.
    int lastChunk = -1;
    int busyAnswersLeft = 0;  // chunks refused as the companion does when its body memory is full

    UploadPeer()
    {
        // Port 0 lets the system choose a free port, which port() reports to the simulator.
        _server.listen(QHostAddress::LocalHost, 0);
        connect(&_server, &QTcpServer::newConnection, this, [this] {
            // Drains every pending connection. Each socket is served as its bytes arrive.
            while (QTcpSocket *socket = _server.nextPendingConnection())
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
        });
    }
    QString port() const { return QString::number(_server.serverPort()); }

private:
    void serve(QTcpSocket *socket)
    {
        // Bytes are kept per socket across readyRead calls, because a request may arrive in
        // pieces.
        QByteArray &buffer = _buffers[socket];
        buffer += socket->readAll();
        // Serves every complete request in the buffer. It stops once the header or the body is not
        // yet complete.
        for (;;) {
            const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
            if (headerEnd < 0)
                return;
            const QByteArray header = buffer.left(headerEnd);
            // The header is matched case-insensitively. mid(15) skips the 15 characters of
            // "content-length:", and a request without that header counts as having no body.
            qsizetype length = 0;
            for (const QByteArray &line : header.split('\n'))
                if (line.toLower().startsWith("content-length:"))
                    length = line.mid(15).trimmed().toLongLong();
            // Waits for the whole body: header, blank line (4 bytes) and length bytes.
            if (buffer.size() < headerEnd + 4 + length)
                return;
            const QByteArray body = buffer.mid(headerEnd + 4, length);
            buffer.remove(0, headerEnd + 4 + length);
            // For example, "PUT /upload/up1/2 HTTP/1.1" gives the method PUT and the path
            // /upload/up1/2.
            const QList<QByteArray> requestLine = header.left(header.indexOf('\r')).split(' ');
            requestLines << requestLine[0] + ' ' + requestLine[1];
            // "/upload/up1/status" splits into "", "upload", "up1" and "status". That gives four
            // parts, with the route name or chunk index at position 3.
            const QList<QByteArray> path = requestLine[1].split('/');
            QByteArray answer = "{}";
            // Each upload the peer starts gets the id up1. The tests use that id to resume and to
            // match the complete route.
            if (requestLine[1] == "/upload/init") {
                initBody = body;
                answer = R"({"uploadId":"up1"})";
            } else if (path.size() == 4 && path[3] == "status") {
                answer = QByteArray(R"({"lastChunk":)") + QByteArray::number(lastChunk) + "}";
            } else if (requestLine[0] == "PUT" && busyAnswersLeft > 0) {
                --busyAnswersLeft;
                const QByteArray busy = "Chunk error: Server busy, try again";
                socket->write("HTTP/1.1 503 Service Unavailable\r\nConnection: close\r\nContent-Length: "
                              + QByteArray::number(busy.size()) + "\r\n\r\n" + busy);
                socket->disconnectFromHost();
                return;
            } else if (requestLine[0] == "PUT") {
                chunks.append({path[3].toInt(), body});
                lastChunk = std::max(lastChunk, path[3].toInt());
                answer = "OK";
            }
            socket->write("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(answer.size()) + "\r\n\r\n" + answer);
        }
    }

    // Owns the listening socket. Its lifetime bounds every served connection.
    QTcpServer _server;
    QHash<QTcpSocket *, QByteArray> _buffers;
};

// 5,242,880 bytes, or 5 × 1024 × 1024. The test files are sized in multiples of this, so the
// expected chunk count follows from the file size.
constexpr int kChunk = 5'242'880;

// The companion's upload server on loopback, with the product's cloud app on a local cloud.
struct Companion {
    // The product's cloud app is made from the same cloud folder, so the server acts on the same
    // accounts and documents the simulator uses.
    explicit Companion(LocalCloud &cloud)
        : app(local_cloud::cloudAppFactory(cloud.folder.root())(local_cloud::builtInCloudOptions())),
          preferences(cloud.dir.filePath("preferences.ini"))
    {
        HttpServerService::Dependencies dependencies;
        dependencies.preferences = &preferences;
        // The server reaches the cloud app through this accessor, so app must outlive server.
        // Members are destroyed in reverse order, so the server goes first.
        dependencies.cloudApp = [this]() -> cloud::CloudApp & { return *app; };
        dependencies.documentsFolder = cloud.dir.filePath("Documents");
        dependencies.clock = [] { return QDateTime::currentMSecsSinceEpoch(); };
        dependencies.address = QHostAddress(QHostAddress::LocalHost);
        // Port 0 picks a free port, which port() reports to the simulator.
        dependencies.port = 0;
        server = std::make_unique<HttpServerService>(std::move(dependencies));
        // Waits for the server to listen before a test runs the simulator against it.
        await(server->start());
    }
    // Stops the server before the app and preferences it uses are destroyed.
    ~Companion() { await(server->stop()); }
    QString port() const { return QString::number(server->serverPort()); }

    std::unique_ptr<cloud::CloudApp> app;
    platform::SettingsPreferences preferences;
    std::unique_ptr<HttpServerService> server;
};

}  // namespace

class PhoneSimTest : public QObject {
    Q_OBJECT
private slots:
    // Every test starts the simulator, so a missing program fails once here instead of in each
    // test.
    void initTestCase() { QVERIFY2(QFile::exists(qEnvironmentVariable("PHONE_SIM")), "PHONE_SIM names no program"); }

    // Exit code 0 is for help, 2 for a mistake in the command line, and 1 for a well-formed
    // command that fails against the cloud or the network.
    void exitCodesTellMistakesFromFailures_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("help") << QStringList{"--help"} << 0;
        QTest::newRow("no command") << QStringList{} << 2;
        QTest::newRow("unknown command") << QStringList{"fly"} << 2;
        QTest::newRow("unknown option") << QStringList{"token", "--uid", "u1", "--colour"} << 2;
        QTest::newRow("missing uid") << QStringList{"token"} << 2;
        QTest::newRow("uid with a slash") << QStringList{"token", "--uid", "a/b"} << 2;
        // A lifetime of 3601 seconds is refused as a command-line mistake, with no token made.
        QTest::newRow("token too long-lived") << QStringList{"token", "--uid", "u1", "--lifetime", "3601"} << 2;
        QTest::newRow("no pending session") << QStringList{"pair", "--uid", "u1"} << 1;
        QTest::newRow("unknown session") << QStringList{"pair", "--uid", "u1", "--session", "nope"} << 1;
        QTest::newRow("nothing to show") << QStringList{"show", "users/u1"} << 1;
        // Port 1 on loopback has nobody listening, so the connection fails at run time and gives
        // exit code 1.
        QTest::newRow("nobody listening") << QStringList{"pair-lan", "--uid", "u1", "--port", "1"} << 1;
        QTest::newRow("offer without a build") << QStringList{"offer-update", "--version", "1.0.1"} << 2;
        QTest::newRow("offer without a version") << QStringList{"offer-update", "--build", "2"} << 2;
        QTest::newRow("offer of a build that is no number")
            << QStringList{"offer-update", "--version", "1.0.1", "--build", "two"} << 2;
        QTest::newRow("offer with an address that is no address")
            << QStringList{"offer-update", "--version", "1.0.1", "--build", "2", "--url", "Morvantis-Setup.exe"} << 2;
    }

    void exitCodesTellMistakesFromFailures()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        LocalCloud cloud;
        // Each row gets a fresh, empty cloud folder, so "no pending session" and "nothing to show"
        // find nothing.
        const ProcessRun run = runSim(cloud.folder, arguments);
        QCOMPARE(run.exitCode, exitCode);
        if (exitCode == 0)
            QVERIFY(run.out.contains("pair-lan"));
        else
            QVERIFY2(run.err.startsWith("phone-sim: "), qPrintable(run.err));
    }

    void tokenSignsTheAccountIn()
    {
        LocalCloud cloud;
        // The second account run adds a phone number to the same uid and keeps the email and name
        // from the first.
        QCOMPARE(runSim(cloud.folder, {"account", "--uid", "u1", "--email", "ravi@example.in", "--name", "Ravi"}).exitCode, 0);
        QCOMPARE(runSim(cloud.folder, {"account", "--uid", "u1", "--phone", "+911234567890"}).exitCode, 0);
        const ProcessRun token = runSim(cloud.folder, {"token", "--uid", "u1"});
        QCOMPARE(token.exitCode, 0);
        const cloud::Account account = await(cloud.accounts.signInWithCustomToken(token.out));
        // The token comes from the simulator's standard output. Signing in with it here must
        // return all four account fields.
        QCOMPARE(account, (cloud::Account{"u1", QString("ravi@example.in"), QString("Ravi"), QString("+911234567890")}));
    }

    void pairAuthorisesTheNewestPendingSession()
    {
        LocalCloud cloud;
        runSim(cloud.folder, {"account", "--uid", "u1", "--email", "ravi@example.in"});
        // Three sessions: "done" is the newest but already authorised, so it does not count. Of
        // the pending ones, created_at 3000 beats 1000, so "newest" is chosen.
        cloud.put("pairing_sessions/older", pendingSession(1'000));
        cloud.put("pairing_sessions/newest", pendingSession(3'000));
        Map done = pendingSession(9'000);
        done.insert("status", "authorized");
        cloud.put("pairing_sessions/done", done);

        const ProcessRun run = runSim(cloud.folder, {"pair", "--uid", "u1"});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out, QStringLiteral("newest"));

        const Map session = await(cloud.database.getDocument("pairing_sessions/newest")).fields;
        QCOMPARE(session.value("status"), Value("authorized"));
        QCOMPARE(session.value("paired"), Value(true));
        QCOMPARE(session.value("uid"), Value("u1"));
        QCOMPARE(session.value("email"), Value("ravi@example.in"));
        // Pairing adds the account, token and authorised status to the desktop's document, but
        // does not replace the fields the desktop wrote.
        QCOMPARE(session.value("hostname"), Value("office-pc"));  // the desktop's fields stay
        QCOMPARE(await(cloud.accounts.signInWithCustomToken(session.value("token").toString())).uid, QStringLiteral("u1"));
        // Only one session is authorised per run. The older one stays pending.
        QCOMPARE(await(cloud.database.getDocument("pairing_sessions/older")).fields.value("status"), Value("pending"));

        // Naming a session with --session skips the choice by age. Here u2 authorises the older
        // one.
        QCOMPARE(runSim(cloud.folder, {"pair", "--uid", "u2", "--session", "older"}).out, QStringLiteral("older"));
        QCOMPARE(await(cloud.database.getDocument("pairing_sessions/older")).fields.value("uid"), Value("u2"));
    }

    void scanChecksTheCodeAsThePhoneDoes_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("failure");  // empty: the session is authorised
        // The code payload with placeholders for the session id and the port. The port is filled
        // in raw, so passing a quoted value turns it into JSON text.
        const QString payload =
            R"j({"type":"quellaborne_pair","sessionId":"%1","os":"Debian GNU/Linux 12 (bookworm)",)j"
            R"j("osVersion":"Linux 6.1.0","hostname":"office-pc","ip":"","port":%2})j";
        // An empty failure text means the scan must authorise s1.
        QTest::newRow("the companion's code") << payload.arg("s1", "3511") << "";
        // Empty code text makes qrPicture draw a blank picture with no code in it.
        QTest::newRow("no code in the picture") << "" << "no QR code found";
        QTest::newRow("not JSON") << "https://example.in/pair?s1" << "not a JSON object";
        QTest::newRow("another type")
            << QString(payload).replace("quellaborne_pair", "other_pair").arg("s1", "3511") << "type is not";
        QTest::newRow("port as a text") << payload.arg("s1", "\"3511\"") << "port is not a whole number";
        // The same keys in another order are refused, so the check compares key order and not only
        // key presence.
        QTest::newRow("keys out of order")
            << R"({"sessionId":"s1","type":"quellaborne_pair","os":"","osVersion":"","hostname":"","ip":"","port":3511})"
            << "the keys are";
        QTest::newRow("a key missing")
            << R"({"type":"quellaborne_pair","sessionId":"s1","os":"","osVersion":"","hostname":"","port":3511})"
            << "the keys are";
        // The code is well formed but names a session that does not exist in the cloud.
        QTest::newRow("an unknown session") << payload.arg("gone", "3511") << "no pairing session gone";
    }

    void scanChecksTheCodeAsThePhoneDoes()
    {
        QFETCH(QString, code);
        QFETCH(QString, failure);
        LocalCloud cloud;
        runSim(cloud.folder, {"account", "--uid", "u1", "--email", "ravi@example.in"});
        cloud.put("pairing_sessions/s1", pendingSession(1'000));

        // The screenshot goes into the cloud's temporary folder and is read from there by the
        // simulator.
        const QString picture = qrPicture(cloud.dir.filePath("screen.png"), code);
        const ProcessRun run = runSim(cloud.folder, {"scan", picture, "--uid", "u1"});
        const Map session = await(cloud.database.getDocument("pairing_sessions/s1")).fields;
        // Every refused code must leave s1 pending, which shows that nothing was written before
        // the check failed.
        if (!failure.isEmpty()) {
            QCOMPARE(run.exitCode, 1);
            QVERIFY2(run.err.contains(failure), qPrintable(run.err));
            QCOMPARE(session.value("status"), Value("pending"));
            return;
        }
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        QCOMPARE(run.out, QStringLiteral("s1"));
        QCOMPARE(session.value("status"), Value("authorized"));
        QCOMPARE(session.value("paired"), Value(true));
        QCOMPARE(session.value("uid"), Value("u1"));
        QCOMPARE(session.value("email"), Value("ravi@example.in"));
        QCOMPARE(await(cloud.accounts.signInWithCustomToken(session.value("token").toString())).uid, QStringLiteral("u1"));
    }

    void listenersSeeTheSimulatorsWrites()
    {
        LocalCloud cloud;
        cloud.signIn("u1");
        // Written and listened to in this process. The simulator changes it from another process,
        // so the listener must notice writes made through the shared folder.
        const QString device = QStringLiteral("users/u1/devices/desktop");
        await(cloud.database.setDocument(device, Map{{"status", "online"}, {"hostname", "pc"}}));
        Recorder seen;
        const auto registration = cloud.database.listenDocument(device, seen.onDocument(), seen.onError());
        // The listener's first snapshot is the document as written above, before the simulator
        // runs.
        QTRY_COMPARE(seen.documents.size(), std::size_t(1));

        QCOMPARE(runSim(cloud.folder, {"unpair", "--cloud", "--uid", "u1"}).exitCode, 0);
        QTRY_COMPARE(seen.documents.size(), std::size_t(2));
        // The status update keeps the hostname, so the simulator merges into the document instead
        // of replacing it.
        QCOMPARE(seen.documents[1].fields.value("status"), Value("disconnected"));
        QCOMPARE(seen.documents[1].fields.value("hostname"), Value("pc"));

        QCOMPARE(runSim(cloud.folder, {"unpair", "--cloud", "--uid", "u1", "--delete"}).exitCode, 0);
        QTRY_COMPARE(seen.documents.size(), std::size_t(3));
        // After --delete the listener gets a snapshot of a document that no longer exists, not an
        // error.
        QVERIFY(!seen.documents[2].exists);
        QVERIFY(seen.errors.empty());
    }

    void visitsReachTheLiveQuery()
    {
        LocalCloud cloud;
        cloud.signIn("u1");
        Recorder seen;
        // A live query on visits for u1, ordered by createdAt, with at most 100 results. Its first
        // answer is the empty result.
        const auto registration = cloud.database.listenQuery(
            cloud::Query{"visits", "userId", "u1", QStringLiteral("createdAt"), 100}, seen.onQuery(), seen.onError());
        QTRY_COMPARE(seen.queries.size(), std::size_t(1));
        const ProcessRun run = runSim(cloud.folder, {"visit", "--uid", "u1", "--vehicle", "MH12AB1234", "--owner", "Ravi Kumar",
                                                 "--photos", "3", "--created", "2025-03-07T16:05:00.123Z", "--id", "s1"});
        QCOMPARE(run.exitCode, 0);
        QTRY_COMPARE(seen.queries.size(), std::size_t(2));
        const Map visit = seen.queries[1].documents.at(0).fields;
        QCOMPARE(seen.queries[1].documents.at(0).id, QStringLiteral("s1"));
        QCOMPARE(visit.value("vehicleNumber"), Value("MH12AB1234"));
        QCOMPARE(visit.value("ownerName"), Value("Ravi Kumar"));
        QCOMPARE(visit.value("photoCount"), Value(3));
        // The created time is stored in microseconds. The .123 seconds of the given time become
        // the trailing 123'000.
        QCOMPARE(visit.value("createdAt"), Value(cloud::Timestamp{1'741'363'500'123'000}));
    }

    void cloudUploadLeavesAFileToFetch()
    {
        LocalCloud cloud;
        // A functions object of this process on the same folder. It makes download URLs for
        // objects that the simulator stored.
        local_cloud::LocalCloudFunctions functions(cloud.folder, cloud.accounts);
        cloud.signIn("u1");
        const QString source = cloud.dir.path() + "/IMG_1.jpg";
        QFile file(source);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(70'000, 'j'));
        file.close();

        const ProcessRun run = runSim(cloud.folder, {"cloud-upload", source, "--uid", "u1", "--survey", "S1", "--folder",
                                                 "MH12AB1234 - Ravi"});
        QCOMPARE(run.exitCode, 0);
        const QString fileId = run.out;
        // The simulator prints the new file id, and the upload's document lies under the user's
        // files collection.
        const Map document = await(cloud.database.getDocument("user_uploads/u1/files/" + fileId)).fields;
        QCOMPARE(document.value("status"), Value("uploaded"));
        QCOMPARE(document.value("fileName"), Value("IMG_1.jpg"));
        QCOMPARE(document.value("surveyId"), Value("S1"));
        QCOMPARE(document.value("folderName"), Value("MH12AB1234 - Ravi"));

        // s3Key is the object's key in the store. Fetching its URL must return the 70,000 bytes
        // that were uploaded.
        const Value answer = await(functions.call("generateR2DownloadUrl", Map{{"key", document.value("s3Key")}}));
        QCOMPARE(fetch(answer.toMap().value("url").toString()), QByteArray(70'000, 'j'));

        // Deleting marks the document as deleted. It is looked up again afterwards, not removed.
        QCOMPARE(runSim(cloud.folder, {"delete-media", "--cloud", "--uid", "u1", "--file-id", fileId}).exitCode, 0);
        QCOMPARE(await(cloud.database.getDocument("user_uploads/u1/files/" + fileId)).fields.value("status"),
                 Value("deleted"));
    }

    void uploadSendsChunksStopsAndResumes()
    {
        LocalCloud cloud;
        UploadPeer peer;
        // Two and a half chunks, each chunk's bytes telling its index.
        const QString source = cloud.dir.path() + "/VID_1.mp4";
        QFile file(source);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Two full chunks of 'a' and 'b', then half a chunk of 'c'. Any chunk that is sent to the
        // wrong index or cut at the wrong place fails the body checks below.
        for (char c : {'a', 'b'})
            file.write(QByteArray(kChunk, c));
        file.write(QByteArray(kChunk / 2, 'c'));
        file.close();

        const QStringList lan{"--uid", "u1", "--port", peer.port()};
        const ProcessRun first = runSim(cloud.folder, QStringList{"upload", source, "--vehicle", "MH12", "--owner", "Ravi",
                                                              "--survey", "S1", "--media-id", "m1", "--media-type",
                                                              "video", "--stop-after", "1"} + lan);
        // --stop-after 1 ends the run after one chunk, and the run still counts as a success. The
        // upload id is printed so the next run can resume it.
        QCOMPARE(first.exitCode, 0);
        QCOMPARE(first.out, QStringLiteral("up1"));
        const QJsonObject init = QJsonDocument::fromJson(peer.initBody).object();
        QCOMPARE(init.value("uid").toString(), QStringLiteral("u1"));
        QCOMPARE(init.value("fileName").toString(), QStringLiteral("VID_1.mp4"));
        // 2.5 chunks round up to 3. The byte total is 2 × 5,242,880 + 2,621,440 = 13,107,200.
        QCOMPARE(init.value("totalChunks").toInt(), 3);
        QCOMPARE(init.value("totalBytes").toInteger(), qint64(2 * kChunk + kChunk / 2));
        QCOMPARE(init.value("vehicleNumber").toString(), QStringLiteral("MH12"));
        QCOMPARE(init.value("mediaType").toString(), QStringLiteral("video"));
        QCOMPARE(peer.chunks.size(), 1);
        QVERIFY(!peer.requestLines.contains("POST /upload/up1/complete"));

        // Resuming skips init and asks the status route which chunks are done. It sends the
        // remaining two chunks, two at a time, and then calls complete.
        const ProcessRun resumed = runSim(cloud.folder, QStringList{"upload", source, "--resume", "up1", "--parallel", "2"} + lan);
        QCOMPARE(resumed.exitCode, 0);
        QCOMPARE(peer.requestLines.count("POST /upload/init"), 1);
        QVERIFY(peer.requestLines.contains("GET /upload/up1/status"));
        QCOMPARE(peer.requestLines.last(), QByteArray("POST /upload/up1/complete"));
        QCOMPARE(peer.chunks.size(), 3);
        // Parallel chunks may arrive in any order, so they are sorted by index before their bodies
        // are compared.
        std::sort(peer.chunks.begin(), peer.chunks.end(), [](auto &a, auto &b) { return a.index < b.index; });
        QCOMPARE(peer.chunks[0].body, QByteArray(kChunk, 'a'));
        QCOMPARE(peer.chunks[1].body, QByteArray(kChunk, 'b'));
        QCOMPARE(peer.chunks[2].body, QByteArray(kChunk / 2, 'c'));
    }

    // A chunk refused with 503 "Server busy, try again" is sent again after a short wait, as a phone does.
    void uploadSendsABusyChunkAgain()
    {
        LocalCloud cloud;
        UploadPeer peer;
        // The first three PUTs are refused with 503. The simulator must wait and send them again
        // until each chunk is accepted.
        peer.busyAnswersLeft = 3;
        const QString source = cloud.dir.path() + "/IMG_2.jpg";
        QFile file(source);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Ten bytes past one chunk make two chunks: one full chunk and one of 10 bytes.
        file.write(QByteArray(kChunk + 10, 'x'));
        file.close();

        const ProcessRun run = runSim(cloud.folder, QStringList{"upload", source, "--parallel", "2", "--uid", "u1",
                                                                "--port", peer.port()});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(peer.busyAnswersLeft, 0);
        // Three refused sends plus two accepted ones make five PUTs over the two chunk indices.
        QCOMPARE(peer.requestLines.count("PUT /upload/up1/0") + peer.requestLines.count("PUT /upload/up1/1"), 5);
        QCOMPARE(peer.chunks.size(), 2);
        QCOMPARE(peer.requestLines.last(), QByteArray("POST /upload/up1/complete"));
    }

    void pairLanPairsTheCompanion()
    {
        LocalCloud cloud;
        Companion companion(cloud);
        // Listens for the server's pairing event. It may arrive after the simulator has exited,
        // hence the QTRY_COMPARE below.
        QSignalSpy paired(&companion.server->events(), &HttpServerEvents::onAuthSuccess);
        QCOMPARE(runSim(cloud.folder, {"account", "--uid", "u1", "--email", "ravi@example.in"}).exitCode, 0);

        const ProcessRun run = runSim(cloud.folder, {"pair-lan", "--uid", "u1", "--port", companion.port()});
        QCOMPARE(run.exitCode, 0);
        // The simulator prints the companion's answer unchanged.
        QCOMPARE(run.out, QStringLiteral(R"({"success":true,"uid":"u1","email":"ravi@example.in"})"));
        QCOMPARE(companion.server->pairedUid(), QStringLiteral("u1"));
        // Pairing is stored in the companion's preferences and signs its cloud app in as the
        // phone's account.
        QCOMPARE(companion.preferences.string("paired_uid"), std::optional<QString>("u1"));
        QCOMPARE(companion.app->auth().currentAccount()->email, std::optional<QString>("ravi@example.in"));
        QTRY_COMPARE(paired.size(), 1);
        QCOMPARE(paired[0][0].toString(), QStringLiteral("u1"));

        // The phone unpairs the same way; another account is refused.
        QSignalSpy unpaired(&companion.server->events(), &HttpServerEvents::onDisconnectRequested);
        // The companion is paired with u1, so an unpair from u2 fails and raises no disconnect
        // event.
        QCOMPARE(runSim(cloud.folder, {"unpair", "--uid", "u2", "--port", companion.port()}).exitCode, 1);
        QCOMPARE(runSim(cloud.folder, {"unpair", "--uid", "u1", "--port", companion.port()}).exitCode, 0);
        QTRY_COMPARE(unpaired.size(), 1);
    }

    void offerUpdateOffersABuildToTheCompanions()
    {
        LocalCloud cloud;
        // Older fields, including the release notes, that the offer must replace.
        cloud.put("config/app_downloads", Map{{"desktop_version", "0.9.0"},
                                              {"windows_url", "https://old.test/releases/Morvantis-Setup.exe"},
                                              {"release_notes_en", "Older notes"}});
        const QString installer = QStringLiteral("http://127.0.0.1:8123/releases/Morvantis-Setup.exe");
        const QString defaultInstaller = QStringLiteral("https://downloads.test/releases/Morvantis-Setup.exe");
        testing_support::RecordingLauncher launcher;
        // The desktop's update check reads the same cloud database. It is built with current
        // version 1.0.0+1 and a default installer address.
        DesktopUpdateService updates([&]() -> cloud::CloudDatabase & { return cloud.database; },
                                     {"1.0.0+1", defaultInstaller, {}, cloud.dir.path()}, launcher, [](int) {});

        const ProcessRun run = runSim(cloud.folder, {"offer-update", "--version", "1.0.1", "--build", "2", "--url", installer});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(await(cloud.admin.database().getDocument("config/app_downloads")).fields,
                 (Map{{"desktop_version", "1.0.1"}, {"latest_build_number", 2}, {"windows_url", installer}}));
        QCOMPARE(await(updates.checkForUpdate()), std::optional(DesktopUpdateInfo{"1.0.1", installer, true}));

        QCOMPARE(runSim(cloud.folder, {"offer-update", "--version", "1.0.2", "--build", "3"}).exitCode, 0);
        // An offer without --url leaves the check using the service's default installer address.
        QCOMPARE(await(updates.checkForUpdate()), std::optional(DesktopUpdateInfo{"1.0.2", defaultInstaller, true}));
    }

    void showPrintsDocumentsAsJson()
    {
        LocalCloud cloud;
        cloud.put("config/app_downloads", Map{{"desktop_version", "1.0.1"}, {"latest_build_number", 2}});
        // Prints one document's fields as a JSON object.
        const ProcessRun document = runSim(cloud.folder, {"show", "config/app_downloads"});
        QCOMPARE(document.exitCode, 0);
        const QJsonObject fields = QJsonDocument::fromJson(document.out.toUtf8()).object();
        QCOMPARE(fields.value("desktop_version").toString(), QStringLiteral("1.0.1"));
        QCOMPARE(fields.value("latest_build_number").toInt(), 2);

        const ProcessRun collection = runSim(cloud.folder, {"show", "config"});
        // A collection prints as an object keyed by document id. Each value holds the same fields
        // that show prints for that document.
        QCOMPARE(QJsonDocument::fromJson(collection.out.toUtf8()).object().value("app_downloads").toObject(), fields);
    }
};

// The tests need an event loop for network replies, listeners and signal spies, but no GUI.
QTEST_GUILESS_MAIN(PhoneSimTest)
#include "tst_phone_sim.moc"
