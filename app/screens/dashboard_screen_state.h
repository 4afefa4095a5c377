#pragma once

#include "app/screens/screen_state.h"

namespace app {

// The main screen of a paired PC: app bar, update banner and the four tabs.
class DashboardScreenState : public ScreenState {
    Q_OBJECT
    Q_PROPERTY(int initialTabIndex READ initialTabIndex CONSTANT)
public:
    static constexpr int kTabCount = 4;

    DashboardScreenState(AppContext &app, int initialTabIndex, bool showStorageSetup, QObject *parent = nullptr);

    QString viewName() const override { return QStringLiteral("DashboardView"); }

    // Clamped to the tabs there are.
    int initialTabIndex() const { return _initialTabIndex; }
    bool showStorageSetup() const { return _showStorageSetup; }

private:
    const int _initialTabIndex;
    const bool _showStorageSetup;
};

}  // namespace app
