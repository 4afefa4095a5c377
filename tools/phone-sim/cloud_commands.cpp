/*
 * Implements commands that act on the local cloud through its admin interface: accounts, custom
 * tokens, pairing, visits, uploads, media deletion, unpairing, update offers and reading stored
 * data back. Each run function reads its options from the CommandLine and checks ids with
 * local_cloud::isValidSegment before building slash-separated paths from them. It then awaits one
 * or a few database calls and ends by printing a single result line through printLine. Bad options
 * raise UsageError, and missing stored data raises std::runtime_error. Pairing works in two steps:
 * runPair picks a session id, and authorizePairingSession merges the authorisation into that
 * session document.
 */
#include "cloud_commands.h"

#include "platform/local_cloud/custom_token.h"
#include "platform/local_cloud/document_path.h"
#include "platform/local_cloud/secure_random.h"
#include "platform/local_cloud/value_codec.h"

#include <QDateTime>
#include <QFileInfo>
#include <QUrl>
#include <cstdio>

#include <nlohmann/json.hpp>

namespace phone_sim {

namespace {

using json = nlohmann::ordered_json;

// An absent optional leaves the field out of the map entirely instead of storing an empty value,
// so merge writes keep whatever the document already holds there.
void putIfGiven(cloud::Map &fields, const char *field, const std::optional<QString> &value)
{
    if (value)
        fields.insert(QString::fromLatin1(field), *value);
}

void putIfGiven(cloud::Map &fields, const char *field, const std::optional<qint64> &value)
{
    if (value)
        fields.insert(QString::fromLatin1(field), *value);
}

// The id is checked as a single path segment because callers append it to a collection path; an id
// containing a slash would address a different document.
QString documentId(const CommandLine &cli, const char *option)
{
    const QString id = cli.required(option);
    if (!local_cloud::isValidSegment(id))
        throw UsageError(QStringLiteral("--%1 is not a usable document id").arg(QLatin1String(option)).toStdString());
    return id;
}

// Without --created the field holds a server timestamp placeholder, so the time comes from the
// cloud and not from this machine's clock.
cloud::Value creationTime(const CommandLine &cli)
{
    const std::optional<QString> given = cli.optional("created");
    if (!given)
        return cloud::ServerTimestamp{};
    const QDateTime time = QDateTime::fromString(*given, Qt::ISODateWithMs);
    if (!time.isValid())
        throw UsageError("--created must be an ISO 8601 time, e.g. 2025-03-07T16:05:00Z");
    return cloud::Timestamp::fromDateTime(time);
}

// The installer address of an offer: an absolute http, https or file address.
QString installerUrl(const QString &given)
{
    // A relative address has an empty scheme, so the scheme test also rejects it; the string is
    // returned exactly as given, not normalised by QUrl.
    const QUrl url(given, QUrl::StrictMode);
    const QString scheme = url.scheme();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")
                           && scheme != QLatin1String("file")))
        throw UsageError("--url must be an absolute http, https or file address");
    return given;
}

// ordered_json keeps insertion order, so uid always prints first, followed by whichever of email,
// displayName and phoneNumber are set; unset ones are omitted rather than printed as null.
json accountJson(const local_cloud::AccountRecord &record)
{
    json out = {{"uid", record.uid.toStdString()}};
    if (record.email)
        out["email"] = record.email->toStdString();
    if (record.displayName)
        out["displayName"] = record.displayName->toStdString();
    if (record.phoneNumber)
        out["phoneNumber"] = record.phoneNumber->toStdString();
    return out;
}

}  // namespace

