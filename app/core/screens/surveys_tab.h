#pragma once

#include "app/core/screens/survey_list_model.h"
#include "app/core/screens/text_field_controller.h"

#include <QObject>
#include <QString>
#include <QtQmlIntegration/qqmlintegration.h>
#include <memory>
#include <optional>

namespace cloud {
class ListenerRegistration;
struct QuerySnapshot;
}

namespace app {

class AppContext;

// The surveys tab: the paired account's surveys, newest first, kept current by a live query, narrowed by the
// search box, each with a badge when its folder exists on this PC and a button that opens that folder.
//
// The query depends on the account alone, so one listener serves every search: an edit of the search box
// filters the result in memory. A new query starts when the account or the sign-in changes, on Retry, and on
// an edit while the last query failed; until it answers the tab shows that it is loading.
class SurveysTab : public QObject {
    Q_OBJECT
    // The view of the same name shows it.
    QML_NAMED_ELEMENT(SurveysTabState)
    QML_UNCREATABLE("made by its screen")
    Q_PROPERTY(QString view READ view NOTIFY viewChanged)
    Q_PROPERTY(app::SurveyListModel *surveys READ surveys CONSTANT)
    Q_PROPERTY(app::TextFieldController *searchBox READ searchBox CONSTANT)
    Q_PROPERTY(QString searchQuery READ searchQuery NOTIFY searchQueryChanged)
    Q_PROPERTY(bool loginNeeded READ loginNeeded NOTIFY loginNeededChanged)
    Q_PROPERTY(QString errorTitle READ errorTitle NOTIFY errorTitleChanged)
    Q_PROPERTY(QString errorBody READ errorBody NOTIFY errorBodyChanged)
    Q_PROPERTY(QString emptyTitle READ emptyTitle NOTIFY emptyTitleChanged)
    Q_PROPERTY(QString emptyLine READ emptyLine NOTIFY emptyLineChanged)
public:
    // What the tab shows.
    static constexpr auto kNoAccount = "noAccount";
    static constexpr auto kLoading = "loading";
    static constexpr auto kError = "error";
    static constexpr auto kList = "list";
    static constexpr auto kEmpty = "empty";

    static constexpr auto kCollection = "visits";
    static constexpr int kQueryLimit = 100;
    // How the cloud database names a read its rules refuse.
    static constexpr auto kPermissionDenied = "permission-denied";

    // The search box and its query live as long as this tab, that is as long as the dashboard: the search
    // outlives a change of tab.
    explicit SurveysTab(AppContext &app, QObject *parent = nullptr);
    ~SurveysTab() override;

    // The paired account; when empty, the signed-in account counts.
    void setPairedUid(const QString &uid);
    void setStorageDirectory(const QString &folder);
    // Ends the live query.
    void stop();

    QString view() const;
    SurveyListModel *surveys() { return &_model; }
    SurveyListModel &model() { return _model; }
    TextFieldController *searchBox() { return &_searchBox; }
    QString searchQuery() const { return _searchQuery; }
    bool loginNeeded() const;
    QString errorTitle() const;
    QString errorBody() const;
    QString emptyTitle() const;
    QString emptyLine() const;
    bool isListening() const { return _listener != nullptr; }

    Q_INVOKABLE void clearSearch();
    Q_INVOKABLE void retry();
    // Opens the pairing screen in place of the dashboard; the stored pairing stays.
    Q_INVOKABLE void rePair();
    // Shows the row's survey folder, creating it when missing; not awaited.
    Q_INVOKABLE void openFolder(int row);

signals:
    void viewChanged();
    void searchQueryChanged();
    void loginNeededChanged();
    void errorTitleChanged();
    void errorBodyChanged();
    void emptyTitleChanged();
    void emptyLineChanged();

private:
    QString accountUid() const;
    // Signals each property of the view that differs from what it was last told.
    void publish();
    void startQuery();
    void onSearchEdited();
    void onResult(const cloud::QuerySnapshot &result);
    QCoro::Task<void> openFolderOf(SurveyCard card);

    AppContext &_app;
    TextFieldController _searchBox;
    QString _searchQuery;
    QString _pairedUid;
    // The account the running query is for; empty without a query.
    QString _queryUid;
    std::unique_ptr<cloud::ListenerRegistration> _listener;
    quint64 _queryGeneration = 0;
    bool _answered = false;
    std::optional<QString> _error;
    bool _rePairing = false;
    SurveyListModel _model;
    QMetaObject::Connection _authSubscription;
    // What the view was last told.
    struct Shown {
        QString view;
        QString searchQuery;
        bool loginNeeded = false;
        QString errorTitle;
        QString errorBody;
        QString emptyTitle;
        QString emptyLine;
    } _shown;
};

}  // namespace app
