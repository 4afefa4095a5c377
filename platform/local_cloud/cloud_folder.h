#pragma once

#include <QString>

namespace local_cloud {

// The files of one local cloud, all inside one folder of the OS user:
//   cloud.sqlite      documents and account records
//   project.key       the project's signing secret for custom tokens (mode 0600)
//   auth-state.json   the account signed in on this machine's account client (mode 0600)
//   objects/          the object store, one file per key
class CloudFolder {
public:
    explicit CloudFolder(QString root);

    const QString &root() const { return _root; }
    QString databaseFile() const;
    QString secretFile() const;
    QString authStateFile() const;
    QString objectsFolder() const;

    // Creates the folder (mode 0700) when missing; throws CloudError when it cannot.
    void ensureExists() const;

private:
    QString _root;
};

// appDataFolder()/local-cloud
QString defaultCloudFolder();

}  // namespace local_cloud
