// The reference of the /ping start-up benchmark: a minimal Qt program with a window and a TCP server. It shows a
// Qt Quick window of the program's size (the program's window is one too, drawn by the same OpenGL), then
// listens on the upload server's port and answers every request with 200, as the program answers GET /ping,
// and stays until it is ended.

#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTcpServer>
#include <QTcpSocket>
#include <cstdio>

namespace {

constexpr quint16 kPort = 3511;
constexpr char kAnswer[] = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 15\r\n"
                           "Connection: close\r\n\r\n{\"status\":\"ok\"}";

}  // namespace

int main(int argc, char **argv)
{
    QGuiApplication application(argc, argv);
    QQuickWindow window;
    window.setColor(Qt::white);
    window.resize(420, 760);
    window.show();

    QTcpServer server;
    QObject::connect(&server, &QTcpServer::newConnection, &server, [&server] {
        while (QTcpSocket *socket = server.nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            // One request per connection: the head has come once its blank line is there.
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                if (!socket->peek(64 * 1024).contains("\r\n\r\n"))
                    return;
                socket->readAll();
                socket->write(kAnswer);
                socket->disconnectFromHost();
            });
        }
    });
    if (!server.listen(QHostAddress::Any, kPort)) {
        std::fprintf(stderr, "bench_minimal_server: cannot listen on %u: %s\n", kPort,
                     qPrintable(server.errorString()));
        return 1;
    }
    return application.exec();
}
