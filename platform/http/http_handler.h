#pragma once

#include "platform/http/http_request.h"
#include "platform/http/http_response.h"

#include <functional>

#include <qcoro/qcorotask.h>

namespace http {

// Gives the answer to one request. The request stays alive, owned by the frame, until the returned task
// has finished. A handler that throws gets the generic 500 answer.
using Handler = std::function<QCoro::Task<Response>(Request &request)>;

}  // namespace http
