#pragma once

#include "platform/process/process_launcher.h"

#include <QFileInfo>
#include <QList>
#include <optional>

namespace testing_support {

// Records the programs it is asked to start instead of starting them; can be told to fail.
class RecordingLauncher final : public platform::ProcessLauncher {
public:
    struct Launch {
        QString program;
        QStringList arguments;
        bool detached = false;
        // Whether the first argument named an existing folder at the moment of the launch.
        bool firstArgumentWasFolder = false;
    };

    QList<Launch> launches;
    std::optional<QString> failWith;
    // Also starts the detached programs for real through this launcher (an installer under test).
    platform::ProcessLauncher *passDetachedTo = nullptr;

    QCoro::Task<void> runAndWait(QString program, QStringList arguments) override
    {
        record(program, arguments, false);
        co_return;
    }

    void startDetached(const QString &program, const QStringList &arguments) override
    {
        record(program, arguments, true);
        if (passDetachedTo)
            passDetachedTo->startDetached(program, arguments);
    }

private:
    void record(const QString &program, const QStringList &arguments, bool detached)
    {
        if (failWith)
            throw platform::ProcessLaunchError(failWith->toStdString());
        launches.append({program, arguments, detached, !arguments.isEmpty() && QFileInfo(arguments.first()).isDir()});
    }
};

}  // namespace testing_support
