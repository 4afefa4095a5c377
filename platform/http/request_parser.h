#pragma once

#include "platform/http/http_request.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>

namespace http {

// Largest request body taken: one upload chunk. A larger declared or streamed body gets 413 before it
// is buffered.
inline constexpr qint64 kMaxBodyBytes = 5'242'880;
// Largest header block (request line and fields); beyond it 431.
inline constexpr std::uint32_t kMaxHeaderBytes = 16 * 1024;

// Reads one HTTP/1.1 request: its header block and, for a chunked body, the chunk framing and the body.
// A fixed-length body is left to the caller, who reads it straight into its target. Needs no socket: the
// bytes come from wherever the caller has them.
class RequestParser {
public:
    enum class Step {
        Progress,  // used input; look at the state
        NeedMore,  // the input left over is not enough for the next step
        Failed,    // a broken or oversized request: answer failureStatus() and close
    };

    RequestParser();
    ~RequestParser();
    RequestParser(const RequestParser &) = delete;
    RequestParser &operator=(const RequestParser &) = delete;

    // Parses what it can and removes that from the front of input. More than maxUnparsedBytes left over
    // while the parser still waits fails the request (the header block has its own limit, 431).
    Step parse(QByteArray &input, qsizetype maxUnparsedBytes);
    // The status to answer a failed request with (400, 413 or 431) and its text.
    int failureStatus() const { return _failureStatus; }

    bool isHeaderDone() const;
    bool isDone() const;
    bool isChunked() const;
    bool keepAlive() const;
    bool expectsContinue() const;
    // The declared body length; none for a chunked body.
    std::optional<qint64> contentLength() const;
    // Lowers the body limit (413 beyond it) for the chunks of a chunked body that are still to come.
    void setBodyLimit(qint64 bytes);
    // Hands chunked body bytes over as soon as they are in, not only once their chunk is whole.
    void setEager(bool eager);

    // The request read so far; the caller may move it out once the parser is done with it.
    Request &request();

private:
    class Beast;
    std::unique_ptr<Beast> _beast;
    int _failureStatus = 0;
};

// The reason phrase of a status code ("Bad Request").
QString reasonPhrase(int status);

}  // namespace http
