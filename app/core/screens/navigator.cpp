#include "app/core/screens/navigator.h"

namespace app {

Navigator::Navigator(QObject *parent) : QObject(parent) {}

Navigator::~Navigator()
{
    if (_current) {
        _current->teardown();
        delete _current;
    }
}

void Navigator::replace(std::unique_ptr<ScreenState> screen)
{
    // The present screen lets go of the shared services before the new one takes them: a dashboard that follows
    // a dashboard must find the catch-up stopped, not have its own start stopped.
    ScreenState *previous = _current;
    if (previous)
        previous->teardown();
    _current = screen.release();
    _current->setParent(this);
    _current->start();
    emit currentScreenChanged();
    if (previous)
        previous->deleteLater();
}

}  // namespace app
