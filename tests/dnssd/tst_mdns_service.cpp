/*
 * Exercises MdnsService against a real avahi-daemon: each test starts or stops services through a
 * platform::DnsSdAdvertiser, reads what MdnsService logs through CapturedOutput, and checks what
 * is announced by running avahi-browse and by asking the daemon directly with a unicast DNS query.
 * Raw mDNS packets sent from port 5353 play a second host that claims and later releases a name,
 * and avahi-publish plays a second program on this machine. Every test except
 * theAdvertisementForAToken first requires a loopback-only namespace and a ready daemon, and three
 * of them end by waiting until browsing finds no service at all.
 */
#include "app/core/services/mdns_service.h"
#include "tests/support/await.h"
#include "tests/support/captured_output.h"
#include "tests/support/test_services.h"

#include <QHostAddress>
#include <QProcess>
#include <QUdpSocket>
#include <cctype>
#include <optional>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QtTest>
#include <qcoro/qcorotask.h>

using testing_support::await;
using testing_support::onlyLoopbackIsUp;

namespace {

// A service as avahi-browse resolved it.
struct Seen {
    QString name;
    int port = 0;
    // Each TXT string without its quotes, sorted so that comparisons do not depend on the order
    // avahi-browse prints them.
    QStringList text;
};

// avahi-browse writes the bytes of a name other than letters, digits, '-' and '_' as \DDD (decimal).
QString unescaped(const QByteArray &name)
{
    QByteArray bytes;
    for (qsizetype i = 0; i < name.size(); ++i) {
        // A backslash followed by a digit takes the next three characters as one decimal byte, and
        // i skips them on top of the loop's step; "clash\032\0352" becomes "clash #2" (32 is a
        // space, 35 is '#'). Bytes are gathered first and turned to UTF-8 only at the end, so a
        // character escaped as several bytes comes back whole.
        if (name[i] == '\\' && i + 3 < name.size() && std::isdigit(uchar(name[i + 1]))) {
            bytes += char(name.mid(i + 1, 3).toInt());
            i += 3;
        } else {
            bytes += name[i];
        }
    }
    return QString::fromUtf8(bytes);
}

// avahi-browse can wait for ever on a resolver of a service that went away while it looked; what it printed
// by then is enough.
constexpr int kBrowseMilliseconds = 4000;

QList<Seen> browse()
{
    QProcess process;
    // --parsable gives the semicolon-separated lines parsed below; --terminate ends the listing
    // once the first results are in.
    process.start(QStringLiteral("avahi-browse"),
                  {QStringLiteral("--resolve"), QStringLiteral("--terminate"), QStringLiteral("--parsable"),
                   QStringLiteral("--no-db-lookup"), QStringLiteral("_morvantis._tcp")});
    // Past kBrowseMilliseconds avahi-browse is killed, and whatever it had printed by then is
    // still parsed.
    if (!process.waitForFinished(kBrowseMilliseconds)) {
        process.kill();
        process.waitForFinished();
    }
    QList<Seen> seen;
    for (const QByteArray &line : process.readAllStandardOutput().split('\n')) {
        // =;interface;protocol;name;type;domain;host;address;port;"txt" "txt"
        const QList<QByteArray> fields = line.split(';');
        // Only lines starting with "=" carry a resolved service with address, port and TXT; other
        // lines, and the empty piece after the last newline, are skipped.
        if (fields.size() < 10 || fields[0] != "=")
            continue;
        Seen service;
        service.name = unescaped(fields[3]);
        service.port = fields[8].toInt();
        // The TXT part is joined back with ';' because a TXT value containing semicolons was cut
        // apart by the split above. Splitting on quote-space-quote and dropping the quotes turns
        // "token=a" "version=1.0.0" into token=a and version=1.0.0.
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

// True when the distinct browsed names equal names in any order; an empty list asks for no service
// at all. Duplicates go because a service can be listed once per interface and protocol.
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

// The first resolved entry of that name, or nothing; each call browses afresh, so it can be
// retried inside QTRY_VERIFY_WITH_TIMEOUT.
std::optional<Seen> seenAs(const QString &name)
{
    for (const Seen &service : browse()) {
        if (service.name == name)
            return service;
    }
    return std::nullopt;
}

// Encodes a dotted name as DNS labels: a length byte and the label's UTF-8 bytes for each, then a
// zero byte; "a.local" gives 1 a 5 local 0, nine bytes.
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
    // The 12-byte DNS header: an id, no flags (a standard query), one question and no other
    // records.
    QByteArray query = QByteArray::fromHex("4d56" "0000" "0001" "0000" "0000" "0000");
    query += dnsName(instance + QStringLiteral("._morvantis._tcp.local"));
    query += QByteArray::fromHex("0010" "0001");  // TXT, IN
    QUdpSocket socket;
    socket.bind(QHostAddress::LocalHost, 0);
    socket.writeDatagram(query, QHostAddress::LocalHost, 5353);
    // With no answer within three seconds the list is empty, so the caller's comparison fails.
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
    // Each TXT string is one length byte and that many bytes; the loop also stops at the
    // datagram's end.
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
    // A broadcast of an empty service is made only to await its ready(); any std::exception on the
    // way becomes the returned message, and an empty string means the daemon is ready.
    try {
        auto broadcast = advertiser.createBroadcast({});
        co_await broadcast->ready();
    } catch (const std::exception &error) {
        co_return QString::fromUtf8(error.what());
    }
    co_return QString();
}

// How long the avahi-daemon may take to come back after a restart.
constexpr int kDaemonStartMs = 15'000;

// Descriptions of the required services, passed to MORVANTIS_REQUIRE_TEST_SERVICE with each
// requirement.
const QString kLoopbackOnly = QStringLiteral("a loopback-only network namespace (tools/with-test-services.sh)");
const QString kAvahiDaemon = QStringLiteral("an avahi-daemon");

// Asks tools/with-test-services.sh to stop or to start its avahi-daemon.
bool requestDaemon(const QByteArray &request)
{
    // When MORVANTIS_TEST_AVAHI_CONTROL is unset the path is empty, open fails and the request
    // gives false; true needs the whole line written at once.
    const int control = ::open(qgetenv("MORVANTIS_TEST_AVAHI_CONTROL").constData(), O_WRONLY | O_CLOEXEC);
    if (control < 0)
        return false;
    const QByteArray line = request + '\n';
    const bool written = ::write(control, line.constData(), size_t(line.size())) == line.size();
    ::close(control);
    return written;
}

QString daemonError()
{
    // A probe advertiser of its own, so the check leaves the advertiser of a test untouched.
    platform::DnsSdAdvertiser probe;
    return await(readyError(probe));
}

// One resource record of an mDNS answer.
QByteArray resourceRecord(const QString &owner, const QByteArray &typeAndClass, quint32 secondsToLive,
                          const QByteArray &data)
{
    // The owner name uncompressed, then type and class, then the time to live as four big-endian
    // bytes (120 gives 00 00 00 78) and the data length as two.
    QByteArray record = dnsName(owner) + typeAndClass;
    for (int shift = 24; shift >= 0; shift -= 8)
        record += char((secondsToLive >> shift) & 0xff);
    record += char(data.size() >> 8);
    record += char(data.size() & 0xff);
    return record + data;
}

// An mDNS response with the records, multicast as a responder on another host sends it: from port 5353, with the
// link's hop limit. Only ever on the loopback of the test services' namespace.
bool answerAsAnotherHost(const QList<QByteArray> &records, int times)
{
    // Flags 0x8400 mark an authoritative response. The answer count is a zero high byte with
    // records.size() as the low byte, and no authority or additional records follow.
    QByteArray packet = QByteArray::fromHex("0000" "8400" "0000");  // id, a response, no questions
    packet += char(0);
    packet += char(records.size());
    packet += QByteArray::fromHex("0000" "0000");
    for (const QByteArray &record : records)
        packet += record;

    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const int on = 1;
    const unsigned char hopLimit = 255;
    in_addr loopback{};
    loopback.s_addr = htonl(INADDR_LOOPBACK);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(5353);
    sockaddr_in group{};
    group.sin_family = AF_INET;
    group.sin_port = htons(5353);
    group.sin_addr.s_addr = inet_addr("224.0.0.251");
    // Port 5353 is shared with the daemon through SO_REUSEADDR and SO_REUSEPORT; the packet leaves
    // by the loopback interface with a multicast TTL of 255. Any failed step leaves sent false,
    // and then nothing is sent.
    bool sent = ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on)) == 0
                && ::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &on, sizeof(on)) == 0
                && ::bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof(local)) == 0
                && ::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_TTL, &hopLimit, sizeof(hopLimit)) == 0
                && ::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &loopback, sizeof(loopback)) == 0;
    for (int i = 0; sent && i < times; ++i) {
        sent = ::sendto(fd, packet.constData(), size_t(packet.size()), 0, reinterpret_cast<sockaddr *>(&group),
                        sizeof(group))
               == packet.size();
    }
    ::close(fd);
    return sent;
}

