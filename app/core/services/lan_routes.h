#pragma once

#include "platform/http/http_router.h"

#include <QStringList>
#include <functional>
#include <memory>

// What answers each route of the LAN API: the upload server's handlers, or the request fuzz target's cheap
// ones.
struct LanRouteHandlers {
    http::Handler ping;
    http::Handler authToken;
    http::Handler uploadInit;
    http::Handler uploadStatus;
    http::Handler uploadChunk;
    http::Handler uploadComplete;
    http::Handler mediaDelete;
    http::Handler disconnect;
    // Takes a chunk's body as it arrives; none, or no sink, collects it in Request::body.
    std::function<std::shared_ptr<http::BodySink>(const http::Request &head, const QStringList &pathParams)>
        chunkReceiver;
};

// The LAN API's route table, in the order the routes are matched: each route's method and path pattern,
// its body limit and the form of its error answers, bound to the given handlers.
std::shared_ptr<http::Router> lanRoutes(LanRouteHandlers handlers);
