#pragma once

#include <QString>
#include <QStringList>

namespace testing_support {

struct ProcessRun {
    int exitCode = -1;  // -1 when it crashed, could not start or timed out
    QString out;
    QString err;
};

// Runs program to its end, blocking this thread; a run longer than timeoutMs is killed and gives the
// error "timed out".
ProcessRun runToEnd(const QString &program, const QStringList &arguments, int timeoutMs);

// Runs the phone simulator (PHONE_SIM) as the phone would act: another process on the same cloud folder.
// Waits on the event loop, so that this process's listeners and servers keep running meanwhile.
ProcessRun runPhoneSim(const QString &cloudFolder, QStringList arguments);

}  // namespace testing_support
