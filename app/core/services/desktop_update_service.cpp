/*
 * Compares the cloud's update configuration document with the running version and build, and
 * installs an offered build. The installer is downloaded, then its detached signature is fetched
 * from the installer's address with the suffix added to the path and verified on a worker thread.
 * Only then is the installer made executable, started detached, and the injected exit called. A
 * check that throws a std::exception is logged and gives no offer. A refused installer is deleted
 * before InstallerError is thrown, and the signature file is removed whether or not it was
 * accepted.
 */
#include "app/core/services/desktop_update_service.h"

#include "platform/app_version.h"
#include "platform/cloud/cloud_app.h"
#include "platform/cloud/document_fields.h"
#include "platform/debug_log.h"
#include "platform/folders.h"
#include "platform/signature/ed25519_verifier.h"

#include "update_deployment.h"

#include <QDir>
#include <QFile>
#include <QtConcurrent/QtConcurrentRun>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include <qcoro/qcorofuture.h>

using cloud::boolField;
using cloud::textField;

namespace {

constexpr int kVersionPartsCompared = 3;
// A detached Ed25519 signature is 64 bytes; anything much larger is not one.
constexpr qint64 kMaxSignatureFileBytes = 1024;

// A whole number; a fractional one counts by its integer part (toward zero), and one beyond the 64-bit
// range as the nearest end of it: 1e300 is newer than any build, whatever its exact value.
std::optional<qint64> wholeNumberField(const cloud::Map &fields, const QString &name)
{
    const cloud::Value *value = cloud::presentField(fields, name);
    // A missing field gives none, so the caller's default applies.
    if (!value)
        return std::nullopt;
    if (value->isInteger())
        return value->toInteger();
    if (!value->isDouble())
        throw cloud::FieldTypeError(name, *value, "num");
    // Truncated before the range checks: 2.9 becomes 2 and -2.9 becomes -2.
    const double truncated = std::trunc(value->toDouble());
    // Infinity and NaN both stay non-finite after truncation and end up here.
    if (!std::isfinite(truncated))
        throw std::runtime_error(QStringLiteral("field %1 is not a finite number: %2")
                                     .arg(name)
                                     .arg(value->toDouble())
                                     .toStdString());
    // 2^63 is the first double beyond the range; -2^63 is its lowest value and exact.
    if (truncated >= double(std::numeric_limits<qint64>::max()))
        return std::numeric_limits<qint64>::max();
    if (truncated <= double(std::numeric_limits<qint64>::min()))
        return std::numeric_limits<qint64>::min();
    return qint64(truncated);
}

// A decimal integer, or 0 when the text is not one.
qint64 decimalOrZero(const QString &text)
{
    bool ok = false;
    // Empty text, as a build missing after '+', gives 0, and so does text such as "12a".
    const qint64 number = text.toLongLong(&ok, 10);
    return ok ? number : 0;
}

QUrl signatureUrlOf(const QUrl &installerUrl)
{
    QUrl url = installerUrl;
    // Only the path gets the suffix, so a query stays where it was: /a/setup.exe?x=1 becomes
    // /a/setup.exe.sig?x=1.
    url.setPath(installerUrl.path() + QLatin1String(DesktopUpdateService::kSignatureSuffix));
    return url;
}

}  // namespace

DesktopUpdateService::DesktopUpdateService(DatabaseAccess database, Settings settings,
                                           platform::ProcessLauncher &launcher, ExitProcess exitProcess,
                                           std::unique_ptr<platform::HttpDownloadClient> httpClient)
    : _database(std::move(database)), _settings(std::move(settings)), _launcher(launcher),
      _exitProcess(std::move(exitProcess)), _httpClient(std::move(httpClient))
{
}

DesktopUpdateService::Settings DesktopUpdateService::deploymentSettings()
{
    return Settings{platform::AppVersion::fullVersion(), defaultInstallerUrl(),
                    QByteArray(update_deployment::kInstallerPublicKey), platform::tempFolder()};
}

void DesktopUpdateService::exitAtOnce(int exitCode)
{
    // Nothing is shut down first, as when the user quits from the tray.
    std::fflush(nullptr);
    // _Exit runs no destructors, atexit handlers or stream flushes, which is why the C streams are
    // flushed just before it.
    std::_Exit(exitCode);
}

QString DesktopUpdateService::defaultInstallerUrl()
{
    return QString::fromUtf8(update_deployment::kDefaultInstallerUrl);
}

