// Streams a body of the given size (default 512 MiB) from a loopback server on its own thread, once through
// HttpDownloadClient and once through curl, and reports throughput, their ratio and the client's peak
// memory growth (a client that buffered the body would grow by its size).
#include "platform/download/http_download_client.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>
#include <sys/resource.h>

#include <qcoro/qcorotask.h>

namespace {

constexpr qint64 kPieceBytes = 256 * 1024;
constexpr qint64 kMaxQueuedBytes = 4 * 1024 * 1024;

// Answers every GET with `size` bytes, writing only as fast as the socket drains.
class Sender : public QObject {
public:
    explicit Sender(qint64 size) : _server(new QTcpServer(this)), _size(size), _piece(kPieceBytes, 'x')
    {
        connect(_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = _server->nextPendingConnection())
                serve(socket);
        });
    }
    quint16 listen()
    {
        _server->listen(QHostAddress::LocalHost, 0);
        return _server->serverPort();
    }

private:
    void serve(QTcpSocket *socket)
    {
        auto *left = new qint64(-1);
        connect(socket, &QTcpSocket::disconnected, socket, [socket, left] {
            delete left;
            socket->deleteLater();
        });
        const auto pump = [this, socket, left] {
            while (*left > 0 && socket->bytesToWrite() < kMaxQueuedBytes) {
                const qint64 n = std::min(*left, kPieceBytes);
                socket->write(_piece.constData(), n);
                *left -= n;
            }
            if (*left == 0 && socket->bytesToWrite() == 0)
                socket->disconnectFromHost();
        };
        connect(socket, &QTcpSocket::readyRead, socket, [socket, left, pump, this] {
            if (*left >= 0 || !socket->readAll().contains("\r\n\r\n"))
                return;
            socket->write("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(_size)
                          + "\r\nConnection: close\r\n\r\n");
            *left = _size;
            pump();
        });
        connect(socket, &QTcpSocket::bytesWritten, socket, pump);
    }

    QTcpServer *_server;  // a child, so that it moves to the sender's thread
    qint64 _size;
    QByteArray _piece;
};

long peakRssKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const qint64 mib = argc > 1 ? QByteArray(argv[1]).toLongLong() : 512;
    const qint64 size = mib * 1024 * 1024;

    QThread senderThread;
    Sender *sender = new Sender(size);
    sender->moveToThread(&senderThread);
    senderThread.start();
    quint16 port = 0;
    QMetaObject::invokeMethod(sender, [&] { port = sender->listen(); }, Qt::BlockingQueuedConnection);
    const QUrl url(QStringLiteral("http://127.0.0.1:%1/body").arg(port));

    QTemporaryDir dir;
    platform::HttpDownloadClient client;
    const long rssBefore = peakRssKiB();
    QElapsedTimer timer;
    timer.start();
    QCoro::waitFor(client.download(url, dir.filePath("client.bin")));
    const double clientSeconds = timer.nsecsElapsed() / 1e9;
    const long rssGrowthKiB = peakRssKiB() - rssBefore;

    timer.restart();
    QProcess curl;
    curl.start("curl", {"-s", "-o", dir.filePath("curl.bin"), url.toString()});
    curl.waitForFinished(-1);
    const double curlSeconds = timer.nsecsElapsed() / 1e9;

    const bool same = QFile(dir.filePath("client.bin")).size() == size && QFile(dir.filePath("curl.bin")).size() == size;
    std::printf("body %lld MiB%s\n", mib, same ? "" : " (sizes differ!)");
    std::printf("client  %8.1f MiB/s\n", mib / clientSeconds);
    std::printf("curl    %8.1f MiB/s\n", mib / curlSeconds);
    std::printf("ratio   %8.2f (client / curl)\n", curlSeconds / clientSeconds);
    std::printf("client peak memory growth %ld KiB\n", rssGrowthKiB);

    QMetaObject::invokeMethod(sender, [sender] { delete sender; }, Qt::BlockingQueuedConnection);
    senderThread.quit();
    senderThread.wait();
    return same ? 0 : 1;
}
