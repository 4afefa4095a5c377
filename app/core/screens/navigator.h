#pragma once

#include "app/core/screens/screen_state.h"

#include <QObject>
#include <QtQmlIntegration/qqmlintegration.h>
#include <memory>

namespace app {

// The one place where screens are shown. A new screen replaces the present one, which is torn down: there is
// no way back.
class Navigator : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the application owns the navigator")
    Q_PROPERTY(app::ScreenState *currentScreen READ currentScreen NOTIFY currentScreenChanged)
    Q_PROPERTY(QString currentView READ currentView NOTIFY currentScreenChanged)
public:
    explicit Navigator(QObject *parent = nullptr);
    ~Navigator() override;

    ScreenState *currentScreen() const { return _current; }
    QString currentView() const { return _current ? _current->viewName() : QString(); }

    // Tears the present screen down, then starts screen and shows it. The old state is deleted on a later turn
    // of the event loop, so work that it is running may still check its liveness.
    void replace(std::unique_ptr<ScreenState> screen);

    template <class Screen, class... Arguments>
    Screen &replaceWith(Arguments &&...arguments)
    {
        auto screen = std::make_unique<Screen>(std::forward<Arguments>(arguments)...);
        Screen &shown = *screen;
        replace(std::move(screen));
        return shown;
    }

signals:
    void currentScreenChanged();

private:
    ScreenState *_current = nullptr;
};

}  // namespace app
