/*
 * Finds the asset folder: data/assets beside the executable when that is a folder, otherwise
 * assets beside the loaded object that contains this code, located with dladdr.
 */
#include "platform/assets.h"

#include "platform/folders.h"

#include <QDir>
#include <QFileInfo>
#include <dlfcn.h>

namespace platform {

namespace {
QString libraryFolder()
{
    Dl_info info{};
    // Looking up the address of one of this library's own functions gives the path of the object
    // it was loaded from; on failure the result is empty and assetsFolder yields "/assets".
    if (!dladdr(reinterpret_cast<const void *>(&assetsFolder), &info) || !info.dli_fname)
        return {};
    return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).canonicalPath();
}
}  // namespace

QString assetsFolder()
{
    const QString besideExecutable = executableFolder() + QStringLiteral("/data/assets");
    if (QFileInfo(besideExecutable).isDir())
        return besideExecutable;
    return libraryFolder() + QStringLiteral("/assets");
}

QString assetPath(const QString &relativePath)
{
    // cleanPath collapses ".." and doubled slashes, so "images/../app_icon.ico" resolves to the
    // folder's own app_icon.ico.
    return QDir::cleanPath(assetsFolder() + u'/' + relativePath);
}

}  // namespace platform
