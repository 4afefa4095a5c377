#pragma once

#include "platform/cloud/cloud_app.h"

#include <QStringList>
#include <memory>

namespace testing_support {

// The local cloud's database with one fault at the boundary: an add to a collection named in
// refusedCollections fails as a cloud that refuses the write does ("permission-denied"). Every other call goes
// to the local cloud unchanged.
class AddRefusingDatabase final : public cloud::CloudDatabase {
public:
    explicit AddRefusingDatabase(std::unique_ptr<cloud::CloudDatabase> inner);
    ~AddRefusingDatabase() override;

    QStringList refusedCollections;

    cloud::DatabaseSettings settings() const override;
    void setSettings(const cloud::DatabaseSettings &settings) override;
    QCoro::Task<cloud::DocumentSnapshot> getDocument(const QString &path) override;
    QCoro::Task<void> setDocument(const QString &path, const cloud::Map &fields, cloud::WriteMode mode) override;
    QString newDocumentId(const QString &collectionPath) override;
    QCoro::Task<QString> addDocument(const QString &collectionPath, const cloud::Map &fields) override;
    QCoro::Task<void> deleteDocument(const QString &path) override;
    QCoro::Task<cloud::QuerySnapshot> getQuery(const cloud::Query &query) override;
    std::unique_ptr<cloud::ListenerRegistration> listenDocument(const QString &path, DocumentCallback onSnapshot,
                                                                ErrorCallback onError) override;
    std::unique_ptr<cloud::ListenerRegistration> listenQuery(const cloud::Query &query, QueryCallback onSnapshot,
                                                             ErrorCallback onError) override;

private:
    std::unique_ptr<cloud::CloudDatabase> _inner;
};

// The product's cloud app over the local cloud in cloudFolder, with an AddRefusingDatabase; *database is set to
// it so that a test can choose what it refuses.
std::unique_ptr<cloud::CloudApp> makeLocalCloudAppRefusingAdds(const QString &cloudFolder,
                                                               AddRefusingDatabase **database);

}  // namespace testing_support
