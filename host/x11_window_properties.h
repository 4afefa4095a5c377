#pragma once

#include <QByteArray>

class QWindow;

namespace host {

// Window properties that only an X11 desktop reads; on other platforms these do nothing.

// WM_CLASS: the instance name and the class name by which the desktop knows the window.
void setX11WindowClass(QWindow *window, const QByteArray &instanceName, const QByteArray &className);

// _GTK_THEME_VARIANT: "dark" or "light"; the window manager draws the title bar in that variant.
void setX11ThemeVariant(QWindow *window, const QByteArray &variant);

}  // namespace host
