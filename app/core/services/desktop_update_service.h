#pragma once

#include "app/core/services/registered_instance.h"
#include "platform/cloud/cloud_database.h"
#include "platform/download/http_download_client.h"
#include "platform/process/process_launcher.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

#include <qcoro/qcorotask.h>

// The result of an update check.
struct DesktopUpdateInfo {
    QString latestVersion;
    // Address of the installer, for downloadAndInstall.
    QString windowsUrl;
    bool hasUpdate = false;

    friend bool operator==(const DesktopUpdateInfo &, const DesktopUpdateInfo &) = default;
};

// An installer that was not started: gone after its download, unsigned, wrongly signed, or not startable.
class InstallerError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Tells whether the cloud's update configuration offers a newer build, and installs it: downloads the
// installer, checks its detached signature against the deployment's key, starts it and ends the program.
class DesktopUpdateService : public RegisteredInstance<DesktopUpdateService> {
public:
    static constexpr auto kConfigDocument = "config/app_downloads";
    static constexpr auto kInstallerFileName = "Morvantis-Setup.exe";
    // Appended to the installer's address (and file) for its detached signature.
    static constexpr auto kSignatureSuffix = ".sig";

    using DatabaseAccess = std::function<cloud::CloudDatabase &()>;
    using Progress = platform::HttpDownloadClient::Progress;
    using ExitProcess = std::function<void(int exitCode)>;

    struct Settings {
        // The program's version information, "<version>+<build>".
        QString runningVersion;
        QString defaultInstallerUrl;
        // The Ed25519 key installers are signed with (PEM or base64 DER); empty accepts no installer.
        QByteArray trustedPublicKey;
        // Where the installer is downloaded to.
        QString downloadFolder;
    };

    DesktopUpdateService(DatabaseAccess database, Settings settings, platform::ProcessLauncher &launcher,
                         ExitProcess exitProcess,
                         std::unique_ptr<platform::HttpDownloadClient> httpClient =
                             std::make_unique<platform::HttpDownloadClient>());

    // The process-wide service: the default cloud app's database, the compiled-in version and deployment
    // settings, the temporary folder; starting an installer ends the process at once.
    using RegisteredInstance::instance;
    // The compiled-in version and deployment settings, downloading to the temporary folder.
    static Settings deploymentSettings();
    // Ends the process at once: what starting an installer does next.
    static void exitAtOnce(int exitCode);
    // The deployment's installer address, used when the configuration names none.
    static QString defaultInstallerUrl();

    // The offer, or none when the configuration document is missing or the check failed (logged).
    QCoro::Task<std::optional<DesktopUpdateInfo>> checkForUpdate();

    // Downloads the installer at url into the download folder, reporting (received, total or -1); checks
    // its signature; starts it detached and ends the process with code 0. Returns only by failing (or when
    // the injected exit returns).
    QCoro::Task<void> downloadAndInstall(QString url, Progress onProgress);

    // Whether offered is a higher version than running: the first three dot-separated parts compared as
    // decimal numbers (a part that is not one counts as 0).
    static bool _isVersionNewer(const QString &offered, const QString &running);

private:
    QCoro::Task<void> verifyInstaller(QUrl installerUrl, QString installerPath);

    DatabaseAccess _database;
    Settings _settings;
    platform::ProcessLauncher &_launcher;
    ExitProcess _exitProcess;
    std::unique_ptr<platform::HttpDownloadClient> _httpClient;
};
