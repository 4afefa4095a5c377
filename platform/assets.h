#pragma once

#include <QString>

namespace platform {

// The program's asset folder: "data/assets" in the folder of the running executable. A program that runs from
// elsewhere (a test) uses the "assets" folder beside the platform library, which is the same folder in a build.
QString assetsFolder();

// The path of an asset, e.g. "images/app_icon.ico".
QString assetPath(const QString &relativePath);

}  // namespace platform
