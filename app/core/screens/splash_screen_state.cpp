/*
 * Waits the configured splash delay, then opens the dashboard when a user is signed in or a paired
 * uid is stored, and pairing otherwise. Any error thrown while deciding also leads to pairing.
 * onStart starts the check as a coroutine and does not await it.
 */
#include "app/core/screens/splash_screen_state.h"

#include "app/core/app_context.h"
#include "app/core/preference_keys.h"
#include "app/core/quellaborne_common/services/auth_service.h"
#include "app/core/screens/dashboard_screen_state.h"
#include "app/core/screens/navigator.h"
#include "app/core/screens/pairing_screen_state.h"
#include "platform/cloud/cloud_app.h"
#include "platform/debug_log.h"
#include "platform/preferences.h"

#include <qcoro/qcorotimer.h>

namespace app {

SplashScreenState::SplashScreenState(AppContext &app, QObject *parent) : ScreenState(app, parent) {}

void SplashScreenState::onStart()
{
    // It catches every error of its own.
    _checkAuthState();
}

QCoro::Task<void> SplashScreenState::_checkAuthState()
{
    // Taken before the sleep so that afterwards the coroutine can tell whether this screen is
    // still live and end without navigating.
    const Liveness live = liveness();
    const auto delay = app().timings().splashDelay;
    co_await QCoro::sleepFor(delay);
    if (!live)
        co_return;
    AppContext &context = app();
    try {
        AuthService auth(context.cloudApp().auth());
        // A missing preference reads as empty, which counts as not paired.
        const QString pairedUid = context.preferences().string(kPrefPairedUid).value_or(QString());
        if (auth.currentUser() || !pairedUid.isEmpty())
            context.navigator().replaceWith<DashboardScreenState>(context, 0, false);
        else
            context.navigator().replaceWith<PairingScreenState>(context);
    } catch (const std::exception &error) {
        platform::debugLogError(QStringLiteral("SplashScreen _checkAuthState error: "), error);
        if (live)
            context.navigator().replaceWith<PairingScreenState>(context);
    }
}

}  // namespace app
