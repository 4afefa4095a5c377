// Who keeps a place when every connection place is taken: a new connection takes the place of one that
// waits for its next request or is still sending its header block, never of one being served.

#include "platform/http/http_router.h"
#include "platform/http/http_server.h"
#include "tests/support/raw_http_client.h"

#include <QtTest>

#include <qcoro/qcorosignal.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

using testing_support::RawHttpClient;
using testing_support::statusOf;

namespace {

// Loopback addresses other than 127.0.0.1 connect as further peers.
QHostAddress loopbackPeer(int index)
{
    return QHostAddress(QHostAddress(QHostAddress::LocalHost).toIPv4Address() + quint32(index));
}

constexpr int kPeers = http::kMaxConnections / http::kMaxConnectionsPerPeer;

// A connection from `from` that the kernel completes while the server's loop is not running, so that many
// of them reach the server in one go; it may send its first bytes at once. Closed when it goes.
class PlainPeer {
public:
    PlainPeer(quint16 port, const QHostAddress &from, const QByteArray &firstBytes = {})
        : _fd(::socket(AF_INET, SOCK_STREAM, 0))
    {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(from.toIPv4Address());
        sockaddr_in server{};
        server.sin_family = AF_INET;
        server.sin_port = htons(port);
        server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        _connected = ::bind(_fd, reinterpret_cast<sockaddr *>(&local), sizeof local) == 0
            && ::connect(_fd, reinterpret_cast<sockaddr *>(&server), sizeof server) == 0
            && ::send(_fd, firstBytes.constData(), size_t(firstBytes.size()), MSG_NOSIGNAL) == firstBytes.size();
    }
    ~PlainPeer() { ::close(_fd); }
    PlainPeer(const PlainPeer &) = delete;
    PlainPeer &operator=(const PlainPeer &) = delete;

    bool isConnected() const { return _connected; }
    bool send(const QByteArray &bytes)
    {
        return ::send(_fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL) == bytes.size();
    }
    // Whether the server closes the connection (running the loop meanwhile).
    bool isClosedByServer()
    {
        return QTest::qWaitFor([&] {
            char buffer[256];
            const ssize_t got = ::recv(_fd, buffer, sizeof buffer, MSG_DONTWAIT);
            return got == 0 || (got < 0 && errno != EAGAIN);
        });
    }
    // Whether an answer's status line arrives (running the loop meanwhile) before the connection ends.
    bool isAnswered(int status)
    {
        QByteArray received;
        const QByteArray statusLine = "HTTP/1.1 " + QByteArray::number(status) + " ";
        (void)QTest::qWaitFor([&] {
            char buffer[256];
            const ssize_t got = ::recv(_fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (got > 0)
                received.append(buffer, got);
            return got == 0 || (got < 0 && errno != EAGAIN) || received.contains("\r\n");
        });
        return received.startsWith(statusLine);
    }

private:
    int _fd;
    bool _connected = false;
};

}  // namespace

class Gate : public QObject {
    Q_OBJECT
signals:
    void opened();
};

class ConnectionPlacesTest : public QObject {
    Q_OBJECT

    Gate _gate;
    int _waiting = 0;
    http::Handler _handler;
    std::unique_ptr<http::Server> _server;
    std::vector<std::unique_ptr<RawHttpClient>> _clients;

    QCoro::Task<http::Response> waitForGate()
    {
        ++_waiting;
        co_await qCoro(&_gate, &Gate::opened);
        co_return http::Response::text(200, "waited");
    }

    quint16 port() const { return _server->port(); }

    // Every place taken, spread over as many peers as the limit per peer asks.
    void fillEveryPlace(const QByteArray &firstBytes)
    {
        for (int i = 0; i < http::kMaxConnections; ++i) {
            _clients.push_back(std::make_unique<RawHttpClient>(port(), QHostAddress::LocalHost, loopbackPeer(i % kPeers)));
            if (!firstBytes.isEmpty())
                _clients.back()->send(firstBytes);
        }
        QTRY_COMPARE(_server->connectionCount(), http::kMaxConnections);
    }

    int stillConnected() const
    {
        return int(std::count_if(_clients.begin(), _clients.end(), [](const auto &client) {
            client->socket().waitForReadyRead(0);  // notices a close
            return client->isConnected();
        }));
    }

