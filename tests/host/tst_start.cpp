/*
 * Starts the host from a HostInstallation and checks start-up as the fake application library
 * records it. The checks cover: the host running from any working folder with its own folder as
 * the working folder at entry; the entry's title, initial visibility and plugin list; the command
 * line converted to UTF-8, with invalid arguments emptied in place; exit code 1 when the
 * application library is missing, not a library, or lacks its entry; and exit code 0 with the lock
 * file released once the application closes the window.
 */
#include "host_installation.h"
#include "tests/support/test_services.h"

#include <QJsonArray>
#include <QtTest>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {
// Upper bound for each wait on a recorded event or on the host to end.
constexpr int kWaitMs = 20000;
}

// Lets the AppLibrary enum be used as a QTest data column and fetched with QFETCH.
Q_DECLARE_METATYPE(HostInstallation::AppLibrary)

class HostStartTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        MORVANTIS_REQUIRE_TEST_SERVICE(hasDisplay(), QStringLiteral("an X display"));
    }

    // As the autostart entry starts it: from whatever folder.
    void findsItsDataBesideTheExecutableFromAnotherFolder()
    {
        HostInstallation installation;
        QVERIFY(installation.isValid());
        QTemporaryDir elsewhere;
        QVERIFY(elsewhere.isValid());

        // The third argument is the working folder the host is started in, here unrelated to the
        // installation.
        QProcess *host = installation.start({}, {}, elsewhere.path());
        QTRY_VERIFY_WITH_TIMEOUT(installation.hasEvent(host->processId(), QStringLiteral("entry")), kWaitMs);
        const QJsonObject entry = installation.events(host->processId(), QStringLiteral("entry")).constFirst();
        // The entry sees the installation folder, not `elsewhere`, as its working folder.
        // Canonical paths are compared because temporary folders can be reached through symlinks.
        QCOMPARE(entry.value(QStringLiteral("workingFolder")).toString(),
                 QFileInfo(installation.folder()).canonicalFilePath());
        QCOMPARE(entry.value(QStringLiteral("title")).toString(), QStringLiteral("Morvantis Computer"));
        // Hidden at entry; the window is shown later, which the final wait checks.
        QCOMPARE(entry.value(QStringLiteral("visible")).toBool(), false);
        // QVariantList comparison is ordered, so the plugin order is part of what is checked.
        QCOMPARE(entry.value(QStringLiteral("plugins")).toArray().toVariantList(),
                 QVariantList({"dnssd", "cloud_database", "connectivity", "file_selector", "account", "cloud_core",
                               "screen_retriever", "tray", "window_manager"}));
        // Shown by the host after the engine's frame, though the application never asked.
        QTRY_VERIFY_WITH_TIMEOUT(installation.hasEventAfter(0, host->processId(), QStringLiteral("visible"), true),
                                 kWaitMs);
    }

    void entryArgumentsAreTheCommandLineAsUtf8_data()
    {
        QTest::addColumn<QList<QByteArray>>("commandLine");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("none") << QList<QByteArray>() << QStringList();
        // An empty argument is kept as an empty string in its place.
        QTest::newRow("plain and empty") << QList<QByteArray>{"--flag", "", "two words"}
                                         << QStringList{"--flag", "", "two words"};
        QTest::newRow("devanagari") << QList<QByteArray>{"\xe0\xa4\xb8\xe0\xa4\xb0\xe0\xa5\x8d\xe0\xa4\xb5\xe0\xa5\x87"}
                                    << QStringList{QString::fromUtf8("\xe0\xa4\xb8\xe0\xa4\xb0\xe0\xa5\x8d\xe0\xa4\xb5\xe0\xa5\x87")};
        // An invalid argument becomes empty but keeps its position, and its neighbours are
        // unchanged.
        QTest::newRow("invalid in the middle") << QList<QByteArray>{"a", "\xff\xfe", "b"}
                                               << QStringList{"a", "", "b"};
        QTest::newRow("encoded surrogate last") << QList<QByteArray>{"a", "\xed\xa0\x80"} << QStringList{"a", ""};
    }

    void entryArgumentsAreTheCommandLineAsUtf8()
    {
        QFETCH(QList<QByteArray>, commandLine);
        QFETCH(QStringList, expected);
        HostInstallation installation;
        QVERIFY(installation.isValid());

        // Goes through the shell so arbitrary bytes reach the host; QProcess's QString arguments
        // could not carry invalid UTF-8.
        QProcess *host = installation.startWithRawArguments(commandLine);
        QTRY_VERIFY_WITH_TIMEOUT(installation.hasEvent(host->processId(), QStringLiteral("entry")), kWaitMs);
        const QJsonObject entry = installation.events(host->processId(), QStringLiteral("entry")).constFirst();
        QStringList arguments;
        for (const QJsonValue &argument : entry.value(QStringLiteral("arguments")).toArray())
            arguments.append(argument.toString());
        QCOMPARE(arguments, expected);
    }

    void brokenApplicationLibraryEndsTheHostWithCode1_data()
    {
        QTest::addColumn<HostInstallation::AppLibrary>("library");
        QTest::newRow("missing") << HostInstallation::AppLibrary::Missing;
        QTest::newRow("not a library") << HostInstallation::AppLibrary::NotALibrary;
        QTest::newRow("without entry point") << HostInstallation::AppLibrary::WithoutEntry;
    }

    void brokenApplicationLibraryEndsTheHostWithCode1()
    {
        QFETCH(HostInstallation::AppLibrary, library);
        HostInstallation installation(library);
        QVERIFY(installation.isValid());

        QProcess *host = installation.start();
        const qint64 pid = host->processId();
        // The host must end on its own within the wait, and not by a crash.
        QVERIFY(host->waitForFinished(kWaitMs));
        QCOMPARE(host->exitStatus(), QProcess::NormalExit);
        QCOMPARE(host->exitCode(), 1);
        // The host gave up before any application code ran.
        QVERIFY(!installation.hasEvent(pid, QStringLiteral("entry")));
    }

    // Destroying the window ends the event loop; the host then lets go of the lock and ends with 0.
    void closingTheWindowEndsTheHostAndReleasesTheLock()
    {
        HostInstallation installation;
        QVERIFY(installation.isValid());
        QProcessEnvironment closeOnShow;
        // The library closes the window as soon as it is shown, which ends the host.
        closeOnShow.insert(QStringLiteral("FAKE_APP_CLOSE_WHEN_SHOWN"), QStringLiteral("1"));

        QProcess *host = installation.start({}, closeOnShow);
        const qint64 pid = host->processId();
        QVERIFY(host->waitForFinished(kWaitMs));
        QVERIFY(installation.hasEvent(pid, QStringLiteral("closed-by-app")));
        QCOMPARE(host->exitStatus(), QProcess::NormalExit);
        QCOMPARE(host->exitCode(), 0);

        // No O_CREAT: the lock file must still exist. Taking the exclusive lock at once shows that
        // the ended host no longer holds it.
        const int lockFd = open(QFile::encodeName(installation.lockFile()).constData(), O_RDWR);
        QVERIFY(lockFd >= 0);
        QCOMPARE(flock(lockFd, LOCK_EX | LOCK_NB), 0);
        close(lockFd);
    }
};

QTEST_GUILESS_MAIN(HostStartTest)
#include "tst_start.moc"
