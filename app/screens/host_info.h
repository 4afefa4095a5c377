#pragma once

#include <QString>

namespace app {

// What the pairing screen and the device document say about this computer.
struct HostInfo {
    QString os;
    QString osVersion;
    QString hostname;
};

}  // namespace app
