#pragma once

#include "platform/http/http_request.h"

#include <QtGlobal>
#include <functional>
#include <memory>

namespace http {

// Takes a request body as it arrives, for a handler that stores large bodies and wants to begin before
// the last byte is in: the bytes land in a buffer that the sink owns, and the sink hears of each piece.
// The handler still runs once the whole body is in, with an empty Request::body and the sink in
// Request::bodySink. A connection that ends before its body is complete just drops the sink.
class BodySink {
public:
    virtual ~BodySink() = default;
    // Room for the whole body (its declared length). Asked once, before the first byte.
    virtual char *bodyBuffer(qint64 length) = 0;
    // The first `received` bytes are in the buffer; called as they grow, the last time with the whole length.
    virtual void bodyReceived(qint64 received) = 0;
};

// Chooses the sink for a request whose header block is complete and whose body has a declared length above
// zero; none (nullptr) collects the body in Request::body as usual.
using BodySinkProvider = std::function<std::shared_ptr<BodySink>(const Request &head)>;

}  // namespace http
