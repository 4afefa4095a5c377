#pragma once

#include "app/core/app_context.h"
#include "app/core/screens/host_info.h"
#include "platform/autostart/autostart_entry.h"
#include "platform/cloud/cloud_app.h"
#include "platform/dnssd/dnssd_advertiser.h"
#include "platform/local_cloud/cloud_folder.h"
#include "platform/local_cloud/local_cloud_admin.h"
#include "platform/settings_preferences.h"
#include "tests/support/fake_file_picker.h"
#include "tests/support/fake_folder_picker.h"
#include "tests/support/recording_launcher.h"
#include "tests/support/test_signing_key.h"

#include <QTemporaryDir>
#include <memory>
#include <optional>

namespace testing_support {

// Short waits for screen tests: the same order of events, in milliseconds instead of seconds.
app::ScreenTimings fastScreenTimings();

// A reachability target on this machine: the address 127.0.0.1 on port, and a host name. The default finds
// no listener (port 1 is refused) but looks up "localhost", which the hosts file answers: "Online" without
// a packet leaving the machine.
app::ReachabilityTarget loopbackReachability(quint16 port = 1, const QString &hostName = QStringLiteral("localhost"));

// The application's parts over a local cloud, preferences and folders of a fresh temporary folder, with the
// upload server on a free loopback port. `admin` plays the phone and its cloud.
struct AppFixture {
    explicit AppFixture(app::ScreenTimings timings = fastScreenTimings(),
                        app::ReachabilityTarget reachability = loopbackReachability());
    ~AppFixture();

    app::AppContext &context() { return *appContext; }
    // Signs the product's account client in as uid with a fresh custom token.
    void signIn(const QString &uid);
    QString documentsFolder() const { return dir.filePath(QStringLiteral("Documents")); }

    QTemporaryDir dir;
    local_cloud::CloudFolder cloudFolder;
    local_cloud::LocalCloudAdmin admin;
    // Reset it to play a cloud app whose initialisation failed.
    std::unique_ptr<cloud::CloudApp> cloudApp;
    platform::SettingsPreferences preferences;
    RecordingLauncher launcher;
    platform::AutostartEntry autostart;
    platform::DnsSdAdvertiser dnsSd;
    FakeFilePicker filePicker;
    app::HostInfo hostInfo{QStringLiteral("Debian GNU/Linux 12 (bookworm)"), QStringLiteral("Linux 6.1.0"),
                           QStringLiteral("office-pc")};
    // The machine's network interfaces as the application sees them; the real ones while unset.
    std::optional<QList<NetworkInterfaceAddresses>> interfaces;
    FakeFolderPicker folderPicker;
    // The deployment's installer key: installers signed with it are accepted.
    TestSigningKey installerSigner;
    // Exit codes the program was asked to end with (it goes on running).
    QList<int> exitRequests;
    std::unique_ptr<app::AppContext> appContext;
};

}  // namespace testing_support
