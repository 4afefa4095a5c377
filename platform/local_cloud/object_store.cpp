/*
 * Maps object keys to files below one folder and checks each key twice. The first check is on the
 * key's text (isValidKey, via checkedPath); the second, once files exist, is on where the path
 * really leads after symbolic links are resolved (staysInside). existingObjectFile runs both
 * checks before handing out a path. put creates the parent folders, checks them, then copies the
 * source into a staging file beside the target and renames it into place.
 */
#include "platform/local_cloud/object_store.h"

#include "platform/cloud/cloud_error.h"
#include "platform/local_cloud/secure_random.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace local_cloud {

namespace {
[[noreturn]] void fail(const QString &code, const QString &message)
{
    throw cloud::CloudError(cloud::kFunctionsPlugin, code, message);
}
}  // namespace

ObjectStore::ObjectStore(QString folder) : _folder(QDir::cleanPath(std::move(folder))) {}

bool ObjectStore::isValidKey(const QString &key)
{
    if (key.isEmpty() || key.size() > kMaxKeyLength || key.contains(QLatin1Char('\\')) || key.contains(QChar(u'\0')))
        return false;
    // Splitting on the slash turns "a//b" and "a/" into an empty segment, as it does a leading
    // slash, so the one test rejects them all.
    for (const QString &segment : key.split(QLatin1Char('/')))
        if (segment.isEmpty() || segment == QLatin1String(".") || segment == QLatin1String(".."))
            return false;
    return true;  // an absolute key starts with an empty segment
}

QString ObjectStore::checkedPath(const QString &key) const
{
    if (!isValidKey(key))
        fail(QStringLiteral("invalid-argument"), QStringLiteral("Invalid object key"));
    return _folder + QLatin1Char('/') + key;
}

bool ObjectStore::staysInside(const QString &path) const
{
    const QString root = QFileInfo(_folder).canonicalFilePath();
    const QString resolved = QFileInfo(path).canonicalFilePath();
    // canonicalFilePath is empty for a path that does not exist, which counts as outside. Adding
    // the slash keeps a sibling folder such as "objs2" from passing as inside "objs", and means
    // the folder itself is not inside.
    return !root.isEmpty() && !resolved.isEmpty() && resolved.startsWith(root + QLatin1Char('/'));
}

QString ObjectStore::existingObjectFile(const QString &key) const
{
    const QString path = checkedPath(key);
    if (!QFileInfo(path).isFile() || !staysInside(path))
        fail(QStringLiteral("not-found"), QStringLiteral("No object with this key exists"));
    return path;
}

void ObjectStore::put(const QString &key, const QString &sourceFile) const
{
    const QString path = checkedPath(key);
    const QString parent = QFileInfo(path).absolutePath();
    // The root itself fails staysInside, so a one-segment key, whose parent is the folder, is let
    // through by this test instead. If mkpath fails, staysInside also fails on the missing parent.
    const bool parentIsRoot = QDir().mkpath(parent)
                              && QFileInfo(parent).canonicalFilePath() == QFileInfo(_folder).canonicalFilePath();
    if (!parentIsRoot && !staysInside(parent))
        fail(QStringLiteral("invalid-argument"), QStringLiteral("Cannot store an object under this key"));
    // QFile::copy does not overwrite an existing file, so the copy goes to a fresh random name
    // next to the target.
    const QString staging = path + QStringLiteral(".staging-") + QString::fromLatin1(secureRandomBytes(6).toHex());
    if (!QFile::copy(sourceFile, staging))
        fail(QStringLiteral("internal"), QStringLiteral("Cannot copy %1 into the object store").arg(sourceFile));
    // QFile::rename will not replace an existing file, so the old object is removed first.
    QFile::remove(path);
    if (!QFile::rename(staging, path)) {
        QFile::remove(staging);
        fail(QStringLiteral("internal"), QStringLiteral("Cannot store the object"));
    }
}

}  // namespace local_cloud
