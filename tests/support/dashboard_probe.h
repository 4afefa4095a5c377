#pragma once

#include "app/core/screens/dashboard_screen_state.h"
#include "platform/cloud/cloud_database.h"

#include <memory>

namespace app {

// Sets what the dashboard's own start loads (the folder, the account, the update offer, the listeners), so that a
// test can drive one piece of the dashboard on its own.
struct DashboardScreenState::Probe {
    static void setStorageDirectory(DashboardScreenState &dashboard, const QString &folder)
    {
        dashboard.setStorageDirectory(folder);
    }
    static void setPairedEmail(DashboardScreenState &dashboard, const QString &email)
    {
        dashboard.setPairedInfo(email, dashboard.pairedUid());
    }
    static void offerUpdate(DashboardScreenState &dashboard, const DesktopUpdateInfo &offer)
    {
        dashboard.updateBanner()->offer(offer);
    }
    static void setDisconnectSubscription(DashboardScreenState &dashboard, QMetaObject::Connection connection)
    {
        dashboard._disconnectSubscription = connection;
    }
    static void setDeviceDocSubscription(DashboardScreenState &dashboard,
                                         std::unique_ptr<cloud::ListenerRegistration> registration)
    {
        dashboard._deviceDocSubscription = std::move(registration);
    }
};

using DashboardProbe = DashboardScreenState::Probe;

}  // namespace app
