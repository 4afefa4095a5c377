#pragma once

#include <QString>

namespace app {

struct WindowsEdition {
    QString os;         // "Windows 11" or "Windows 10"
    QString osVersion;  // the version text, with "Windows 10" renamed on Windows 11
};

// Windows 11 reports itself as "Windows 10" with a higher build number: builds from 22000 are Windows 11, and
// so is a text that mentions one of the known Windows 11 builds.
WindowsEdition detectWindowsEdition(const QString &versionText);

}  // namespace app
