// The host program: one running instance per user, the top-level window with the engine that runs the
// application library from the folder "data" beside the executable, and the event loop.

#include "host/activation_channel.h"
#include "host/console_utils.h"
#include "host/engine/engine_project.h"
#include "host/engine_window.h"
#include "host/host_names.h"
#include "host/runtime_folder.h"
#include "host/single_instance_lock.h"
#include "host/working_folder.h"

#include "platform/app_version.h"

#include <QApplication>
#include <memory>

namespace {

constexpr char kDataFolder[] = "data";
const QPoint kWindowOrigin(10, 10);
const QSize kWindowSize(1280, 720);
constexpr int kTextureAtlasEdge = 512;

QStringList entryArguments()
{
    QStringList arguments;
    for (const std::string &argument : host::commandLineArgumentsUtf8())
        arguments.append(QString::fromStdString(argument));
    return arguments;
}

// Qt Quick packs small images into one texture atlas, 2048x1024 unless told otherwise: 8 MB of the process's own
// memory under software OpenGL, for a logo and a few icons. A larger image gets a texture of its own and looks
// the same.
void limitTextureAtlas()
{
    for (const char *variable : {"QSG_ATLAS_WIDTH", "QSG_ATLAS_HEIGHT"}) {
        if (!qEnvironmentVariableIsSet(variable))
            qputenv(variable, QByteArray::number(kTextureAtlasEdge));
    }
}

}  // namespace

int main(int argc, char *argv[])
{
    host::makeExecutableFolderCurrent();
    limitTextureAtlas();

    QApplication application(argc, argv);
    QCoreApplication::setApplicationName(platform::AppVersion::internalName());
    QCoreApplication::setApplicationVersion(platform::AppVersion::fullVersion());
    // Hiding the window to the tray must not end the program; the window's destruction does.
    QGuiApplication::setQuitOnLastWindowClosed(false);

    const QString runtime = host::runtimeFolder();
    const QString channelPath = runtime + QLatin1Char('/') + QLatin1String(host::kActivationMessageName);
    host::SingleInstanceLock lock(runtime + QLatin1Char('/') + QLatin1String(host::kSingleInstanceLockName));
    if (lock.outcome() == host::SingleInstanceLock::Outcome::HeldElsewhere && host::requestActivation(channelPath))
        return 0;
    // Otherwise the running instance has no window yet or is ending: run as a full instance without the lock.

    const host::EngineProject project =
        host::EngineProject::fromDataFolder(QString::fromLatin1(kDataFolder), entryArguments());
    auto window = std::make_unique<host::EngineWindow>(project);
    if (!window->openWindow(QString::fromLatin1(host::kWindowTitle), kWindowOrigin, kWindowSize))
        return 1;
    window->setExitOnClose(true);

    // A second start finds the window from here on.
    auto activationServer = std::make_unique<host::ActivationServer>(channelPath, lock.isHeld());

    application.exec();

    activationServer.reset();
    lock.release();
    window.reset();
    return 0;
}
