#pragma once

#include "platform/cloud/cloud_database.h"

#include <QMap>
#include <QString>
#include <functional>
#include <vector>

namespace testing_support {

// A cloud database held in memory, for tests of code at the cloud boundary. Server timestamps become
// the time of the write; queries see the direct children of a collection in id order. Live listeners are
// not offered.
class MemoryCloudDatabase final : public cloud::CloudDatabase {
public:
    struct Write {
        QString path;
        cloud::Map fields;  // as given, server timestamps unresolved
        cloud::WriteMode mode;
    };

    // Called before every operation with its name ("get", "set", "add", "delete", "query") and the
    // document or collection path; throwing from it fails the operation.
    std::function<void(const QString &operation, const QString &path)> beforeOperation;

    // Every write, in order (deletes are not writes).
    std::vector<Write> writes;
    QStringList deletes;

    void put(const QString &path, cloud::Map fields) { _documents.insert(path, std::move(fields)); }
    bool has(const QString &path) const { return _documents.contains(path); }
    cloud::Map fields(const QString &path) const { return _documents.value(path); }

    cloud::DatabaseSettings settings() const override { return _settings; }
    void setSettings(const cloud::DatabaseSettings &settings) override { _settings = settings; }

    QCoro::Task<cloud::DocumentSnapshot> getDocument(const QString &path) override;
    QCoro::Task<void> setDocument(const QString &path, const cloud::Map &fields, cloud::WriteMode mode) override;
    QString newDocumentId(const QString &collectionPath) override;
    QCoro::Task<QString> addDocument(const QString &collectionPath, const cloud::Map &fields) override;
    QCoro::Task<void> deleteDocument(const QString &path) override;
    QCoro::Task<cloud::QuerySnapshot> getQuery(const cloud::Query &query) override;

    std::unique_ptr<cloud::ListenerRegistration> listenDocument(const QString &, DocumentCallback,
                                                                ErrorCallback) override;
    std::unique_ptr<cloud::ListenerRegistration> listenQuery(const cloud::Query &, QueryCallback,
                                                             ErrorCallback) override;

private:
    void check(const QString &operation, const QString &path);
    static cloud::Map resolved(const cloud::Map &fields);

    QMap<QString, cloud::Map> _documents;
    cloud::DatabaseSettings _settings;
    int _nextId = 0;
};

}  // namespace testing_support
