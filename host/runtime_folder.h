#pragma once

#include <QString>

namespace host {

// The user's runtime folder (private to the user, 0700): $XDG_RUNTIME_DIR, else Qt's runtime location.
// The single-instance lock and the activation channel live there.
QString runtimeFolder();

}  // namespace host
