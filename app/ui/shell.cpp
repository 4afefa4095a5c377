#include "app/ui/shell.h"

#include "app/core/app_context.h"
#include "app/core/screens/navigator.h"
#include "app/core/screens/snack_bar_messenger.h"
#include "app/ui/asset_folder.h"
#include "app/ui/screen_frames.h"
#include "platform/debug_log.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QUrl>
#include <stdexcept>

#include <qcoro/qcorosignal.h>

namespace app {

namespace {
QUrl moduleFile(const QString &name)
{
    return QUrl(QString::fromLatin1(Shell::kModuleUrl) + name + QStringLiteral(".qml"));
}

QString qmlErrorsText(const QList<QQmlError> &errors)
{
    QStringList lines;
    for (const QQmlError &error : errors)
        lines << error.toString();
    return lines.join(QStringLiteral("; "));
}
}  // namespace

void Shell::prepareStyle() { QQuickStyle::setStyle(QStringLiteral("Material")); }

Shell::Shell(AppContext &app, QQuickWindow *window, QObject *parent)
    : QObject(parent), _app(app), _window(window), _engine(std::make_unique<QQmlEngine>())
{
    _engine->setOutputWarningsToStandardError(false);
    connect(_engine.get(), &QQmlEngine::warnings, this, [](const QList<QQmlError> &warnings) {
        for (const QQmlError &warning : warnings)
            platform::debugLog(QStringLiteral("QML: ") + warning.toString());
    });
    _engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    // Asynchronous loaders make their objects a few milliseconds at a time between the window's frames.
    if (_window)
        _engine->setIncubationController(_window->incubationController());
    _engine->addImageProvider(QLatin1String(TintedIconProvider::kName), new TintedIconProvider);
}

Shell::~Shell()
{
    _laterViews.clear();
    _frames.reset();
    delete _root;
}

void Shell::load()
{
    QQmlComponent component(_engine.get(), moduleFile(QStringLiteral("Main")));
    makeRoot(component);
}

QCoro::Task<void> Shell::loadWithoutBlocking(QString firstView)
{
    // The engine keeps what they compiled: the root and the screen place's first view are then made from it.
    QQmlComponent firstScreen(_engine.get());
    firstScreen.loadUrl(moduleFile(firstView), QQmlComponent::Asynchronous);
    QQmlComponent component(_engine.get());
    component.loadUrl(moduleFile(QStringLiteral("Main")), QQmlComponent::Asynchronous);
    for (QQmlComponent *loading : {&component, &firstScreen}) {
        if (loading->isLoading())
            co_await qCoro(loading, &QQmlComponent::statusChanged);
    }
    makeRoot(component);
    // The other screens' views are read and compiled there too, while the first screen shows: the dashboard's
    // QML, made at once when it opened, held the event loop for tens of milliseconds.
    for (const char *view : kLaterViews) {
        if (QLatin1String(view) == firstView)
            continue;
        auto later = std::make_unique<QQmlComponent>(_engine.get());
        later->loadUrl(moduleFile(QLatin1String(view)), QQmlComponent::Asynchronous);
        _laterViews.push_back(std::move(later));
    }
}

void Shell::makeRoot(QQmlComponent &component)
{
    if (!_window)
        throw std::runtime_error("the host gave no window");
    // Qt 6.4 crashes when a component that failed to load is asked for an object.
    if (!component.isReady())
        throw std::runtime_error("the root screen cannot be made: " + qmlErrorsText(component.errors()).toStdString());
    QObject *made = component.beginCreate(_engine->rootContext());
    auto *root = qobject_cast<QQuickItem *>(made);
    if (!root) {
        delete made;
        throw std::runtime_error("the root screen is not an item");
    }
    component.setInitialProperties(root, {{QStringLiteral("navigator"), QVariant::fromValue<QObject *>(&_app.navigator())},
                                          {QStringLiteral("snackBars"), QVariant::fromValue<QObject *>(&_app.snackBars())}});
    // Parented before its bindings run, so that it fills the window from the start.
    root->setParentItem(_window->contentItem());
    component.completeCreate();
    _root = root;
    _frames = std::make_unique<ScreenFrameWatch>(_app.navigator(), *_window);
}

}  // namespace app
