/*
 * Builds answers: plain-text and JSON factories, header lookup and replacement by case-insensitive
 * name, and the fixed 500 and 404 answers.
 */
#include "platform/http/http_response.h"

#include <algorithm>

namespace http {

Response Response::text(int status, const QString &text)
{
    return Response{status, {}, text.toUtf8()};
}

Response Response::json(int status, const nlohmann::ordered_json &value)
{
    // Texts from outside (an echoed decoder error, say) may hold broken UTF-8: replace it rather than fail.
    const std::string text = value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    return Response{status, {{"Content-Type", "application/json"}}, QByteArray::fromStdString(text)};
}

std::optional<QByteArray> Response::header(const QByteArray &name) const
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return std::nullopt;
}

void Response::setHeader(const QByteArray &name, const QByteArray &value)
{
    // Every entry of that name, in any case, goes before the append, so the name appears once,
    // last, spelled as the caller gave it.
    std::erase_if(headers, [&](const auto &entry) { return entry.first.compare(name, Qt::CaseInsensitive) == 0; });
    headers.emplace_back(name, value);
}

Response internalServerError()
{
    // Names text/plain itself, whereas routeNotFound goes through Response::text and names no
    // content type.
    return Response{500, {{"Content-Type", "text/plain"}}, "Internal Server Error"};
}

Response routeNotFound()
{
    return Response::text(404, QStringLiteral("Route not found"));
}

}  // namespace http
