#pragma once

#include "app/core/services/http_server_service.h"
#include "app/core/services/storage_settings_service.h"
#include "app/core/services/transfer_manager.h"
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

    HttpServerService &service() { return *_service; }
    // Destroys the service as its owner would, without stopping it first.
    void destroyService() { _service.reset(); }
    // Starts the service and waits for it and for its purge; throws what start throws.
    void start();
    quint16 port() const { return _service->serverPort(); }

    QString documentsFolder() const { return _home.filePath("Documents"); }
    // The default storage folder (Documents/survys).
    QString storageFolder() const;
    QString tempFolder() const { return _tempFolder; }
    QString databasePath() const;
    platform::SettingsPreferences &preferences() { return *_preferences; }
    // The fake's account client and database; null without a cloud app.
    FakeAccountClient *auth() { return _auth; }
    RecordingDatabase *database() { return _database; }
    TransferManager &transfers() { return *_transfers; }
    StorageSettingsService &storage() { return *_storage; }

    qint64 now = kStartTime;

private:
    QTemporaryDir _home;
    QString _tempFolder;
    std::unique_ptr<platform::SettingsPreferences> _preferences;
    std::unique_ptr<cloud::CloudApp> _cloudApp;
    FakeAccountClient *_auth = nullptr;
    RecordingDatabase *_database = nullptr;
    RecordingLauncher _launcher;
    std::unique_ptr<TransferManager> _transfers;
    std::unique_ptr<StorageSettingsService> _storage;
    std::unique_ptr<HttpServerService> _service;
};

}  // namespace testing_support
