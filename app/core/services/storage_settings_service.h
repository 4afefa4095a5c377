#pragma once

#include "app/core/services/registered_instance.h"
#include "platform/preferences.h"
#include "platform/process/process_launcher.h"

#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>
#include <stdexcept>

// The storage folder could not be created (a drive that is gone, no permission, a file in the way).
class StorageFolderError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Where received photos and videos are stored: the user's chosen folder, else "survys" in the Documents
// folder. Every part that reads or writes media files asks this service for the folder. No operation
// catches errors: a failing preferences store, file system or process start reaches the caller.
class StorageSettingsService : public QObject, public RegisteredInstance<StorageSettingsService> {
    Q_OBJECT
public:
    static constexpr auto kMediaDirectoryKey = "custom_media_directory";
    static constexpr auto kDefaultFolderName = "survys";
    // The file manager that shows a folder.
    static constexpr auto kFileManagerProgram = "xdg-open";

    StorageSettingsService(platform::Preferences &preferences, QString documentsFolder,
                           platform::ProcessLauncher &launcher, QObject *parent = nullptr);

    // The process-wide service on the user's preferences and Documents folder.
    using RegisteredInstance::instance;

    // The storage folder's path; the folder exists when this returns.
    QCoro::Task<QString> getMediaDirectory();
    // Makes the folder (created when missing) the storage folder.
    QCoro::Task<void> setMediaDirectory(QString folder);
    // Makes the default folder the storage folder again.
    QCoro::Task<void> resetToDefault();
    // The user's Documents folder, where the default storage folder lies.
    const QString &documentsFolder() const { return _documentsFolder; }

    // Shows the storage folder, or the given survey folder below it (created when missing), in the file
    // manager, and completes when the file manager's process ends. An empty name means the storage folder.
    QCoro::Task<void> openDirectoryInExplorer(QString subfolder = {});

signals:
    // The storage folder after a change or a reset.
    void directoryChanged(const QString &folder);

private:
    QString defaultDirectory() const;

    platform::Preferences &_preferences;
    const QString _documentsFolder;
    platform::ProcessLauncher &_launcher;
};

// Shows the survey's folder below the storage folder in the file manager, creating it when missing; the folder
// is named by the survey folder-name rule. Completes when the opening completes and fails with its error.
QCoro::Task<void> openSurveyFolder(StorageSettingsService &storage, QString vehicleNumber, QString ownerName,
                                   QString surveyId);
