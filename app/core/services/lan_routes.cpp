/*
 * Builds the LAN API router by binding each handler to its method, path and body rules. Failures
 * are answered in one of two forms: a JSON object with an "error" field, or plain text behind a
 * prefix chosen for the route. Body-carrying routes get a limit and an error form. Only the chunk
 * upload gets a body receiver.
 */
#include "app/core/services/lan_routes.h"

#include "platform/http/json_body.h"

#include <utility>

#include <nlohmann/json.hpp>

namespace {

using ErrorAnswer = std::function<http::Response(int status, const QString &text)>;

// The error answers of routes that answer their failures in JSON, and of those that answer in plain text.
http::Response jsonError(int status, const QString &text)
{
    return http::Response::json(status, nlohmann::ordered_json{{"error", text.toStdString()}});
}

// The prefix is captured by value, so the answer outlives the argument. For example, "Init failed:
// " with text "bad" answers "Init failed: bad".
ErrorAnswer textError(const QString &prefix)
{
    return [prefix](int status, const QString &text) { return http::Response::text(status, prefix + text); };
}

// A JSON body larger than its limit is refused before it is read, in the words of the limit of its reading.
http::Router::BodyRules jsonBodyRules(ErrorAnswer errorAnswer)
{
    // Only a 413 has its text replaced, by the JSON reader's too-large wording; other statuses
    // keep their text. The empty third member sets no body receiver.
    return {http::kMaxJsonBodyBytes,
            [errorAnswer = std::move(errorAnswer)](int status, const QString &text) {
                return errorAnswer(status, status == 413 ? QString::fromStdString(http::jsonBodyTooLargeText()) : text);
            },
            {}};
}

}  // namespace

std::shared_ptr<http::Router> lanRoutes(LanRouteHandlers handlers)
{
    using Rules = http::Router::BodyRules;
    // Each handler is moved out of the by-value argument, so the struct is spent after this.
    auto router = std::make_shared<http::Router>();
    router->get(QStringLiteral("/ping"), std::move(handlers.ping));
    router->post(QStringLiteral("/auth/token"), std::move(handlers.authToken), jsonBodyRules(jsonError));
    router->post(QStringLiteral("/upload/init"), std::move(handlers.uploadInit),
                 jsonBodyRules(textError(QStringLiteral("Init failed: "))));
    router->get(QStringLiteral("/upload/<id>/status"), std::move(handlers.uploadStatus));
    // Chunks use the general body limit, not the JSON one, and go to chunkReceiver. Their 413
    // keeps the router's own text.
    router->put(QStringLiteral("/upload/<id>/<chunk>"), std::move(handlers.uploadChunk),
                Rules{http::kMaxBodyBytes, textError(QStringLiteral("Chunk error: ")), std::move(handlers.chunkReceiver)});
    // Completion takes no body; its errors are prefixed text.
    router->post(QStringLiteral("/upload/<id>/complete"), std::move(handlers.uploadComplete),
                 http::Router::noBody(textError(QStringLiteral("Complete failed: "))));
    router->post(QStringLiteral("/media/delete"), std::move(handlers.mediaDelete),
                 jsonBodyRules(textError(QStringLiteral("Delete media failed: "))));
    router->post(QStringLiteral("/disconnect"), std::move(handlers.disconnect), jsonBodyRules(jsonError));
    return router;
}
