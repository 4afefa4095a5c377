/*
 * Runs the local cloud's callable functions in this process. call checks that an account is signed
 * in, finds the handler by name, and starts it through runHandler. runHandler puts the result or
 * error into a shared PendingCall, and call waits for that call's finished signal within the
 * time-out. A CloudError from a handler reaches the caller unchanged, and any other std::exception
 * becomes "internal". The constructor deploys two handlers, and confirmDownload writes through its
 * own LocalCloudDatabase, which is built with the same accounts.
 */
#include "platform/local_cloud/local_cloud_functions.h"

#include "platform/async/signal_wait.h"
#include "platform/cloud/cloud_error.h"
#include "platform/local_cloud/document_path.h"

#include <QUrl>


namespace local_cloud {

namespace {

// Throws in the functions plugin's form, so that argument and lookup failures look like a
// handler's own errors to the caller.
[[noreturn]] void fail(const char *code, const QString &message)
{
    throw cloud::CloudError(cloud::kFunctionsPlugin, QLatin1String(code), message);
}

// Returns data[name] when it is text; any other value fails with "invalid-argument", so {"key": 5}
// fails for name "key".
QString requiredText(const cloud::Map &data, const char *name)
{
    const cloud::Value &value = data.value(QLatin1String(name));
    if (!value.isString())
        fail("invalid-argument", QStringLiteral("The function must be called with a text \"%1\"").arg(QLatin1String(name)));
    return value.toString();
}

}  // namespace

// The outcome of one call, handed from the running function to the waiting caller.
class PendingCall : public QObject {
    Q_OBJECT
public:
    // Set only when the handler returned, so call reads it only after finding error empty.
    std::optional<cloud::Value> value;
    std::exception_ptr error;
    // Lets call skip the wait when the handler finished before call reached it, since the finished
    // signal will not come again.
    bool done = false;

signals:
    void finished();
};

namespace {

QCoro::Task<void> runHandler(LocalCloudFunctions::Handler handler, QString uid, cloud::Map data,
                             std::shared_ptr<PendingCall> pending)
{
    // Exceptions that are not std::exception are not caught, so done stays false and the caller
    // sees "deadline-exceeded".
    try {
        pending->value = co_await handler(uid, data);
    } catch (const cloud::CloudError &) {
        pending->error = std::current_exception();
    } catch (const std::exception &e) {
        pending->error = std::make_exception_ptr(
            cloud::CloudError(cloud::kFunctionsPlugin, QStringLiteral("internal"), QString::fromUtf8(e.what())));
    }
    // Set before the signal, so a waiter that checks done and then connects cannot miss the
    // outcome.
    pending->done = true;
    emit pending->finished();
}

}  // namespace

LocalCloudFunctions::LocalCloudFunctions(const CloudFolder &folder, const cloud::AccountClient &accounts,
                                         QObject *parent)
    : QObject(parent), _accounts(accounts), _objects(folder.objectsFolder()), _database(folder, accounts)
{
    // Each lambda captures this, so the handlers must not be called after this object is
    // destroyed.
    setHandler(QStringLiteral("generateR2DownloadUrl"),
               [this](const QString &uid, const cloud::Map &data) { return generateDownloadUrl(uid, data); });
    setHandler(QStringLiteral("confirmDownload"),
               [this](const QString &uid, const cloud::Map &data) { return confirmDownload(uid, data); });
}

LocalCloudFunctions::~LocalCloudFunctions() = default;

void LocalCloudFunctions::setHandler(const QString &name, Handler handler)
{
    _handlers[name] = std::move(handler);
}

QCoro::Task<cloud::Value> LocalCloudFunctions::call(const QString &nameArgument, const cloud::Map &data,
                                                    std::chrono::milliseconds timeout)
{
    const QString name = nameArgument;  // used after the wait; the caller need not keep it alive
    const std::optional<cloud::Account> account = _accounts.currentAccount();
    if (!account)
        fail("unauthenticated", QStringLiteral("The function must be called while authenticated."));
    const auto handler = _handlers.find(name);
    if (handler == _handlers.end())
        fail("not-found", QStringLiteral("No function named %1 is deployed").arg(name));

    // Shared with the running task, so PendingCall outlives a caller that gave up at the time-out.
    auto pending = std::make_shared<PendingCall>();
    // Not awaited: the task runs until its first suspension, so a handler that never suspends has
    // already set done.
    runHandler(handler->second, account->uid, data, pending);
    // A time-out leaves the handler running; its later outcome lands in pending, and nobody reads
    // it.
    if (!pending->done && !co_await platform::signalWithin(pending.get(), &PendingCall::finished, timeout))
        fail("deadline-exceeded", QStringLiteral("The function %1 did not answer in time").arg(name));
    if (pending->error)
        std::rethrow_exception(pending->error);
    co_return std::move(*pending->value);
}

QCoro::Task<cloud::Value> LocalCloudFunctions::generateDownloadUrl(const QString &, const cloud::Map &data)
{
    // The uid is not used, so any signed-in account gets the address.
    const QString file = _objects.existingObjectFile(requiredText(data, "key"));
    cloud::Map answer;
    answer.insert(QString::fromLatin1("url"), QUrl::fromLocalFile(file).toString(QUrl::FullyEncoded));
    co_return answer;
}

QCoro::Task<cloud::Value> LocalCloudFunctions::confirmDownload(const QString &uid, const cloud::Map &data)
{
    // The key must be text, but its value is not used.
    requiredText(data, "key");
    const QString fileId = requiredText(data, "fileId");
    // fileId becomes one segment of the document path, so it must pass isValidSegment first.
    if (!isValidSegment(fileId))
        fail("invalid-argument", QStringLiteral("Invalid file id"));
    // g++ 12 rejects QStringLiteral in these coroutine expressions: plain texts here.
    const QString path = QString::fromLatin1("user_uploads/%1/files/%2").arg(uid, fileId);
    cloud::Map fields;
    fields.insert(QString::fromLatin1("status"), QString::fromLatin1("downloaded"));
    fields.insert(QString::fromLatin1("downloadedAt"), cloud::ServerTimestamp{});
    // Merge keeps the document's other fields and only sets these two.
    co_await _database.setDocument(path, fields, cloud::WriteMode::Merge);
    cloud::Map answer;
    answer.insert(QString::fromLatin1("success"), true);
    co_return answer;
}

}  // namespace local_cloud

#include "local_cloud_functions.moc"
