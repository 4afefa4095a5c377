#include "platform/text/white_space.h"

#include <algorithm>

namespace platform {

bool isWhiteSpace(QChar character)
{
    // Spelled out rather than QChar::isSpace() so that the set does not move with Qt's Unicode tables.
    switch (character.unicode()) {
    case 0x0009: case 0x000A: case 0x000B: case 0x000C: case 0x000D:
    case 0x0020: case 0x0085: case 0x00A0: case 0x1680:
    case 0x2000: case 0x2001: case 0x2002: case 0x2003: case 0x2004: case 0x2005:
    case 0x2006: case 0x2007: case 0x2008: case 0x2009: case 0x200A:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
    case 0xFEFF:
        return true;
    default:
        return false;
    }
}

QString trimWhiteSpace(const QString &text)
{
    // Every white-space character lies in the basic plane, so a surrogate is never cut.
    const auto first = std::find_if_not(text.cbegin(), text.cend(), isWhiteSpace);
    const auto last = std::find_if_not(text.crbegin(), std::make_reverse_iterator(first), isWhiteSpace).base();
    return QString(first, last - first);
}

bool isBlank(const QString &text)
{
    return std::all_of(text.cbegin(), text.cend(), isWhiteSpace);
}

}  // namespace platform
