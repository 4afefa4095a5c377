#pragma once

#include "tests/support/raw_http_client.h"

#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>

namespace testing_support {

inline constexpr qint64 kUploadChunkBytes = 5'242'880;

// Bytes that differ from chunk to chunk, so that a chunk in the wrong place shows.
QByteArray chunkBytes(int seed, qint64 size = kUploadChunkBytes);

// A folder on another file system than near, where renames from near fail with EXDEV; empty when there is
// none (/dev/shm is the candidate).
QString otherFileSystemRoot(const QString &near);

// The phone's side of the resumable upload routes, each request on a fresh connection. An answer that
// never came has status 0.
class UploadRequests {
public:
    explicit UploadRequests(quint16 port) : _port(port) {}

    // The new session's id; empty (and a warning) when init refused.
    QString openSession(const nlohmann::ordered_json &body) const;
    RawResponse put(const QString &uploadId, const QString &chunk, const QByteArray &bytes) const;
    RawResponse complete(const QString &uploadId) const;
    // The status route's lastChunk; -99 when it did not answer 200.
    qint64 lastChunk(const QString &uploadId) const;
    // The request of one chunk, to send by hand.
    static QByteArray chunkRequest(const QString &uploadId, qint64 index, const QByteArray &bytes);

private:
    quint16 _port;
};

}  // namespace testing_support
