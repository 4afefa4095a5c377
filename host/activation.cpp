/*
 * Registers one process-wide event type for activation, and raises a window: shown, unminimised,
 * raised and asked for focus.
 */
#include "host/activation.h"

#include <QEvent>
#include <QWindow>

namespace host {

int activationMessageId()
{
    static const int id = QEvent::registerEventType();
    return id;
}

void bringWindowToFront(QWindow *window)
{
    window->setVisible(true);
    window->show();
    window->setWindowStates(window->windowStates() & ~Qt::WindowMinimized);
    window->raise();
    window->requestActivate();
}

}  // namespace host
