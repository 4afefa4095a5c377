#pragma once

#include <QChar>
#include <QString>

namespace platform {

// White space as text trimming understands it: every character with the Unicode White_Space property,
// plus the byte-order mark U+FEFF that editors and phones leave at the start of a text.
bool isWhiteSpace(QChar character);

// The text without leading and trailing white space; inner characters are kept as they are.
QString trimWhiteSpace(const QString &text);

// True when the text holds no character other than white space (the empty text included).
bool isBlank(const QString &text);

}  // namespace platform
