#include "platform/process/process_launcher.h"

#include <QProcess>
#include <QTimer>
#include <coroutine>

namespace platform {

namespace {

ProcessLaunchError launchError(const QString &program, const QString &reason)
{
    return ProcessLaunchError(QStringLiteral("cannot start %1: %2").arg(program, reason).toStdString());
}

void discardStandardStreams(QProcess &process)
{
    // Nobody reads its output; unread pipes would stall a chatty program.
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
}

// Awaits the end of a started process: it finished (normally or by a crash), or it never started.
// Yields true when it ran. No time limit: a waited-for program may run as long as it likes.
class ProcessEnd {
public:
    explicit ProcessEnd(QProcess &process) : _process(process) {}

    bool await_ready() const { return _process.state() == QProcess::NotRunning; }

    void await_suspend(std::coroutine_handle<> waiting)
    {
        auto resume = [this, waiting] {
            QObject::disconnect(_finished);
            QObject::disconnect(_failed);
            // Resume from the event loop, not inside QProcess's own signal: the waiting frame destroys it.
            QTimer::singleShot(0, [waiting] { waiting.resume(); });
        };
        _finished = QObject::connect(&_process, &QProcess::finished, resume);
        _failed = QObject::connect(&_process, &QProcess::errorOccurred, [resume](QProcess::ProcessError error) {
            if (error == QProcess::FailedToStart)
                resume();
        });
    }

    bool await_resume() const { return _process.error() != QProcess::FailedToStart; }

private:
    QProcess &_process;
    QMetaObject::Connection _finished;
    QMetaObject::Connection _failed;
};

}  // namespace

ProcessLauncher &SystemProcessLauncher::shared()
{
    static SystemProcessLauncher launcher;
    return launcher;
}

QCoro::Task<void> SystemProcessLauncher::runAndWait(QString program, QStringList arguments)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    discardStandardStreams(process);
    process.start();
    if (!co_await ProcessEnd(process))
        throw launchError(program, process.errorString());
}

void SystemProcessLauncher::startDetached(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    discardStandardStreams(process);
    if (!process.startDetached())
        throw launchError(program, process.errorString());
}

}  // namespace platform
