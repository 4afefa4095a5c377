#pragma once

#include <QPoint>

#include <cstdlib>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

// The mouse of the X server of DISPLAY, moved and clicked through XTest as a user's would be, so that a test
// can press a button in another program's window.
class XPointer {
public:
    XPointer() : _connection(xcb_connect(nullptr, nullptr))
    {
        if (!xcb_connection_has_error(_connection))
            _root = xcb_setup_roots_iterator(xcb_get_setup(_connection)).data->root;
    }
    ~XPointer() { xcb_disconnect(_connection); }
    XPointer(const XPointer &) = delete;
    XPointer &operator=(const XPointer &) = delete;

    bool isConnected() const { return _root != 0; }

    // A left click at a point of the screen.
    void click(QPoint at)
    {
        xcb_test_fake_input(_connection, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, _root, int16_t(at.x()),
                            int16_t(at.y()), 0);
        xcb_test_fake_input(_connection, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(_connection, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        waitForTheServer();
    }

private:
    // Waits until the server has taken the events, so that a screenshot after the click sees their effect.
    void waitForTheServer()
    {
        std::free(xcb_get_input_focus_reply(_connection, xcb_get_input_focus(_connection), nullptr));
    }

    xcb_connection_t *_connection;
    xcb_window_t _root = 0;
};
