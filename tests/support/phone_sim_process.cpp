/*
 * Runs the PHONE_SIM program with --cloud-dir appended and waits in a nested event loop until it
 * finishes or reports an error, so this process's servers keep serving meanwhile; the exit code
 * counts only after a normal exit.
 */
#include "tests/support/phone_sim_process.h"

#include <QEventLoop>
#include <QProcess>

namespace testing_support {

PhoneSimRun runPhoneSim(const QString &cloudFolder, QStringList arguments)
{
    QProcess process;
    arguments << QStringLiteral("--cloud-dir") << cloudFolder;
    process.start(qEnvironmentVariable("PHONE_SIM"), arguments);
    QEventLoop loop;
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&process, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    // A start that fails at once leaves the process NotRunning, and waiting on the loop then could
    // hang, since no signal is left to quit it.
    if (process.state() != QProcess::NotRunning)
        loop.exec();
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()).trimmed(),
            QString::fromUtf8(process.readAllStandardError()).trimmed()};
}

}  // namespace testing_support
