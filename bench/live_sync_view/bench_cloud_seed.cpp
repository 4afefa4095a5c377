// Fills the local cloud of its HOME and XDG folders for the loop benchmark, as the phone's cloud would:
//   bench_cloud_seed visits UID COUNT    COUNT surveys of UID (visits), newest first by a minute each
//   bench_cloud_seed pending UID COUNT   COUNT small files in the object store, "uploaded" under
//                                        user_uploads/UID/files, waiting for the PC's catch-up
//   bench_cloud_seed downloaded UID COUNT  COUNT file documents of UID that the PC has long downloaded
//   bench_cloud_seed sessions - COUNT    COUNT expired, unfinished upload sessions in the program's session
//                                        database, each with a small temporary file

#include "app/core/services/upload_session_store.h"
#include "platform/folders.h"
#include "platform/local_cloud/local_cloud_admin.h"
#include "platform/local_cloud/local_store.h"
#include "platform/local_cloud/value_codec.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

namespace {

constexpr qsizetype kPendingFileBytes = 2048;
// Older than the session lifetime (a day), as sessions of phones that never came back are.
constexpr qint64 kExpiredSessionAgeMs = 3LL * 24 * 60 * 60 * 1000;
constexpr qint64 kExpiredSessionBytes = 4096;

QCoro::Task<void> seedVisits(local_cloud::LocalCloudAdmin &admin, QString uid, int count)
{
    const QDateTime newest = QDateTime::currentDateTimeUtc();
    for (int i = 0; i < count; ++i) {
        cloud::Map visit;
        visit.insert(QStringLiteral("userId"), uid);
        visit.insert(QStringLiteral("createdAt"), cloud::Timestamp::fromDateTime(newest.addSecs(-60 * i)));
        visit.insert(QStringLiteral("vehicleNumber"), QStringLiteral("MH%1AB%2").arg(i % 50, 2, 10, QLatin1Char('0')).arg(i, 4, 10, QLatin1Char('0')));
        visit.insert(QStringLiteral("ownerName"), QStringLiteral("Owner %1 Kumar").arg(i));
        visit.insert(QStringLiteral("photoCount"), qint64(i % 17));
        visit.insert(QStringLiteral("videoCount"), qint64(i % 3));
        const QString path = QStringLiteral("visits/bench-visit-%1").arg(i);
        co_await admin.database().setDocument(path, visit);
    }
}

QCoro::Task<void> seedPending(local_cloud::LocalCloudAdmin &admin, QString uid, int count)
{
    QTemporaryDir scratch;
    const QString source = scratch.filePath(QStringLiteral("photo.jpg"));
    QFile file(source);
    if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray(kPendingFileBytes, 'p')) != kPendingFileBytes)
        throw std::runtime_error("cannot write the sample file");
    file.close();
    for (int i = 0; i < count; ++i) {
        const QString name = QStringLiteral("cloud_%1.jpg").arg(i, 5, 10, QLatin1Char('0'));
        const QString key = uid + QStringLiteral("/bench/") + name;
        admin.objects().put(key, source);
        cloud::Map fields;
        fields.insert(QStringLiteral("status"), QStringLiteral("uploaded"));
        fields.insert(QStringLiteral("s3Key"), key);
        fields.insert(QStringLiteral("fileName"), name);
        fields.insert(QStringLiteral("surveyId"), QStringLiteral("bench-survey"));
        fields.insert(QStringLiteral("folderName"), QStringLiteral("MH12AB0001 - Bench"));
        const QString path = QStringLiteral("user_uploads/%1/files/bench-file-%2").arg(uid).arg(i);
        co_await admin.database().setDocument(path, fields);
    }
}

