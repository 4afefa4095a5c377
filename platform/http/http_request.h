#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <chrono>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace http {

using HeaderList = std::vector<std::pair<QByteArray, QByteArray>>;

class BodySink;

// One received request, whole: the body has arrived before a handler sees it. The frame owns the request
// until the handler's task has finished, so a handler may keep references into it across its awaits.
struct Request {
    QByteArray method;  // upper case
    QByteArray target;  // as sent: path and query
    QByteArray path;
    QByteArray query;   // without the "?"
    int version = 11;   // 10 or 11
    HeaderList headers; // in arrival order, names as sent
    QByteArray body;
    // When the server's body-sink provider took this request's body, the sink that holds it (body is then
    // empty).
    std::shared_ptr<BodySink> bodySink;
    // The hold on the server's body memory budget that this body takes, given back with the request.
    std::shared_ptr<void> bodyMemory;
    // The texts of the route pattern's <placeholders>, in the pattern's order (set by the router).
    QStringList pathParams;

    QDateTime receivedAt;  // when the header block was complete
    std::chrono::steady_clock::time_point receivedTick;

    // The first header of that name (names compare without regard to case).
    std::optional<QByteArray> header(const QByteArray &name) const;
    // The path with its query, as the request log shows it.
    QByteArray pathWithQuery() const;
};

}  // namespace http
