#include "tests/fuzz/request_fuzz_entry.h"

#include "app/core/services/lan_routes.h"
#include "app/core/services/request_members.h"
#include "app/core/services/upload_files.h"
#include "platform/http/http_router.h"
#include "platform/http/json_body.h"
#include "platform/http/request_parser.h"

#include <QByteArray>
#include <algorithm>
#include <exception>
#include <limits>
#include <optional>

namespace fuzzing {

namespace {

using nlohmann::ordered_json;

// Reads the JSON body and the members a route reads; the error texts go into a JSON answer as the
// routes' own error answers put them.
http::Response readJsonRoute(const http::Request &request, const char *const *textMembers,
                             const char *const *integerMembers)
{
    try {
        const ordered_json body = http::jsonObjectBody(request);
        // The account check's reading of "uid".
        const auto uid = body.find("uid");
        if (uid != body.end() && !uid->is_null())
            (void)uid->get<std::string>();
        for (; *textMembers; ++textMembers)
            (void)request_members::textOrEmpty(body, *textMembers);
        for (; *integerMembers; ++integerMembers)
            (void)request_members::requiredInteger(body, *integerMembers);
        return http::Response::json(200, ordered_json{{"success", true}});
    } catch (const http::JsonBodyLimitError &error) {
        return http::Response::json(400, ordered_json{{"error", error.what()}});
    } catch (const std::exception &error) {
        return http::Response::json(500, ordered_json{{"error", error.what()}});
    }
}

QCoro::Task<http::Response> answer(http::Response response)
{
    co_return response;
}

http::Handler jsonRoute(const char *const *textMembers, const char *const *integerMembers = nullptr)
{
    static const char *const kNone[] = {nullptr};
    return [=](http::Request &request) {
        return answer(readJsonRoute(request, textMembers, integerMembers ? integerMembers : kNone));
    };
}

http::Handler chunkRoute()
{
    return [](http::Request &request) {
        try {
            const qint64 index = upload_files::parseChunkIndex(request.pathParams.value(1));
            return answer(http::Response::text(200, QString::number(upload_files::chunkOffset(index))));
        } catch (const upload_files::ChunkIndexError &error) {
            return answer(http::Response::text(500, QString::fromUtf8(error.what())));
        }
    };
}

http::Handler plainRoute()
{
    return [](http::Request &request) { return answer(http::Response::text(200, request.pathParams.join('/'))); };
}

// The LAN API's route table, with handlers that read what the service's handlers read.
const http::Router &routes()
{
    static const char *const kToken[] = {"token", "email", nullptr};
    static const char *const kInitTexts[] = {"fileName", "mediaId", "surveyId", "mediaType", "gpsLocation",
                                             "vehicleNumber", "ownerName", nullptr};
    static const char *const kInitIntegers[] = {"totalChunks", "totalBytes", nullptr};
    static const char *const kDelete[] = {"mediaId", "fileName", "surveyId", "folderName", nullptr};
    static const char *const kDisconnect[] = {nullptr};
    static const std::shared_ptr<const http::Router> router = lanRoutes({
        .ping = plainRoute(),
        .authToken = jsonRoute(kToken),
        .uploadInit = jsonRoute(kInitTexts, kInitIntegers),
        .uploadStatus = plainRoute(),
        .uploadChunk = chunkRoute(),
        .uploadComplete = plainRoute(),
        .mediaDelete = jsonRoute(kDelete),
        .disconnect = jsonRoute(kDisconnect),
        .chunkReceiver = {},
    });
    return *router;
}

// The client's bytes, handed out in pieces as a socket would.
class Stream {
public:
    Stream(const std::uint8_t *data, std::size_t size, std::size_t pieceBytes)
        : _data(reinterpret_cast<const char *>(data)), _left(size), _pieceBytes(pieceBytes)
    {
    }

    // Appends the next piece; false at the end.
    bool readInto(QByteArray &input)
    {
        if (_left == 0)
            return false;
        const std::size_t taken = std::min(_left, _pieceBytes);
        input.append(_data, qsizetype(taken));
        _data += taken;
        _left -= taken;
        return true;
    }

private:
    const char *_data;
    std::size_t _left;
    std::size_t _pieceBytes;
};

// One parser step as the connection takes it: false when the request failed or the bytes ran out.
bool step(http::RequestParser &parser, QByteArray &input, Stream &stream, qsizetype maxUnparsedBytes)
{
    if (input.isEmpty() && !stream.readInto(input))
        return false;
    switch (parser.parse(input, maxUnparsedBytes)) {
    case http::RequestParser::Step::Progress:
        return true;
    case http::RequestParser::Step::NeedMore:
        return stream.readInto(input);
    case http::RequestParser::Step::Failed:
        (void)http::reasonPhrase(parser.failureStatus());
        return false;
    }
    return false;
}

// Reads the next request as the connection does; none when the connection would end first.
std::optional<http::Request> readRequest(QByteArray &input, Stream &stream, bool &keepAlive)
{
    http::RequestParser parser;
    while (!parser.isHeaderDone()) {
        if (!step(parser, input, stream, std::numeric_limits<qsizetype>::max()))
            return std::nullopt;
    }
    keepAlive = parser.keepAlive();
    if (parser.isDone())
        return std::move(parser.request());
    // The route's body rules, as the connection applies them: its limit, and its error answer past it.
    const http::BodyPlan plan = routes().bodyPlan(parser.request());
    if (!parser.isChunked() && *parser.contentLength() > plan.maxBytes) {
        (void)plan.error(413, QStringLiteral("Request body is larger than %1 bytes").arg(plan.maxBytes));
        return std::nullopt;
    }
    if (parser.isChunked()) {
        parser.setBodyLimit(plan.maxBytes);
        parser.setEager(true);
        while (!parser.isDone()) {
            if (!step(parser, input, stream, qsizetype(http::kMaxHeaderBytes)))
                return std::nullopt;
        }
    } else {
        // A fixed-length body goes past the parser, straight from the input.
        const qint64 length = *parser.contentLength();
        QByteArray &body = parser.request().body;
        while (body.size() < length) {
            if (input.isEmpty() && !stream.readInto(input))
                return std::nullopt;
            const qsizetype taken = qsizetype(std::min<qint64>(length - body.size(), input.size()));
            body.append(input.constData(), taken);
            input.remove(0, taken);
        }
    }
    return std::move(parser.request());
}

}  // namespace

void serveOneConnection(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return;
    Stream stream(data + 1, size - 1, data[0] == 0 ? size : data[0]);
    QByteArray input;
    bool keepAlive = true;
    while (keepAlive) {
        std::optional<http::Request> request = readRequest(input, stream, keepAlive);
        if (!request)
            return;
        // The handlers never wait, so the task has finished when route() returns.
        auto task = routes().route(*request);
        if (!task.isReady())
            std::terminate();
    }
}

}  // namespace fuzzing
