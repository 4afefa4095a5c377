#include "app/core/screens/survey_list_model.h"

#include "platform/debug_log.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

namespace app {

QList<int> SurveyRow::changedRoles(const SurveyRow &old, const SurveyRow &now)
{
    using M = SurveyListModel;
    QList<int> roles;
    const SurveyCard &a = old.card;
    const SurveyCard &b = now.card;
    if (a.plate != b.plate)
        roles << M::PlateRole;
    if (a.owner != b.owner)
        roles << M::OwnerRole;
    if (a.createdText != b.createdText)
        roles << M::CreatedRole;
    if (a.photoCount != b.photoCount)
        roles << M::PhotoCountRole;
    if (a.videoCount != b.videoCount)
        roles << M::VideoCountRole;
    if (a.totalCount != b.totalCount)
        roles << M::TotalCountRole;
    if (old.saved != now.saved)
        roles << M::SavedRole;
    return roles;
}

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
    if (row < 0 || row >= rowCount())
        return nullptr;
    return &rows()[std::size_t(row)].card;
}

void SurveyListModel::showMatching()
{
    std::vector<SurveyRow> matching;
    for (const SurveyCard &card : _surveys) {
        if (card.matches(_searchQuery))
            matching.push_back({card.surveyId, card, _savedFolders.value(card.folderName, false)});
    }
    replaceRows(std::move(matching));
}

void SurveyListModel::scheduleChecks(const QStringList &folderNames)
{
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
    const QStringList folders(_pendingChecks.cbegin(), _pendingChecks.cend());
    _pendingChecks.clear();
    if (storage.isEmpty() || folders.isEmpty())
        co_return;

    QPointer<SurveyListModel> self(this);
    try {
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
        for (qsizetype i = 0; i < folders.size(); ++i)
            _savedFolders.insert(folders[i], exists[i]);
        for (int row = 0; row < rowCount(); ++row) {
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

QVariant SurveyListModel::data(const QModelIndex &index, int role) const
{
    const SurveyRow *row = rowAt(index);
    if (!row)
        return {};
    const SurveyCard &card = row->card;
    switch (role) {
    case SurveyIdRole: return card.surveyId;
    case Qt::DisplayRole:
    case PlateRole: return card.plate;
    case OwnerRole: return card.owner;
    case CreatedRole: return card.createdText;
    case PhotoCountRole: return card.photoCount;
    case VideoCountRole: return card.videoCount;
    case TotalCountRole: return card.totalCount;
    case SavedRole: return row->saved;
    default: return {};
    }
}

QHash<int, QByteArray> SurveyListModel::roleNames() const
{
    return {{SurveyIdRole, "surveyId"},     {PlateRole, "plate"},           {OwnerRole, "owner"},
            {CreatedRole, "created"},       {PhotoCountRole, "photoCount"}, {VideoCountRole, "videoCount"},
            {TotalCountRole, "totalCount"}, {SavedRole, "saved"}};
}

}  // namespace app
