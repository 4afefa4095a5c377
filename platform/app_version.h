#pragma once

#include <QString>

namespace platform {

// The program's version information, compiled in.
struct AppVersion {
    static QString version();      // "1.0.0"
    static QString buildNumber();  // "1"
    static QString fullVersion();  // "1.0.0+1"
    static QString productName();  // "Morvantis Computer"
    static QString companyName();  // "Morvantis"
    // The host executable's version block.
    static QString fileDescription();   // "quellaborne_desktop"
    static QString internalName();      // "quellaborne_desktop"
    static QString originalFilename();  // "quellaborne_desktop"
};

}  // namespace platform
