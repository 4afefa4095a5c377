#pragma once

#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>
#include <stdexcept>

namespace platform {

// A program that could not be started (missing, not executable, no resources).
class ProcessLaunchError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Starts programs directly, never through a shell: each argument reaches the program as it is, so a path
// with blanks, quotes or semicolons stays one argument and is never interpreted.
class ProcessLauncher {
public:
    virtual ~ProcessLauncher() = default;

    // Starts the program and completes when it has ended; its exit status and output are ignored.
    // Throws ProcessLaunchError when it cannot be started.
    virtual QCoro::Task<void> runAndWait(QString program, QStringList arguments) = 0;

    // Starts the program on its own, outliving this process. Throws ProcessLaunchError when it cannot be
    // started.
    virtual void startDetached(const QString &program, const QStringList &arguments) = 0;
};

// The launcher on this machine, through QProcess.
class SystemProcessLauncher final : public ProcessLauncher {
public:
    static ProcessLauncher &shared();

    QCoro::Task<void> runAndWait(QString program, QStringList arguments) override;
    void startDetached(const QString &program, const QStringList &arguments) override;
};

}  // namespace platform
