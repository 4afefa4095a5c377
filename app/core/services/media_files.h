#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// The file work of the media deletion route. Blocking; the route runs it on a worker.
namespace media_files {

// Where an upload of fileName may have been filed, in this order: below folderName, below surveyId,
// directly in the storage folder. A place whose names fail the path-component check is left out.
QStringList candidatePaths(const QString &storageFolder, const QString &fileName, const QString &surveyId,
                           const QString &folderName);

// The first plain file named fileName below folder, in the listing's order; links, to files or to folders, are
// passed over, so the search never leaves the folder, and so are the session database at databasePath and
// its companion files. An unreadable subfolder is skipped.
std::optional<QString> findFileBelow(const QString &folder, const QString &fileName, const QString &databasePath);

// Deletes the file (not a folder) at every candidate; when none was deleted, deletes the first plain
// file named fileName anywhere below the storage folder, following no links. The session database at
// databasePath and its companion files are passed over, wherever they are met. Failures are passed over.
// Gives whether some file was deleted.
bool deleteMedia(const QString &storageFolder, const QString &fileName, const QString &surveyId,
                 const QString &folderName, const QString &databasePath);

}  // namespace media_files
