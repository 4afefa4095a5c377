/*
 * Presents the dashboard's update fields to the banner view and runs the install. The banner reads
 * the dashboard's private fields as a friend and re-emits the dashboard's changed signal as its
 * own. The install coroutine sets the downloading flag and feeds progress back through the
 * dashboard. If the download throws, it clears the flag and shows a failure snack bar.
 */
#include "app/screens/update_banner.h"

#include "app/app_context.h"
#include "app/screens/background_task.h"
#include "app/screens/dashboard_screen_state.h"
#include "app/screens/snack_bar_messenger.h"
#include "platform/debug_log.h"

#include <QPointer>
#include <cmath>

namespace app {

namespace {
// received / total lands just below some whole percents (0.29 * 100 is 28.999...); this much is added before the
// decimals are dropped. It is far below one byte of any installer's fraction.
constexpr double kPercentRoundingSlack = 1e-9;
}  // namespace

UpdateBanner::UpdateBanner(DashboardScreenState &dashboard, AppContext &app)
    : QObject(&dashboard), _dashboard(dashboard), _app(app)
{
    // Any dashboard change can move the offer, title or progress, so the view rereads all of them.
    connect(&dashboard, &DashboardScreenState::changed, this, &UpdateBanner::changed);
}

bool UpdateBanner::isOffered() const { return _dashboard._updateInfo && _dashboard._updateInfo->hasUpdate; }

QString UpdateBanner::title() const
{
    if (!_dashboard._updateInfo)
        return {};
    return QStringLiteral("Update v") + _dashboard._updateInfo->latestVersion + QStringLiteral(" Available");
}

QString UpdateBanner::buttonLabel() const
{
    return isDownloading() ? percentLabel(progress()) : QStringLiteral("Update");
}

bool UpdateBanner::isDownloading() const { return _dashboard._isDownloadingUpdate; }

double UpdateBanner::progress() const { return _dashboard._downloadProgress; }

QString UpdateBanner::percentLabel(double fraction)
{
    // For example, 0.29 gives 28.999..., the slack lifts it to 29.000..., and it floors to "29%";
    // 0.999 floors to "99%".
    return QString::number(qint64(std::floor(fraction * 100.0 + kPercentRoundingSlack))) + QLatin1Char('%');
}

void UpdateBanner::install() { runInBackground(_startUpdateInstall(), QStringLiteral("Update install error: ")); }

QCoro::Task<void> UpdateBanner::_startUpdateInstall()
{
    // With no update info loaded there is no installer URL, so nothing starts.
    if (!_dashboard._updateInfo)
        co_return;
    // Only these are used after the wait: the banner goes with its dashboard.
    const Liveness live = _dashboard.liveness();
    const QPointer<DashboardScreenState> dashboard = &_dashboard;
    SnackBarMessenger &snackBars = _app.snackBars();

    dashboard->_isDownloadingUpdate = true;
    dashboard->_downloadProgress = 0.0;
    emit dashboard->changed();

    const auto onProgress = [live, dashboard](qint64 received, qint64 total) {
        // A total of zero or less gives no fraction, so the bar stays without a value. Once the
        // dashboard is no longer live, progress is dropped.
        if (total <= 0 || !live)
            return;
        dashboard->_downloadProgress = double(received) / double(total);
        emit dashboard->changed();
    };
    try {
        auto installing = _dashboard._updateService.downloadAndInstall(_dashboard._updateInfo->windowsUrl, onProgress);
        // On success the program has ended here.
        co_await installing;
    } catch (const std::exception &error) {
        // A dashboard that was torn down during the download is neither reset nor reported on.
        if (!live)
            co_return;
        dashboard->_isDownloadingUpdate = false;
        emit dashboard->changed();
        snackBars.show(QString::fromLatin1(kFailureSnackPrefix) + platform::errorText(error),
                       SnackBarMessenger::Tone::Failure);
    }
}

}  // namespace app
