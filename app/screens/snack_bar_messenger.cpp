/*
 * Holds one snack bar at a time. show replaces the text, tone and duration and restarts the
 * single-shot timer, whose timeout dismisses the bar; color maps the tone to the view's hex
 * colour.
 */
#include "app/screens/snack_bar_messenger.h"

namespace app {

SnackBarMessenger::SnackBarMessenger(QObject *parent) : QObject(parent)
{
    _timer.setSingleShot(true);
    connect(&_timer, &QTimer::timeout, this, &SnackBarMessenger::dismiss);
}

void SnackBarMessenger::show(const QString &text, Tone tone, std::chrono::milliseconds duration)
{
    _visible = true;
    _text = text;
    _tone = tone;
    _duration = duration;
    _timer.start(duration);
    emit changed();
}

// Stops the timer first, so a manual dismissal leaves no timeout pending. A second call emits
// nothing.
void SnackBarMessenger::dismiss()
{
    _timer.stop();
    if (!_visible)
        return;
    _visible = false;
    emit changed();
}

QString SnackBarMessenger::color() const
{
    switch (_tone) {
    case Tone::Neutral:
        return QStringLiteral("#323232");
    case Tone::Success:
        return QStringLiteral("#4caf50");
    case Tone::Failure:
        return QStringLiteral("#f44336");
    case Tone::Validation:
        return QStringLiteral("#ff9800");
    case Tone::Disconnect:
        return QStringLiteral("#e65100");
    }
    // Reached only for a value outside the enumerators; the view then gets an empty colour.
    return {};
}

}  // namespace app
