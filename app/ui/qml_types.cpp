#include "app/ui/qml_types.h"

#include "app/ui/rounded_image.h"
#include "app/ui/shell.h"

#include <QtQml/qqml.h>

namespace app {

void registerQmlTypes()
{
    static const bool registered = [] {
        qmlRegisterType<RoundedImage>(Shell::kModuleUri, 1, 0, "RoundedImage");
        return true;
    }();
    Q_UNUSED(registered);
}

}  // namespace app
