/*
 * Finds and deletes a media file in the storage folder: first at the paths its folder name, its
 * survey id and the root give, then, only when none of them held a file, by searching all
 * subfolders for the first file of that name. A name that fails isValidPathComponent gives no
 * candidates, and a database file name is refused before any deletion.
 */
#include "app/services/media_files.h"

#include "app/survey_folder.h"
#include "app/services/upload_session_store.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

namespace media_files {

namespace {

bool deleteIfFile(const QString &path)
{
    return QFileInfo(path).isFile() && QFile::remove(path);
}

}  // namespace

std::optional<QString> findFileBelow(const QString &folder, const QString &fileName)
{
    // Hidden and system files count; symbolic links are skipped. The first match in iteration
    // order is taken.
    QDirIterator files(folder, QDir::Files | QDir::NoSymLinks | QDir::Hidden | QDir::System,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        files.next();
        if (files.fileName() == fileName)
            return files.filePath();
    }
    return std::nullopt;
}

QStringList candidatePaths(const QString &storageFolder, const QString &fileName, const QString &surveyId,
                           const QString &folderName)
{
    QStringList paths;
    if (!isValidPathComponent(fileName))
        return paths;
    const QDir storage(storageFolder);
    // Order matters: folderName is tried first, then surveyId, and the storage root last.
    for (const QString &folder : {folderName, surveyId}) {
        if (!folder.isEmpty() && isValidPathComponent(folder))
            paths.append(storage.filePath(folder + QLatin1Char('/') + fileName));
    }
    paths.append(storage.filePath(fileName));
    return paths;
}

bool deleteMedia(const QString &storageFolder, const QString &fileName, const QString &surveyId,
                 const QString &folderName)
{
    if (UploadSessionStore::isDatabaseFileName(fileName))
        return false;
    bool deleted = false;
    for (const QString &path : candidatePaths(storageFolder, fileName, surveyId, folderName)) {
        if (deleteIfFile(path))
            deleted = true;
    }
    // The search below runs only when no candidate path was deleted.
    if (!deleted && isValidPathComponent(fileName) && QFileInfo(storageFolder).isDir())
        if (const std::optional<QString> found = findFileBelow(storageFolder, fileName))
            deleted = QFile::remove(*found);
    return deleted;
}

}  // namespace media_files
