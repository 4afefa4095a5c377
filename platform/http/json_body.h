#pragma once

#include "platform/http/http_request.h"

#include <stdexcept>

#include <nlohmann/json.hpp>

namespace http {

// Largest JSON request body. The routes' bodies hold a few short texts and numbers, a sign-in token the
// longest of them; a body of megabytes would keep the event loop busy for a noticeable time even when
// decoded in linear time.
inline constexpr qsizetype kMaxJsonBodyBytes = 64 * 1024;
// Deepest nesting of objects and arrays in a JSON request body (the body's own object is level 1).
inline constexpr int kMaxJsonDepth = 32;
// Most members of objects and elements of arrays, nested ones included, in one JSON request body. The
// routes' bodies have about ten; the bound keeps what a body costs in memory near its size.
inline constexpr int kMaxJsonMembers = 1000;

// A JSON request body beyond one of the limits above; routes answer it 400.
class JsonBodyLimitError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What a body beyond kMaxJsonBodyBytes is told.
std::string jsonBodyTooLargeText();

// The request's body decoded as JSON; it must be an object. The body is read as UTF-8 unless the
// Content-Type names another character set. Takes time in proportion to the body's size, whatever its
// members (a member named twice keeps its first place and its last value). Throws JsonBodyLimitError
// beyond the limits above, the decoder's error (nlohmann::json::exception) for a body that is no JSON, or
// std::runtime_error for a body that is valid JSON but no object.
nlohmann::ordered_json jsonObjectBody(const Request &request);

}  // namespace http
