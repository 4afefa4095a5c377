/*
 * Keeps every survey card, shows those matching the search as keyed rows, and tracks whether each
 * card's folder exists under the storage folder. Requests to test folders gather in a pending set,
 * and one zero-delay timer per event-loop turn runs runChecks. runChecks tests the folders on a
 * worker thread, then writes the answers into the saved map and the shown rows. Changing the
 * storage folder drops earlier answers and pending tests.
 */
#include "app/core/screens/survey_list_model.h"

#include "platform/debug_log.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

namespace app {

namespace {
using Model = SurveyListModel;
// Each entry pairs a role with the name the view binds to and the field of the row that it
// returns.
constexpr RowRole<SurveyRow> kRoles[] = {
    rowRole<SurveyRow>(Model::SurveyIdRole, "surveyId", [](const auto &row) { return row.card.surveyId; }),
    rowRole<SurveyRow>(Model::PlateRole, "plate", [](const auto &row) { return row.card.plate; }),
    rowRole<SurveyRow>(Model::OwnerRole, "owner", [](const auto &row) { return row.card.owner; }),
    rowRole<SurveyRow>(Model::CreatedRole, "created", [](const auto &row) { return row.card.createdText; }),
    rowRole<SurveyRow>(Model::PhotoCountRole, "photoCount", [](const auto &row) { return row.card.photoCount; }),
    rowRole<SurveyRow>(Model::VideoCountRole, "videoCount", [](const auto &row) { return row.card.videoCount; }),
    rowRole<SurveyRow>(Model::TotalCountRole, "totalCount", [](const auto &row) { return row.card.totalCount; }),
    rowRole<SurveyRow>(Model::SavedRole, "saved", [](const auto &row) { return row.saved; }),
};
}  // namespace

SurveyListModel::SurveyListModel(QObject *parent) : KeyedListModel(kRoles, PlateRole, parent) {}

void SurveyListModel::setSurveys(std::vector<SurveyCard> surveys)
{
    _surveys = std::move(surveys);
    showMatching();
    QStringList folders;
    for (const SurveyCard &card : _surveys)
        folders << card.folderName;
    scheduleChecks(folders);
}

void SurveyListModel::setSearchQuery(const QString &query)
{
    if (query == _searchQuery)
        return;
    _searchQuery = query;
    showMatching();
}

void SurveyListModel::setStorageDirectory(const QString &folder)
{
    if (folder == _storageDirectory)
        return;
    _storageDirectory = folder;
    // The old answers belong to the old folder. Rows built next read false until the new tests
    // answer.
    _savedFolders.clear();
    _pendingChecks.clear();
    showMatching();
    recheckFolder(QString());
}

void SurveyListModel::recheckSaved(int row)
{
    if (const SurveyCard *card = cardAt(row))
        scheduleChecks({card->folderName});
}

void SurveyListModel::recheckFolder(const QString &folderName)
{
    if (!folderName.isEmpty()) {
        scheduleChecks({folderName});
        return;
    }
    QStringList folders;
    for (const SurveyCard &card : _surveys)
        folders << card.folderName;
    scheduleChecks(folders);
}

const SurveyCard *SurveyListModel::cardAt(int row) const
{
    // An out-of-range row, including -1, gives null, so a view calling with a stale index does
    // nothing.
    if (row < 0 || row >= rowCount())
        return nullptr;
    return &rows()[std::size_t(row)].card;
}

void SurveyListModel::showMatching()
{
    std::vector<SurveyRow> matching;
    for (const SurveyCard &card : _surveys) {
        // A matching row is keyed by survey id. It takes its saved flag from the cached answers,
        // and a folder not yet tested reads false.
        if (card.matches(_searchQuery))
            matching.push_back({card.surveyId, card, _savedFolders.value(card.folderName, false)});
    }
    replaceRows(std::move(matching));
}

void SurveyListModel::scheduleChecks(const QStringList &folderNames)
{
    // Without a storage folder there is nothing to test against, so requests are dropped, not
    // kept.
    if (_storageDirectory.isEmpty() || folderNames.isEmpty())
        return;
    for (const QString &name : folderNames)
        _pendingChecks.insert(name);
    if (_checksScheduled)
        return;
    // Cards that come into view in one turn of the event loop share one trip to the worker.
    _checksScheduled = true;
    QTimer::singleShot(0, this, [this] { runChecks(); });
}

QCoro::Task<void> SurveyListModel::runChecks()
{
    _checksScheduled = false;
    const QString storage = _storageDirectory;
    // The pending set is copied and cleared before the await, so requests that arrive while the
    // worker runs schedule a new round.
    const QStringList folders(_pendingChecks.cbegin(), _pendingChecks.cend());
    _pendingChecks.clear();
    if (storage.isEmpty() || folders.isEmpty())
        co_return;

    QPointer<SurveyListModel> self(this);
    try {
        // The lambda captures copies of the folder and the names, so the worker reads no member of
        // the model.
        auto testing = QtConcurrent::run([storage, folders] {
            QList<bool> exists;
            for (const QString &folder : folders)
                exists << QFileInfo(QDir(storage).filePath(folder)).isDir();
            return exists;
        });
        const QList<bool> exists = co_await testing;
        // A new storage folder makes its own tests.
        if (!self || storage != _storageDirectory)
            co_return;
        // Answers line up with folders by index, because the worker appended exactly one per
        // folder, in order.
        for (qsizetype i = 0; i < folders.size(); ++i)
            _savedFolders.insert(folders[i], exists[i]);
        for (int row = 0; row < rowCount(); ++row) {
            // The row is copied so it can be changed and handed to updateRow. Only rows whose flag
            // differs are updated.
            SurveyRow current = rows()[std::size_t(row)];
            const bool saved = _savedFolders.value(current.card.folderName, false);
            if (saved != current.saved) {
                current.saved = saved;
                updateRow(row, std::move(current));
            }
        }
    } catch (const std::exception &error) {
        platform::debugLogError(QStringLiteral("Survey folder check error: "), error);
    }
}

}  // namespace app
