#include "app/services/mdns_service.h"
#include "tests/support/await.h"
#include "tests/support/captured_output.h"

#include <QHostAddress>
#include <QNetworkInterface>
#include <QProcess>
#include <QUdpSocket>
#include <QtTest>
#include <qcoro/qcorotask.h>

using testing_support::await;

namespace {

// A service as avahi-browse resolved it.
struct Seen {
    QString name;
    int port = 0;
    QStringList text;
};

// avahi-browse can wait for ever on a resolver of a service that went away while it looked; what it printed
// by then is enough.
constexpr int kBrowseMilliseconds = 4000;

QList<Seen> browse()
{
    QProcess process;
    process.start(QStringLiteral("avahi-browse"),
                  {QStringLiteral("--resolve"), QStringLiteral("--terminate"), QStringLiteral("--parsable"),
                   QStringLiteral("--no-db-lookup"), QStringLiteral("_morvantis._tcp")});
    if (!process.waitForFinished(kBrowseMilliseconds)) {
        process.kill();
        process.waitForFinished();
    }
    QList<Seen> seen;
    for (const QByteArray &line : process.readAllStandardOutput().split('\n')) {
        // =;interface;protocol;name;type;domain;host;address;port;"txt" "txt"
        const QList<QByteArray> fields = line.split(';');
        if (fields.size() < 10 || fields[0] != "=")
            continue;
        Seen service;
        service.name = QString::fromUtf8(fields[3]);
        service.port = fields[8].toInt();
        const QString text = QString::fromUtf8(fields.mid(9).join(';'));
        for (QString attribute : text.split(QStringLiteral("\" \""), Qt::SkipEmptyParts)) {
            attribute.remove(u'"');
            service.text.append(attribute);
        }
        service.text.sort();
        seen.append(service);
    }
    return seen;
}

bool seenExactly(const QStringList &names)
{
    QStringList seen;
    for (const Seen &service : browse())
        seen.append(service.name);
    seen.removeDuplicates();
    seen.sort();
    QStringList expected = names;
    expected.sort();
    return seen == expected;
}

QByteArray dnsName(const QString &name)
{
    QByteArray encoded;
    for (const QString &label : name.split(u'.')) {
        const QByteArray bytes = label.toUtf8();
        encoded += char(bytes.size()) + bytes;
    }
    return encoded + '\0';
}

// The TXT strings of a service as the daemon puts them on the wire, asked by a one-shot unicast query.
QList<QByteArray> txtOnTheWire(const QString &instance)
{
    QByteArray query = QByteArray::fromHex("4d56" "0000" "0001" "0000" "0000" "0000");
    query += dnsName(instance + QStringLiteral("._morvantis._tcp.local"));
    query += QByteArray::fromHex("0010" "0001");  // TXT, IN
    QUdpSocket socket;
    socket.bind(QHostAddress::LocalHost, 0);
    socket.writeDatagram(query, QHostAddress::LocalHost, 5353);
    if (!socket.waitForReadyRead(3000))
        return {};
    QByteArray answer(int(socket.pendingDatagramSize()), '\0');
    socket.readDatagram(answer.data(), answer.size());
    // Skip the header and the echoed question, then the answer's name pointer, type, class, ttl and length.
    qsizetype at = 12 + query.size() - 12;
    at += 2 + 2 + 2 + 4;
    const int length = (uchar(answer[at]) << 8) | uchar(answer[at + 1]);
    at += 2;
    QList<QByteArray> strings;
    const qsizetype end = at + length;
    while (at < end && at < answer.size()) {
        const int size = uchar(answer[at++]);
        strings.append(answer.mid(at, size));
        at += size;
    }
    return strings;
}

// The daemon's error, or nothing when it is ready.
QCoro::Task<QString> readyError(platform::DnsSdAdvertiser &advertiser)
{
    try {
        auto broadcast = advertiser.createBroadcast({});
        co_await broadcast->ready();
    } catch (const std::exception &error) {
        co_return QString::fromUtf8(error.what());
    }
    co_return QString();
}

bool onlyLoopbackIsUp()
{
    for (const QNetworkInterface &interface : QNetworkInterface::allInterfaces()) {
        const auto flags = interface.flags();
        if (flags.testFlag(QNetworkInterface::IsUp) && !flags.testFlag(QNetworkInterface::IsLoopBack))
            return false;
    }
    return true;
}

}  // namespace

