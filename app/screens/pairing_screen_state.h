#pragma once

#include "app/screens/screen_state.h"

namespace app {

// Pairs the PC with the phone's cloud account through a QR code and a cloud pairing session.
class PairingScreenState : public ScreenState {
    Q_OBJECT
public:
    explicit PairingScreenState(AppContext &app, QObject *parent = nullptr);

    QString viewName() const override { return QStringLiteral("PairingView"); }
};

}  // namespace app
