#pragma once

#include "app/core/services/lan_address.h"
#include "app/core/services/registered_instance.h"
#include "platform/cloud/cloud_app.h"
#include "platform/download/http_download_client.h"
#include "platform/preferences.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>
#include <chrono>
#include <coroutine>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

class StorageSettingsService;
class TransferManager;

// The companion's work on the paired account's cloud data while the dashboard is open: presence on the
// account's user document, and a catch-up every few seconds that downloads the files the phone left in
// cloud storage and removes the local copies of files the phone deleted.
class DesktopSyncService : public QObject, public RegisteredInstance<DesktopSyncService> {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kCatchUpPeriod{4000};
    static constexpr auto kDownloadUrlFunction = "generateR2DownloadUrl";
    static constexpr auto kConfirmDownloadFunction = "confirmDownload";
    // Downloads whose waits end together (the hundreds of small files of a catch-up, whose results come back
    // in one turn of the event loop) take their next steps this many at a time, one batch per turn: the upload
    // server shares the loop.
    static constexpr int kDownloadStepsPerTurn = 8;

    static const QString kStatusNotPaired;
    static const QString kStatusIdle;
    static QString receivingStatus(const QString &fileName);
    static QString savingStatus(const QString &fileName);
    static QString failedStatus(const QString &fileName, const QString &error);

    using CloudAccess = std::function<cloud::CloudApp &()>;

    DesktopSyncService(CloudAccess cloud, platform::Preferences &preferences, StorageSettingsService &storage,
                       TransferManager &transfers, NetworkInterfaceLister interfaces = systemNetworkInterfaces,
                       std::unique_ptr<platform::HttpDownloadClient> httpClient =
                           std::make_unique<platform::HttpDownloadClient>(),
                       std::chrono::milliseconds catchUpPeriod = kCatchUpPeriod, QObject *parent = nullptr);

    // The process-wide service on the default cloud app, the user's preferences, the storage folder and
    // the transfer registry.
    using RegisteredInstance::instance;

    // Presence and catch-up for the paired account (the preference, else the signed-in account); only
    // "Not paired" without one. Never fails.
    QCoro::Task<void> initialize();
    // Stops the catch-up timer, writes the offline presence without waiting, closes the status stream.
    // Passes and downloads under way run to their end.
    void stop();

    // One catch-up pass for the account; ends silently at the first error. Never fails.
    QCoro::Task<void> catchUpPendingFiles(QString uid);
    // The start presence write for the account; failures are ignored. Never fails.
    QCoro::Task<void> _setupPresence(QString uid);
    // The LAN address of chooseLanAddress, or none.
    QCoro::Task<std::optional<QString>> _getLocalIp();
    // One cloud download into the storage folder (below folderName when given), shown as a "cloud"
    // transfer. Never fails: failures are reported as a failed transfer, a status and a debug line.
    QCoro::Task<void> _downloadFile(QString fileId, QString fileName, QString key, std::optional<QString> folderName);
    // Removes the first local copy of the file: in its folder, else directly in the storage folder, else the
    // first file of that name anywhere below the storage folder. Never fails.
    QCoro::Task<void> _deleteLocalFile(QString fileName, std::optional<QString> folderName);
    // Sends text on the status stream while it is open.
    void _setStatus(const QString &text);

    // The account the service works on, set by initialize and never cleared.
    const std::optional<QString> &pairedUid() const { return _pairedUid; }
    // Files whose download runs now.
    const QSet<QString> &inFlightIds() const { return _inFlightIds; }
    bool isCatchUpRunning() const { return _catchUpTimer != nullptr; }
    bool isStatusStreamOpen() const { return _statusStreamOpen; }

signals:
    // Status texts, delivered after the step that set them.
    void statusStream(const QString &text);

private:
    struct StepTurn;
    // Awaited by a download after each of its waits, before its next step.
    StepTurn nextStepTurn();
    void postWaitingSteps();
    void runWaitingSteps();

    QCoro::Task<std::optional<QUrl>> requestDownloadUrl(QString key);
    QCoro::Task<void> writeOfflinePresence(QString uid);
    std::optional<QString> signedInUid();
    // The upload server's session database: it may lie in the storage folder, and it is no file of the phone's.
    QString sessionDatabase() const;

    CloudAccess _cloud;
    platform::Preferences &_preferences;
    StorageSettingsService &_storage;
    TransferManager &_transfers;
    NetworkInterfaceLister _interfaces;
    std::chrono::milliseconds _catchUpPeriod;

    std::unique_ptr<platform::HttpDownloadClient> _httpClient;
    std::unique_ptr<QTimer> _catchUpTimer;
    std::optional<QString> _pairedUid;
    QSet<QString> _inFlightIds;
    bool _statusStreamOpen = true;
    quint64 _runCount = 0;  // bumped by each start and stop
    // Downloads waiting for their turn to take a step, first come first served.
    std::deque<std::coroutine_handle<>> _waitingSteps;
    bool _waitingStepsPosted = false;
};
