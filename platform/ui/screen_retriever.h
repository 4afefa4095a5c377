#pragma once

#include <QList>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

namespace platform {

// One display as the window manager sees it, in logical pixels.
struct DisplayInfo {
    QString name;
    QRect area;         // the whole display
    QRect visibleArea;  // without panels and docks
    qreal scaleFactor = 1.0;
};

// The displays and the mouse cursor.
class ScreenRetriever : public QObject {
    Q_OBJECT
public:
    explicit ScreenRetriever(QObject *parent = nullptr);

    virtual QPoint cursorScreenPoint() const;
    virtual DisplayInfo primaryDisplay() const;
    virtual QList<DisplayInfo> allDisplays() const;
};

// Where a window of the given size goes so that it sits in the middle of the visible area of the display that
// holds the cursor, or of the primary display when none does.
QPoint centredPosition(const QList<DisplayInfo> &displays, const DisplayInfo &primary, QPoint cursor, QSize windowSize);

}  // namespace platform
