#include "app/core/screens/update_banner.h"

#include "app/core/app_context.h"
#include "app/core/screens/background_task.h"
#include "app/core/screens/screen_state.h"
#include "app/core/screens/snack_bar_messenger.h"
#include "platform/debug_log.h"

#include <QPointer>
#include <cmath>

namespace app {

namespace {
// received / total lands just below some whole percents (0.29 * 100 is 28.999...); this much is added before the
// decimals are dropped. It is far below one byte of any installer's fraction.
constexpr double kPercentRoundingSlack = 1e-9;
}  // namespace

UpdateBanner::UpdateBanner(const ScreenState &screen, AppContext &app, QObject *parent)
    : QObject(parent), _screen(screen), _app(app)
{
}

QString UpdateBanner::title() const
{
    if (!_offer)
        return {};
    return QStringLiteral("Update v") + _offer->latestVersion + QStringLiteral(" Available");
}

QString UpdateBanner::buttonLabel() const
{
    return isDownloading() ? percentLabel(progress()) : QStringLiteral("Update");
}

QString UpdateBanner::percentLabel(double fraction)
{
    return QString::number(qint64(std::floor(fraction * 100.0 + kPercentRoundingSlack))) + QLatin1Char('%');
}

void UpdateBanner::offer(const DesktopUpdateInfo &update)
{
    _offer = update;
    emit offerChanged();
}

void UpdateBanner::setDownloading(bool downloading)
{
    if (downloading == _isDownloading)
        return;
    _isDownloading = downloading;
    emit downloadingChanged();
    emit buttonLabelChanged();
}

void UpdateBanner::setProgress(double progress)
{
    if (progress == _progress)
        return;
    _progress = progress;
    emit progressChanged();
    if (_isDownloading)
        emit buttonLabelChanged();
}

void UpdateBanner::install() { runInBackground(startUpdateInstall(), QStringLiteral("Update install error: ")); }

QCoro::Task<void> UpdateBanner::startUpdateInstall()
{
    if (!_offer)
        co_return;
    // Only these are used after the wait: the banner goes with its dashboard.
    const Liveness live = _screen.liveness();
    const QPointer<UpdateBanner> self = this;
    SnackBarMessenger &snackBars = _app.snackBars();

    setProgress(0.0);
    setDownloading(true);

    const auto onProgress = [live, self](qint64 received, qint64 total) {
        if (total <= 0 || !live)
            return;
        self->setProgress(double(received) / double(total));
    };
    try {
        auto installing = _app.updates().downloadAndInstall(_offer->windowsUrl, onProgress);
        // On success the program has ended here.
        co_await installing;
    } catch (const std::exception &error) {
        if (!live)
            co_return;
        self->setDownloading(false);
        snackBars.show(QString::fromLatin1(kFailureSnackPrefix) + platform::errorText(error),
                       SnackBarMessenger::Tone::Failure);
    }
}

}  // namespace app
