#pragma once

#include <QString>
#include <exception>

namespace platform {

// The program's debug output: one line per message on the standard output, no log file.
void debugLog(const QString &line);

// One line: the context label (it carries its own separator, e.g. "X start error: ") and the error's text.
void debugLogError(const QString &label, const QString &errorText);
void debugLogError(const QString &label, const std::exception &error);

// The text of an exception for a log line or an error answer.
QString errorText(const std::exception &error);

}  // namespace platform
