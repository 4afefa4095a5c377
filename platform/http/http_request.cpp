/*
 * Looks up headers by name without regard to case, the first match winning, and joins path and
 * query for display.
 */
#include "platform/http/http_request.h"

namespace http {

std::optional<QByteArray> Request::header(const QByteArray &name) const
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return std::nullopt;
}

QByteArray Request::pathWithQuery() const
{
    return query.isEmpty() ? path : path + '?' + query;
}

}  // namespace http
