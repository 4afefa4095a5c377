/*
 * Finds a transferred file on disk and hands it to the desktop opener, or shows the survey folder
 * when no file is found. A stored saved path is tried first. After that come candidates in order:
 * the built survey folder, a folder named by the survey id, and the media folder itself.
 */
#include "app/core/screens/transfer_file_opening.h"

#include "app/core/services/storage_settings_service.h"
#include "app/core/survey_folder.h"
#include "platform/debug_log.h"
#include "platform/process/process_launcher.h"

#include <QDir>
#include <QFileInfo>

namespace app {

namespace {

// Hands the file to the desktop's opener, the path as one argument, no shell in between.
constexpr auto kFileOpener = "xdg-open";

bool isFile(const QString &path) { return QFileInfo(path).isFile(); }

QString joined(const QString &folder, const QString &name) { return QDir(folder).filePath(name); }

}  // namespace

QStringList transferFileCandidates(const QString &mediaFolder, const TransferItem &transfer)
{
    // A file name that is not a valid path component yields no candidates, which leads to the
    // survey folder being shown.
    if (!isValidPathComponent(transfer.fileName))
        return {};
    const QString surveyId = transfer.surveyId.value_or(QString());
    // The folder name is built without an owner, since a transfer carries none.
    const QString surveyFolder = buildFolderName(transfer.vehicleNumber.value_or(QString()), QString(), surveyId);

    QStringList candidates{joined(joined(mediaFolder, surveyFolder), transfer.fileName)};
    if (isValidPathComponent(surveyId))
        candidates << joined(joined(mediaFolder, surveyId), transfer.fileName);
    candidates << joined(mediaFolder, transfer.fileName);
    return candidates;
}

QCoro::Task<void> openTransferFile(StorageSettingsService &storage, platform::ProcessLauncher &launcher,
                                   TransferItem transfer)
{
    const QString opener = QString::fromLatin1(kFileOpener);
    try {
        QString found;
        if (transfer.savedPath && !transfer.savedPath->isEmpty() && isFile(*transfer.savedPath)) {
            found = *transfer.savedPath;
        } else {
            // The media folder is fetched only when the saved path is absent, empty or not a file.
            const QString mediaFolder = co_await storage.getMediaDirectory();
            for (const QString &candidate : transferFileCandidates(mediaFolder, transfer)) {
                if (isFile(candidate)) {
                    found = candidate;
                    break;
                }
            }
        }
        if (!found.isEmpty()) {
            const QStringList arguments(found);
            // The path goes to the opener as a single argument. Once the opener returns, the
            // folder is not shown.
            co_await launcher.runAndWait(opener, arguments);
            co_return;
        }
        // Reached only when no file was found.
        auto showingFolder = openSurveyFolder(storage, transfer.vehicleNumber.value_or(QString()), QString(),
                                              transfer.surveyId.value_or(QString()));
        co_await showingFolder;
    } catch (const std::exception &error) {
        platform::debugLogError(QStringLiteral("Error opening transfer file: "), error);
    }
}

}  // namespace app
