#include "platform/download/http_download_client.h"

#include <QDir>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotimer.h>

#include <coroutine>

namespace platform {

namespace {

constexpr qint64 kReadChunkBytes = 1024 * 1024;
constexpr qint64 kBytesPerLoopTurn = 8 * 1024 * 1024;

bool isSupportedScheme(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == u"http" || scheme == u"https" || scheme == u"file";
}

bool isSuccessStatus(int status)
{
    // Answers without an HTTP status (file addresses) count as success; their failures come as errors.
    return status == 0 || (status >= 200 && status < 300);
}

int httpStatusOf(const QNetworkReply &reply)
{
    return reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

// Download addresses may carry credentials in their query; error texts name the address without them.
QString withoutSecrets(QString text, const QUrl &url)
{
    const QString shown = url.toDisplayString(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment);
    for (const QString &form : {url.toString(QUrl::FullyEncoded), url.toString(), url.toDisplayString()})
        if (!form.isEmpty())
            text.replace(form, shown);
    return text;
}

// Resumes the awaiting coroutine at the reply's next readyRead or finished.
class ReplyActivity {
public:
    explicit ReplyActivity(QNetworkReply *reply) : _reply(reply) {}

    bool await_ready() const { return _reply->isFinished() || _reply->bytesAvailable() > 0; }
    void await_suspend(std::coroutine_handle<> awaiting)
    {
        const auto resume = [this, awaiting] {
            QObject::disconnect(_onReadyRead);
            QObject::disconnect(_onFinished);
            awaiting.resume();
        };
        _onReadyRead = QObject::connect(_reply, &QNetworkReply::readyRead, _reply, resume);
        _onFinished = QObject::connect(_reply, &QNetworkReply::finished, _reply, resume);
    }
    void await_resume() const {}

private:
    QNetworkReply *_reply;
    QMetaObject::Connection _onReadyRead;
    QMetaObject::Connection _onFinished;
};

struct DeleteLater {
    void operator()(QObject *object) const { object->deleteLater(); }
};

}  // namespace

HttpDownloadClient::HttpDownloadClient() = default;
HttpDownloadClient::~HttpDownloadClient() = default;

QNetworkAccessManager &HttpDownloadClient::network()
{
    if (!_network)
        _network = std::make_unique<QNetworkAccessManager>();
    return *_network;
}

QCoro::Task<void> HttpDownloadClient::download(QUrl url, QString filePath, Progress onProgress)
{
    if (!url.isValid() || !isSupportedScheme(url))
        throw DownloadError(QStringLiteral("Unsupported download address: ") + withoutSecrets(url.toString(), url));

    const QFileInfo target(filePath);
    if (!QDir().mkpath(target.absolutePath()))
        throw DownloadError(QStringLiteral("Cannot create folder ") + target.absolutePath());

    QSaveFile file(target.absoluteFilePath());
    if (!file.open(QIODevice::WriteOnly))
        throw DownloadError(QStringLiteral("Cannot write ") + target.absoluteFilePath() + QStringLiteral(": ")
                            + file.errorString());

    QNetworkRequest request(url);
    request.setTransferTimeout(int(std::chrono::milliseconds(kStallTimeout).count()));
    // Without transparent decompression the bytes written are the bytes the answer declares.
    request.setRawHeader("Accept-Encoding", "identity");
    std::unique_ptr<QNetworkReply, DeleteLater> reply(network().get(request));

    // Pump: write whatever has arrived in bounded pieces, then wait for more or for the end. A local file
    // arrives all at once, so the pump gives the loop a turn now and then.
    qint64 written = 0;
    qint64 sinceYield = 0;
    for (;;) {
        const bool finished = reply->isFinished();
        if (const int status = httpStatusOf(*reply); !isSuccessStatus(status)) {
            // The body of a refusal is of no use: the reply is dropped unread, which ends its transfer.
            // (Aborting it here trips Qt's own pending error for the status.)
            const QString reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
            throw DownloadError(QStringLiteral("HTTP %1 %2").arg(status).arg(reason).trimmed(), status);
        }
        const qint64 before = written;
        while (reply->bytesAvailable() > 0) {
            const QByteArray chunk = reply->read(kReadChunkBytes);
            if (file.write(chunk) != chunk.size()) {
                const QString error = file.errorString();
                if (!reply->isFinished())
                    reply->abort();
                throw DownloadError(QStringLiteral("Cannot write ") + target.absoluteFilePath()
                                    + QStringLiteral(": ") + error);
            }
            written += chunk.size();
            sinceYield += chunk.size();
            if (sinceYield >= kBytesPerLoopTurn) {
                sinceYield = 0;
                co_await QCoro::sleepFor(std::chrono::milliseconds(0));
            }
        }
        if (written > before && onProgress) {
            const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
            onProgress(written, length.isValid() ? length.toLongLong() : -1);
        }
        if (finished)
            break;
        co_await ReplyActivity(reply.get());
    }

    if (reply->error() != QNetworkReply::NoError)
        throw DownloadError(withoutSecrets(reply->errorString(), url));

    const QVariant declared = reply->header(QNetworkRequest::ContentLengthHeader);
    if (declared.isValid() && declared.toLongLong() != written)
        throw DownloadError(QStringLiteral("Download ended after %1 of %2 bytes").arg(written).arg(declared.toLongLong()));

    // The commit flushes the file to the disk, which can take long on a busy disk: off the event loop.
    QSaveFile *saving = &file;
    auto committing = QtConcurrent::run([saving] { return saving->commit(); });
    const bool committed = co_await committing;
    if (!committed)
        throw DownloadError(QStringLiteral("Cannot save ") + target.absoluteFilePath() + QStringLiteral(": ")
                            + file.errorString());
}

}  // namespace platform
