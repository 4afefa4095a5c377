/*
 * Runs child processes for tests in two ways. runToEnd blocks the thread and kills the child after
 * the time-out. runPhoneSim waits in a nested event loop so servers in this process keep working.
 * Both report through resultOf, with output trimmed.
 */
#include "tests/support/process_runs.h"

#include <QEventLoop>
#include <QProcess>

namespace testing_support {

namespace {

ProcessRun resultOf(QProcess &process)
{
    // -1 unless the process started and then exited normally, so a crash or failed start never
    // reads as an exit code.
    return {process.exitStatus() == QProcess::NormalExit && process.error() != QProcess::FailedToStart
                ? process.exitCode()
                : -1,
            QString::fromUtf8(process.readAllStandardOutput()).trimmed(),
            QString::fromUtf8(process.readAllStandardError()).trimmed()};
}

}  // namespace

ProcessRun runToEnd(const QString &program, const QStringList &arguments, int timeoutMs)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(timeoutMs)) {
        // Waiting again after the kill ends the child before QProcess is destroyed; its output is
        // dropped and err becomes "timed out".
        process.kill();
        process.waitForFinished();
        return {-1, {}, QStringLiteral("timed out")};
    }
    return resultOf(process);
}

ProcessRun runPhoneSim(const QString &cloudFolder, QStringList arguments)
{
    QProcess process;
    arguments << QStringLiteral("--cloud-dir") << cloudFolder;
    process.start(qEnvironmentVariable("PHONE_SIM"), arguments);
    QEventLoop loop;
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&process, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    // Looping only while running avoids waiting for a signal that already came.
    if (process.state() != QProcess::NotRunning)
        loop.exec();
    return resultOf(process);
}

}  // namespace testing_support
