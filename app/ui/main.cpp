#include "app/ui/desktop.h"
#include "app/ui/platform_plugins.h"
#include "app/ui/startup.h"
#include "platform/engine/app_entry.h"

// The host calls this once, on its running event loop; the start-up goes on after it returns.
extern "C" Q_DECL_EXPORT void morvantis_app_main(const platform::AppEntryContext *context)
{
    if (context)
        app::plugins::install(*context);
    // Lives until the process ends: nothing is shut down on exit.
    static auto *desktop = new app::Desktop;
    // Each step catches its own failure, so nobody needs to await the task.
    app::main(app::applicationStartupParts(*desktop));
}
