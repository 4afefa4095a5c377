#pragma once

#include "app/services/http_server_service.h"
#include "app/services/storage_settings_service.h"
#include "app/services/transfer_manager.h"
#include "platform/settings_preferences.h"
#include "tests/support/fake_cloud.h"
#include "tests/support/recording_launcher.h"

#include <QTemporaryDir>
#include <chrono>
#include <memory>

namespace testing_support {

struct HarnessOptions {
    // Without a cloud app every account lookup fails.
    bool withCloudApp = true;
    quint16 port = 0;
    // Where uploads are collected; the harness's own folder when empty.
    QString tempFolder;
    std::chrono::milliseconds cloudWriteTimeout = HttpServerService::kCloudWriteTimeout;
};

// An HttpServerService of a test's own: a temporary Documents folder, preferences file and temporary
// folder, its own transfer registry and storage setting, a fake cloud app (or none) whose database records
// writes, a clock the test sets, loopback on a free port.
class ServiceHarness {
public:
    static constexpr qint64 kStartTime = 1'760'000'000'000;  // a fixed "now", in ms since the epoch

    explicit ServiceHarness(bool withCloudApp = true, quint16 port = 0);
    explicit ServiceHarness(HarnessOptions options);
    ~ServiceHarness();

    HttpServerService &service() { return *m_service; }
    // Starts the service and waits for it; throws what start throws.
    void start();
    quint16 port() const { return m_service->serverPort(); }

    QString documentsFolder() const { return m_home.filePath("Documents"); }
    // The default storage folder (Documents/survys).
    QString storageFolder() const;
    QString tempFolder() const { return m_tempFolder; }
    QString databasePath() const;
    platform::SettingsPreferences &preferences() { return *m_preferences; }
    // The fake's account client and database; null without a cloud app.
    FakeAccountClient *auth() { return m_auth; }
    RecordingDatabase *database() { return m_database; }
    TransferManager &transfers() { return *m_transfers; }
    StorageSettingsService &storage() { return *m_storage; }

    qint64 now = kStartTime;

private:
    QTemporaryDir m_home;
    QString m_tempFolder;
    std::unique_ptr<platform::SettingsPreferences> m_preferences;
    std::unique_ptr<cloud::CloudApp> m_cloudApp;
    FakeAccountClient *m_auth = nullptr;
    RecordingDatabase *m_database = nullptr;
    RecordingLauncher m_launcher;
    std::unique_ptr<TransferManager> m_transfers;
    std::unique_ptr<StorageSettingsService> m_storage;
    std::unique_ptr<HttpServerService> m_service;
};

}  // namespace testing_support
