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

    bool isRunning() const { return m_pid > 0; }
    // ":N"; empty when the server did not start.
    QByteArray display() const { return m_display; }
    // Why the server did not start.
    QString failure() const { return m_failure; }

private:
    void startOn(int number);

    pid_t m_pid = -1;
    QByteArray m_display;
    QString m_failure;
};

}  // namespace testing_support
