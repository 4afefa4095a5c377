/*
 * Adapts Beast's request parser to fill one Request: the request line is split into method, path
 * and query, fields are kept in arrival order, and body bytes that Beast hands over, fixed-length
 * or chunked, are appended to request.body. parse() feeds the caller's buffer to put(), trims what
 * was consumed, and turns Beast's error codes into a Step and, on failure, a status. The other
 * methods read Beast's state, so they mean something only after parse() has reported progress.
 */
#include "platform/http/request_parser.h"

#include <boost/beast/core/string.hpp>
#include <boost/beast/http/basic_parser.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/status.hpp>

namespace http {

namespace beast = boost::beast;
namespace bhttp = boost::beast::http;

// Beast's HTTP/1.1 parser, filling one Request.
class RequestParser::Beast final : public bhttp::basic_parser<true> {
public:
    Beast()
    {
        // Limits set before any input: a header block beyond kMaxHeaderBytes fails as header_limit
        // (431), a body beyond kMaxBodyBytes as body_limit (413); setBodyLimit can lower the
        // latter later.
        header_limit(kMaxHeaderBytes);
        body_limit(std::uint64_t(kMaxBodyBytes));
    }

    Request request;
    bool expectContinue = false;

private:
    static QByteArray bytes(beast::string_view text) { return QByteArray(text.data(), qsizetype(text.size())); }

    void on_request_impl(bhttp::verb, beast::string_view method, beast::string_view target, int version,
                         beast::error_code &) override
    {
        // Uppercased, so "get" and "GET" give the same request.method.
        request.method = bytes(method).toUpper();
        request.target = bytes(target);
        // Split at the first '?': "/a?b=1?c" gives path "/a" and query "b=1?c"; a target without
        // '?' becomes the whole path with an empty query.
        const qsizetype query = request.target.indexOf('?');
        request.path = query < 0 ? request.target : request.target.left(query);
        request.query = query < 0 ? QByteArray() : request.target.mid(query + 1);
        request.version = version;
    }

    // Needed by the base class; a request parser never calls it.
    void on_response_impl(int, beast::string_view, int, beast::error_code &) override {}

    void on_field_impl(bhttp::field name, beast::string_view nameText, beast::string_view value,
                       beast::error_code &ec) override
    {
        // Only plain chunked framing is understood; anything else would leave the body's end unknown.
        if (name == bhttp::field::transfer_encoding && !beast::iequals(value, "chunked")) {
            // Setting ec stops parsing; statusForParseError answers this code with 400.
            ec = bhttp::error::bad_transfer_encoding;
            return;
        }
        // Only remembered here; the field is still stored below like any other.
        if (name == bhttp::field::expect && beast::iequals(value, "100-continue"))
            expectContinue = true;
        // Names kept as sent and duplicates kept in order, so a repeated field appears once per
        // occurrence.
        request.headers.emplace_back(bytes(nameText), bytes(value));
    }

    void on_header_impl(beast::error_code &) override {}
    void on_body_init_impl(const boost::optional<std::uint64_t> &, beast::error_code &) override {}

    std::size_t on_body_impl(beast::string_view body, beast::error_code &) override
    {
        // Returning the full size tells Beast every byte was taken; a smaller count would make it
        // offer the rest again.
        request.body.append(body.data(), qsizetype(body.size()));
        return body.size();
    }

    void on_chunk_header_impl(std::uint64_t, beast::string_view, beast::error_code &) override {}

    std::size_t on_chunk_body_impl(std::uint64_t, beast::string_view body, beast::error_code &) override
    {
        request.body.append(body.data(), qsizetype(body.size()));
        return body.size();
    }

    void on_finish_impl(beast::error_code &) override {}
};

namespace {

int statusForParseError(const beast::error_code &ec)
{
    // Any error other than the two limits, including a bad transfer encoding, answers 400.
    if (ec == bhttp::error::header_limit)
        return 431;
    if (ec == bhttp::error::body_limit)
        return 413;
    return 400;
}

}  // namespace

RequestParser::RequestParser() : _beast(std::make_unique<Beast>()) {}

RequestParser::~RequestParser() = default;

RequestParser::Step RequestParser::parse(QByteArray &input, qsizetype maxUnparsedBytes)
{
    beast::error_code ec;
    // put() consumes only whole steps it can parse; the rest stays in input for the next call.
    const std::size_t used = _beast->put(boost::asio::const_buffer(input.constData(), size_t(input.size())), ec);
    input.remove(0, qsizetype(used));
    // need_more means the bytes left are too few for Beast's next step; if they already exceed
    // maxUnparsedBytes the request fails rather than growing the buffer, e.g. a limit of 1024 with
    // 2000 bytes waiting gives 400.
    if (ec == bhttp::error::need_more) {
        if (input.size() > maxUnparsedBytes) {
            _failureStatus = 400;
            return Step::Failed;
        }
        return Step::NeedMore;
    }
    if (ec) {
        _failureStatus = statusForParseError(ec);
        return Step::Failed;
    }
    return Step::Progress;
}

bool RequestParser::isHeaderDone() const { return _beast->is_header_done(); }

bool RequestParser::isDone() const { return _beast->is_done(); }

bool RequestParser::isChunked() const { return _beast->chunked(); }

bool RequestParser::keepAlive() const { return _beast->keep_alive(); }

bool RequestParser::expectsContinue() const { return _beast->expectContinue; }

std::optional<qint64> RequestParser::contentLength() const
{
    const auto length = _beast->content_length();
    return length ? std::optional<qint64>(qint64(*length)) : std::nullopt;
}

// Applies to the body bytes still to come, on top of what was already read.
void RequestParser::setBodyLimit(qint64 bytes) { _beast->body_limit(std::uint64_t(bytes)); }

// In eager mode Beast passes partial chunk bodies through on_chunk_body_impl instead of waiting
// for each chunk to be whole.
void RequestParser::setEager(bool eager) { _beast->eager(eager); }

Request &RequestParser::request() { return _beast->request; }

QString reasonPhrase(int status)
{
    // Beast's standard phrase for the code, e.g. 404 gives "Not Found".
    const auto reason = bhttp::obsolete_reason(bhttp::status(status));
    return QString::fromLatin1(reason.data(), qsizetype(reason.size()));
}

}  // namespace http
