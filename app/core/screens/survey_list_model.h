#pragma once

#include "app/core/screens/keyed_list_model.h"
#include "app/core/screens/survey_card.h"

#include <QHash>
#include <QSet>
#include <QtQmlIntegration/qqmlintegration.h>
#include <vector>

#include <qcoro/qcorotask.h>

namespace app {

struct SurveyRow {
    QString key;
    SurveyCard card;
    // A folder for the survey exists below the storage folder.
    bool saved = false;
};

// The survey cards of the latest query result that pass the search, in the result's order. Whether a survey's
// folder exists is tested away from the event loop: after each result, each change of the storage folder and
// whenever a view asks (a card coming into view), and the badge follows when the answer is in.
class SurveyListModel : public KeyedListModel<SurveyRow> {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by its screen")
public:
    enum Role {
        SurveyIdRole = Qt::UserRole + 1,
        PlateRole,
        OwnerRole,
        CreatedRole,
        PhotoCountRole,
        VideoCountRole,
        TotalCountRole,
        SavedRole,
    };

    explicit SurveyListModel(QObject *parent = nullptr);

    void setSurveys(std::vector<SurveyCard> surveys);
    // Lower-cased and trimmed; empty shows every survey.
    void setSearchQuery(const QString &query);
    // Empty while the folder is not known: then no survey counts as saved.
    void setStorageDirectory(const QString &folder);

    // Tests again whether the row's survey folder exists.
    Q_INVOKABLE void recheckSaved(int row);
    void recheckFolder(const QString &folderName);

    const SurveyCard *cardAt(int row) const;

private:
    void showMatching();
    void scheduleChecks(const QStringList &folderNames);
    QCoro::Task<void> runChecks();

    std::vector<SurveyCard> _surveys;
    QString _searchQuery;
    QString _storageDirectory;
    // Answers of the existence tests for the present storage folder, by folder name.
    QHash<QString, bool> _savedFolders;
    QSet<QString> _pendingChecks;
    bool _checksScheduled = false;
};

}  // namespace app