    // A newcomer from a peer of its own is served.
    void newcomerIsServed()
    {
        RawHttpClient newcomer(port(), QHostAddress::LocalHost, loopbackPeer(kPeers));
        newcomer.send(RawHttpClient::request("GET", "/hello"));
        const auto response = newcomer.readResponse();
        QCOMPARE(statusOf(response), 200);
        QVERIFY(_server->connectionCount() <= http::kMaxConnections);
    }

private slots:
    void init()
    {
        auto router = std::make_shared<http::Router>();
        router->get("/hello", [](http::Request &) -> QCoro::Task<http::Response> {
            co_return http::Response::text(200, "hello");
        });
        router->get("/wait", [this](http::Request &) { return waitForGate(); });
        _handler = http::Router::handlerFor(router);
        _server = std::make_unique<http::Server>(_handler);
        _server->listen(QHostAddress::LocalHost, 0);
        _waiting = 0;
    }

    void cleanup()
    {
        emit _gate.opened();
        _clients.clear();
        _server.reset();
    }

    // Keep-alive connections between requests: the one idle the longest goes.
    void theLongestIdleKeepAliveConnectionGivesWay()
    {
        fillEveryPlace(RawHttpClient::request("GET", "/hello"));
        for (auto &client : _clients)
            QVERIFY(client->readResponse());
        // The first one has been idle the longest once the others have asked again.
        for (std::size_t i = 1; i < _clients.size(); ++i) {
            _clients[i]->send(RawHttpClient::request("GET", "/hello"));
            QVERIFY(_clients[i]->readResponse());
        }
        newcomerIsServed();
        QVERIFY(_clients.front()->waitForClosed());
        QCOMPARE(stillConnected(), http::kMaxConnections - 1);
    }

    // Connections that never sent a whole request (silent ones, slow header blocks) go before keep-alive
    // ones that completed a request, the oldest first.
    void aConnectionThatNeverCompletedARequestGivesWayFirst_data()
    {
        QTest::addColumn<QByteArray>("firstBytes");
        QTest::newRow("silent") << QByteArray();
        QTest::newRow("header block still coming") << QByteArray("GET /hello HTTP/1.1\r\nX-Slow: a");
    }

    void aConnectionThatNeverCompletedARequestGivesWayFirst()
    {
        QFETCH(QByteArray, firstBytes);
        // One keep-alive connection that has been served, then idle longer than any other.
        _clients.push_back(std::make_unique<RawHttpClient>(port(), QHostAddress::LocalHost, loopbackPeer(kPeers + 1)));
        _clients.back()->send(RawHttpClient::request("GET", "/hello"));
        QVERIFY(_clients.back()->readResponse());
        for (int i = 1; i < http::kMaxConnections; ++i) {
            _clients.push_back(std::make_unique<RawHttpClient>(port(), QHostAddress::LocalHost, loopbackPeer(i % kPeers)));
            if (!firstBytes.isEmpty())
                _clients.back()->send(firstBytes);
        }
        QTRY_COMPARE(_server->connectionCount(), http::kMaxConnections);
        // Silent newcomers keep their places for a grace first.
        QTRY_COMPARE(_server->newcomersUnread(), 0);

        newcomerIsServed();
        QVERIFY(_clients[1]->waitForClosed());
        QVERIFY(_clients.front()->isConnected());
        _clients.front()->send(RawHttpClient::request("GET", "/hello"));
        QVERIFY(_clients.front()->readResponse());
    }

    // Peers that keep reconnecting arrive in one go right behind a newcomer that sent its request at once:
    // the newcomer is read before they can take its place.
    void aNewcomerIsReadBeforeTheNewcomersBehindItCanTakeItsPlace()
    {
        constexpr int kPlaces = 8;
        _server = std::make_unique<http::Server>(_handler, http::ServerOptions{.maxConnections = kPlaces});
        _server->listen(QHostAddress::LocalHost, 0);
        std::vector<std::unique_ptr<PlainPeer>> peers;
        for (int i = 0; i < kPlaces; ++i)
            peers.push_back(std::make_unique<PlainPeer>(port(), loopbackPeer(i)));
        QTRY_COMPARE(_server->connectionCount(), kPlaces);

        PlainPeer phone(port(), loopbackPeer(kPlaces), RawHttpClient::request("GET", "/hello"));
        QVERIFY(phone.isConnected());
        for (int i = 1; i <= 3 * kPlaces; ++i)
            peers.push_back(std::make_unique<PlainPeer>(port(), loopbackPeer(kPlaces + i)));
        QVERIFY(phone.isAnswered(200));
        QVERIFY(_server->connectionCount() <= kPlaces);
    }

