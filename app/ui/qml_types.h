#pragma once

namespace app {

// Makes the screens' own view items known to QML under the screens' module name.
void registerQmlTypes();

}  // namespace app
