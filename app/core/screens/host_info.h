#pragma once

#include <QString>

namespace app {

// What the pairing screen and the device document say about this computer.
struct HostInfo {
    QString os;
    QString osVersion;
    QString hostname;

    friend bool operator==(const HostInfo &, const HostInfo &) = default;
};

// The operating system as it describes itself, the raw material of HostInfo.
struct SystemDescription {
    // QSysInfo's product type: "windows", "debian", ...
    QString productType;
    // The product's own name: PRETTY_NAME of os-release, "Windows 10 Version 22H2", ...
    QString productName;
    // The kernel's name and version as uname gives them ("Linux", "6.1.0-18-amd64"); on Windows the
    // version is "10.0.<build>".
    QString kernelName;
    QString kernelVersion;
    QString hostname;
};

// The running system's description.
SystemDescription currentSystem();

// On Windows, the edition rule over a version text that names the product and its build; elsewhere the
// product name and the kernel, so that a Linux PC never reaches the phone as "Windows 10".
HostInfo hostInfoFor(const SystemDescription &system);

inline HostInfo currentHostInfo() { return hostInfoFor(currentSystem()); }

}  // namespace app
