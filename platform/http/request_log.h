#pragma once

#include "platform/http/http_handler.h"

#include <QString>
#include <functional>

namespace http {

using LogSink = std::function<void(const QString &line)>;

// Puts a logging layer in front of inner: one line per answered request with the arrival time, the
// handling time, the method, the status and the path with its query; a failing handler's error is logged
// and passed on. Headers and bodies are never logged: they carry tokens and account ids.
Handler logRequests(Handler inner, LogSink sink);

// The same, writing to the program's debug output.
Handler logRequests(Handler inner);

}  // namespace http
