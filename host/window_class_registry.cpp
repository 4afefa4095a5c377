/*
 * Keeps one process-wide record of whether the window class is registered, along with its icon:
 * registering builds the icon from PNG resources in seven sizes, unregistering clears it, and the
 * class name is a fixed constant.
 */
#include "host/window_class_registry.h"

#include "host/host_names.h"

namespace host {

namespace {
constexpr int kIconSizes[] = {16, 24, 32, 48, 64, 128, 256};
}

WindowClassRegistry &WindowClassRegistry::instance()
{
    // Function-local static, created on the first call.
    static WindowClassRegistry registry;
    return registry;
}

void WindowClassRegistry::registerClass()
{
    QIcon icon;
    for (const int size : kIconSizes)
        icon.addFile(QStringLiteral(":/host/icons/app_icon_%1.png").arg(size), QSize(size, size));
    _icon = icon;
    _registered = true;
}

void WindowClassRegistry::unregisterClass()
{
    _icon = QIcon();
    _registered = false;
}

QString WindowClassRegistry::className() const { return QString::fromLatin1(kWindowClassName); }

}  // namespace host
