/*
 * Default hooks: admit lets every body in, bodyEnded ignores the length, and answer leaves the
 * reply to the handler.
 */
#include "platform/http/body_sink.h"

namespace http {

QCoro::Task<std::optional<Response>> BodySink::admit(qint64)
{
    co_return std::nullopt;
}

void BodySink::bodyEnded(qint64) {}

QCoro::Task<std::optional<Response>> BodySink::answer()
{
    co_return std::nullopt;
}

}  // namespace http
