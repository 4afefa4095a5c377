#pragma once

#include "platform/http/http_handler.h"

#include <QByteArray>
#include <QString>
#include <vector>

namespace http {

// Routes by method and path pattern. Entries are tried in the order they were added; the first whose
// method equals the request's and whose pattern matches the whole path (case counts) takes the request.
// A pattern segment "<name>" matches one non-empty path segment, handed to the handler in
// Request::pathParams in the pattern's order. Nothing matching: 404 "Route not found".
class Router {
public:
    void add(const QByteArray &method, const QString &pattern, Handler handler);
    // A HEAD entry and then a GET entry with the same handler; the frame strips the body of a HEAD answer.
    void get(const QString &pattern, Handler handler);
    void post(const QString &pattern, Handler handler);
    void put(const QString &pattern, Handler handler);

    // Not a coroutine: the router only picks the handler, so it may go away while the handler runs.
    QCoro::Task<Response> route(Request &request) const;

    // A handler that routes through a shared router.
    static Handler handlerFor(std::shared_ptr<const Router> router);

private:
    struct Segment {
        QString text;
        bool placeholder = false;
    };
    struct Entry {
        QByteArray method;
        std::vector<Segment> segments;
        Handler handler;
    };

    static std::vector<Segment> compile(const QString &pattern);
    static bool match(const Entry &entry, const QList<QStringView> &pathSegments, QStringList &params);

    std::vector<Entry> m_entries;
};

}  // namespace http