// "Morvantis-mv-remot" becomes "Morvantis-mv-remot._morvantis._tcp.local".
QString serviceOwner(const QString &instance) { return instance + QStringLiteral("._morvantis._tcp.local"); }

// Another host answers that the instance name is its own: an SRV record of that name pointing elsewhere. The first
// answer makes the daemon check its name again; the second, while it checks, settles the clash.
bool claimNameAsAnotherHost(const QString &instance)
{
    // SRV data: priority 0, weight 0, port 9999, then the other host's target. Type 0x0021 is SRV
    // and class 0x8001 is IN with the mDNS cache-flush bit; the record lives 120 seconds and is
    // sent twice.
    QByteArray target = QByteArray::fromHex("0000" "0000" "270f");  // priority, weight, port 9999
    target += dnsName(QStringLiteral("otherhost.local"));
    return answerAsAnotherHost({resourceRecord(serviceOwner(instance), QByteArray::fromHex("0021" "8001"), 120, target)},
                               2);
}

// The other host leaves: its goodbye (no time to live) for the service, which the daemon then drops from its cache.
bool leaveAsAnotherHost(const QString &instance)
{
    // A PTR record (type 0x000c) from the service type to the instance and the same SRV record as
    // the claim, both with a time to live of 0, sent once.
    QByteArray target = QByteArray::fromHex("0000" "0000" "270f");
    target += dnsName(QStringLiteral("otherhost.local"));
    return answerAsAnotherHost(
        {resourceRecord(QStringLiteral("_morvantis._tcp.local"), QByteArray::fromHex("000c" "0001"), 0,
                        dnsName(serviceOwner(instance))),
         resourceRecord(serviceOwner(instance), QByteArray::fromHex("0021" "8001"), 0, target)},
        1);
}

