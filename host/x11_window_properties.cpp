/*
 * Writes X11 window properties over the xcb connection of Qt's X11 native interface. Each setter
 * builds a byte value and replaces the property on the window's native id, flushing at once; with
 * no X11 connection, a null window or an unresolved atom, nothing is written.
 */
#include "host/x11_window_properties.h"

#include <QGuiApplication>
#include <QWindow>
#include <xcb/xcb.h>

namespace host {

namespace {

xcb_connection_t *x11Connection()
{
    // nativeInterface yields null when the application is not running on the X11 platform, which
    // is how the setters become no-ops elsewhere.
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t internAtom(xcb_connection_t *connection, const char *name)
{
    // only_if_exists is 0, so the server creates the atom when missing; the reply waits for a
    // round trip and must be released with free.
    const auto cookie = xcb_intern_atom(connection, 0, uint16_t(qstrlen(name)), name);
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    if (!reply)
        return XCB_ATOM_NONE;
    const xcb_atom_t atom = reply->atom;
    free(reply);
    return atom;
}

void replaceProperty(QWindow *window, xcb_atom_t property, xcb_atom_t type, const QByteArray &value)
{
    xcb_connection_t *connection = x11Connection();
    if (!connection || !window || property == XCB_ATOM_NONE)
        return;
    // Format 8 makes the length a byte count; QByteArray's size excludes its implicit terminator
    // but counts the NULs appended in setX11WindowClass.
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, xcb_window_t(window->winId()), property, type, 8,
                        uint32_t(value.size()), value.constData());
    xcb_flush(connection);
}

}  // namespace

void setX11WindowClass(QWindow *window, const QByteArray &instanceName, const QByteArray &className)
{
    // Two NUL-terminated texts, instance first.
    QByteArray value = instanceName;
    // For "app" and "Cls" the value is "app\0Cls\0", 8 bytes.
    value.append('\0').append(className).append('\0');
    replaceProperty(window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, value);
}

void setX11ThemeVariant(QWindow *window, const QByteArray &variant)
{
    xcb_connection_t *connection = x11Connection();
    if (!connection)
        return;
    replaceProperty(window, internAtom(connection, "_GTK_THEME_VARIANT"), internAtom(connection, "UTF8_STRING"),
                    variant);
}

}  // namespace host