// Writes the UTF-8 bytes and a newline, then flushes immediately, so a process reading this tool's
// output through a pipe sees each result as soon as it is printed.
void printLine(const QString &line)
{
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

// The id must be one path segment and no longer than kMaxUidLength, measured in UTF-16 code units
// by QString::size.
QString accountUid(const CommandLine &cli)
{
    const QString uid = cli.required("uid");
    if (!local_cloud::isValidSegment(uid) || uid.size() > local_cloud::kMaxUidLength)
        throw UsageError("--uid must be at most 128 characters, without a slash");
    return uid;
}

// Works as an upsert: an existing account is loaded first, so options that are not given keep
// their stored values, while a new account starts with only its uid.
QCoro::Task<void> runAccount(const CommandLine &cli, local_cloud::LocalCloudAdmin &cloud)
{
    const QString uid = accountUid(cli);
    // Kept out of the co_await expression: g++ 12 destroys temporaries of such an expression twice.
    std::optional<local_cloud::AccountRecord> stored = co_await cloud.account(uid);
    local_cloud::AccountRecord record;
    if (stored)
        record = *stored;
    else
        record.uid = uid;
    if (const auto email = cli.optional("email"))
        record.email = *email;
    if (const auto name = cli.optional("name"))
        record.displayName = *name;
    if (const auto phone = cli.optional("phone"))
        record.phoneNumber = *phone;
    // The printed JSON reflects the merged record that was saved, not just the options passed on
    // this run.
    co_await cloud.saveAccount(record);
    printLine(QString::fromStdString(accountJson(record).dump()));
}

QCoro::Task<void> runToken(const CommandLine &cli, local_cloud::LocalCloudAdmin &cloud)
{
    const QString uid = accountUid(cli);
    // Without --lifetime the token gets the longest allowed lifetime; a given value is read with
    // the bounds 1 to kMaxTokenLifetimeSeconds.
    const qint64 lifetime =
        cli.integer("lifetime", 1, local_cloud::kMaxTokenLifetimeSeconds).value_or(local_cloud::kMaxTokenLifetimeSeconds);
    printLine(cloud.mintCustomToken(uid, lifetime));
    co_return;
}

QCoro::Task<void> authorizePairingSession(local_cloud::LocalCloudAdmin &cloud, QString sessionId, QString uid,
                                          std::optional<QString> email)
{
    auto &database = cloud.database();
    const QString sessionPath = QString::fromLatin1("pairing_sessions/") + sessionId;
    auto read = database.getDocument(sessionPath);
    const cloud::DocumentSnapshot session = co_await read;
    // The session is read first so the merge write below cannot create a session that the desktop
    // never opened.
    if (!session.exists)
        throw std::runtime_error(("no pairing session " + sessionId).toStdString());

    // With no --email, the account's stored e-mail is used; if there is no account or it has no
    // e-mail, no email field is written.
    if (!email) {
        if (const auto record = co_await cloud.account(uid))
            email = record->email;
    }
    cloud::Map authorisation;
    authorisation.insert(QString::fromLatin1("status"), QString::fromLatin1("authorized"));
    authorisation.insert(QString::fromLatin1("paired"), true);
    authorisation.insert(QString::fromLatin1("token"), cloud.mintCustomToken(uid));
    authorisation.insert(QString::fromLatin1("uid"), uid);
    putIfGiven(authorisation, "email", email);
    // Merge mode keeps the fields the session already has, such as its creation time, and
    // overwrites only status, paired, token, uid and email.
    auto write = database.setDocument(sessionPath, authorisation, cloud::WriteMode::Merge);
    co_await write;
}

QCoro::Task<void> runPair(const CommandLine &cli, local_cloud::LocalCloudAdmin &cloud)
{
    const QString uid = accountUid(cli);

    QString sessionId;
    if (cli.isSet("session")) {
        sessionId = documentId(cli, "session");
    } else {
        // Queries pairing_sessions whose status is pending, naming created_at as the ordering
        // field and limiting the result to one document.
        const cloud::Query pending{QString::fromLatin1("pairing_sessions"), QString::fromLatin1("status"),
                                   QString::fromLatin1("pending"), QString::fromLatin1("created_at"), 1};
        const cloud::QuerySnapshot newest = co_await cloud.database().getQuery(pending);
        if (newest.documents.empty())
            throw std::runtime_error("no pending pairing session");
        // The result holds at most one document, so the first one is the chosen session; its id is
        // printed once authorisation succeeds.
        sessionId = newest.documents.front().id;
    }
    co_await authorizePairingSession(cloud, sessionId, uid, cli.optional("email"));
    printLine(sessionId);
}

QCoro::Task<void> runVisit(const CommandLine &cli, local_cloud::LocalCloudAdmin &cloud)
{
    const QString uid = accountUid(cli);
    cloud::Map visit;
    visit.insert(QString::fromLatin1("userId"), uid);
    putIfGiven(visit, "vehicleNumber", cli.optional("vehicle"));
    putIfGiven(visit, "ownerName", cli.optional("owner"));
    // Each count is optional and, when given, is read with the bounds 0 to 1,000,000; the three
    // counts are stored as given and not checked against each other.
    putIfGiven(visit, "photoCount", cli.integer("photos", 0, 1'000'000));
    putIfGiven(visit, "videoCount", cli.integer("videos", 0, 1'000'000));
    putIfGiven(visit, "totalMediaCount", cli.integer("total", 0, 1'000'000));
    visit.insert(QString::fromLatin1("createdAt"), creationTime(cli));

    // With --id the visit is written at visits/<id>; otherwise addDocument stores it under a new
    // id, and that id is printed.
    QString id;
    if (cli.isSet("id")) {
        id = documentId(cli, "id");
        const QString visitPath = QString::fromLatin1("visits/") + id;
        co_await cloud.database().setDocument(visitPath, visit);
    } else {
        const QString visits = QString::fromLatin1("visits");
        id = co_await cloud.database().addDocument(visits, visit);
    }
    printLine(id);
}

QCoro::Task<void> runCloudUpload(const CommandLine &cli, local_cloud::LocalCloudAdmin &cloud)
{
    const QString uid = accountUid(cli);
    const QString source = cli.singleArgument("FILE");
    const QFileInfo sourceInfo(source);
    if (!sourceInfo.isFile())
        throw UsageError(("no such file: " + source).toStdString());
    // Without --file-id a new id is generated, so repeated uploads of the same file create
    // separate records.
    const QString fileId = cli.isSet("file-id") ? documentId(cli, "file-id") : local_cloud::newDocumentId();
    // The default object key is uploads/<uid>/<fileId>; for uid u1 and file id f9 it becomes
    // uploads/u1/f9. A --key value is used exactly as given.
    const QString key = cli.optional("key").value_or(QString::fromLatin1("uploads/%1/%2").arg(uid, fileId));

    // The object is stored before the metadata document is written, so if put throws, no file
    // record points at a missing object.
    cloud.objects().put(key, source);

    cloud::Map file;
    file.insert(QString::fromLatin1("fileName"), cli.optional("file-name").value_or(sourceInfo.fileName()));
    file.insert(QString::fromLatin1("status"), QString::fromLatin1("uploaded"));
    file.insert(QString::fromLatin1("s3Key"), key);
    putIfGiven(file, "surveyId", cli.optional("survey"));
    putIfGiven(file, "folderName", cli.optional("folder"));
    putIfGiven(file, "vehicleNumber", cli.optional("vehicle"));
    putIfGiven(file, "ownerName", cli.optional("owner"));
    putIfGiven(file, "mediaType", cli.optional("media-type"));
    // The size is the one QFileInfo reports for the local source file when the command runs.
    file.insert(QString::fromLatin1("fileSize"), sourceInfo.size());
    file.insert(QString::fromLatin1("uploadedAt"), cloud::ServerTimestamp{});
    const QString filePath = QString::fromLatin1("user_uploads/%1/files/%2").arg(uid, fileId);
    co_await cloud.database().setDocument(filePath, file);
    printLine(fileId);
}

QCoro::Task<void> runCloudDeleteMedia(const CommandLine &cli, local_cloud::LocalCloudAdmin &cloud)
{
    const QString uid = accountUid(cli);
    const QString fileId = documentId(cli, "file-id");
    cloud::Map deletion;
    deletion.insert(QString::fromLatin1("status"), QString::fromLatin1("deleted"));
    deletion.insert(QString::fromLatin1("deletedAt"), cloud::ServerTimestamp{});
    const QString filePath = QString::fromLatin1("user_uploads/%1/files/%2").arg(uid, fileId);
    // Merge mode leaves the file's other fields in place and only marks it deleted with a server
    // time; the stored object itself is not touched.
    co_await cloud.database().setDocument(filePath, deletion, cloud::WriteMode::Merge);
    printLine(fileId);
}

QCoro::Task<void> runCloudUnpair(const CommandLine &cli, local_cloud::LocalCloudAdmin &cloud)
{
    const QString device = QString::fromLatin1("users/%1/devices/desktop").arg(accountUid(cli));
    // --delete removes the device document entirely; otherwise a merge sets only status to
    // disconnected and keeps the device's other fields.
    if (cli.isSet("delete")) {
        co_await cloud.database().deleteDocument(device);
    } else {
        cloud::Map disconnected;
        disconnected.insert(QString::fromLatin1("status"), QString::fromLatin1("disconnected"));
        co_await cloud.database().setDocument(device, disconnected, cloud::WriteMode::Merge);
    }
    printLine(device);
}

QCoro::Task<void> runOfferUpdate(const CommandLine &cli, local_cloud::LocalCloudAdmin &cloud)
{
    const QString version = cli.required("version");
    // --build is read with the bounds 0 to kMaxBuildNumber and is required, while --url remains
    // optional.
    const std::optional<qint64> build = cli.integer("build", 0, kMaxBuildNumber);
    if (!build)
        throw UsageError("offer-update needs --build");
    const std::optional<QString> url = cli.optional("url");

    // The whole document, as the release manager publishes it: an offer without an address leaves the
    // companion to its default installer address.
    cloud::Map offer;
    offer.insert(QString::fromLatin1("desktop_version"), version);
    offer.insert(QString::fromLatin1("latest_build_number"), *build);
    // The address is validated only when given; without --url no windows_url field is stored, and
    // the plain set call replaces the document.
    if (url)
        offer.insert(QString::fromLatin1("windows_url"), installerUrl(*url));
    const QString path = QString::fromLatin1(kUpdateOfferDocument);
    co_await cloud.database().setDocument(path, offer);
    printLine(QString::fromStdString(local_cloud::toDisplayJson(offer).dump(2)));
}

QCoro::Task<void> runShow(const CommandLine &cli, local_cloud::LocalCloudAdmin &cloud)
{
    const QString path = cli.singleArgument("PATH");
    // Paths alternate collection and document segments, so an even segment count names a document:
    // visits/abc has two segments and is read as a document, while user_uploads/u1/files has three
    // and is listed as a collection.
    const bool isDocument = path.split(QLatin1Char('/')).size() % 2 == 0;
    json out = json::object();
    if (isDocument) {
        const cloud::DocumentSnapshot document = co_await cloud.database().getDocument(path);
        if (!document.exists)
            throw std::runtime_error(("no document at " + path).toStdString());
        out = local_cloud::toDisplayJson(document.fields);
    } else {
        // A collection is printed as one JSON object keyed by document id; an empty collection
        // prints as an empty object rather than an error.
        const std::vector<cloud::DocumentSnapshot> documents = co_await cloud.listCollection(path);
        for (const cloud::DocumentSnapshot &document : documents)
            out[document.id.toStdString()] = local_cloud::toDisplayJson(document.fields);
    }
    printLine(QString::fromStdString(out.dump(2)));
}

}  // namespace phone_sim
