#include "platform/ui/tray_icon.h"

#include <QCursor>
#include <QFileInfo>
#include <QFont>
#include <QGuiApplication>
#include <QIcon>
#include <QImageReader>
#include <QMenu>
#include <QSystemTrayIcon>

namespace platform {

namespace {
// Debian's colour emoji font (fonts-noto-color-emoji).
const QString kColourEmojiFamily = QStringLiteral("Noto Color Emoji");

// The font with the colour emoji font behind it: fontconfig's own fallback would draw an emoji such as the status
// line's green dot from a monochrome symbol font.
QFont withColourEmoji(QFont font)
{
    QStringList families = font.families();
    if (families.isEmpty())
        families.append(font.family());
    families.append(kColourEmojiFamily);
    font.setFamilies(families);
    return font;
}
}  // namespace

TrayIcon::TrayIcon(QObject *parent) : QObject(parent), _icon(std::make_unique<QSystemTrayIcon>())
{
    connect(_icon.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger)
            notify([](TrayListener *listener) { listener->onTrayIconMouseDown(); });
        else if (reason == QSystemTrayIcon::Context)
            notify([](TrayListener *listener) { listener->onTrayIconRightMouseDown(); });
    });
}

TrayIcon::~TrayIcon() = default;

void TrayIcon::setIcon(const QString &imagePath)
{
    QImageReader reader(imagePath);
    const QImage image = reader.read();
    if (image.isNull())
        throw TrayError(QStringLiteral("cannot load the icon %1: %2").arg(imagePath, reader.errorString()).toStdString());
    _icon->setIcon(QIcon(QPixmap::fromImage(image)));
    // On X11 Qt follows the tray hosts by itself: an icon shown while none runs goes into the first one that
    // starts. Elsewhere (offscreen) showing it without a tray only draws a warning.
    if (isTrayAvailable() || QGuiApplication::platformName() == QLatin1String("xcb"))
        _icon->show();
}

bool TrayIcon::isTrayAvailable() const { return QSystemTrayIcon::isSystemTrayAvailable(); }

void TrayIcon::setToolTip(const QString &toolTip) { _icon->setToolTip(toolTip); }

QString TrayIcon::toolTip() const { return _icon->toolTip(); }

bool TrayIcon::isShown() const { return _icon->isVisible(); }

bool TrayIcon::isInTray() const { return _icon->isVisible() && !_icon->geometry().isEmpty(); }

void TrayIcon::setContextMenu(const QList<TrayMenuItem> &items)
{
    auto menu = std::make_unique<QMenu>();
    menu->setFont(withColourEmoji(menu->font()));
    for (const TrayMenuItem &item : items) {
        if (item.kind == TrayMenuItem::Kind::Separator) {
            menu->addSeparator();
            continue;
        }
        QAction *action = menu->addAction(item.label);
        action->setEnabled(item.enabled);
        action->setCheckable(item.kind == TrayMenuItem::Kind::Checkbox);
        action->setChecked(item.checked);
        connect(action, &QAction::triggered, this, [this, action, item] {
            // A checkbox shows the state it was given until the next menu replaces it, not Qt's own toggle.
            action->setChecked(item.checked);
            notify([&item](TrayListener *listener) { listener->onTrayMenuItemClick(item); });
        });
    }
    // The old menu may be the one whose action is being handled right now.
    if (_menu)
        _menu.release()->deleteLater();
    _menu = std::move(menu);
    _items = items;
}

void TrayIcon::popUpContextMenu()
{
    if (_menu)
        _menu->popup(QCursor::pos());
}

void TrayIcon::destroy() { _icon->hide(); }

void TrayIcon::addListener(TrayListener *listener) { _listeners.append(listener); }

void TrayIcon::removeListener(TrayListener *listener) { _listeners.removeAll(listener); }

void TrayIcon::notify(const std::function<void(TrayListener *)> &call)
{
    const QList<TrayListener *> listeners = _listeners;
    for (TrayListener *listener : listeners) {
        if (_listeners.contains(listener))
            call(listener);
    }
}

}  // namespace platform
