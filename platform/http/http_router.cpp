/*
 * Matches requests to routes by method and slash-split path and runs the first matching entry's
 * handler, or answers 404. Patterns are split into literal and placeholder segments once, when
 * added. Route and bodyPlan both search through find, so for a given method and path the body's
 * plan and the final handler come from the same entry.
 */
#include "platform/http/http_router.h"

#include <stdexcept>

namespace http {

namespace {
// Lets route give a ready task when nothing matches without itself being a coroutine.
QCoro::Task<Response> answerRouteNotFound()
{
    co_return routeNotFound();
}
}  // namespace

Router::BodyRules Router::noBody(std::function<Response(int status, const QString &text)> errorAnswer)
{
    return {0,
            [errorAnswer = std::move(errorAnswer)](int status, const QString &text) {
                // On a no-body route any 413 gets this fixed text; other statuses keep theirs, in
                // the route's form when it gave one.
                const QString said = status == 413 ? QStringLiteral("Request takes no body") : text;
                return errorAnswer ? errorAnswer(status, said) : Response::text(status, said);
            },
            {}};
}

void Router::add(const QByteArray &method, const QString &pattern, Handler handler, BodyRules body)
{
    _entries.push_back(Entry{method.toUpper(), compile(pattern), std::move(handler), std::move(body)});
}

void Router::get(const QString &pattern, Handler handler)
{
    add("HEAD", pattern, handler, noBody());
    add("GET", pattern, std::move(handler), noBody());
}

void Router::post(const QString &pattern, Handler handler, BodyRules body)
{
    add("POST", pattern, std::move(handler), std::move(body));
}

void Router::put(const QString &pattern, Handler handler, BodyRules body)
{
    add("PUT", pattern, std::move(handler), std::move(body));
}

std::vector<Router::Segment> Router::compile(const QString &pattern)
{
    if (!pattern.startsWith(QLatin1Char('/')))
        throw std::invalid_argument("route pattern must start with '/': " + pattern.toStdString());
    std::vector<Segment> segments;
    // Splitting "/users/<id>" gives "", "users" and the placeholder "id"; the leading empty
    // segment pairs with the empty text before the path's own slash. A part of two characters or
    // fewer, like "<>", stays literal.
    for (const QString &part : pattern.split(QLatin1Char('/'))) {
        const bool placeholder = part.size() > 2 && part.startsWith(QLatin1Char('<')) && part.endsWith(QLatin1Char('>'));
        segments.push_back(Segment{placeholder ? part.mid(1, part.size() - 2) : part, placeholder});
    }
    return segments;
}

bool Router::match(const Entry &entry, const QList<QStringView> &pathSegments, QStringList &params)
{
    if (pathSegments.size() != qsizetype(entry.segments.size()))
        return false;
    // A failed entry may leave partial texts here; each entry clears them first, and find's
    // callers read them only on a match.
    params.clear();
    for (qsizetype i = 0; i < pathSegments.size(); ++i) {
        const Segment &segment = entry.segments[size_t(i)];
        if (segment.placeholder) {
            // "/users/" against "/users/<id>" splits into an empty third segment, which fails
            // here.
            if (pathSegments[i].isEmpty())
                return false;
            params.append(pathSegments[i].toString());
        } else if (pathSegments[i] != segment.text) {
            return false;
        }
    }
    return true;
}

const Router::Entry *Router::find(const Request &request, QStringList &params) const
{
    // Decoded to compare with the QString patterns exactly, so case counts.
    const QString path = QString::fromUtf8(request.path);
    const QList<QStringView> pathSegments = QStringView(path).split(QLatin1Char('/'));
    for (const Entry &entry : _entries) {
        if (entry.method == request.method && match(entry, pathSegments, params))
            return &entry;
    }
    return nullptr;
}

QCoro::Task<Response> Router::route(Request &request) const
{
    QStringList params;
    const Entry *entry = find(request, params);
    if (!entry)
        return answerRouteNotFound();
    request.pathParams = params;
    return entry->handler(request);
}

BodyPlan Router::bodyPlan(const Request &head) const
{
    QStringList params;
    const Entry *entry = find(head, params);
    // A request that no route takes is answered 404 whatever its body, before any of it is read or held.
    if (!entry)
        return BodyPlan{0,
                        [](int status, const QString &text) {
                            // With a limit of 0 any body draws 413, turned here into the 404
                            // answer; other statuses stay plain text.
                            return status == 413 ? routeNotFound() : Response::text(status, text);
                        },
                        nullptr};
    BodyPlan plan{entry->body.maxBytes, entry->body.errorAnswer, nullptr};
    if (entry->body.sink)
        plan.sinkFor = [sink = entry->body.sink, params](const Request &request) { return sink(request, params); };
    return plan;
}

Handler Router::handlerFor(std::shared_ptr<const Router> router)
{
    // The closure shares ownership of the router, keeping it alive while any copy of the handler
    // exists.
    return [router = std::move(router)](Request &request) { return router->route(request); };
}

BodyPlanner Router::bodyPlannerFor(std::shared_ptr<const Router> router)
{
    return [router = std::move(router)](const Request &head) { return router->bodyPlan(head); };
}

}  // namespace http
