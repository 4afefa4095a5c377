/*
 * Finds and inspects the windows of a running process by asking the X server over XCB. The
 * constructor opens one connection and remembers the root window of the default screen; every
 * query then sends a request and waits for its reply on that connection. Each reply is malloc'd by
 * XCB and wrapped in a Reply so it is freed on every return path. findWindow walks the root's
 * direct children and uses property() to match the owning pid and the window class.
 */
#include "x11_probe.h"

#include <QByteArrayList>
#include <cstdlib>
#include <memory>
#include <xcb/xcb.h>

namespace {
// Owns an XCB reply, which XCB allocates with malloc, so it is released with std::free.
template <class T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

// Lets T be deduced from the reply pointer; a null reply gives an empty Reply.
template <class T>
Reply<T> own(T *reply)
{
    return Reply<T>(reply, &std::free);
}
}  // namespace

X11Probe::X11Probe()
{
    int screenNumber = 0;
    // xcb_connect writes the default screen's number, taken from DISPLAY, into screenNumber.
    xcb_connection_t *connection = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(connection)) {
        // XCB hands back a connection object even on failure, so it is still disconnected to free
        // it; _connection stays null, which is what isConnected reports.
        xcb_disconnect(connection);
        return;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    // Advances the root iterator to the screen that xcb_connect chose.
    for (int i = 0; i < screenNumber && screens.rem; ++i)
        xcb_screen_next(&screens);
    _connection = connection;
    _root = screens.data->root;
}

X11Probe::~X11Probe()
{
    if (_connection)
        xcb_disconnect(_connection);
}

quint32 X11Probe::atom(const char *name) const
{
    // Passing 1 for only_if_exists means an atom the server has never interned is not created; the
    // reply then holds XCB_ATOM_NONE.
    auto reply = own(xcb_intern_atom_reply(
        _connection, xcb_intern_atom(_connection, 1, uint16_t(qstrlen(name)), name), nullptr));
    return reply ? quint32(reply->atom) : quint32(XCB_ATOM_NONE);
}

std::optional<QByteArray> X11Probe::property(quint32 window, const char *name) const
{
    const xcb_atom_t property = atom(name);
    if (property == XCB_ATOM_NONE)
        return std::nullopt;
    // The length argument counts 32-bit units, so at most 4096 × 4 = 16384 bytes of the value are
    // asked for.
    auto reply = own(xcb_get_property_reply(
        _connection, xcb_get_property(_connection, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 4096),
        nullptr));
    // The server answers with type NONE when the window lacks the property.
    if (!reply || reply->type == XCB_ATOM_NONE)
        return std::nullopt;
    const int length = xcb_get_property_value_length(reply.get());
    return QByteArray(static_cast<const char *>(xcb_get_property_value(reply.get())), length);
}

std::optional<quint32> X11Probe::findWindow(qint64 pid, const QByteArray &windowClass) const
{
    if (!_connection)
        return std::nullopt;
    auto tree = own(xcb_query_tree_reply(_connection, xcb_query_tree(_connection, _root), nullptr));
    if (!tree)
        return std::nullopt;
    const xcb_window_t *children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
        const std::optional<QByteArray> owner = property(children[i], "_NET_WM_PID");
        // _NET_WM_PID is one 32-bit value, so exactly 4 bytes are expected; XCB delivers it in the
        // client's byte order.
        if (!owner || owner->size() != 4 || *reinterpret_cast<const quint32 *>(owner->constData()) != pid)
            continue;
        const std::optional<QByteArray> classes = property(children[i], "WM_CLASS");
        if (!classes)
            continue;
        // WM_CLASS holds the instance name and then the class name, each ended by a NUL, so the
        // class is the second piece.
        const QList<QByteArray> names = classes->split('\0');
        if (names.size() >= 2 && names[1] == windowClass)
            return children[i];
    }
    return std::nullopt;
}

QRect X11Probe::geometry(quint32 window) const
{
    auto reply = own(xcb_get_geometry_reply(_connection, xcb_get_geometry(_connection, window), nullptr));
    if (!reply)
        return {};
    return QRect(reply->x, reply->y, reply->width, reply->height);
}

bool X11Probe::isViewable(quint32 window) const
{
    auto reply = own(
        xcb_get_window_attributes_reply(_connection, xcb_get_window_attributes(_connection, window), nullptr));
    return reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
}
