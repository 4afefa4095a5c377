#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <stdexcept>

class QMenu;
class QSystemTrayIcon;

namespace platform {

// A tray operation that failed (an unreadable icon).
class TrayError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct TrayMenuItem {
    enum class Kind { Normal, Separator, Checkbox };

    Kind kind = Kind::Normal;
    QString key;
    QString label;
    bool enabled = true;
    bool checked = false;

    static TrayMenuItem separator() { return TrayMenuItem{Kind::Separator, {}, {}, false, false}; }
};

// Told about presses on the icon and clicks in its menu. X11 tray hosts report presses only; a release is
// never reported.
class TrayListener {
public:
    virtual ~TrayListener() = default;
    virtual void onTrayIconMouseDown() {}
    virtual void onTrayIconRightMouseDown() {}
    virtual void onTrayMenuItemClick(const TrayMenuItem &item) { Q_UNUSED(item); }
};

// The application's icon in the desktop's notification area, with a tooltip and a context menu. Needs a
// QApplication.
class TrayIcon : public QObject {
    Q_OBJECT
public:
    explicit TrayIcon(QObject *parent = nullptr);
    ~TrayIcon() override;

    // Shows the icon from the image file, at once or as soon as a tray host starts on the X11 desktop; fails
    // when the file is no image.
    void setIcon(const QString &imagePath);
    void setToolTip(const QString &toolTip);
    // Replaces the whole menu.
    void setContextMenu(const QList<TrayMenuItem> &items);
    void popUpContextMenu();
    // Takes the icon out of the notification area.
    void destroy();

    // The icon is to be shown: set and not destroyed, whether a tray host holds it yet or not.
    bool isShown() const;
    // A tray host holds the icon right now.
    bool isInTray() const;
    // A tray host runs on the desktop.
    bool isTrayAvailable() const;
    QString toolTip() const;
    QList<TrayMenuItem> contextMenuItems() const { return _items; }
    QMenu *menu() const { return _menu.get(); }

    void addListener(TrayListener *listener);
    void removeListener(TrayListener *listener);

private:
    void notify(const std::function<void(TrayListener *)> &call);

    std::unique_ptr<QSystemTrayIcon> _icon;
    std::unique_ptr<QMenu> _menu;
    QList<TrayMenuItem> _items;
    QList<TrayListener *> _listeners;
};

}  // namespace platform
