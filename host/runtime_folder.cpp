/*
 * Chooses XDG_RUNTIME_DIR when it is set and names an existing folder, otherwise Qt's runtime
 * location, cleaning either path.
 */
#include "host/runtime_folder.h"

#include <QDir>
#include <QStandardPaths>

namespace host {

QString runtimeFolder()
{
    const QString fromEnvironment = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!fromEnvironment.isEmpty() && QDir(fromEnvironment).exists())
        return QDir::cleanPath(fromEnvironment);
    return QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation));
}

}  // namespace host
