// The program's window as the benchmarks drive it through the X server (xcb, XTest).
#pragma once

#include "http_connection.h"

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace bench {

inline constexpr char kWindowTitle[] = "Morvantis Computer";

// The program's window as the X server sees it; closes it as a window manager would and clicks into it.
class Desktop {
public:
    Desktop()
    {
        _connection = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(_connection))
            fail("cannot reach the X server of DISPLAY");
        _root = xcb_setup_roots_iterator(xcb_get_setup(_connection)).data->root;
    }
    ~Desktop() { xcb_disconnect(_connection); }

    std::optional<xcb_window_t> findWindow()
    {
        xcb_query_tree_reply_t *tree = xcb_query_tree_reply(_connection, xcb_query_tree(_connection, _root), nullptr);
        if (!tree)
            return std::nullopt;
        std::optional<xcb_window_t> found;
        const xcb_window_t *children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree) && !found; ++i) {
            xcb_get_property_reply_t *name = xcb_get_property_reply(
                _connection,
                xcb_get_property(_connection, 0, children[i], XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 256),
                nullptr);
            if (name) {
                const std::string title(static_cast<const char *>(xcb_get_property_value(name)),
                                        std::size_t(xcb_get_property_value_length(name)));
                if (title == kWindowTitle)
                    found = children[i];
                free(name);
            }
        }
        free(tree);
        return found;
    }

    bool isShown(xcb_window_t window)
    {
        xcb_get_window_attributes_reply_t *attributes = xcb_get_window_attributes_reply(
            _connection, xcb_get_window_attributes(_connection, window), nullptr);
        const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        free(attributes);
        return viewable;
    }

    // What a window manager sends when the user closes the window; the program hides it.
    void close(xcb_window_t window)
    {
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window;
        message.type = atom("WM_PROTOCOLS");
        message.data.data32[0] = atom("WM_DELETE_WINDOW");
        message.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(_connection, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&message));
        xcb_flush(_connection);
    }

    void click(xcb_window_t window, double xShare, int y)
    {
        moveTo(window, xShare, y);
        button(1);
    }

    // The pointer over a point of the window: y from its top, x as a share of its width.
    void moveTo(xcb_window_t window, double xShare, int y)
    {
        xcb_get_geometry_reply_t *geometry =
            xcb_get_geometry_reply(_connection, xcb_get_geometry(_connection, window), nullptr);
        xcb_translate_coordinates_reply_t *origin = xcb_translate_coordinates_reply(
            _connection, xcb_translate_coordinates(_connection, window, _root, 0, 0), nullptr);
        if (!geometry || !origin)
            fail("cannot read the window's place");
        const int x = origin->dst_x + int(geometry->width * xShare);
        const int rootY = origin->dst_y + y;
        free(geometry);
        free(origin);
        xcb_test_fake_input(_connection, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, _root, int16_t(x), int16_t(rootY), 0);
        xcb_flush(_connection);
    }

    // A press and release of a pointer button where the pointer is: 1 the left button, 4 and 5 one step of
    // the wheel up and down.
    void button(uint8_t number)
    {
        xcb_test_fake_input(_connection, XCB_BUTTON_PRESS, number, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(_connection, XCB_BUTTON_RELEASE, number, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_flush(_connection);
    }

    // Types one character of a-z, 0-9 or a blank (Latin-1 keysyms equal their characters), or a backspace.
    void type(char character)
    {
        const uint32_t keysym = character == '\b' ? 0xff08u : uint32_t(static_cast<unsigned char>(character));
        const uint8_t code = keycodeOf(keysym);
        xcb_test_fake_input(_connection, XCB_KEY_PRESS, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(_connection, XCB_KEY_RELEASE, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_flush(_connection);
    }

private:
    uint8_t keycodeOf(uint32_t keysym)
    {
        const xcb_setup_t *setup = xcb_get_setup(_connection);
        const uint8_t first = setup->min_keycode;
        const uint8_t count = uint8_t(setup->max_keycode - first + 1);
        xcb_get_keyboard_mapping_reply_t *mapping = xcb_get_keyboard_mapping_reply(
            _connection, xcb_get_keyboard_mapping(_connection, first, count), nullptr);
        if (!mapping)
            fail("cannot read the keyboard mapping");
        const xcb_keysym_t *keysyms = xcb_get_keyboard_mapping_keysyms(mapping);
        uint8_t found = 0;
        for (int code = 0; code < count && !found; ++code)
            if (keysyms[code * mapping->keysyms_per_keycode] == keysym)
                found = uint8_t(first + code);
        free(mapping);
        if (!found)
            fail("no key types " + std::to_string(keysym));
        return found;
    }

    xcb_atom_t atom(const char *name)
    {
        xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
            _connection, xcb_intern_atom(_connection, 0, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        free(reply);
        return value;
    }

    xcb_connection_t *_connection = nullptr;
    xcb_window_t _root = 0;
};

}  // namespace bench
