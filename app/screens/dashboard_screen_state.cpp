#include "app/screens/dashboard_screen_state.h"

#include <algorithm>

namespace app {

DashboardScreenState::DashboardScreenState(AppContext &app, int initialTabIndex, bool showStorageSetup,
                                           QObject *parent)
    : ScreenState(app, parent), _initialTabIndex(std::clamp(initialTabIndex, 0, kTabCount - 1)),
      _showStorageSetup(showStorageSetup)
{
}

}  // namespace app
