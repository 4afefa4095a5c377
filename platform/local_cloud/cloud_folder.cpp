#include "platform/local_cloud/cloud_folder.h"

#include "platform/cloud/cloud_error.h"
#include "platform/folders.h"

#include <QDir>
#include <QFile>

namespace local_cloud {

CloudFolder::CloudFolder(QString root) : m_root(QDir::cleanPath(std::move(root))) {}

QString CloudFolder::databaseFile() const { return m_root + QStringLiteral("/cloud.sqlite"); }
QString CloudFolder::secretFile() const { return m_root + QStringLiteral("/project.key"); }
QString CloudFolder::authStateFile() const { return m_root + QStringLiteral("/auth-state.json"); }
QString CloudFolder::objectsFolder() const { return m_root + QStringLiteral("/objects"); }

void CloudFolder::ensureExists() const
{
    if (QDir(m_root).exists())
        return;
    if (!QDir().mkpath(m_root))
        throw cloud::CloudError(cloud::kCorePlugin, QStringLiteral("unavailable"),
                                QStringLiteral("Cannot create the local cloud folder %1").arg(m_root));
    QFile::setPermissions(m_root, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QString defaultCloudFolder()
{
    return platform::appDataFolder() + QStringLiteral("/local-cloud");
}

}  // namespace local_cloud
