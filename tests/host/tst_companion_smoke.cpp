/*
 * Runs the real host executable with the real application library as a first-time user would. It
 * checks that the host answers the upload server's ping, maps its window with the expected class,
 * title and visibility, and prints where it serves and the name it is announced under. It also
 * checks that a second start ends with code 0 while the first keeps running. FreshUser gives each
 * started process a temporary HOME with its own XDG and temporary folders, so nothing from the
 * machine's real user carries over. Both starts in the test come from the same FreshUser, so they
 * see the same runtime folder. The whole case is skipped without an X display and a loopback-only
 * network namespace.
 */
#include "host_installation.h"
#include "tests/support/raw_http_client.h"
#include "tests/support/test_services.h"
#include "x11_probe.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

using testing_support::onlyLoopbackIsUp;

namespace {
// Every wait in the test (ping, window, title, visibility, console lines, second start) allows up
// to 30 seconds.
constexpr int kStartMs = 30'000;
constexpr quint16 kUploadPort = 3511;
const QByteArray kWindowClass("DESKTOP_RUNNER_WIN32_WINDOW");

// The program as the build made it, for a user who has never run it: a fresh HOME and XDG folders.
class FreshUser {
public:
    // QTemporaryDir replaces the trailing XXXXXX with a unique suffix and removes the whole tree
    // when the FreshUser goes. In the test it is declared before the processes, so it outlives
    // them.
    FreshUser() : _home(QStringLiteral("/tmp/mvsmoke-XXXXXX"))  // short: the activation channel is a socket
    {
        const QDir home(_home.path());
        for (const char *folder : {"runtime", "tmp", ".config", ".local/share", ".cache"})
            home.mkpath(QString::fromLatin1(folder));
        // XDG_RUNTIME_DIR is expected to be owned by the user with mode 0700, so the folder is
        // narrowed to owner read, write and execute.
        QFile::setPermissions(home.filePath(QStringLiteral("runtime")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    std::unique_ptr<QProcess> start() const
    {
        // Starting from the system environment keeps DISPLAY and the namespace variables; only the
        // per-user folders and the Qt platform are overridden.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        const QDir home(_home.path());
        environment.insert(QStringLiteral("HOME"), home.path());
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("runtime")));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral(".config")));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral(".local/share")));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral(".cache")));
        environment.insert(QStringLiteral("TMPDIR"), home.filePath(QStringLiteral("tmp")));
        // Forces the X11 platform plugin so that X11Probe can find the window by process id and
        // class.
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(environment);
        process->setWorkingDirectory(home.path());
        // Returns without waiting; the caller checks waitForStarted and owns the process.
        process->start(QStringLiteral(HOST_EXECUTABLE), QStringList());
        return process;
    }

private:
    QTemporaryDir _home;
};

// What the program wrote to its standard output so far; the standard error is passed on.
QString outputOf(QProcess &process, QString &collected)
{
    // readAllStandardOutput drains what it returns. Appending to `collected` lets each QTRY retry
    // search everything printed since the start, not just the latest chunk.
    collected += QString::fromUtf8(process.readAllStandardOutput());
    const QByteArray errors = process.readAllStandardError();
    if (!errors.isEmpty())
        qInfo().noquote() << "program's standard error:" << errors;
    return collected;
}

// An absent response, as when nothing listens yet, counts as no answer, so QTRY keeps polling
// instead of failing.
bool pingAnswers()
{
    const auto response = testing_support::fetch(kUploadPort, "GET", "/ping");
    return response && response->status == 200;
}
}  // namespace

// The real program with the real application library, started as a user would start it.
class CompanionSmokeTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        MORVANTIS_REQUIRE_TEST_SERVICE(hasDisplay(), QStringLiteral("an X display"));
        // It listens on every interface and announces itself: only where nothing leaves the machine.
        MORVANTIS_REQUIRE_TEST_SERVICE(onlyLoopbackIsUp() && qEnvironmentVariableIsSet("MORVANTIS_TEST_NETNS"),
                                       QStringLiteral("the loopback-only network namespace with its avahi-daemon"));
    }

    void startsServesShowsItsWindowAndHandsOverToASecondStart()
    {
        FreshUser user;
        const std::unique_ptr<QProcess> first = user.start();
        QVERIFY2(first->waitForStarted(), qPrintable(first->errorString()));
        // Runs on every exit from the test, including an early return from a failed QVERIFY. It
        // asks the first host to end, waits up to QProcess's default 30 seconds, and only then
        // kills it.
        auto endFirst = qScopeGuard([&] {
            first->terminate();
            if (!first->waitForFinished())
                first->kill();
        });
        QString output;

        QTRY_VERIFY_WITH_TIMEOUT(pingAnswers(), kStartMs);
        // Fetched again because pingAnswers keeps only the status; the uid is empty for a user who
        // has never run the program.
        const auto ping = testing_support::fetch(kUploadPort, "GET", "/ping");
        QVERIFY(ping);
        QCOMPARE(ping->body, QByteArray(R"({"status":"online","uid":""})"));

        X11Probe x11;
        QVERIFY(x11.isConnected());
        std::optional<quint32> window;
        // The assignment sits inside the retried expression, so `window` holds the id found on the
        // successful try.
        QTRY_VERIFY_WITH_TIMEOUT((window = x11.findWindow(first->processId(), kWindowClass)).has_value(), kStartMs);
        QTRY_COMPARE_WITH_TIMEOUT(x11.property(*window, "_NET_WM_NAME"),
                                  std::optional(QByteArray("Morvantis Computer")), kStartMs);
        QTRY_VERIFY_WITH_TIMEOUT(x11.isViewable(*window), kStartMs);

        // What a newcomer sees on the console: where it serves, and the name it is announced under.
        QTRY_VERIFY_WITH_TIMEOUT(
            outputOf(*first, output).contains(QStringLiteral("MdnsService: Announced as \"Morvantis-mv-")), kStartMs);
        // Checked only after the announcement line arrived: the listening line is expected to be
        // in the collected output by then, so no retry is needed.
        QVERIFY2(output.contains(QStringLiteral("HttpServerService: Upload server listening on 0.0.0.0:3511\n")),
                 qPrintable(output));

        // Same FreshUser, so the same HOME and runtime folder as the first start; it must end on
        // its own with code 0 while the first stays up and still answers.
        const std::unique_ptr<QProcess> second = user.start();
        QVERIFY(second->waitForFinished(kStartMs));
        QCOMPARE(second->exitStatus(), QProcess::NormalExit);
        QCOMPARE(second->exitCode(), 0);
        QCOMPARE(first->state(), QProcess::Running);
        QVERIFY(pingAnswers());
    }
};

QTEST_GUILESS_MAIN(CompanionSmokeTest)
#include "tst_companion_smoke.moc"
