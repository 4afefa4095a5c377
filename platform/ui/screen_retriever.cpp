#include "platform/ui/screen_retriever.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

namespace platform {

namespace {
Display displayOf(const QScreen *screen)
{
    if (!screen)
        return {};
    return Display{screen->name(), screen->geometry(), screen->availableGeometry(), screen->devicePixelRatio()};
}
}  // namespace

ScreenRetriever::ScreenRetriever(QObject *parent) : QObject(parent) {}

QPoint ScreenRetriever::cursorScreenPoint() const { return QCursor::pos(); }

Display ScreenRetriever::primaryDisplay() const { return displayOf(QGuiApplication::primaryScreen()); }

QList<Display> ScreenRetriever::allDisplays() const
{
    QList<Display> displays;
    for (const QScreen *screen : QGuiApplication::screens())
        displays.append(displayOf(screen));
    return displays;
}

QPoint centredPosition(const QList<Display> &displays, const Display &primary, QPoint cursor, QSize windowSize)
{
    QRect target = primary.visibleArea;
    for (const Display &display : displays) {
        if (display.area.contains(cursor)) {
            target = display.visibleArea;
            break;
        }
    }
    return {target.x() + (target.width() - windowSize.width()) / 2,
            target.y() + (target.height() - windowSize.height()) / 2};
}

}  // namespace platform
