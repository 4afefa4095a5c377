#pragma once

#include <QString>
#include <QUrl>
#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>

#include <qcoro/qcorotask.h>

class QNetworkAccessManager;

namespace platform {

// A download that did not leave a complete file at its path.
class DownloadError : public std::runtime_error {
public:
    explicit DownloadError(const QString &message, int httpStatus = 0)
        : std::runtime_error(message.toStdString()), _httpStatus(httpStatus)
    {
    }

    // The status of the server's answer when it was not a success; 0 when there was no such answer.
    int httpStatus() const { return _httpStatus; }

private:
    int _httpStatus;
};

// Fetches an address (http, https, or a file of the local object store) into a file.
class HttpDownloadClient {
public:
    // Bytes received so far and the total, or -1 when the answer gives no length.
    using Progress = std::function<void(qint64 received, qint64 total)>;

    // A transfer that receives nothing for this long fails.
    static constexpr std::chrono::seconds kStallTimeout{60};

    HttpDownloadClient();
    virtual ~HttpDownloadClient();
    HttpDownloadClient(const HttpDownloadClient &) = delete;
    HttpDownloadClient &operator=(const HttpDownloadClient &) = delete;

    // Streams the answer into a temporary file beside filePath (creating missing folders) and renames it
    // over filePath once complete, so an earlier file there stays whole until then. On failure the
    // temporary file is removed and DownloadError is thrown.
    virtual QCoro::Task<void> download(QUrl url, QString filePath, Progress onProgress = {});

private:
    QNetworkAccessManager &network();

    std::unique_ptr<QNetworkAccessManager> _network;
};

}  // namespace platform
