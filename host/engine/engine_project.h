#pragma once

#include <QString>
#include <QStringList>

namespace host {

// What the engine is started from: the folder "data" with the asset folder and the application library,
// and the arguments for the application's entry point.
struct EngineProject {
    QString assetsPath;
    QString appLibraryPath;
    QStringList entryArguments;

    // The project inside dataFolder (relative paths are taken from the working folder).
    static EngineProject fromDataFolder(const QString &dataFolder, const QStringList &entryArguments);
};

}  // namespace host
