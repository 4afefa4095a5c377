/*
 * Builds the dashboard. The constructor fixes the opening parameters, binds the app's sync,
 * storage and update services, and creates the tab controller, the text fields and the two tab
 * bodies. Members release everything on destruction.
 */
#include "app/screens/dashboard_screen_state.h"

#include "app/app_context.h"
#include "app/services/storage_settings_service.h"
#include "app/services/sync_service.h"
#include "platform/cloud/cloud_database.h"

#include <algorithm>

namespace app {

// The tab index is clamped before the tab controller gets it, so 7 opens the last tab (3) and -1
// the first. _initialTabIndex is declared before _tabController, so it is already set when the
// controller is built.
DashboardScreenState::DashboardScreenState(AppContext &app, int initialTabIndex, bool showStorageSetup,
                                           QObject *parent)
    : ScreenState(app, parent), _initialTabIndex(std::clamp(initialTabIndex, 0, kTabCount - 1)),
      _showStorageSetup(showStorageSetup), _syncService(app.sync()), _storageService(app.storage()),
      _updateService(app.updates()),
      _tabController(std::make_unique<TabController>(kTabCount, _initialTabIndex)),
      _searchController(std::make_unique<TextFieldController>()),
      _phoneController(std::make_unique<TextFieldController>()),
      _messageController(std::make_unique<TextFieldController>()),
      _surveys(std::make_unique<SurveysTab>(app, *_searchController, _searchQuery)),
      _liveSync(std::make_unique<LiveSyncTab>(app, _visibleRecentCount))
{
}

DashboardScreenState::~DashboardScreenState() = default;

}  // namespace app
