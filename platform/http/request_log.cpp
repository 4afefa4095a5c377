/*
 * Wraps a handler so that each request it answers or fails on gives one tab-separated line:
 * arrival time, time since arrival, method, then the status and the path with its query, or the
 * path and the handler's error. The wrapper copies inner and sink into a coroutine per call. The
 * coroutine awaits the inner task, builds the line only once an answer or an exception exists, and
 * rethrows any exception after logging it.
 */
#include "platform/http/request_log.h"

#include "platform/debug_log.h"

#include <chrono>
#include <exception>

namespace http {

namespace {

QString elapsedText(const Request &request)
{
    // Measured from receivedTick on the steady clock when the line is built, so it covers the
    // whole handler run; 0.0125 s prints as "12.500 ms".
    const auto elapsed = std::chrono::steady_clock::now() - request.receivedTick;
    const double millis = std::chrono::duration<double, std::milli>(elapsed).count();
    return QString::number(millis, 'f', 3) + QStringLiteral(" ms");
}

QString prefix(const Request &request)
{
    return request.receivedAt.toString(Qt::ISODateWithMs) + QLatin1Char('\t') + elapsedText(request)
        + QLatin1Char('\t') + QString::fromLatin1(request.method);
}

// inner and sink are copies in the coroutine's frame: the layer may be rebuilt or dropped meanwhile.
QCoro::Task<Response> loggedCall(Handler inner, LogSink sink, Request &request)
{
    try {
        auto task = inner(request);
        Response response = co_await task;
        sink(prefix(request) + QStringLiteral("\t[%1]\t").arg(response.status)
             + QString::fromUtf8(request.pathWithQuery()));
        co_return response;
    } catch (const std::exception &error) {
        sink(prefix(request) + QLatin1Char('\t') + QString::fromUtf8(request.pathWithQuery())
             + QStringLiteral("\tError thrown by handler: ") + platform::errorText(error));
        // Rethrown unchanged so that the caller still sees the failure; logging never swallows it.
        throw;
    } catch (...) {
        sink(prefix(request) + QLatin1Char('\t') + QString::fromUtf8(request.pathWithQuery())
             + QStringLiteral("\tError thrown by handler: unknown error"));
        throw;
    }
}

}  // namespace

Handler logRequests(Handler inner, LogSink sink)
{
    // Each call starts its own coroutine with fresh copies of inner and sink; only the request is
    // shared by reference.
    return [inner = std::move(inner), sink = std::move(sink)](Request &request) {
        return loggedCall(inner, sink, request);
    };
}

Handler logRequests(Handler inner)
{
    return logRequests(std::move(inner), [](const QString &line) { platform::debugLog(line); });
}

}  // namespace http
