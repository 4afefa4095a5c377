#pragma once

#include "platform/cloud/cloud_app.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QStringList>
#include <memory>

namespace testing_support {

// An account client that knows a fixed set of custom tokens; any other token fails like a forged one.
class FakeAccountClient final : public cloud::AccountClient {
public:
    QHash<QString, cloud::Account> accountsByToken;
    std::optional<cloud::Account> current;
    int signInCalls = 0;
    // Makes a refused sign-in quote the token in its error, as a careless client might.
    bool quoteTokenInErrors = false;

    QCoro::Task<cloud::Account> signInWithCustomToken(const QString &token) override;
    std::optional<cloud::Account> currentAccount() const override { return current; }
    QCoro::Task<void> signOut() override;
};

// A database client that records the document writes and deletions asked of it and answers them as told: at
// once, with a failure, or never (until it is destroyed). Every other call is refused.
class RecordingDatabase final : public QObject, public cloud::CloudDatabase {
    Q_OBJECT
public:
    enum class Writes { Accept, Fail, NeverAnswer };
    struct Write {
        QString path;
        cloud::Map fields;
        cloud::WriteMode mode;
    };

    Writes writes = Writes::Accept;
    QList<Write> writesAsked;
    QStringList deletesAsked;
    int generatedIds = 0;

    ~RecordingDatabase() override;

    cloud::DatabaseSettings settings() const override { return {}; }
    void setSettings(const cloud::DatabaseSettings &) override;
    QCoro::Task<cloud::DocumentSnapshot> getDocument(const QString &path) override;
    QCoro::Task<void> setDocument(const QString &path, const cloud::Map &fields, cloud::WriteMode mode) override;
    // "generated-1", "generated-2", ...
    QString newDocumentId(const QString &collectionPath) override;
    QCoro::Task<QString> addDocument(const QString &collectionPath, const cloud::Map &fields) override;
    QCoro::Task<void> deleteDocument(const QString &path) override;
    QCoro::Task<cloud::QuerySnapshot> getQuery(const cloud::Query &query) override;
    std::unique_ptr<cloud::ListenerRegistration> listenDocument(const QString &path, DocumentCallback onSnapshot,
                                                                ErrorCallback onError) override;
    std::unique_ptr<cloud::ListenerRegistration> listenQuery(const cloud::Query &query, QueryCallback onSnapshot,
                                                             ErrorCallback onError) override;

signals:
    // Ends the writes that were never answered.
    void released();

private:
    QCoro::Task<void> answer();
};

// A cloud app around an account client; its database and functions clients refuse every call.
std::unique_ptr<cloud::CloudApp> makeCloudApp(std::unique_ptr<cloud::AccountClient> auth);
// The same with a database client of the test's choice.
std::unique_ptr<cloud::CloudApp> makeCloudApp(std::unique_ptr<cloud::AccountClient> auth,
                                              std::unique_ptr<cloud::CloudDatabase> database);

}  // namespace testing_support