// Written in one transaction: a year of documents in seconds.
void seedDownloaded(const QString &uid, int count)
{
    const local_cloud::CloudFolder folder(local_cloud::defaultCloudFolder());
    folder.ensureExists();
    local_cloud::StoreConnection store(folder.databaseFile());
    const QString collection = QStringLiteral("user_uploads/%1/files").arg(uid);
    store.inWriteTransaction([&] {
        for (int i = 0; i < count; ++i) {
            const QString name = QStringLiteral("old_%1.jpg").arg(i, 6, 10, QLatin1Char('0'));
            cloud::Map fields;
            fields.insert(QStringLiteral("status"), QStringLiteral("downloaded"));
            fields.insert(QStringLiteral("s3Key"), uid + QStringLiteral("/old/") + name);
            fields.insert(QStringLiteral("fileName"), name);
            fields.insert(QStringLiteral("surveyId"), QStringLiteral("old-survey-%1").arg(i % 5000));
            fields.insert(QStringLiteral("folderName"), QStringLiteral("MH12AB%1 - Old").arg(i % 5000, 4, 10, QLatin1Char('0')));
            const QString id = QStringLiteral("old-file-%1").arg(i);
            store.writeDocument(collection + QLatin1Char('/') + id, collection, id, local_cloud::encodeFields(fields));
        }
    });
}

QCoro::Task<void> seedSessions(int count)
{
    const QString database = UploadSessionStore::databasePath(platform::documentsFolder());
    const QString temporary = QDir(platform::tempFolder()).filePath(QStringLiteral("bench-expired-sessions"));
    if (!QDir().mkpath(QFileInfo(database).absolutePath()) || !QDir().mkpath(temporary))
        throw std::runtime_error("cannot create the session folders");
    std::shared_ptr<UploadSessionStore> store = co_await UploadSessionStore::open(database);
    const qint64 createdAt = QDateTime::currentMSecsSinceEpoch() - kExpiredSessionAgeMs;
    for (int i = 0; i < count; ++i) {
        UploadSession session;
        session.uploadId = QStringLiteral("expired-%1").arg(i);
        session.fileName = QStringLiteral("IMG_%1.jpg").arg(i, 6, 10, QLatin1Char('0'));
        session.totalChunks = 3;
        session.totalBytes = 3 * kExpiredSessionBytes;
        session.lastChunk = 0;
        session.filePath = temporary + QLatin1Char('/') + session.uploadId + QStringLiteral(".part");
        session.surveyId = QStringLiteral("old-survey");
        session.mediaType = QStringLiteral("photo");
        session.folderName = QStringLiteral("MH12AB0001 - Old");
        session.createdAt = createdAt;
        QFile file(session.filePath);
        if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray(kExpiredSessionBytes, 's')) != kExpiredSessionBytes)
            throw std::runtime_error("cannot write a session's file");
        file.close();
        co_await store->insert(session);
        co_await store->startRecordingChunks(session.uploadId);
    }
}

QCoro::Task<void> seed(QString what, QString uid, int count)
{
    try {
        if (what == QLatin1String("downloaded")) {
            seedDownloaded(uid, count);
            QCoreApplication::exit(0);
            co_return;
        }
        if (what == QLatin1String("sessions")) {
            co_await seedSessions(count);
            QCoreApplication::exit(0);
            co_return;
        }
        local_cloud::LocalCloudAdmin admin{local_cloud::CloudFolder(local_cloud::defaultCloudFolder())};
        if (what == QLatin1String("visits"))
            co_await seedVisits(admin, uid, count);
        else
            co_await seedPending(admin, uid, count);
        QCoreApplication::exit(0);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "bench_cloud_seed: %s\n", error.what());
        QCoreApplication::exit(1);
    }
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    bool countOk = false;
    const int count = args.size() == 4 ? args[3].toInt(&countOk) : 0;
    const QStringList kinds{"visits", "pending", "downloaded", "sessions"};
    if (!countOk || count < 0 || !kinds.contains(args[1])) {
        std::fprintf(stderr, "usage: bench_cloud_seed visits|pending|downloaded|sessions UID COUNT\n");
        return 2;
    }
    QTimer::singleShot(0, [what = args[1], uid = args[2], count] { seed(what, uid, count); });
    return app.exec();
}
