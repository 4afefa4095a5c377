// The phone is served while many LAN addresses attack the upload server: the attack driver of
// bench/lan_attack, for a few seconds per attack, against the real server's process.

#include "tests/support/process_runs.h"

#include <QtTest>

using testing_support::ProcessRun;
using testing_support::runToEnd;

class LanAttackTest : public QObject {
    Q_OBJECT

private slots:
    void thePhoneIsServedUnderEachAttack_data()
    {
        QTest::addColumn<QString>("attack");
        QTest::newRow("no attack") << "none";
        QTest::newRow("4 addresses x 16 keep-alive connections") << "keep-alive";
        QTest::newRow("32 addresses x 16 keep-alive connections") << "keep-alive-32";
        QTest::newRow("200 addresses x 16 keep-alive connections") << "keep-alive-200";
        QTest::newRow("500 idle connections from 32 addresses") << "idle";
        QTest::newRow("slowloris from 20 addresses") << "slowloris";
        QTest::newRow("flood of 200 x 16 reconnecting") << "flood";
        QTest::newRow("pings announcing 5 MiB bodies from one address") << "ping-body";
        QTest::newRow("64 slow chunk bodies from 16 addresses") << "slow-bodies";
    }

    // The driver exits 0 only when the phone got at least 95 % of its pings and at least 95 % of the uploads
    // it began completed; it names the figures otherwise.
    void thePhoneIsServedUnderEachAttack()
    {
        QFETCH(QString, attack);
        const QString driver = qEnvironmentVariable("LAN_ATTACK");
        QVERIFY2(!driver.isEmpty(), "LAN_ATTACK names the attack driver");
        const ProcessRun run = runToEnd(driver, {"--seconds", "4", "--head", "2", "--attack", attack}, 240'000);
        qInfo().noquote() << run.out;
        QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));
        QVERIFY(run.out.contains(attack));
    }
};

QTEST_GUILESS_MAIN(LanAttackTest)
#include "tst_lan_attack.moc"
