#pragma once

#include <QString>

namespace platform {

// The user's Documents folder and the system's temporary folder.
QString documentsFolder();
QString tempFolder();

// The per-user folder for the program's own data (the local cloud lives below it).
QString appDataFolder();

// The folder of the running executable, whatever the working folder; empty when it cannot be read.
QString executableFolder();

}  // namespace platform
