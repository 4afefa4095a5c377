// A fresh home for one start of a program under benchmark, and the paired profile of the real program.
#pragma once

#include "platform/local_cloud/cloud_folder.h"
#include "platform/local_cloud/local_account_client.h"
#include "platform/local_cloud/local_cloud_admin.h"
#include "platform/settings_preferences.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <exception>

#include <qcoro/qcorotask.h>

namespace bench {

inline const QString kBenchUid = QStringLiteral("u-bench");

// Runs a coroutine to its end from plain code: a wrapper coroutine awaits the task, keeps any
// exception, marks it done and quits the local event loop, which delivers the events the task
// waits on.
inline void runToEnd(QCoro::Task<void> task)
{
    std::exception_ptr error;
    bool done = false;
    QEventLoop loop;
    // The wrapper takes everything as parameters, not captures, since the lambda object is gone
    // before a suspended coroutine resumes, while its parameters live in the coroutine frame.
    [](QCoro::Task<void> work, std::exception_ptr *failure, bool *finished, QEventLoop *waiting) -> QCoro::Task<void> {
        try {
            co_await work;
        } catch (...) {
            *failure = std::current_exception();
        }
        *finished = true;
        waiting->quit();
    }(std::move(task), &error, &done, &loop);
    // A task that finished without suspending has already called quit(), which does not end a
    // later exec(); running the loop then would block for good.
    if (!done)
        loop.exec();
    // Thrown here, on the caller's stack, after the loop has returned.
    if (error)
        std::rethrow_exception(error);
}

// The program's folders below a temporary home, and its variables for a process started there.
struct Home {
    // Removed with its contents when the Home is destroyed.
    QTemporaryDir dir;

    QString path(const QString &relative) const { return dir.filePath(relative); }
    QString cloudFolder() const { return path(QStringLiteral(".local/share/morvantis-computer/local-cloud")); }

    QProcessEnvironment environment() const
    {
        // The runtime folder is made owner-only (0700), as XDG_RUNTIME_DIR requires.
        QDir().mkpath(path(QStringLiteral("runtime")));
        QFile::setPermissions(path(QStringLiteral("runtime")),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QDir().mkpath(path(QStringLiteral("tmp")));
        // Started from the system environment, so PATH and DISPLAY pass through, then pointed at
        // this home.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), dir.path());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), path(QStringLiteral(".config")));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), path(QStringLiteral(".local/share")));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), path(QStringLiteral(".cache")));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), path(QStringLiteral("runtime")));
        environment.insert(QStringLiteral("TMPDIR"), path(QStringLiteral("tmp")));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("MORVANTIS_FRAME_REPORT"), QStringLiteral("1"));
        return environment;
    }

    // As after a pairing: the account's uid stored, the account signed in.
    void makePaired() const
    {
        // The record, the sign-in and the settings share this home's cloud folder and ini file;
        // runToEnd makes each step finish before the next one starts.
        const local_cloud::CloudFolder folder(cloudFolder());
        local_cloud::LocalCloudAdmin admin(folder);
        local_cloud::AccountRecord account;
        account.uid = kBenchUid;
        account.email = QStringLiteral("bench@example.in");
        runToEnd(admin.saveAccount(account));
        local_cloud::LocalAccountClient accounts(folder);
        runToEnd([](local_cloud::LocalAccountClient *client, QString token) -> QCoro::Task<void> {
            co_await client->signInWithCustomToken(token);
        }(&accounts, admin.mintCustomToken(kBenchUid)));
        platform::SettingsPreferences preferences(path(QStringLiteral(".config/Morvantis/Morvantis Computer.ini")));
        preferences.setString(QStringLiteral("paired_uid"), kBenchUid);
        preferences.setString(QStringLiteral("paired_email"), QStringLiteral("bench@example.in"));
    }
};

}  // namespace bench
