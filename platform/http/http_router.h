#pragma once

#include "platform/http/body_sink.h"
#include "platform/http/http_handler.h"

#include <QByteArray>
#include <QString>
#include <vector>

namespace http {

// Routes by method and path pattern. Entries are tried in the order they were added; the first whose
// method equals the request's and whose pattern matches the whole path (case counts) takes the request.
// A pattern segment "<name>" matches one non-empty path segment, handed to the handler in
// Request::pathParams in the pattern's order. Nothing matching: 404 "Route not found".
// How a route takes its request's body, told to the frame once the header block is in (BodyPlan).
struct RouteBodyRules {
    qint64 maxBytes = kMaxBodyBytes;
    std::function<Response(int status, const QString &text)> errorAnswer;
    // Takes the body as it arrives; the path's <placeholders> as the handler gets them.
    std::function<std::shared_ptr<BodySink>(const Request &head, const QStringList &pathParams)> sink;
};

class Router {
public:
    using BodyRules = RouteBodyRules;

    // The rules of a route that takes no body: one is refused with 413 before it is read, in the route's
    // form (plain text when none).
    static BodyRules noBody(std::function<Response(int status, const QString &text)> errorAnswer = {});

    void add(const QByteArray &method, const QString &pattern, Handler handler, BodyRules body = {});
    // A HEAD entry and then a GET entry with the same handler; the frame strips the body of a HEAD answer.
    // They take no body: one is refused with 413 before it is read.
    void get(const QString &pattern, Handler handler);
    void post(const QString &pattern, Handler handler, BodyRules body = {});
    void put(const QString &pattern, Handler handler, BodyRules body = {});

    // The body plan of the route that takes the request; when none does, a body is answered 404 unread.
    BodyPlan bodyPlan(const Request &head) const;

    // Not a coroutine: the router only picks the handler, so it may go away while the handler runs.
    QCoro::Task<Response> route(Request &request) const;

    // A handler that routes through a shared router.
    static Handler handlerFor(std::shared_ptr<const Router> router);
    // The body plans of a shared router's routes, for ServerOptions::bodyPlans.
    static BodyPlanner bodyPlannerFor(std::shared_ptr<const Router> router);

private:
    struct Segment {
        QString text;
        bool placeholder = false;
    };
    struct Entry {
        QByteArray method;
        std::vector<Segment> segments;
        Handler handler;
        BodyRules body;
    };

    // The first entry that takes the request, with the texts of its placeholders; null when none does.
    const Entry *find(const Request &request, QStringList &params) const;

    static std::vector<Segment> compile(const QString &pattern);
    static bool match(const Entry &entry, const QList<QStringView> &pathSegments, QStringList &params);

    std::vector<Entry> _entries;
};

}  // namespace http
