#include "host/host_quick_window.h"

#include "host/native_window.h"

#include <QCoreApplication>
#include <QGuiApplication>

namespace host {

HostQuickWindow::HostQuickWindow(NativeWindow *owner, const QString &windowClass)
    : _owner(owner), _windowClass(windowClass)
{
    setObjectName(windowClass);
    // Fonts added to or removed from the font database is an application-wide signal; like every other
    // notification it reaches the owner as an event of its window.
    connect(qGuiApp, &QGuiApplication::fontDatabaseChanged, this,
            [this] { QCoreApplication::postEvent(this, new QEvent(QEvent::ApplicationFontChange)); });
}

HostQuickWindow::~HostQuickWindow()
{
    if (_owner)
        _owner->nativeWindowGone(this);
}

bool HostQuickWindow::event(QEvent *event) { return NativeWindow::routeMessage(this, event); }

}  // namespace host