class MdnsServiceTest : public QObject {
    Q_OBJECT

private:
    // Skips unless a daemon answers inside a network namespace that only has its loopback: these tests must
    // never announce anything on a real network.
    void requireIsolatedDaemon()
    {
        if (!onlyLoopbackIsUp())
            QSKIP("runs only inside the loopback-only namespace of tools/with-test-services.sh");
        platform::DnsSdAdvertiser probe;
        const QString error = await(readyError(probe));
        if (!error.isEmpty())
            QSKIP(qPrintable(QStringLiteral("no avahi-daemon reachable: ") + error));
    }

private slots:
    void theAdvertisementForAToken_data()
    {
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("name");
        QTest::newRow("empty") << "" << "Morvantis-";
        QTest::newRow("eight characters") << "mv-abcde" << "Morvantis-mv-abcde";
        QTest::newRow("nine characters") << "mv-abcdef" << "Morvantis-mv-abcde";
        QTest::newRow("pairing token") << "mv-lz3k8q2a1b1ci7" << "Morvantis-mv-lz3k8";
        QTest::newRow("uid") << "Xk29fLpQ0aZuid" << "Morvantis-Xk29fLpQ";
    }

    void theAdvertisementForAToken()
    {
        QFETCH(QString, token);
        QFETCH(QString, name);
        const platform::DnsSdService service = MdnsService::serviceFor(token);
        QCOMPARE(service.name, name);
        QCOMPARE(service.type, QStringLiteral("_morvantis._tcp"));
        QCOMPARE(service.port, quint16(3511));
        const QList<std::pair<QString, QString>> attributes{{"token", token}, {"version", "1.0.0"}};
        QCOMPARE(service.attributes, attributes);
    }

    void startAnnouncesTheServiceAndRestartReplacesIt()
    {
        requireIsolatedDaemon();
        platform::DnsSdAdvertiser advertiser;
        MdnsService service(advertiser);
        testing_support::CapturedOutput output;

        await(service.start(QStringLiteral("mv-lz3k8q2a1b1ci7")));
        QVERIFY(service.isRunning());
        QCOMPARE(output.text(),
                 QStringLiteral("MdnsService: Successfully started mDNS broadcast for _morvantis._tcp on port 3511\n"));
        QTRY_VERIFY_WITH_TIMEOUT(seenExactly({QStringLiteral("Morvantis-mv-lz3k8")}), 10'000);
        const QList<Seen> seen = browse();
        QVERIFY(!seen.isEmpty());
        QCOMPARE(seen.first().port, 3511);
        QCOMPARE(seen.first().text, (QStringList{"token=mv-lz3k8q2a1b1ci7", "version=1.0.0"}));
        QCOMPARE(txtOnTheWire(QStringLiteral("Morvantis-mv-lz3k8")),
                 (QList<QByteArray>{"token=mv-lz3k8q2a1b1ci7", "version=1.0.0"}));

        // After pairing the uid replaces the token: the old announcement goes, the new one comes.
        await(service.start(QStringLiteral("Xk29fLpQ0aZuid")));
        QVERIFY(service.isRunning());
        QVERIFY(output.text().contains(QStringLiteral("MdnsService: Stopped mDNS broadcast\nMdnsService: Successfully")));
        QTRY_VERIFY_WITH_TIMEOUT(seenExactly({QStringLiteral("Morvantis-Xk29fLpQ")}), 10'000);
        QCOMPARE(browse().first().text, (QStringList{"token=Xk29fLpQ0aZuid", "version=1.0.0"}));

        await(service.stop());
        QVERIFY(!service.isRunning());
        QTRY_VERIFY_WITH_TIMEOUT(seenExactly({}), 10'000);
        QVERIFY(output.text().endsWith(QStringLiteral("MdnsService: Stopped mDNS broadcast\n")));

        const QString before = output.text();
        await(service.stop());
        QCOMPARE(output.text(), before);
    }

    void aNameTakenByAnotherServiceFailsTheStart()
    {
        requireIsolatedDaemon();
        platform::DnsSdAdvertiser advertiser;
        MdnsService first(advertiser);
        MdnsService second(advertiser);
        await(first.start(QStringLiteral("mv-same-name")));
        QVERIFY(first.isRunning());

        testing_support::CapturedOutput output;
        await(second.start(QStringLiteral("mv-same-name-again")));
        QVERIFY(!second.isRunning());
        QVERIFY2(output.text().startsWith(QStringLiteral("MdnsService: Error starting mDNS broadcast: ")),
                 qPrintable(output.text()));
        await(first.stop());
    }
};

QTEST_GUILESS_MAIN(MdnsServiceTest)
#include "tst_mdns_service.moc"
