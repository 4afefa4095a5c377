#pragma once

#include <QString>
#include <QStringList>

namespace testing_support {

struct PhoneSimRun {
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs the phone simulator (PHONE_SIM) as the phone would act: another process on the same cloud folder.
// Waits on the event loop, so that this process's listeners and servers keep running meanwhile.
PhoneSimRun runPhoneSim(const QString &cloudFolder, QStringList arguments);

}  // namespace testing_support
