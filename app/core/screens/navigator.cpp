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
    ScreenState *previous = _current;
    _current = screen.release();
    _current->setParent(this);
    _current->start();
    emit currentScreenChanged();
    if (previous) {
        previous->teardown();
        previous->deleteLater();
    }
}

}  // namespace app
