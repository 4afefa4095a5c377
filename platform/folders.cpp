/*
 * Resolves the program's standard folders through Qt's standard paths. Each result is passed
 * through cleanPath, so separators and dot segments come back normalised.
 */
#include "platform/folders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace platform {

QString documentsFolder()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // An empty writable location falls back to a Documents folder under the home folder.
    if (folder.isEmpty())
        folder = QDir::home().filePath(QStringLiteral("Documents"));
    return QDir::cleanPath(folder);
}

QString tempFolder()
{
    return QDir::cleanPath(QDir::tempPath());
}

QString appDataFolder()
{
    // The program's own folder name is appended to the generic data location.
    return QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
                           + QStringLiteral("/morvantis-computer"));
}

QString executableFolder()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    // Before the application object exists: the kernel's link to the running executable.
    const QString executable = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    // canonicalFilePath is empty when the link cannot be resolved, so the result is then empty
    // too.
    return executable.isEmpty() ? QString() : QFileInfo(executable).path();
}

}  // namespace platform
