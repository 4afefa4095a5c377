/*
 * Changes the current folder to platform::executableFolder(), skipping the change when that
 * returns an empty path; setCurrent's result is not checked.
 */
#include "host/working_folder.h"

#include "platform/folders.h"

#include <QDir>

namespace host {

void makeExecutableFolderCurrent()
{
    const QString folder = platform::executableFolder();
    if (!folder.isEmpty())
        QDir::setCurrent(folder);
}

}  // namespace host
