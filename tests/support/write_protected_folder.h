#pragma once

#include <QString>

namespace testing_support {

// Makes a folder refuse new entries, renames into it and removals from it, for real: with the immutable
// flag when the test runs as root (who passes every permission check), else with read-only permissions.
// Undone when it goes.
class WriteProtectedFolder {
public:
    explicit WriteProtectedFolder(const QString &path);
    ~WriteProtectedFolder();
    WriteProtectedFolder(const WriteProtectedFolder &) = delete;
    WriteProtectedFolder &operator=(const WriteProtectedFolder &) = delete;

    // False when the file system would not protect it; failure() says why.
    bool isProtected() const { return _protected; }
    QString failure() const { return _failure; }

private:
    QString _path;
    bool _protected = false;
    bool _immutable = false;
    QString _failure;
};

}  // namespace testing_support
