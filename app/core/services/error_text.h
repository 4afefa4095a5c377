#pragma once

#include <QString>

// Texts from the phone inside error answers and log lines.
namespace error_text {

// The text with each control character written as \uXXXX, so that a NUL cannot cut an error text short
// and a line break cannot split a log line.
QString escapeControlCharacters(const QString &text);

}  // namespace error_text
