/*
 * Registers the two painted items and the Assets singleton under the shell's module URI, version
 * 1.0. The static initializer runs the registrations only once, so any later call does nothing.
 * The factory makes one AssetFolder for each engine that asks for it.
 */
#include "app/ui/qml_types.h"

#include "app/ui/asset_folder.h"
#include "app/ui/qr_code_view.h"
#include "app/ui/rounded_image.h"
#include "app/ui/shell.h"

#include <QtQml/qqml.h>

namespace app {

void registerQmlTypes()
{
    static const bool registered = [] {
        qmlRegisterType<RoundedImage>(Shell::kModuleUri, 1, 0, "RoundedImage");
        qmlRegisterType<QrCodeView>(Shell::kModuleUri, 1, 0, "QrCodeView");
        qmlRegisterSingletonType<AssetFolder>(Shell::kModuleUri, 1, 0, "Assets",
                                              [](QQmlEngine *, QJSEngine *) { return new AssetFolder; });
        return true;
    }();
    Q_UNUSED(registered);
}

}  // namespace app
