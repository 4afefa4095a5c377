/*
 * Carries out the commands that speak to the companion over its LAN API, each building a LanClient
 * from --host and --port and printing what comes back. An upload takes three steps: it opens an
 * upload with /upload/init, or asks /upload/ID/status when resuming, then sends the file's 5 MiB
 * chunks with PUT /upload/ID/N through several senders sharing one ChunkRun, and posts
 * /upload/ID/complete only when this run reached the last chunk. A failed step throws, and
 * runUpload rethrows the first chunk failure once every sender has ended.
 */
#include "lan_commands.h"

#include "cloud_commands.h"
#include "lan_client.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <stdexcept>

#include <qcoro/qcorotimer.h>

namespace phone_sim {

namespace {

using json = nlohmann::ordered_json;

// The companion writes chunk n at n times this many bytes.
constexpr qint64 kChunkSize = 5'242'880;
// Upper bound accepted for --parallel.
constexpr int kMaxParallelChunks = 16;
// A chunk refused for want of the companion's memory is sent again after this wait, as the answer asks and
// a phone does; after so many refusals in a row the upload fails.
constexpr std::chrono::milliseconds kBusyRetryWait{500};
// 240 waits of 500 ms let one chunk wait at least two minutes for memory before the upload fails.
constexpr int kMaxBusyRetries = 240;
// Matched against the end of a 503 body, so any other 503 answer fails at once instead of being
// retried.
const QByteArray kServerBusyText = QByteArrayLiteral("Server busy, try again");

LanClient lanClient(const CommandLine &cli)
{
    const QString host = cli.optional("host").value_or(QString::fromLatin1(kDefaultLanHost));
    const auto port = cli.integer("port", 1, 65535).value_or(kDefaultLanPort);
    return LanClient(host, quint16(port));
}

// An absent option leaves the member out of the body entirely; an option given with an empty value
// is still sent as an empty text.
void putIfGiven(json &body, const char *member, const std::optional<QString> &value)
{
    if (value)
        body[member] = value->toStdString();
}

// Opens the file anew for each chunk, so the senders share no file position. Chunk 2 starts at
// byte 10 485 760; the last chunk may be shorter, and for an empty file chunk 0 is empty.
QByteArray readChunk(const QString &file, qint64 index)
{
    QFile source(file);
    if (!source.open(QIODevice::ReadOnly) || !source.seek(index * kChunkSize))
        throw std::runtime_error(("cannot read " + file).toStdString());
    return source.read(kChunkSize);
}

// The chunks [first, end) of one upload, sent by a few senders at once.
struct ChunkRun {
    // next is the index the following sender claims; the senders run on one thread and switch only
    // at co_await, so next++ hands out each index exactly once.
    LanClient *lan = nullptr;
    QString uploadId;
    QString file;
    qint64 next = 0;
    qint64 end = 0;
    // Holds only the first failure; once it is set, senders claim no further chunks, though a
    // chunk already in flight still finishes.
    std::exception_ptr failure;
};

// Claims chunks until none remain or one has failed, resending a busy chunk with the same bytes.
QCoro::Task<void> sendChunks(ChunkRun *run)
{
    while (!run->failure && run->next < run->end) {
        const qint64 index = run->next++;
        try {
            const QString route = QString::fromLatin1("/upload/%1/%2").arg(run->uploadId).arg(index);
            const QByteArray chunk = readChunk(run->file, index);
            LanAnswer answer = co_await run->lan->put(route, chunk);
            // A 503 whose body ends in the busy text is sent again after kBusyRetryWait, up to
            // kMaxBusyRetries times; any other answer leaves the loop and is judged by
            // expectSuccess below.
            for (int retry = 0; retry < kMaxBusyRetries && answer.status == 503 && answer.body.endsWith(kServerBusyText);
                 ++retry) {
                co_await QCoro::sleepFor(kBusyRetryWait);
                answer = co_await run->lan->put(route, chunk);
            }
            LanClient::expectSuccess(QString::fromLatin1("chunk %1").arg(index), answer);
        } catch (...) {
            if (!run->failure)
                run->failure = std::current_exception();
        }
    }
}

}  // namespace

QCoro::Task<void> runPairLan(const CommandLine &cli, local_cloud::LocalCloudAdmin &cloud)
{
    const QString uid = accountUid(cli);
    LanClient lan = lanClient(cli);
    // The body carries a custom token freshly minted by the local cloud for the uid, the uid
    // itself and, when given, the e-mail.
    json body = {{"token", cloud.mintCustomToken(uid).toStdString()}, {"uid", uid.toStdString()}};
    putIfGiven(body, "email", cli.optional("email"));
    const QString route = QString::fromLatin1("/auth/token");
    const LanAnswer answer = co_await lan.postJson(route, body);
    LanClient::expectSuccess(route, answer);
    printLine(QString::fromUtf8(answer.body));
}

QCoro::Task<void> runUpload(const CommandLine &cli)
{
    const QString uid = accountUid(cli);
    const QString file = cli.singleArgument("FILE");
    const QFileInfo info(file);
    if (!info.isFile())
        throw UsageError(("no such file: " + file).toStdString());
    const qint64 totalBytes = info.size();
    // Rounds up, with at least one chunk. Example: 12 582 912 bytes gives (12 582 912 + 5 242 879)
    // / 5 242 880 = 3 chunks; an empty file still announces one.
    const qint64 totalChunks = std::max<qint64>(1, (totalBytes + kChunkSize - 1) / kChunkSize);
    const int parallel = int(cli.integer("parallel", 1, kMaxParallelChunks).value_or(1));
    // Capped at totalChunks; 0 is allowed and sends nothing.
    const std::optional<qint64> stopAfter = cli.integer("stop-after", 0, totalChunks);
    LanClient lan = lanClient(cli);

    QString uploadId;
    qint64 first = 0;
    if (const auto resumed = cli.optional("resume")) {
        uploadId = *resumed;
        const QString route = QString::fromLatin1("/upload/%1/status").arg(uploadId);
        const LanAnswer status = co_await lan.get(route);
        LanClient::expectSuccess(QString::fromLatin1("the status route"), status);
        const json answer = status.json();
        if (!answer.contains("lastChunk") || !answer["lastChunk"].is_number_integer())
            throw std::runtime_error("the status answer has no lastChunk: " + status.body.toStdString());
        // Sending resumes right after the chunk the status names; a lastChunk of -1 starts again
        // at chunk 0.
        first = answer["lastChunk"].get<qint64>() + 1;
    } else {
        json init = {{"uid", uid.toStdString()},
                     {"fileName", cli.optional("file-name").value_or(info.fileName()).toStdString()},
                     {"totalChunks", totalChunks},
                     {"totalBytes", totalBytes}};
        putIfGiven(init, "mediaId", cli.optional("media-id"));
        putIfGiven(init, "surveyId", cli.optional("survey"));
        putIfGiven(init, "mediaType", cli.optional("media-type"));
        putIfGiven(init, "gpsLocation", cli.optional("gps"));
        putIfGiven(init, "vehicleNumber", cli.optional("vehicle"));
        putIfGiven(init, "ownerName", cli.optional("owner"));
        const QString route = QString::fromLatin1("/upload/init");
        const LanAnswer answer = co_await lan.postJson(route, init);
        LanClient::expectSuccess(route, answer);
        const json created = answer.json();
        if (!created.contains("uploadId") || !created["uploadId"].is_string())
            throw std::runtime_error("the init answer has no uploadId: " + answer.body.toStdString());
        uploadId = QString::fromStdString(created["uploadId"].get<std::string>());
    }

    // min keeps a lastChunk at or past the end from starting beyond totalChunks; then no chunk is
    // sent and complete is still posted.
    ChunkRun run{&lan, uploadId, file, std::min(first, totalChunks), totalChunks, nullptr};
    if (stopAfter)
        run.end = std::min(totalChunks, run.next + *stopAfter);
    std::vector<QCoro::Task<void>> senders;
    // A QCoro task starts at once and runs to its first co_await, so the senders overlap; senders
    // beyond the number of remaining chunks end without sending.
    for (int i = 0; i < parallel; ++i)
        senders.push_back(sendChunks(&run));
    // Every sender is awaited, even after a failure, because each holds a pointer to run, which
    // lives in this frame.
    for (QCoro::Task<void> &sender : senders)
        co_await sender;
    if (run.failure)
        std::rethrow_exception(run.failure);

    // Only a run that reached the final chunk completes the upload; a stopped one leaves it open
    // for --resume.
    if (run.end == totalChunks) {
        const QString route = QString::fromLatin1("/upload/%1/complete").arg(uploadId);
        const LanAnswer done = co_await lan.post(route);
        LanClient::expectSuccess(QString::fromLatin1("/upload/complete"), done);
    }
    printLine(uploadId);
}

QCoro::Task<void> runLanDeleteMedia(const CommandLine &cli)
{
    // Only the selectors actually given (mediaId, fileName, surveyId, folderName) go with the uid;
    // the companion decides which file they name.
    json body = {{"uid", accountUid(cli).toStdString()}};
    putIfGiven(body, "mediaId", cli.optional("media-id"));
    putIfGiven(body, "fileName", cli.optional("file-name"));
    putIfGiven(body, "surveyId", cli.optional("survey"));
    putIfGiven(body, "folderName", cli.optional("folder"));
    LanClient lan = lanClient(cli);
    const QString route = QString::fromLatin1("/media/delete");
    const LanAnswer answer = co_await lan.postJson(route, body);
    LanClient::expectSuccess(route, answer);
    printLine(QString::fromUtf8(answer.body));
}

QCoro::Task<void> runLanUnpair(const CommandLine &cli)
{
    LanClient lan = lanClient(cli);
    // Built apart from the co_await: g++ 12 rejects a braced JSON with texts inside a co_await expression.
    const json body = {{"uid", accountUid(cli).toStdString()}};
    const QString route = QString::fromLatin1("/disconnect");
    const LanAnswer answer = co_await lan.postJson(route, body);
    LanClient::expectSuccess(route, answer);
    printLine(QString::fromUtf8(answer.body));
}

}  // namespace phone_sim
