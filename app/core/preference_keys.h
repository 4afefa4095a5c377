#pragma once

#include <QString>

// Keys of the application's per-user preferences that more than one part reads or writes.
namespace app {

inline const QString kPrefAutostartEnabled = QStringLiteral("autostart_enabled");
inline const QString kPrefPairedUid = QStringLiteral("paired_uid");
inline const QString kPrefPairedEmail = QStringLiteral("paired_email");
inline const QString kPrefPairingToken = QStringLiteral("pairing_token");
// Read when present; nothing in the program writes it.
inline const QString kPrefPairedPhone = QStringLiteral("paired_phone");
// Set once the first-run storage dialog has been closed; a remote disconnect removes it, sign-out keeps it.
inline const QString kPrefStorageDirectoryConfigured = QStringLiteral("storage_directory_configured");

}  // namespace app