// Another program that announces a service of the same type under the name, until it is dropped.
class OtherPublisher {
public:
    // The channels are merged so avahi-publish's confirmation is found whichever stream it uses;
    // port 4000 and token=someone-else set its service apart from ours.
    explicit OtherPublisher(const QString &name)
    {
        _process.setProcessChannelMode(QProcess::MergedChannels);
        _process.start(QStringLiteral("avahi-publish"),
                        {QStringLiteral("-s"), name, QStringLiteral("_morvantis._tcp"), QStringLiteral("4000"),
                         QStringLiteral("token=someone-else")});
    }
    ~OtherPublisher()
    {
        _process.terminate();
        _process.waitForFinished();
    }
    // Waits up to 100 ms for more output and keeps everything read so far, so the message is found
    // even when it arrives over several reads; meant to be polled.
    bool isEstablished()
    {
        _process.waitForReadyRead(100);
        _output += _process.readAll();
        return _output.contains("Established under name");
    }

private:
    QProcess _process;
    QByteArray _output;
};

}  // namespace

// These tests must never announce anything on a real network: they run only inside a network namespace that has
// nothing but its loopback, with a daemon there.
#define REQUIRE_ISOLATED_DAEMON()                                                                      \
    do {                                                                                               \
        MORVANTIS_REQUIRE_TEST_SERVICE(onlyLoopbackIsUp(), kLoopbackOnly);                              \
        const QString daemonError_ = daemonError();                                                    \
        MORVANTIS_REQUIRE_TEST_SERVICE(daemonError_.isEmpty(),                                          \
                                       kAvahiDaemon + QStringLiteral(" (%1)").arg(daemonError_));      \
    } while (false)

