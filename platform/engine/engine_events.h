#pragma once

#include <QObject>

namespace platform {

// Notifications from the engine that runs the application library, for the application to follow.
class EngineEvents : public QObject {
    Q_OBJECT
public:
    static EngineEvents &instance();

signals:
    // Fonts were installed or removed on the system: text should pick its fonts again.
    void systemFontsChanged();

private:
    EngineEvents() = default;
};

}  // namespace platform
