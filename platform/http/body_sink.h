#pragma once

#include "platform/http/http_request.h"
#include "platform/http/http_response.h"
#include "platform/http/request_parser.h"

#include <QString>
#include <QtGlobal>
#include <functional>
#include <limits>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace http {

// Takes a request body as it arrives, for a handler that stores large bodies and wants to begin before
// the last byte is in: the bytes land in a buffer that the sink owns, and the sink hears of each piece.
// The handler still runs once the whole body is in, with an empty Request::body and the sink in
// Request::bodySink. A connection that ends before its body is complete just drops the sink.
// The `room` of a body is its declared length or, in chunked framing, where the length is known only at
// the end, the most it may grow to (the route's limit).
class BodySink {
public:
    virtual ~BodySink() = default;
    // Asked before a byte of the body is read or any memory is taken for it: none lets the body come; an
    // answer ends the request with it, the body unread and the connection closed. A failure is answered 500.
    virtual QCoro::Task<std::optional<Response>> admit(qint64 room);
    // The memory that bodyBuffer() holds for a body of that room, counted against the server's budget.
    virtual qint64 memoryFor(qint64 room) const { return room; }
    // Room for the whole body. Asked once, once admitted, before the first byte. May throw (std::bad_alloc):
    // the request is then answered 500.
    virtual char *bodyBuffer(qint64 room) = 0;
    // How much of the body the buffer may hold by now: a sink whose buffer reuses its memory for later bytes
    // once it stored earlier ones says how far the body may be read. Reading goes on once it calls resume().
    virtual qint64 receivableUntil() const { return std::numeric_limits<qint64>::max(); }
    // What resume() calls: the connection reads on. Set before bodyBuffer() is asked.
    void setResume(std::function<void()> resume) { _resume = std::move(resume); }
    // The first `received` bytes are in the buffer; called as they grow.
    virtual void bodyReceived(qint64 received) = 0;
    // The body is whole at `length` bytes, every one of them told by bodyReceived(). Called once, just before
    // the handler runs.
    virtual void bodyEnded(qint64 length);
    // What the handler may await once the whole body is in: a sink that does more with the body than keep it
    // (writes it to a file as it arrives, say) knows how that went, and may give the request's answer. None
    // (what the default gives) leaves the answer to the handler.
    virtual QCoro::Task<std::optional<Response>> answer();

protected:
    // Tells the connection, on its thread, that more of the body may be read.
    void resume() const
    {
        if (_resume)
            _resume();
    }

private:
    std::function<void()> _resume;
};

// How the server takes a request's body, chosen once its header block is complete.
struct BodyPlan {
    // A larger declared body gets 413 before any of it is read; a chunked one is cut off there with 413.
    qint64 maxBytes = kMaxBodyBytes;
    // The route's own form of an error answer (413, 503, 500); none: plain text.
    std::function<Response(int status, const QString &text)> errorAnswer;
    // Asked for the sink of a body of declared length above zero or in chunked framing; none, or no sink,
    // collects the body in Request::body.
    std::function<std::shared_ptr<BodySink>(const Request &head)> sinkFor;

    Response error(int status, const QString &text) const
    {
        return errorAnswer ? errorAnswer(status, text) : Response::text(status, text);
    }
};

// Chooses the plan for a request whose header block is complete and that has a body.
using BodyPlanner = std::function<BodyPlan(const Request &head)>;

}  // namespace http
