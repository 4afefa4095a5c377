/*
 * Exposes the compiled-in version_info constants as QStrings: the version and build fields are
 * decoded as Latin-1, the name and description fields as UTF-8.
 */
#include "platform/app_version.h"

#include "version_info.h"

namespace platform {

QString AppVersion::version() { return QString::fromLatin1(version_info::kVersion); }
QString AppVersion::buildNumber() { return QString::fromLatin1(version_info::kBuildNumber); }
QString AppVersion::fullVersion() { return QString::fromLatin1(version_info::kFullVersion); }
QString AppVersion::productName() { return QString::fromUtf8(version_info::kProductName); }
QString AppVersion::companyName() { return QString::fromUtf8(version_info::kCompanyName); }
QString AppVersion::fileDescription() { return QString::fromUtf8(version_info::kFileDescription); }
QString AppVersion::internalName() { return QString::fromUtf8(version_info::kInternalName); }
QString AppVersion::originalFilename() { return QString::fromUtf8(version_info::kOriginalFilename); }

}  // namespace platform
