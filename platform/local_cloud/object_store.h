#pragma once

#include <QString>

namespace local_cloud {

// The local cloud's object store: one file per key below its folder. A key is a relative slash path of
// non-empty segments other than "." and ".."; no backslash, no NUL, at most kMaxKeyLength characters; and
// what it names must lie inside the folder after symbolic links are resolved.
class ObjectStore {
public:
    static constexpr int kMaxKeyLength = 1024;

    explicit ObjectStore(QString folder);

    const QString &folder() const { return _folder; }

    static bool isValidKey(const QString &key);
    // The file of an existing object; throws CloudError ("invalid-argument" for a bad key, "not-found").
    QString existingObjectFile(const QString &key) const;
    // Copies sourceFile in as the object key, replacing an earlier one; throws CloudError.
    void put(const QString &key, const QString &sourceFile) const;

private:
    QString checkedPath(const QString &key) const;
    bool staysInside(const QString &path) const;

    QString _folder;
};

}  // namespace local_cloud
