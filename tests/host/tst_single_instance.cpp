/*
 * Checks the host's single-instance handover. A second start while a first instance runs ends with
 * code 0 without loading the application library, and the first instance's hidden window becomes
 * visible and active again. When the lock is held but the activation channel is absent, silent, or
 * answers "no-window", the second start runs in full instead. Progress is read from the events the
 * fake application library records per process id.
 */
#include "host_installation.h"
#include "tests/support/test_services.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QtTest>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {
constexpr int kWaitMs = 20000;
}

class SingleInstanceTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        MORVANTIS_REQUIRE_TEST_SERVICE(hasDisplay(), QStringLiteral("an X display"));
    }

    void secondStartBringsTheHiddenWindowBackAndEnds()
    {
        HostInstallation installation;
        QVERIFY(installation.isValid());
        QProcessEnvironment hideOnShow;
        // The first instance's window hides itself once shown, so any later "visible: true" from
        // it can only come from the handover.
        hideOnShow.insert(QStringLiteral("FAKE_APP_HIDE_WHEN_SHOWN"), QStringLiteral("1"));
        QProcess *first = installation.start({}, hideOnShow);
        const qint64 firstPid = first->processId();
        // Waits until that first show-and-hide has happened before the second start.
        QTRY_VERIFY_WITH_TIMEOUT(installation.hasEventAfter(0, firstPid, QStringLiteral("visible"), false), kWaitMs);

        // Event count before the second start; the checks below look only at events after it,
        // skipping the first show.
        const qsizetype before = installation.events().size();
        QProcess *second = installation.start();
        const qint64 secondPid = second->processId();
        QVERIFY(second->waitForFinished(kWaitMs));
        QCOMPARE(second->exitStatus(), QProcess::NormalExit);
        QCOMPARE(second->exitCode(), 0);
        // No events under the second pid means the library was never loaded there.
        QVERIFY2(installation.events(secondPid).isEmpty(), "the second start loaded the application library");

        QTRY_VERIFY_WITH_TIMEOUT(installation.hasEventAfter(before, firstPid, QStringLiteral("visible"), true), kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(installation.hasEventAfter(before, firstPid, QStringLiteral("active"), true), kWaitMs);
        QCOMPARE(first->state(), QProcess::Running);
        // Only one entry: the first instance was brought back, not restarted.
        QCOMPARE(installation.events(firstPid, QStringLiteral("entry")).size(), 1);
    }

    // The lock is held but nobody brings a window to the front: the instance has no window yet, is
    // ending, or hangs.
    void secondStartRunsInFullWhenTheRunningInstanceDoesNotAnswer_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("listening");
        QTest::newRow("nothing listening") << QByteArray() << false;
        QTest::newRow("listening, silent") << QByteArray() << true;
        QTest::newRow("listening, no window") << QByteArray("no-window\n") << true;
    }

    void secondStartRunsInFullWhenTheRunningInstanceDoesNotAnswer()
    {
        QFETCH(QByteArray, answer);
        QFETCH(bool, listening);
        HostInstallation installation;
        QVERIFY(installation.isValid());

        // The test takes the exclusive non-blocking flock itself, so the host finds the lock held.
        // The file is created with mode 0600 if it does not exist.
        const int lockFd = open(QFile::encodeName(installation.lockFile()).constData(), O_RDWR | O_CREAT, 0600);
        QVERIFY(lockFd >= 0);
        QCOMPARE(flock(lockFd, LOCK_EX | LOCK_NB), 0);

        QLocalServer server;
        QList<QLocalSocket *> requests;
        if (listening) {
            QVERIFY(server.listen(installation.activationChannel()));
            // Keeps every incoming connection. When an answer is set, it writes that answer each
            // time the host sends something; otherwise the connection stays silent.
            connect(&server, &QLocalServer::newConnection, this, [&] {
                while (QLocalSocket *socket = server.nextPendingConnection()) {
                    requests.append(socket);
                    if (!answer.isEmpty())
                        connect(socket, &QLocalSocket::readyRead, socket, [socket, answer] { socket->write(answer); });
                }
            });
        }

        QProcess *host = installation.start();
        // Despite the held lock, the host must run its entry and show its window.
        QTRY_VERIFY_WITH_TIMEOUT(installation.hasEvent(host->processId(), QStringLiteral("entry")), kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(installation.hasEventAfter(0, host->processId(), QStringLiteral("visible"), true),
                                 kWaitMs);
        QCOMPARE(host->state(), QProcess::Running);
        // Exactly one attempt to reach the running instance before the host went on.
        if (listening)
            QCOMPARE(requests.size(), 1);
        // Closing the descriptor releases the flock.
        close(lockFd);
    }
};

QTEST_GUILESS_MAIN(SingleInstanceTest)
#include "tst_single_instance.moc"
