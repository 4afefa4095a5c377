#pragma once

#include "app/screens/dashboard_screen_state.h"
#include "platform/cloud/cloud_database.h"

#include <memory>

namespace app {

// Sets the dashboard's fields that its own start loads (the folder, the account, the update offer, the
// listeners), so that a test can drive one piece of the dashboard on its own.
struct DashboardProbe {
    static void setStorageDirectory(DashboardScreenState &dashboard, const QString &folder)
    {
        dashboard._storageDirectory = folder;
        emit dashboard.changed();
    }
    static void setPairedEmail(DashboardScreenState &dashboard, const QString &email)
    {
        dashboard._pairedEmail = email;
        emit dashboard.changed();
    }
    static void offerUpdate(DashboardScreenState &dashboard, const DesktopUpdateInfo &offer)
    {
        dashboard._updateInfo = offer;
        emit dashboard.changed();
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

}  // namespace app