class MdnsServiceTest : public QObject {
    Q_OBJECT

private slots:
    // The instance name is "Morvantis-" and at most the token's first eight characters:
    // "mv-abcdef" loses its last letter and an empty token leaves the bare prefix.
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
        // The order is compared too: token comes before version.
        const QList<std::pair<QString, QString>> attributes{{"token", token}, {"version", "1.0.0"}};
        QCOMPARE(service.attributes, attributes);
    }

    void startAnnouncesTheServiceAndRestartReplacesIt()
    {
        REQUIRE_ISOLATED_DAEMON();
        platform::DnsSdAdvertiser advertiser;
        MdnsService service(advertiser);
        testing_support::CapturedOutput output;

        await(service.start(QStringLiteral("mv-lz3k8q2a1b1ci7")));
        QVERIFY(service.isRunning());
        QCOMPARE(output.text(),
                 QStringLiteral("MdnsService: Successfully started mDNS broadcast for _morvantis._tcp on port 3511\n"
                                "MdnsService: Announced as \"Morvantis-mv-lz3k8\"\n"));
        // Browsing is retried for up to ten seconds until exactly this one name shows.
        QTRY_VERIFY_WITH_TIMEOUT(seenExactly({QStringLiteral("Morvantis-mv-lz3k8")}), 10'000);
        const QList<Seen> seen = browse();
        QVERIFY(!seen.isEmpty());
        QCOMPARE(seen.first().port, 3511);
        QCOMPARE(seen.first().text, (QStringList{"token=mv-lz3k8q2a1b1ci7", "version=1.0.0"}));
        // The daemon's own answer is not sorted, so this also checks that token is sent before
        // version.
        QCOMPARE(txtOnTheWire(QStringLiteral("Morvantis-mv-lz3k8")),
                 (QList<QByteArray>{"token=mv-lz3k8q2a1b1ci7", "version=1.0.0"}));

        // After pairing the uid replaces the token: the old announcement goes, the new one comes.
        await(service.start(QStringLiteral("Xk29fLpQ0aZuid")));
        QVERIFY(service.isRunning());
        // A second start logs the old broadcast's stop right before the new start.
        QVERIFY(
            output.text().contains(QStringLiteral("MdnsService: Stopped mDNS broadcast\nMdnsService: Successfully")));
        QTRY_VERIFY_WITH_TIMEOUT(seenExactly({QStringLiteral("Morvantis-Xk29fLpQ")}), 10'000);
        QCOMPARE(browse().first().text, (QStringList{"token=Xk29fLpQ0aZuid", "version=1.0.0"}));

        await(service.stop());
        QVERIFY(!service.isRunning());
        QTRY_VERIFY_WITH_TIMEOUT(seenExactly({}), 10'000);
        QVERIFY(output.text().endsWith(QStringLiteral("MdnsService: Stopped mDNS broadcast\n")));

        // A stop with nothing running adds nothing to the log.
        const QString before = output.text();
        await(service.stop());
        QCOMPARE(output.text(), before);
    }

    // Another program of this machine, or another announcement of this one, already holds the name.
    void aTakenNameGivesWayToAvahisAlternative_data()
    {
        QTest::addColumn<bool>("byAnotherProgram");
        QTest::newRow("another program") << true;
        QTest::newRow("another announcement") << false;
    }

    void aTakenNameGivesWayToAvahisAlternative()
    {
        QFETCH(bool, byAnotherProgram);
        REQUIRE_ISOLATED_DAEMON();
        // Both "mv-clash-first" and "mv-clash-token" shorten to "mv-clash", so the second service
        // asks for a name already held, and avahi's alternative adds " #2".
        const QString name = QStringLiteral("Morvantis-mv-clash");
        const QString alternative = QStringLiteral("Morvantis-mv-clash #2");
        platform::DnsSdAdvertiser advertiser;
        std::unique_ptr<OtherPublisher> otherProgram;
        MdnsService first(advertiser);
        if (byAnotherProgram) {
            otherProgram = std::make_unique<OtherPublisher>(name);
            // The second service starts only once avahi-publish confirms its name, so the clash is
            // certain.
            QTRY_VERIFY_WITH_TIMEOUT(otherProgram->isEstablished(), 10'000);
        } else {
            await(first.start(QStringLiteral("mv-clash-first")));
            QVERIFY(first.isRunning());
        }

        MdnsService service(advertiser);
        testing_support::CapturedOutput output;
        await(service.start(QStringLiteral("mv-clash-token")));
        QVERIFY(service.isRunning());
        // A clash at start logs the taken name and the alternative before the usual start lines,
        // and the announcement uses the alternative.
        QCOMPARE(output.text(),
                 QStringLiteral("MdnsService: The name \"%1\" is already in use; trying \"%2\"\n"
                                "MdnsService: Successfully started mDNS broadcast for _morvantis._tcp on port 3511\n"
                                "MdnsService: Announced as \"%2\"\n")
                     .arg(name, alternative));

        // Both the holder and the alternative show; only the alternative's entries are this
        // service's.
        QTRY_VERIFY_WITH_TIMEOUT(seenExactly({name, alternative}), 10'000);
        QList<Seen> ours;
        for (const Seen &seen : browse()) {
            if (seen.name == alternative)
                ours.append(seen);
        }
        QVERIFY(!ours.isEmpty());
        QCOMPARE(ours.first().port, 3511);
        QCOMPARE(ours.first().text, (QStringList{"token=mv-clash-token", "version=1.0.0"}));
        QCOMPARE(txtOnTheWire(alternative), (QList<QByteArray>{"token=mv-clash-token", "version=1.0.0"}));

        await(service.stop());
        await(first.stop());
    }

    void aNameThatAnotherHostClaimsLaterGivesWayToAvahisAlternative()
    {
        REQUIRE_ISOLATED_DAEMON();
        // "mv-remote-token" shortens to "mv-remot".
        const QString name = QStringLiteral("Morvantis-mv-remot");
        const QString alternative = QStringLiteral("Morvantis-mv-remot #2");
        platform::DnsSdAdvertiser advertiser;
        MdnsService service(advertiser);
        await(service.start(QStringLiteral("mv-remote-token")));
        QTRY_VERIFY_WITH_TIMEOUT(seenExactly({name}), 10'000);

        // Captured only from here, the output holds just what the later clash causes: the rename
        // and the new name, with no new "Successfully started" line.
        testing_support::CapturedOutput output;
        QVERIFY(claimNameAsAnotherHost(name));
        QTRY_COMPARE_WITH_TIMEOUT(output.text(),
                                  QStringLiteral("MdnsService: The name \"%1\" is already in use; trying \"%2\"\n"
                                                 "MdnsService: Announced as \"%2\"\n")
                                      .arg(name, alternative),
                                  10'000);
        QVERIFY(service.isRunning());
        std::optional<Seen> ours;
        QTRY_VERIFY_WITH_TIMEOUT((ours = seenAs(alternative)).has_value(), 10'000);
        QCOMPARE(ours->port, 3511);
        QCOMPARE(ours->text, (QStringList{"token=mv-remote-token", "version=1.0.0"}));
        await(service.stop());
        // Once the service is stopped and the other host has said goodbye, browsing must find no
        // service at all.
        QVERIFY(leaveAsAnotherHost(name));
        QTRY_VERIFY_WITH_TIMEOUT(seenExactly({}), 10'000);
    }

    void theAnnouncementReturnsAfterTheDaemonRestarts()
    {
        REQUIRE_ISOLATED_DAEMON();
        MORVANTIS_REQUIRE_TEST_SERVICE(qEnvironmentVariableIsSet("MORVANTIS_TEST_AVAHI_CONTROL"),
                                       QStringLiteral("control of the avahi-daemon (tools/with-test-services.sh)"));
        const QString name = QStringLiteral("Morvantis-mv-resta");
        const QString wentAway =
            QStringLiteral("MdnsService: avahi-daemon went away; announcing again once it is back\n");
        platform::DnsSdAdvertiser advertiser;
        MdnsService service(advertiser);
        // "mv-stopped-token" shortens to "mv-stopp"; this service is stopped while the daemon is
        // away and must not come back.
        MdnsService stoppedMeanwhile(advertiser);
        testing_support::CapturedOutput output;
        await(service.start(QStringLiteral("mv-restart-token")));
        await(stoppedMeanwhile.start(QStringLiteral("mv-stopped-token")));
        QVERIFY(service.isRunning());
        QTRY_VERIFY_WITH_TIMEOUT(seenExactly({name, QStringLiteral("Morvantis-mv-stopp")}), 10'000);

        // Whatever happens below, the next test finds a daemon. (QTRY_ does not wait once the test has failed.)
        auto restoreDaemon = qScopeGuard([] {
            // Sent even if the daemon already runs; the wait ends once a fresh probe finds it
            // ready or after kDaemonStartMs.
            requestDaemon("start");
            (void)QTest::qWaitFor([] { return daemonError().isEmpty(); }, kDaemonStartMs);
        });
        const qsizetype beforeStop = output.text().size();
        QVERIFY(requestDaemon("stop"));
        // Each running service logs wentAway once, and two are running, so the text after the stop
        // is wentAway twice.
        QTRY_COMPARE_WITH_TIMEOUT(output.text().mid(beforeStop), wentAway + wentAway, 10'000);
        // The service still counts as running while the daemon is away.
        QVERIFY(service.isRunning());

        // While it is away, a new start fails at once and says why; a stop holds.
        MdnsService startedMeanwhile(advertiser);
        await(startedMeanwhile.start(QStringLiteral("mv-meanwhile")));
        QVERIFY(!startedMeanwhile.isRunning());
        QVERIFY2(output.text().endsWith(
                     QStringLiteral("MdnsService: Error starting mDNS broadcast: avahi-daemon is not running\n")),
                 qPrintable(output.text()));
        // Stopped while the daemon is away; the checks after the restart show the stop held.
        await(stoppedMeanwhile.stop());

        const qsizetype beforeStart = output.text().size();
        QVERIFY(requestDaemon("start"));
        // After the restart only the service still running announces again: a single "Announced
        // as" line, for its name.
        QTRY_COMPARE_WITH_TIMEOUT(output.text().mid(beforeStart),
                                  QStringLiteral("MdnsService: Announced as \"%1\"\n").arg(name), kDaemonStartMs);
        QVERIFY(service.isRunning());
        // Only name shows, so neither the service stopped meanwhile nor the failed start came
        // back.
        QTRY_VERIFY_WITH_TIMEOUT(seenExactly({name}), 10'000);
        QCOMPARE(browse().first().text, (QStringList{"token=mv-restart-token", "version=1.0.0"}));
        QCOMPARE(browse().first().port, 3511);

        await(service.stop());
        QTRY_VERIFY_WITH_TIMEOUT(seenExactly({}), 10'000);
    }
};

QTEST_GUILESS_MAIN(MdnsServiceTest)
#include "tst_mdns_service.moc"
