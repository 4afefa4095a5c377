#pragma once

#include "platform/http/http_request.h"

#include <nlohmann/json.hpp>

namespace http {

// The request's body decoded as JSON; it must be an object. The body is read as UTF-8 unless the
// Content-Type names another character set. Throws the decoder's error (nlohmann::json::exception) or
// std::runtime_error for a body that is valid JSON but no object.
nlohmann::ordered_json jsonObjectBody(const Request &request);

}  // namespace http
