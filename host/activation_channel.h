#pragma once

#include <QObject>
#include <QString>

class QLocalServer;
class QLocalSocket;

namespace host {

// How a second start hands over to the running instance: a local socket in the user's runtime folder,
// named after the activation message. The running instance answers once it has brought its window to the
// front; it does not answer (or cannot be reached) while it has no window.

// The second start's side: true when the running instance brought its window to the front.
bool requestActivation(const QString &channelPath);

// The running instance's side.
class ActivationServer : public QObject {
    Q_OBJECT
public:
    // replaceStale: this process holds the single-instance lock, so a socket left at the path can only be
    // a crashed instance's and is removed.
    ActivationServer(const QString &channelPath, bool replaceStale, QObject *parent = nullptr);
    ~ActivationServer() override;

    bool isListening() const;

private:
    void accept();
    void answer(QLocalSocket *connection);

    QLocalServer *_server;
};

}  // namespace host
