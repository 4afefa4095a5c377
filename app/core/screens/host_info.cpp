/*
 * Gathers the running system's description from QSysInfo and turns it into the HostInfo shown to
 * the phone. On Unix, uname's kernel name and release replace QSysInfo's when the call succeeds.
 * Windows goes through the edition rule over a rebuilt version text; every other system reports
 * its product name and kernel.
 */
#include "app/core/screens/host_info.h"

#include "app/core/screens/windows_edition.h"

#include <QStringList>
#include <QSysInfo>

#ifdef Q_OS_UNIX
#include <sys/utsname.h>
#endif

namespace app {

namespace {

const QString kWindowsProductType = QStringLiteral("windows");

// The Windows version text in the shape the edition rule reads: "\"Windows 10 Version 22H2\" 10.0 (Build 22631)".
QString windowsVersionText(const SystemDescription &system)
{
    // "10.0.22631" splits into "10.0" and build "22631"; a version with fewer than three parts
    // leaves the build empty.
    const QStringList parts = system.kernelVersion.split(QLatin1Char('.'));
    const QString majorMinor = parts.mid(0, 2).join(QLatin1Char('.'));
    const QString build = parts.value(2);
    return QStringLiteral("\"%1\" %2 (Build %3)").arg(system.productName, majorMinor, build);
}

}  // namespace

SystemDescription currentSystem()
{
    SystemDescription system;
    system.productType = QSysInfo::productType();
    system.productName = QSysInfo::prettyProductName();
    system.kernelName = QSysInfo::kernelType();
    system.kernelVersion = QSysInfo::kernelVersion();
#ifdef Q_OS_UNIX
    utsname names{};
    // If the call fails, the QSysInfo values set above remain.
    if (::uname(&names) == 0) {
        system.kernelName = QString::fromLocal8Bit(names.sysname);
        system.kernelVersion = QString::fromLocal8Bit(names.release);
    }
#endif
    system.hostname = QSysInfo::machineHostName();
    return system;
}

HostInfo hostInfoFor(const SystemDescription &system)
{
    if (system.productType == kWindowsProductType) {
        const WindowsEdition edition = detectWindowsEdition(windowsVersionText(system));
        return {edition.os, edition.osVersion, system.hostname};
    }
    // trimmed drops the stray space when one part is empty: kernel "Linux" with no version gives
    // "Linux".
    return {system.productName, QStringLiteral("%1 %2").arg(system.kernelName, system.kernelVersion).trimmed(),
            system.hostname};
}

}  // namespace app
