#pragma once

#include "platform/http/http_request.h"

#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>

namespace http {

// An answer. The frame adds Content-Length, the identification header and the connection header; an
// answer without a Content-Type gets the frame's default for plain text.
struct Response {
    int status = 200;
    HeaderList headers;
    QByteArray body;

    // A plain-text answer; it names no content type of its own.
    static Response text(int status, const QString &text);
    // A compact JSON answer with "Content-Type: application/json".
    static Response json(int status, const nlohmann::ordered_json &value);

    std::optional<QByteArray> header(const QByteArray &name) const;
    // Replaces every header of that name.
    void setHeader(const QByteArray &name, const QByteArray &value);
};

// The answer for a request whose handler failed.
Response internalServerError();

// The answer for a request that no route takes.
Response routeNotFound();

}  // namespace http
