/*
 * Shows one notice at a time: show replaces the text, tone and duration and restarts a single-shot
 * timer whose timeout calls dismiss. Each property signal fires only on a real change, and changed
 * fires on every show and every real dismiss.
 */
#include "app/core/screens/snack_bar_messenger.h"

#include <utility>

namespace app {

SnackBarMessenger::SnackBarMessenger(QObject *parent) : QObject(parent)
{
    _timer.setSingleShot(true);
    connect(&_timer, &QTimer::timeout, this, &SnackBarMessenger::dismiss);
}

void SnackBarMessenger::show(const QString &text, Tone tone, std::chrono::milliseconds duration)
{
    // Old values are captured first, so the signals below compare against them.
    const bool wasVisible = std::exchange(_visible, true);
    const QString oldText = std::exchange(_text, text);
    // color() still reads the old tone here, since _tone is set on the next line.
    const QString oldColor = color();
    _tone = tone;
    _duration = duration;
    // start restarts a running timer, so a notice replacing another gets its full duration.
    _timer.start(duration);
    if (!wasVisible)
        emit visibleChanged();
    if (oldText != _text)
        emit textChanged();
    if (oldColor != color())
        emit colorChanged();
    emit changed();
}

void SnackBarMessenger::dismiss()
{
    _timer.stop();
    // The timer is stopped even when nothing is shown, and no signal fires then.
    if (!_visible)
        return;
    _visible = false;
    emit visibleChanged();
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
    // Reached only for a value outside the listed tones; it gives an empty string.
    return {};
}

}  // namespace app
