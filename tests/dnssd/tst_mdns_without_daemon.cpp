#include "app/core/services/mdns_service.h"
#include "tests/support/await.h"
#include "tests/support/captured_output.h"

#include <QtTest>
#include <qcoro/qcorotask.h>

using testing_support::await;

// Runs with a system bus address where nothing listens (see tests.cmake): no daemon can be reached.
class MdnsWithoutDaemonTest : public QObject {
    Q_OBJECT

private slots:
    void startLogsTheErrorAndStaysStopped()
    {
        platform::DnsSdAdvertiser advertiser;
        MdnsService service(advertiser);
        testing_support::CapturedOutput output;
        await(service.start(QStringLiteral("mv-first")));
        QVERIFY(!service.isRunning());
        await(service.start(QStringLiteral("mv-second")));
        QVERIFY(!service.isRunning());
        await(service.stop());

        const QStringList lines = output.text().split(u'\n', Qt::SkipEmptyParts);
        // Two failed starts; no stop line before the second start, none from a stop with nothing running.
        QCOMPARE(lines.size(), 2);
        for (const QString &line : lines)
            QVERIFY2(line.startsWith(QStringLiteral("MdnsService: Error starting mDNS broadcast: ")), qPrintable(line));
    }
};

QTEST_GUILESS_MAIN(MdnsWithoutDaemonTest)
#include "tst_mdns_without_daemon.moc"
