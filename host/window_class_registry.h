#pragma once

#include <QIcon>
#include <QString>

namespace host {

// The host's window class: the name by which the desktop and a second start know the top-level window,
// and the icon every window of the class carries. Registered on the first window's opening and
// unregistered when no window object is left.
class WindowClassRegistry {
public:
    static WindowClassRegistry &instance();

    bool isRegistered() const { return _registered; }
    void registerClass();
    void unregisterClass();

    QString className() const;
    QIcon icon() const { return _icon; }

private:
    WindowClassRegistry() = default;

    bool _registered = false;
    QIcon _icon;
};

}  // namespace host
