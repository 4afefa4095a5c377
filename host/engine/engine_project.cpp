/*
 * Builds the engine's project from a data folder by appending fixed names: for "data" the assets
 * are "data/assets" and the library is "data/app.so"; the arguments are kept as given.
 */
#include "host/engine/engine_project.h"

namespace host {

namespace {
constexpr char kAssetsFolder[] = "assets";
constexpr char kAppLibrary[] = "app.so";
}  // namespace

EngineProject EngineProject::fromDataFolder(const QString &dataFolder, const QStringList &entryArguments)
{
    EngineProject project;
    project.assetsPath = dataFolder + QLatin1Char('/') + QLatin1String(kAssetsFolder);
    project.appLibraryPath = dataFolder + QLatin1Char('/') + QLatin1String(kAppLibrary);
    project.entryArguments = entryArguments;
    return project;
}

}  // namespace host
