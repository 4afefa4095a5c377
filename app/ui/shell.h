#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>
#include <vector>

#include <qcoro/qcorotask.h>

class QQmlComponent;
class QQmlEngine;
class QQuickItem;
class QQuickWindow;

namespace app {

class AppContext;
class ScreenFrameWatch;

// The screens' frame inside the host's window: the one QML engine, the root item with the screen place and
// the snack-bar host. QML warnings and errors go to the debug output.
class Shell : public QObject {
    Q_OBJECT
public:
    // The root module's import name and where its files lie in the library's resources.
    static constexpr auto kModuleUri = "Morvantis.Screens";
    static constexpr auto kModuleUrl = "qrc:/qt/qml/Morvantis/Screens/";

    // Sets the controls' style: it must be chosen before any engine exists.
    static void prepareStyle();

    Shell(AppContext &app, QQuickWindow *window, QObject *parent = nullptr);
    ~Shell() override;

    // Puts the root item into the window; throws with the QML errors when it cannot be made.
    void load();
    // The same, with the QML of the root and of the first screen's view read and compiled on the engine's
    // loader thread first: the event loop, and the upload server on it, go on meanwhile.
    QCoro::Task<void> loadWithoutBlocking(QString firstView);

    QQmlEngine &engine() const { return *_engine; }
    QQuickItem *rootItem() const { return _root; }

private:
    void makeRoot(QQmlComponent &component);

    // Views compiled ahead of their screens; kept, so that the engine keeps what they compiled.
    static constexpr const char *kLaterViews[] = {"PairingView", "DashboardView"};

    AppContext &_app;
    QPointer<QQuickWindow> _window;
    std::unique_ptr<QQmlEngine> _engine;
    std::vector<std::unique_ptr<QQmlComponent>> _laterViews;
    QQuickItem *_root = nullptr;
    std::unique_ptr<ScreenFrameWatch> _frames;
};

}  // namespace app
