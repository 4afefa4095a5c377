#pragma once

#include <QByteArray>
#include <QString>
#include <sys/types.h>

namespace testing_support {

// An Xvfb of the test's own, on a free display number apart from the shared server's, reachable through its abstract unix socket only (from the
// test's network namespace); nothing else runs on it. Made before the QApplication, so that the test's windows
// and tray icon live there.
class PrivateXServer {
public:
    PrivateXServer();
    ~PrivateXServer();
    PrivateXServer(const PrivateXServer &) = delete;
    PrivateXServer &operator=(const PrivateXServer &) = delete;

    bool isRunning() const { return _pid > 0; }
    // ":N"; empty when the server did not start.
    QByteArray display() const { return _display; }
    // Why the server did not start.
    QString failure() const { return _failure; }

private:
    void startOn(int number);

    pid_t _pid = -1;
    QByteArray _display;
    QString _failure;
};

}  // namespace testing_support
