#pragma once

#include <QByteArray>
#include <QRect>
#include <optional>

// Looks at the X server directly, as the desktop sees the host's windows.
class X11Probe {
public:
    X11Probe();
    ~X11Probe();
    X11Probe(const X11Probe &) = delete;
    X11Probe &operator=(const X11Probe &) = delete;

    bool isConnected() const { return _connection != nullptr; }

    // The top-level window of the given class that the process owns.
    std::optional<quint32> findWindow(qint64 pid, const QByteArray &windowClass) const;

    QRect geometry(quint32 window) const;
    bool isViewable(quint32 window) const;
    // A property's bytes; none when the window does not have it.
    std::optional<QByteArray> property(quint32 window, const char *name) const;

private:
    quint32 atom(const char *name) const;

    struct xcb_connection_t *_connection = nullptr;
    quint32 _root = 0;
};
