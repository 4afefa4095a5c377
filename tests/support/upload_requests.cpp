/*
 * Builds the client side of the upload routes over fetch: each method sends one request to the
 * stored port and turns a missing answer into a default RawResponse, while chunkBytes and
 * otherFileSystemRoot prepare test data and folders.
 */
#include "tests/support/upload_requests.h"

#include <QDebug>
#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

namespace testing_support {

QByteArray chunkBytes(int seed, qint64 size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    // The seed is mixed into a fixed start value and each byte is the top byte of one linear
    // congruential step, so the same seed and size always give the same bytes and different seeds
    // give different runs.
    quint32 state = 2166136261u ^ quint32(seed);
    for (char &byte : bytes) {
        state = state * 1664525u + 1013904223u;
        byte = char(state >> 24);
    }
    return bytes;
}

QString otherFileSystemRoot(const QString &near)
{
    struct stat here {};
    struct stat there {};
    const QByteArray candidate = "/dev/shm";
    // If either stat fails there is nothing to compare, so the answer is empty.
    if (::stat(QFile::encodeName(near).constData(), &here) != 0 || ::stat(candidate.constData(), &there) != 0)
        return {};
    // Equal st_dev means the same file system, where a rename would not fail with EXDEV; a
    // candidate the test cannot write to is no use either.
    if (here.st_dev == there.st_dev || ::access(candidate.constData(), W_OK) != 0)
        return {};
    return QString::fromLatin1(candidate);
}

QString UploadRequests::openSession(const nlohmann::ordered_json &body) const
{
    const RawResponse response = fetch(_port, "POST", "/upload/init", QByteArray::fromStdString(body.dump()),
                                       {{"Content-Type", "application/json"}})
                                     .value_or(RawResponse{});
    if (response.status != 200) {
        qWarning() << "init answered" << response.status << response.body;
        return {};
    }
    // at throws when the answer has no uploadId, so a 200 without one makes the test fail instead
    // of giving an empty id.
    return QString::fromStdString(response.json().at("uploadId").get<std::string>());
}

RawResponse UploadRequests::put(const QString &uploadId, const QString &chunk, const QByteArray &bytes) const
{
    return fetch(_port, "PUT", "/upload/" + uploadId.toUtf8() + '/' + chunk.toUtf8(), bytes).value_or(RawResponse{});
}

RawResponse UploadRequests::complete(const QString &uploadId) const
{
    return fetch(_port, "POST", "/upload/" + uploadId.toUtf8() + "/complete").value_or(RawResponse{});
}

qint64 UploadRequests::lastChunk(const QString &uploadId) const
{
    const auto response = fetch(_port, "GET", "/upload/" + uploadId.toUtf8() + "/status");
    return response && response->status == 200 ? response->json().at("lastChunk").get<qint64>() : -99;
}

QByteArray UploadRequests::chunkRequest(const QString &uploadId, qint64 index, const QByteArray &bytes)
{
    return RawHttpClient::request("PUT", "/upload/" + uploadId.toUtf8() + '/' + QByteArray::number(index), bytes);
}

}  // namespace testing_support
