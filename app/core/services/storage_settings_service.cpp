#include "app/core/services/storage_settings_service.h"

#include "app/core/services/upload_session_store.h"
#include "app/core/survey_folder.h"
#include "platform/folders.h"
#include "platform/settings_preferences.h"
#include "platform/text/white_space.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace {

// The folder earlier versions stored by default; a choice ending in it means "the default" and is
// replaced. Either separator, letter case taken into account.
const QStringList kLegacyDefaultEndings{
    QStringLiteral("Documents/Quellaborne"),
    QStringLiteral("Documents\\Quellaborne"),
};

bool isLegacyDefault(const QString &folder)
{
    for (const QString &ending : kLegacyDefaultEndings) {
        if (folder.endsWith(ending, Qt::CaseSensitive))
            return true;
    }
    return false;
}

// Creates the folder with all missing parents; an existing folder is fine.
void ensureFolder(const QString &path)
{
    if (QFileInfo(path).isDir())
        return;
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(QFile::encodeName(path).toStdString()), error);
    if (error || !QFileInfo(path).isDir()) {
        const QString reason = error ? QString::fromStdString(error.message()) : QStringLiteral("not a folder");
        throw StorageFolderError(QStringLiteral("cannot create folder %1: %2").arg(path, reason).toStdString());
    }
}

}  // namespace

StorageSettingsService::StorageSettingsService(platform::Preferences &preferences, QString documentsFolder,
                                               platform::ProcessLauncher &launcher, QObject *parent)
    : QObject(parent), _preferences(preferences), _documentsFolder(std::move(documentsFolder)), _launcher(launcher)
{
}

QString StorageSettingsService::defaultDirectory() const
{
    return QDir(_documentsFolder).filePath(QLatin1String(kDefaultFolderName));
}

QCoro::Task<QString> StorageSettingsService::getMediaDirectory()
{
    const std::optional<QString> stored = _preferences.string(QLatin1String(kMediaDirectoryKey));
    const QString fallback = defaultDirectory();

    if (stored && !platform::isBlank(*stored)) {
        if (isLegacyDefault(*stored)) {
            _preferences.setString(QLatin1String(kMediaDirectoryKey), fallback);
        } else {
            // Used exactly as stored: the user chose it, blanks and all.
            ensureFolder(*stored);
            co_return *stored;
        }
    }
    ensureFolder(fallback);
    co_return fallback;
}

QCoro::Task<void> StorageSettingsService::setMediaDirectory(QString folder)
{
    ensureFolder(folder);
    _preferences.setString(QLatin1String(kMediaDirectoryKey), folder);
    emit directoryChanged(folder);
    co_return;
}

QCoro::Task<void> StorageSettingsService::resetToDefault()
{
    _preferences.remove(QLatin1String(kMediaDirectoryKey));
    const QString folder = co_await getMediaDirectory();
    emit directoryChanged(folder);
}

QCoro::Task<void> StorageSettingsService::openDirectoryInExplorer(QString subfolder)
{
    QString folder = co_await getMediaDirectory();
    if (!subfolder.isEmpty())
        folder = QDir(folder).filePath(subfolder);
    ensureFolder(folder);
    // The folder is one argument of its own (no shell); g++ 12 cannot compile a braced list in a coroutine.
    const QStringList arguments(folder);
    const QString program = QString::fromLatin1(kFileManagerProgram);
    co_await _launcher.runAndWait(program, arguments);
}

QCoro::Task<void> openSurveyFolder(StorageSettingsService &storage, QString vehicleNumber, QString ownerName,
                                   QString surveyId)
{
    QString folderName = buildFolderName(vehicleNumber, ownerName, surveyId);
    // Made where missing: beside the session database, such a folder would keep SQLite from opening it.
    if (UploadSessionStore::isDatabaseName(folderName))
        throw std::runtime_error("the survey folder takes the name of the session database's files");
    co_await storage.openDirectoryInExplorer(std::move(folderName));
}
