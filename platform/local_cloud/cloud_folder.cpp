/*
 * Names the fixed files of one local cloud under a root cleaned once at construction, and creates
 * that root on demand with owner-only permissions.
 */
#include "platform/local_cloud/cloud_folder.h"

#include "platform/cloud/cloud_error.h"
#include "platform/folders.h"

#include <QDir>
#include <QFile>

namespace local_cloud {

// cleanPath drops a trailing slash and doubled separators, e.g. "/x//y/" becomes "/x/y", so the
// appended names get exactly one separator.
CloudFolder::CloudFolder(QString root) : _root(QDir::cleanPath(std::move(root))) {}

QString CloudFolder::databaseFile() const { return _root + QStringLiteral("/cloud.sqlite"); }
QString CloudFolder::secretFile() const { return _root + QStringLiteral("/project.key"); }
QString CloudFolder::authStateFile() const { return _root + QStringLiteral("/auth-state.json"); }
QString CloudFolder::objectsFolder() const { return _root + QStringLiteral("/objects"); }

void CloudFolder::ensureExists() const
{
    // An existing folder is left as it is, permissions included.
    if (QDir(_root).exists())
        return;
    if (!QDir().mkpath(_root))
        throw cloud::CloudError(cloud::kCorePlugin, QStringLiteral("unavailable"),
                                QStringLiteral("Cannot create the local cloud folder %1").arg(_root));
    // Only the last folder is restricted; parents that mkpath created keep their default mode.
    QFile::setPermissions(_root, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QString defaultCloudFolder()
{
    return platform::appDataFolder() + QStringLiteral("/local-cloud");
}

}  // namespace local_cloud
