/*
 * Does the file work for media deletion: it removes the file at each expected place first and
 * falls back to a recursive search. Every removal skips the session database and its companion
 * files.
 */
#include "app/core/services/media_files.h"

#include "app/core/services/upload_session_store.h"
#include "app/core/survey_folder.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

namespace media_files {

std::optional<QString> findFileBelow(const QString &folder, const QString &fileName, const QString &databasePath)
{
    // Hidden and system files are listed too, so a hidden upload can still be found; links are not
    // listed.
    QDirIterator files(folder, QDir::Files | QDir::NoSymLinks | QDir::Hidden | QDir::System,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        files.next();
        // The name match is exact and case-sensitive.
        if (files.fileName() == fileName && !UploadSessionStore::isDatabaseFile(databasePath, files.filePath()))
            return files.filePath();
    }
    return std::nullopt;
}

QStringList candidatePaths(const QString &storageFolder, const QString &fileName, const QString &surveyId,
                           const QString &folderName)
{
    QStringList paths;
    // An invalid file name yields no places. The fallback in deleteMedia checks the same rule, so
    // such a name deletes nothing.
    if (!isValidPathComponent(fileName))
        return paths;
    const QDir storage(storageFolder);
    // With storage "/s", folderName "A", surveyId "B" and file "x.jpg", this gives "/s/A/x.jpg",
    // "/s/B/x.jpg" and then "/s/x.jpg". If both names are equal, the path appears twice.
    for (const QString &folder : {folderName, surveyId}) {
        if (!folder.isEmpty() && isValidPathComponent(folder))
            paths.append(storage.filePath(folder + QLatin1Char('/') + fileName));
    }
    paths.append(storage.filePath(fileName));
    return paths;
}

bool deleteMedia(const QString &storageFolder, const QString &fileName, const QString &surveyId,
                 const QString &folderName, const QString &databasePath)
{
    bool deleted = false;
    for (const QString &path : candidatePaths(storageFolder, fileName, surveyId, folderName)) {
        // Every candidate is tried rather than stopping at the first, so copies in several places
        // are all removed. A repeated path is no longer a file on its second pass.
        if (QFileInfo(path).isFile() && !UploadSessionStore::isDatabaseFile(databasePath, path) && QFile::remove(path))
            deleted = true;
    }
    // The fallback removes at most one file, and only when no candidate was removed.
    if (!deleted && isValidPathComponent(fileName) && QFileInfo(storageFolder).isDir())
        if (const std::optional<QString> found = findFileBelow(storageFolder, fileName, databasePath))
            deleted = QFile::remove(*found);
    return deleted;
}

}  // namespace media_files
