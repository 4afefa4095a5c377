#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QTcpServer>
#include <QUrl>
#include <vector>

class QTcpSocket;

namespace testing_support {

// One canned answer.
struct CannedResponse {
    int status = 200;
    QByteArray body;
    // Without a length the body ends when the connection closes.
    bool sendLength = true;
    // Content-Length to declare instead of the body's size (a truncated answer), or -1.
    qint64 declaredLength = -1;
    // Sends this many body bytes, then waits for release() before sending the rest; -1 sends all at once.
    qint64 holdAfterBytes = -1;
};

// A tiny HTTP/1.1 server on 127.0.0.1 and a free port, answering each request target (path and query)
// from a list of canned answers: the n-th request gets the n-th answer, later ones the last. Unknown
// targets get 404. Every answer closes its connection.
class CannedHttpServer : public QObject {
    Q_OBJECT
public:
    explicit CannedHttpServer(QObject *parent = nullptr);

    // Listens on 127.0.0.1:0; false when that fails.
    bool start();
    QUrl url(const QString &target) const;
    quint16 port() const { return _server.serverPort(); }

    void setRoute(const QString &target, std::vector<CannedResponse> responses);
    void setRoute(const QString &target, CannedResponse response) { setRoute(target, std::vector{response}); }
    // Requests received for target so far.
    int hits(const QString &target) const { return _hits.value(target); }
    // Answers that wait (holdAfterBytes) at this moment.
    int heldCount() const { return int(_held.size()); }
    // Sends the rest of every held answer.
    void release();

signals:
    void requestReceived(const QString &target);
    void answerHeld(const QString &target);

private:
    struct Held {
        QPointer<QTcpSocket> socket;
        QByteArray rest;
    };

    void onConnection();
    void answer(QTcpSocket *socket, const QString &target);

    QTcpServer _server;
    QHash<QString, std::vector<CannedResponse>> _routes;
    QHash<QString, int> _hits;
    std::vector<Held> _held;
};

}  // namespace testing_support