    // The phone holds more places than each attacker's address, and was served last: whatever the
    // attackers do, their connections give way and the phone's stay.
    void thePhonesServedConnectionsAreTheLastToGo_data()
    {
        QTest::addColumn<QByteArray>("attackerBytes");
        QTest::addColumn<bool>("attackerServed");
        QTest::newRow("keep-alive, served") << RawHttpClient::request("GET", "/hello") << true;
        QTest::newRow("silent") << QByteArray() << false;
        QTest::newRow("header block still coming") << QByteArray("GET /hello HTTP/1.1\r\nX-Slow: a") << false;
    }

    void thePhonesServedConnectionsAreTheLastToGo()
    {
        QFETCH(QByteArray, attackerBytes);
        QFETCH(bool, attackerServed);
        constexpr int kPlaces = 16;
        constexpr int kPhonePlaces = 4;
        _server = std::make_unique<http::Server>(
            _handler, http::ServerOptions{.maxConnections = kPlaces, .newcomerGrace = std::chrono::milliseconds(50)});
        _server->listen(QHostAddress::LocalHost, 0);
        // One place per attacking address.
        for (int i = 0; i < kPlaces - kPhonePlaces; ++i) {
            _clients.push_back(std::make_unique<RawHttpClient>(port(), QHostAddress::LocalHost, loopbackPeer(i)));
            if (!attackerBytes.isEmpty())
                _clients.back()->send(attackerBytes);
            if (attackerServed)
                QVERIFY(_clients.back()->readResponse());
        }
        std::vector<std::unique_ptr<RawHttpClient>> phone;
        for (int i = 0; i < kPhonePlaces; ++i) {
            phone.push_back(std::make_unique<RawHttpClient>(port(), QHostAddress::LocalHost, loopbackPeer(kPlaces)));
            phone.back()->send(RawHttpClient::request("GET", "/hello"));
            QVERIFY(phone.back()->readResponse());
        }
        QTRY_COMPARE(_server->connectionCount(), kPlaces);
        QTRY_COMPARE(_server->newcomersUnread(), 0);

        for (int i = 1; i <= 3; ++i) {
            RawHttpClient newcomer(port(), QHostAddress::LocalHost, loopbackPeer(kPlaces + i));
            newcomer.send(RawHttpClient::request("GET", "/hello"));
            QCOMPARE(statusOf(newcomer.readResponse()), 200);
        }
        for (auto &connection : phone) {
            connection->send(RawHttpClient::request("GET", "/hello"));
            QCOMPARE(statusOf(connection->readResponse()), 200);
        }
        // The oldest attackers went.
        QVERIFY(_clients[0]->waitForClosed());
    }

    // A newcomer whose request comes a moment after its connection keeps its place while peers that
    // reconnect come in behind it: it was not read yet.
    void aNewcomerWhoseRequestComesLateKeepsItsPlace()
    {
        constexpr int kPlaces = 8;
        _server = std::make_unique<http::Server>(
            _handler, http::ServerOptions{.maxConnections = kPlaces, .newcomerGrace = std::chrono::minutes(1)});
        _server->listen(QHostAddress::LocalHost, 0);
        const QByteArray slowHeader = "GET /hello HTTP/1.1\r\nX-Slow: a";
        std::vector<std::unique_ptr<PlainPeer>> early;
        for (int i = 0; i < kPlaces; ++i)
            early.push_back(std::make_unique<PlainPeer>(port(), loopbackPeer(i), slowHeader));
        QTRY_COMPARE(_server->connectionCount(), kPlaces);
        QTRY_COMPARE(_server->newcomersUnread(), 0);

        PlainPeer phone(port(), loopbackPeer(kPlaces));
        QVERIFY(phone.isConnected());
        QVERIFY(early[0]->isClosedByServer());
        std::vector<std::unique_ptr<PlainPeer>> late;
        for (int i = 1; i <= kPlaces; ++i)
            late.push_back(std::make_unique<PlainPeer>(port(), loopbackPeer(kPlaces + i), slowHeader));
        // Every early one went, and then the oldest late one, not the phone.
        for (auto &peer : early)
            QVERIFY(peer->isClosedByServer());
        QVERIFY(late[0]->isClosedByServer());

        QVERIFY(phone.send(RawHttpClient::request("GET", "/hello")));
        QVERIFY(phone.isAnswered(200));
    }

