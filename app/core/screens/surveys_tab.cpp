/*
 * Runs one live cloud query for the account's surveys, feeds each result into the survey list
 * model, and derives what the view shows from the query state and the search text. Each query gets
 * a generation number, and callbacks carrying an older number are ignored. After each change,
 * publish compares every derived property with what the view was last told and signals only those
 * that differ.
 */
#include "app/core/screens/surveys_tab.h"

#include "app/core/app_context.h"
#include "app/core/screens/navigator.h"
#include "app/core/screens/pairing_screen_state.h"
#include "app/core/screens/shown_values.h"
#include "app/core/services/storage_settings_service.h"
#include "platform/cloud/account_client.h"
#include "platform/cloud/cloud_app.h"
#include "platform/cloud/cloud_database.h"
#include "platform/debug_log.h"
#include "platform/text/white_space.h"

#include <QPointer>

namespace app {

namespace {
const QString kQuote = QStringLiteral("\"");
}

SurveysTab::SurveysTab(AppContext &app, QObject *parent) : QObject(parent), _app(app)
{
    connect(&_searchBox, &TextFieldController::textChanged, this, &SurveysTab::onSearchEdited);
    // If reaching the account client throws, the tab runs without re-querying on sign-in changes.
    try {
        // A sign-in or sign-out changes whom the rules let read: the query starts again.
        _authSubscription =
            connect(&app.cloudApp().auth(), &cloud::AccountClient::authStateChanged, this, [this] { startQuery(); });
    } catch (const std::exception &) {
        // No cloud app: nobody can sign in.
    }
    startQuery();
}

SurveysTab::~SurveysTab() = default;

void SurveysTab::publish()
{
    if (updateShown(_shown.view, view()))
        emit viewChanged();
    if (updateShown(_shown.searchQuery, searchQuery()))
        emit searchQueryChanged();
    if (updateShown(_shown.loginNeeded, loginNeeded()))
        emit loginNeededChanged();
    if (updateShown(_shown.errorTitle, errorTitle()))
        emit errorTitleChanged();
    if (updateShown(_shown.errorBody, errorBody()))
        emit errorBodyChanged();
    if (updateShown(_shown.emptyTitle, emptyTitle()))
        emit emptyTitleChanged();
    if (updateShown(_shown.emptyLine, emptyLine()))
        emit emptyLineChanged();
}

void SurveysTab::setPairedUid(const QString &uid)
{
    if (uid == _pairedUid)
        return;
    _pairedUid = uid;
    // A paired uid that resolves to the same account as the running query keeps its listener.
    // Example: pairing with the signed-in account's own uid changes nothing.
    if (accountUid() != _queryUid || !_listener)
        startQuery();
}

void SurveysTab::setStorageDirectory(const QString &folder) { _model.setStorageDirectory(folder); }

void SurveysTab::stop()
{
    disconnect(_authSubscription);
    _listener.reset();
    // Bumping the generation makes callbacks still due from the ended listener skip their work.
    ++_queryGeneration;
}

QString SurveysTab::accountUid() const
{
    // A paired uid wins over the signed-in account. With neither, the uid is empty and no query
    // runs.
    if (!_pairedUid.isEmpty())
        return _pairedUid;
    const std::optional<cloud::Account> account = _app.signedInAccount();
    return account ? account->uid : QString();
}

void SurveysTab::startQuery()
{
    _listener.reset();
    // The old listener is dropped and the generation bumped before anything else, so its late
    // results cannot reach onResult.
    const quint64 generation = ++_queryGeneration;
    _answered = false;
    _error.reset();
    _queryUid = accountUid();
    // With no account, the view shows noAccount and no listener exists.
    if (!_queryUid.isEmpty()) {
        cloud::Query query;
        query.collectionPath = QLatin1String(kCollection);
        query.whereField = QStringLiteral("userId");
        query.whereEquals = _queryUid;
        query.orderByDescending = QStringLiteral("createdAt");
        query.limit = kQueryLimit;
        try {
            _listener = _app.cloudApp().database().listenQuery(
                query,
                [this, generation](const cloud::QuerySnapshot &result) {
                    if (generation == _queryGeneration)
                        onResult(result);
                },
                [this, generation](const cloud::CloudError &error) {
                    if (generation != _queryGeneration)
                        return;
                    _answered = true;
                    _error = platform::errorText(error);
                    publish();
                });
        } catch (const std::exception &error) {
            // A listener that cannot be made counts as an answered query with an error, so the
            // error view and Retry apply.
            _answered = true;
            _error = platform::errorText(error);
        }
    }
    publish();
}

void SurveysTab::onResult(const cloud::QuerySnapshot &result)
{
    std::vector<SurveyCard> surveys;
    surveys.reserve(result.documents.size());
    for (const cloud::DocumentSnapshot &document : result.documents)
        surveys.push_back(SurveyCard::fromDocument(document));
    _model.setSurveys(std::move(surveys));
    _answered = true;
    publish();
}

void SurveysTab::onSearchEdited()
{
    // Trimmed and lower-cased, so "  MH12 " searches as "mh12".
    const QString query = platform::trimWhiteSpace(_searchBox.text()).toLower();
    if (query != _searchQuery) {
        _searchQuery = query;
        _model.setSearchQuery(query);
        publish();
    }
    // A failed query is asked again on every rebuild, as a search edit is one.
    if (_error)
        startQuery();
}

QString SurveysTab::view() const
{
    // The checks run in this order, so a search that hides every row shows empty, with the
    // not-found title.
    if (_queryUid.isEmpty())
        return QLatin1String(kNoAccount);
    if (!_answered)
        return QLatin1String(kLoading);
    if (_error)
        return QLatin1String(kError);
    return QLatin1String(_model.rowCount() > 0 ? kList : kEmpty);
}

// Login counts as needed only when the error text contains the permission-denied code.
bool SurveysTab::loginNeeded() const { return _error && _error->contains(QLatin1String(kPermissionDenied)); }

QString SurveysTab::errorTitle() const
{
    if (!_error)
        return QString();
    return loginNeeded() ? QStringLiteral("क्लाउड सिंक के लिए लॉगिन आवश्यक है")
                         : QStringLiteral("सर्वे लोड करने में त्रुटि");
}

QString SurveysTab::errorBody() const
{
    if (!_error)
        return QString();
    if (!loginNeeded())
        return *_error;
    return QStringLiteral("डेस्कटॉप पर Firebase लॉगिन सक्रिय नहीं है। मोबाइल ऐप में कंप्यूटर विवरण खोलकर ") + kQuote
           + QStringLiteral("Sync Auth to PC") + kQuote
           + QStringLiteral(" दबाएं या नीचे दिए बटन से QR कोड स्कैन करें।");
}

QString SurveysTab::emptyTitle() const
{
    return _searchQuery.isEmpty() ? QStringLiteral("अभी तक कोई सर्वे नहीं है") : QStringLiteral("कोई सर्वे नहीं मिला");
}

QString SurveysTab::emptyLine() const
{
    return _searchQuery.isEmpty() ? QStringLiteral("मोबाइल ऐप से नया सर्वे शुरू करें, वो यहाँ तुरंत दिखाई देगा।")
                                  : QStringLiteral("कृपया गाड़ी नंबर या नाम दोबारा जांचें");
}

void SurveysTab::clearSearch() { _searchBox.clear(); }

void SurveysTab::retry() { startQuery(); }

void SurveysTab::rePair()
{
    if (_rePairing)
        return;
    // The flag is never cleared, so repeated clicks open pairing once.
    _rePairing = true;
    // After the click has returned: the replacement destroys the view whose button was pressed.
    QMetaObject::invokeMethod(
        this, [this] { _app.navigator().replaceWith<PairingScreenState>(_app); }, Qt::QueuedConnection);
}

void SurveysTab::openFolder(int row)
{
    if (const SurveyCard *card = _model.cardAt(row))
        openFolderOf(*card);
}

QCoro::Task<void> SurveysTab::openFolderOf(SurveyCard card)
{
    // Lets the coroutine check, after the await, that the tab still exists before it touches the
    // model.
    QPointer<SurveysTab> self(this);
    StorageSettingsService &storage = _app.storage();
    try {
        auto opening = openSurveyFolder(storage, card.vehicleNumber, card.owner, card.surveyId);
        co_await opening;
    } catch (const std::exception &error) {
        // The user is not told; the badge simply stays away.
        platform::debugLogError(QStringLiteral("Open Folder error: "), error);
    }
    // The folder is tested again, since opening it may have created it, so the badge can appear.
    if (self)
        _model.recheckFolder(card.folderName);
}

}  // namespace app