QCoro::Task<std::optional<DesktopUpdateInfo>> DesktopUpdateService::checkForUpdate()
{
    try {
        // "1.4.2+37" gives version 1.4.2 and build 37; with no '+' the build text is empty and the
        // build is 0.
        const QStringList versionPieces = _settings.runningVersion.split(QLatin1Char('+'));
        const QString runningVersion = versionPieces.value(0);
        const qint64 runningBuild = decimalOrZero(versionPieces.value(1));

        // Named first: g++ 12 mishandles temporaries in co_await expressions.
        const QString configPath = QLatin1String(kConfigDocument);
        const cloud::DocumentSnapshot document = co_await _database().getDocument(configPath);
        if (!document.exists)
            co_return std::nullopt;
        const cloud::Map &fields = document.fields;

        QString offeredVersion = QStringLiteral("1.0.0");
        if (auto desktop = textField(fields, QStringLiteral("desktop_version")))
            offeredVersion = *desktop;
        else if (auto latest = textField(fields, QStringLiteral("latest_version")))
            offeredVersion = *latest;
        // A missing build number counts as build 1.
        const qint64 offeredBuild = wholeNumberField(fields, QStringLiteral("latest_build_number")).value_or(1);

        // Read with their types checked so that a malformed document fails the check as a whole.
        boolField(fields, QStringLiteral("force_update"));
        const std::optional<QString> windowsUrl = textField(fields, QStringLiteral("windows_url"));
        // release_notes_hi is read only when release_notes_en is absent.
        if (!textField(fields, QStringLiteral("release_notes_en")))
            textField(fields, QStringLiteral("release_notes_hi"));

        bool hasUpdate = false;
        // A running build of 0 or less is never offered an update. Running 1.4.2+37 is offered
        // build 38 by build number alone, and 1.5.0 with build 30 by version alone.
        if (runningBuild >= 1)
            hasUpdate = runningBuild < offeredBuild || _isVersionNewer(offeredVersion, runningVersion);

        platform::debugLog(QStringLiteral("DesktopUpdateService: current=%1+%2 latest=%3+%4 hasUpdate=%5")
                               .arg(runningVersion)
                               .arg(runningBuild)
                               .arg(offeredVersion)
                               .arg(offeredBuild)
                               .arg(hasUpdate ? QStringLiteral("true") : QStringLiteral("false")));

        // With no windows_url in the document, the deployment's default installer address is
        // offered.
        co_return DesktopUpdateInfo{offeredVersion, windowsUrl.value_or(_settings.defaultInstallerUrl), hasUpdate};
    } catch (const std::exception &error) {
        platform::debugLogError(QStringLiteral("DesktopUpdateService check error: "), error);
    }
    co_return std::nullopt;
}

bool DesktopUpdateService::_isVersionNewer(const QString &offered, const QString &running)
{
    const QStringList offeredParts = offered.split(QLatin1Char('.'));
    const QStringList runningParts = running.split(QLatin1Char('.'));
    for (int i = 0; i < kVersionPartsCompared; ++i) {
        const qint64 offeredPart = decimalOrZero(offeredParts.value(i));
        const qint64 runningPart = decimalOrZero(runningParts.value(i));
        if (offeredPart != runningPart)
            return offeredPart > runningPart;
    }
    return false;
}

QCoro::Task<void> DesktopUpdateService::downloadAndInstall(QString url, Progress onProgress)
{
    const QString installerPath = QDir(_settings.downloadFolder).filePath(QLatin1String(kInstallerFileName));
    const QUrl installerUrl(url);

    // The progress callback is moved into the download, so this method can be called with it only
    // once.
    co_await _httpClient->download(installerUrl, installerPath, std::move(onProgress));
    if (!QFile::exists(installerPath))
        throw InstallerError(("Downloaded installer file not found at " + installerPath).toStdString());

    // Verification comes before the permission change and the launch, so a refused installer is
    // never started.
    co_await verifyInstaller(installerUrl, installerPath);

    // Owner execute is added to the permissions the file already has.
    QFile::setPermissions(installerPath, QFile::permissions(installerPath) | QFile::ExeOwner);
    _launcher.startDetached(installerPath, {});
    // If the injected exit returns, the coroutine simply completes.
    _exitProcess(0);
}

QCoro::Task<void> DesktopUpdateService::verifyInstaller(QUrl installerUrl, QString installerPath)
{
    // The signature is saved next to the installer under the same suffix, and removed again below.
    const QString signaturePath = installerPath + QLatin1String(kSignatureSuffix);
    QString refusal;
    try {
        const QUrl signatureUrl = signatureUrlOf(installerUrl);
        co_await _httpClient->download(signatureUrl, signaturePath);
        QFile signatureFile(signaturePath);
        if (!signatureFile.open(QIODevice::ReadOnly))
            throw InstallerError(signatureFile.errorString().toStdString());
        // Only the first kMaxSignatureFileBytes bytes are read, however large the file is.
        const QByteArray signature = signatureFile.read(kMaxSignatureFileBytes);
        signatureFile.close();

        // Checking reads the whole installer: off the event loop.
        const QByteArray key = _settings.trustedPublicKey;
        auto check = QtConcurrent::run([installerPath, signature, key]() -> QString {
            try {
                const platform::Ed25519Verifier verifier(key);
                // An empty string means accepted; any text is the refusal, including an
                // exception's message from the verifier.
                return verifier.verifyFile(installerPath, signature)
                    ? QString()
                    : QStringLiteral("The installer's signature is not valid");
            } catch (const std::exception &error) {
                return platform::errorText(error);
            }
        });
        refusal = co_await check;
    } catch (const std::exception &error) {
        // A failed signature download or open also ends up as a refusal, with this prefix.
        refusal = QStringLiteral("The installer's signature could not be fetched: ") + platform::errorText(error);
    }
    QFile::remove(signaturePath);

    // The installer is deleted only on refusal; an accepted one stays to be started.
    if (!refusal.isEmpty()) {
        QFile::remove(installerPath);
        throw InstallerError(("Installer rejected: " + refusal).toStdString());
    }
}
