/*
 * Reads the displays and the cursor from Qt and turns each QScreen into a DisplayInfo;
 * centredPosition then picks one display's visible area and centres a window in it.
 */
#include "platform/ui/screen_retriever.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

namespace platform {

namespace {
// A null screen yields a default DisplayInfo, with empty rectangles and a scale of 1.0, so callers
// need no null check.
DisplayInfo displayOf(const QScreen *screen)
{
    if (!screen)
        return {};
    return DisplayInfo{screen->name(), screen->geometry(), screen->availableGeometry(), screen->devicePixelRatio()};
}
}  // namespace

ScreenRetriever::ScreenRetriever(QObject *parent) : QObject(parent) {}

QPoint ScreenRetriever::cursorScreenPoint() const { return QCursor::pos(); }

DisplayInfo ScreenRetriever::primaryDisplay() const { return displayOf(QGuiApplication::primaryScreen()); }

QList<DisplayInfo> ScreenRetriever::allDisplays() const
{
    QList<DisplayInfo> displays;
    for (const QScreen *screen : QGuiApplication::screens())
        displays.append(displayOf(screen));
    return displays;
}

QPoint centredPosition(const QList<DisplayInfo> &displays, const DisplayInfo &primary, QPoint cursor, QSize windowSize)
{
    QRect target = primary.visibleArea;
    for (const DisplayInfo &display : displays) {
        if (display.area.contains(cursor)) {
            target = display.visibleArea;
            break;
        }
    }
    // Integer halves: an area at (0,32) sized 1920x1048 and an 800x600 window give (560, 256); a
    // window larger than the area gets a negative offset.
    return {target.x() + (target.width() - windowSize.width()) / 2,
            target.y() + (target.height() - windowSize.height()) / 2};
}

}  // namespace platform
