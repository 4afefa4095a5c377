#pragma once

#include "app/core/screens/screen_state.h"

#include <qcoro/qcorotask.h>
#include <QtQmlIntegration/qqmlintegration.h>

namespace app {

// The first screen: the logo for a moment, then the dashboard for a paired (or signed-in) PC, else pairing.
class SplashScreenState : public app::ScreenState {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("a screen is opened by the navigator")
public:
    explicit SplashScreenState(AppContext &app, QObject *parent = nullptr);

    static inline const QString kViewName = QStringLiteral("SplashView");
    QString viewName() const override { return kViewName; }

    QCoro::Task<void> _checkAuthState();

protected:
    void onStart() override;
};

}  // namespace app