    // Every place held by a newcomer not read yet: the connections behind them wait in the queue, and take a
    // place as soon as one goes.
    void aNewcomerWaitingInTheQueueTakesThePlaceOfOneThatWent()
    {
        constexpr int kPlaces = 4;
        _server = std::make_unique<http::Server>(
            _handler, http::ServerOptions{.maxConnections = kPlaces, .newcomerGrace = std::chrono::minutes(1)});
        _server->listen(QHostAddress::LocalHost, 0);
        std::vector<std::unique_ptr<PlainPeer>> silent;
        for (int i = 0; i < kPlaces; ++i)
            silent.push_back(std::make_unique<PlainPeer>(port(), loopbackPeer(i)));
        QTRY_COMPARE(_server->newcomersUnread(), kPlaces);

        PlainPeer phone(port(), loopbackPeer(kPlaces), RawHttpClient::request("GET", "/hello"));
        QVERIFY(phone.isConnected());
        silent.front().reset();
        QVERIFY(phone.isAnswered(200));
    }

    // A connection whose request is being served keeps its place; the newcomer is turned away.
    void aConnectionBeingServedNeverGivesWay()
    {
        fillEveryPlace(RawHttpClient::request("GET", "/wait"));
        QTRY_COMPARE(_waiting, http::kMaxConnections);

        RawHttpClient newcomer(port(), QHostAddress::LocalHost, loopbackPeer(kPeers));
        QVERIFY(newcomer.waitForClosed());
        QCOMPARE(_server->connectionCount(), http::kMaxConnections);

        emit _gate.opened();
        for (auto &client : _clients) {
            const auto response = client->readResponse();
            QVERIFY(response);
            QCOMPARE(response->body, QByteArray("waited"));
        }
    }

    // A connection receiving a request body is being served too.
    void aConnectionReceivingABodyNeverGivesWay()
    {
        fillEveryPlace("PUT /hello HTTP/1.1\r\nContent-Length: 10\r\n\r\nabc");
        QTRY_COMPARE(_server->bodyMemoryHeld(), 10 * http::kMaxConnections);
        RawHttpClient newcomer(port(), QHostAddress::LocalHost, loopbackPeer(kPeers));
        QVERIFY(newcomer.waitForClosed());
        QCOMPARE(stillConnected(), http::kMaxConnections);
    }

    void theOpenFileLimitFitsEveryPlace_data()
    {
        QTest::addColumn<int>("softLimit");
        QTest::newRow("below the places") << 300;
        // A connection handling a request holds a duplicate of its socket too.
        QTest::newRow("enough for the sockets, not their duplicates")
            << http::kMaxConnections + http::kDescriptorsBesidesConnections + 1;
    }

    // Every place takes descriptors: a soft limit of open files below what they need is raised to the hard
    // limit.
    void theOpenFileLimitFitsEveryPlace()
    {
        QFETCH(int, softLimit);
        rlimit limit{};
        QCOMPARE(::getrlimit(RLIMIT_NOFILE, &limit), 0);
        const rlim_t needed = rlim_t(http::kMaxConnections) * http::kDescriptorsPerConnection
            + http::kDescriptorsBesidesConnections;
        if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < needed)
            QSKIP("the hard limit of open files is below the places");
        rlimit lowered = limit;
        lowered.rlim_cur = rlim_t(softLimit);
        QCOMPARE(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
        http::Server server(_handler);
        server.listen(QHostAddress::LocalHost, 0);
        rlimit now{};
        QCOMPARE(::getrlimit(RLIMIT_NOFILE, &now), 0);
        QCOMPARE(now.rlim_cur, limit.rlim_max);
    }

    // Every place elsewhere is free, but the newcomer's own address holds its share already.
    void thePerAddressCapStillHolds()
    {
        for (int i = 0; i < http::kMaxConnectionsPerPeer; ++i) {
            _clients.push_back(std::make_unique<RawHttpClient>(port()));
            _clients.back()->send(RawHttpClient::request("GET", "/hello"));
            QVERIFY(_clients.back()->readResponse());
        }
        RawHttpClient oneMore(port());
        QVERIFY(oneMore.waitForClosed());
        QCOMPARE(stillConnected(), http::kMaxConnectionsPerPeer);
    }
};

QTEST_GUILESS_MAIN(ConnectionPlacesTest)
#include "tst_connection_places.moc"
