#pragma once

#include "app/core/services/chunk_buffer_pool.h"
#include "app/core/services/chunk_file.h"
#include "platform/async/completion.h"
#include "platform/http/body_sink.h"

#include <QString>
#include <chrono>
#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

// One chunk's body, written into the upload's temporary file while it is still arriving, so that the
// network and the disk work at the same time. The file becomes known once the session lookup answers;
// until then the bytes wait in the buffer. The body runs at most the pool's window ahead of what was
// written: a slow body holds what arrived and is not yet written, not a whole chunk. Lives on the event
// loop's thread; one worker at a time writes, in order, and keeps writing as long as bytes are waiting, so
// that a disk slower than the network never waits for the event loop between two writes.
class ChunkReceiver final : public http::BodySink, public std::enable_shared_from_this<ChunkReceiver> {
public:
    // Bytes worth one write while the body is still arriving: the step at which the frame reports a fast
    // body, so that each report makes one write. Smaller steps only cost wake-ups and system calls (their
    // writes go out as one to the disk anyway); larger ones leave more to write once the last byte is in.
    static constexpr qint64 kWriteStepBytes = 1024 * 1024;
    // A step goes past the page cache when the writer had waited at least this long for it (since the body
    // began, or since it wrote the step before) and nothing more waits: the disk is then faster than the
    // network, and one write at a time loses nothing while it saves the cache's CPU. A faster network (or a
    // slower disk) keeps the cache's deeper queue. Over a 1 Gbit/s link the writer waits about 7 ms for each
    // 1 MiB step; over loopback it waits only while the event loop is held up elsewhere, a few ms at most.
    static constexpr std::chrono::milliseconds kWaitBeforePastCache{4};

    // Decides, before any of the body is read, whether the receiver takes it: none takes it (and has set
    // the target), an answer refuses it.
    using Admission = std::function<QCoro::Task<std::optional<http::Response>>(ChunkReceiver &receiver)>;
    // Gives the request's answer once the whole body is in, from what finished() says of it.
    using Answer = std::function<QCoro::Task<http::Response>(ChunkReceiver &receiver)>;

    // A body that would end beyond fileSizeLimit is not written; finished() throws ChunkTooFarError then.
    // Until the body ends it is written only when its whole room fits, so nothing of such a body lands.
    ChunkReceiver(qint64 fileOffset, std::shared_ptr<ChunkBufferPool> buffers,
                  qint64 fileSizeLimit = std::numeric_limits<qint64>::max());
    ~ChunkReceiver() override;

    void setAdmission(Admission admission) { _admission = std::move(admission); }
    void setAnswer(Answer answer) { _answer = std::move(answer); }
    // A failure known before the body: nothing of it is written, and finished() throws it once it is in.
    void refuseWrites(std::exception_ptr failure);
    // Kept until the chunk is answered, or as long as the receiver, its writes included.
    void keepUntilAnswered(std::shared_ptr<void> hold) { _holds.push_back(std::move(hold)); }

    QCoro::Task<std::optional<http::Response>> admit(qint64 room) override;
    // A body written while it arrives holds a window of the pool's; one that must wait whole for its end (it may
    // end beyond the file's limit) holds a buffer of its own.
    qint64 memoryFor(qint64 room) const override;
    char *bodyBuffer(qint64 room) override;
    qint64 receivableUntil() const override;
    void bodyReceived(qint64 received) override;
    void bodyEnded(qint64 length) override;
    QCoro::Task<std::optional<http::Response>> answer() override;

    // The session lookup's answer: the file to write into. A session that is not there or whose lookup failed
    // is refused at admission instead.
    void setTarget(QString filePath);

    qint64 length() const { return _length; }
    // Whether writing the chunk had to create the file (once finished() says it was written).
    bool createdFileAnew() const { return _file && _file->createdAnew(); }

    // Once the whole body is in (a handler runs only then): waits for the lookup and the last write. Gives
    // false when no file was set (nothing was written); throws a write's error.
    QCoro::Task<bool> finished();

private:
    struct Range {
        qint64 from;
        qint64 to;
        bool last;
    };
    // Whether a body of that room may be written while it arrives: wherever it ends, it fits.
    bool roomFits(qint64 room) const;
    // Whether none of the body will be written (any more); _mutex held.
    bool writesNothingMore() const;
    // The next bytes to write, if any; _mutex held.
    std::optional<Range> nextRange() const;
    // Whether the writer has written all of the body that arrived, and more is to come; _mutex held.
    bool waitsForTheNetwork() const;
    // How the range goes, from how long the writer waited for it; _mutex held.
    ChunkFile::Way nextWay(const Range &range);
    // Gives the buffer back (to the pool, or to the system when it is the body's own).
    void releaseBuffer();
    bool isSettled();
    // Tells a waiting finished() once everything it waits for is over.
    void reportIfSettled();
    void startWriting();
    // On a worker: writes while there is something to write.
    void writeWhatIsWaiting();

    Admission _admission;
    Answer _answer;
    std::vector<std::shared_ptr<void>> _holds;
    const qint64 _fileOffset;
    const qint64 _fileSizeLimit;
    std::shared_ptr<ChunkBufferPool> _buffers;
    char *_buffer = nullptr;
    bool _ownBuffer = false;  // a whole body's, not the pool's
    bool _roomFits = false;  // the body may be written while it arrives: wherever it ends, it fits
    bool _lookupDone = false;
    std::optional<QString> _target;
    std::unique_ptr<ChunkFile> _file;
    platform::Completion _settled;

    // Shared with the writing worker.
    mutable std::mutex _mutex;
    qint64 _length = -1;  // unknown until the body ends
    qint64 _received = 0;
    qint64 _written = 0;
    bool _lastWritten = false;  // the end of the body, and the file finished
    bool _writing = false;
    std::optional<std::chrono::steady_clock::time_point> _waitingForTheNetworkSince;
    std::exception_ptr _writeFailure;
};
