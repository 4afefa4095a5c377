// Fills the local cloud of its HOME and XDG folders for the loop benchmark, as the phone's cloud would:
//   bench_cloud_seed visits UID COUNT    COUNT surveys of UID (visits), newest first by a minute each
//   bench_cloud_seed pending UID COUNT   COUNT small files in the object store, "uploaded" under
//                                        user_uploads/UID/files, waiting for the PC's catch-up

#include "platform/local_cloud/local_cloud_admin.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

namespace {

constexpr qsizetype kPendingFileBytes = 2048;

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

QCoro::Task<void> seed(QString what, QString uid, int count)
{
    try {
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
    if (!countOk || count < 0 || (args[1] != QLatin1String("visits") && args[1] != QLatin1String("pending"))) {
        std::fprintf(stderr, "usage: bench_cloud_seed visits|pending UID COUNT\n");
        return 2;
    }
    QTimer::singleShot(0, [what = args[1], uid = args[2], count] { seed(what, uid, count); });
    return app.exec();
}
