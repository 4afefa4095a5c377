#pragma once

#include "app/services/http_server_service.h"
#include "platform/settings_preferences.h"
#include "tests/support/fake_cloud.h"

#include <QTemporaryDir>
#include <memory>

namespace testing_support {

// An HttpServerService of a test's own: a temporary Documents folder and preferences file, a fake cloud
// app (or none, so that every account lookup fails), a clock the test sets, loopback on a free port.
class ServiceHarness {
public:
    static constexpr qint64 kStartTime = 1'760'000'000'000;  // a fixed "now", in ms since the epoch

    explicit ServiceHarness(bool withCloudApp = true, quint16 port = 0);
    ~ServiceHarness();

    HttpServerService &service() { return *m_service; }
    // Starts the service and waits for it; throws what start throws.
    void start();
    quint16 port() const { return m_service->serverPort(); }

    QString documentsFolder() const { return m_home.filePath("Documents"); }
    QString databasePath() const;
    platform::SettingsPreferences &preferences() { return *m_preferences; }
    // The fake's account client; null without a cloud app.
    FakeAccountClient *auth() { return m_auth; }

    qint64 now = kStartTime;

private:
    QTemporaryDir m_home;
    std::unique_ptr<platform::SettingsPreferences> m_preferences;
    std::unique_ptr<cloud::CloudApp> m_cloudApp;
    FakeAccountClient *m_auth = nullptr;
    std::unique_ptr<HttpServerService> m_service;
};

}  // namespace testing_support
