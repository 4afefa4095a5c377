#include "platform/folders.h"

#include <QDir>
#include <QStandardPaths>

namespace platform {

QString documentsFolder()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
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
    return QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
                           + QStringLiteral("/morvantis-computer"));
}

}  // namespace platform
