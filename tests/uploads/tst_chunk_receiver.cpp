#include "app/core/services/chunk_receiver.h"
#include "tests/support/await.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtTest>

#include <algorithm>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

#include <linux/magic.h>
#include <sys/mman.h>
#include <sys/statfs.h>
#include <unistd.h>

using testing_support::await;

namespace {

constexpr qint64 kChunk = 5'242'880;

QByteArray pattern(qint64 size, int seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        bytes[i] = char((i * 31 + seed) & 0xff);
    return bytes;
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Plays the frame: the body arrives in pieces into the receiver's buffer, never beyond what the receiver takes by
// then. When it takes no more, whenHeldUp runs once (the lookup answering late, say); the frame reads on when told.
void deliver(ChunkReceiver &receiver, const QByteArray &body, qint64 piece,
             const std::function<void()> &whenHeldUp = {})
{
    // The receiver may call it after this returns.
    const auto resumed = std::make_shared<bool>(false);
    receiver.setResume([resumed] { *resumed = true; });
    char *buffer = receiver.bodyBuffer(body.size());
    bool heldUp = false;
    for (qint64 at = 0; at < body.size();) {
        const qint64 size = std::min({piece, body.size() - at, receiver.receivableUntil() - at});
        if (size <= 0) {
            if (!heldUp && whenHeldUp) {
                heldUp = true;
                whenHeldUp();
            }
            *resumed = false;
            QTRY_VERIFY_WITH_TIMEOUT(*resumed || receiver.receivableUntil() > at, 20'000);
            continue;
        }
        std::memcpy(buffer + at, body.constData() + at, size_t(size));
        at += size;
        receiver.bodyReceived(at);
    }
    receiver.bodyEnded(body.size());
}

// How many pages of the file's range are in the page cache.
qint64 cachedPages(const QString &path, qint64 offset, qint64 size)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    void *mapped = ::mmap(nullptr, size_t(size), PROT_READ, MAP_SHARED, file.handle(), off_t(offset));
    if (mapped == MAP_FAILED)
        return -1;
    const long page = ::sysconf(_SC_PAGESIZE);
    std::vector<unsigned char> resident(size_t((size + page - 1) / page));
    const int result = ::mincore(mapped, size_t(size), resident.data());
    ::munmap(mapped, size_t(size));
    if (result != 0)
        return -1;
    return std::count_if(resident.begin(), resident.end(), [](unsigned char state) { return state & 1; });
}

bool liesInMemory(const QString &folder)
{
    struct statfs info {};
    return ::statfs(QFile::encodeName(folder).constData(), &info) == 0 && info.f_type == TMPFS_MAGIC;
}

}  // namespace

class ChunkReceiverTest : public QObject {
    Q_OBJECT

    QTemporaryDir _dir;
    std::shared_ptr<ChunkBufferPool> _pool = std::make_shared<ChunkBufferPool>();

    QString file() const { return _dir.filePath("upload"); }

private slots:
    void cleanup() { QFile::remove(file()); }

    // The lookup can answer before the frame asks for the buffer: the chunk is done only once its bytes are.
    void finishedWaitsForEveryByte_data()
    {
        QTest::addColumn<bool>("lookupFirst");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<qint64>("offset");
        QTest::newRow("lookup first, whole chunk") << true << kChunk << 2 * kChunk;
        QTest::newRow("lookup first, short last chunk") << true << qint64(1'000'123) << kChunk;
        QTest::newRow("lookup last, whole chunk") << false << kChunk << qint64(0);
        QTest::newRow("lookup last, a few bytes") << false << qint64(10) << 7 * kChunk;
    }

    void finishedWaitsForEveryByte()
    {
        QFETCH(bool, lookupFirst);
        QFETCH(qint64, size);
        QFETCH(qint64, offset);
        const QByteArray body = pattern(size, 3);
        auto receiver = std::make_shared<ChunkReceiver>(offset, _pool);
        bool lookedUp = false;
        // Late, it answers once the body waits for it, or after a body too small to wait.
        const auto lookUp = [&] {
            if (!std::exchange(lookedUp, true))
                receiver->setTarget(file());
        };
        if (lookupFirst)
            lookUp();
        deliver(*receiver, body, 300'000, lookUp);
        lookUp();

        QVERIFY(await(receiver->finished()));
        QCOMPARE(QFileInfo(file()).size(), offset + size);
        QVERIFY(readAll(file()).mid(offset) == body);
        QCOMPARE(receiver->length(), size);
    }

    // The answer waits until the chunk is written out: its pages are clean by then, and let go, so that a
    // large upload does not fill the memory with them. Pages still dirty or under writeback would stay.
    void aFinishedChunkLeavesNoPagesBehind()
    {
        if (liesInMemory(_dir.path()))
            QSKIP("the temporary folder lies in memory (tmpfs): nothing is written out there");
        const qint64 offset = 3 * kChunk;
        auto receiver = std::make_shared<ChunkReceiver>(offset, _pool);
        receiver->setTarget(file());
        deliver(*receiver, pattern(kChunk, 5), 300'000);
        QVERIFY(await(receiver->finished()));

        QCOMPARE(cachedPages(file(), offset, kChunk), 0);
        QVERIFY(readAll(file()).mid(offset) == pattern(kChunk, 5));
    }

    // A body slower than the disk: each step that the writer waited for goes past the page cache, the first one
    // too, while a tail shorter than a block goes through it. The file holds every byte in its place.
    void aSlowBodyIsWrittenPastTheCache_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::newRow("whole chunk") << kChunk;
        QTest::newRow("last chunk, ends on a step") << 2 * ChunkReceiver::kWriteStepBytes;
        QTest::newRow("last chunk, short tail") << 2 * ChunkReceiver::kWriteStepBytes + 4321;
    }

    void aSlowBodyIsWrittenPastTheCache()
    {
        QFETCH(qint64, size);
        if (liesInMemory(_dir.path()))
            QSKIP("the temporary folder lies in memory (tmpfs): there is no cache to pass");
        const qint64 offset = 2 * kChunk;
        const QByteArray body = pattern(size, 9);
        auto receiver = std::make_shared<ChunkReceiver>(offset, _pool);
        receiver->setTarget(file());
        char *buffer = receiver->bodyBuffer(size);
        qint64 received = 0;
        // The network's pace: the next bytes come well after the writer is done with the last ones.
        const auto arrive = [&](qint64 until) {
            QThreadPool::globalInstance()->waitForDone();
            std::this_thread::sleep_for(ChunkReceiver::kWaitBeforePastCache);
            std::memcpy(buffer + received, body.constData() + received, size_t(until - received));
            received = until;
            receiver->bodyReceived(received);
        };
        arrive(ChunkReceiver::kWriteStepBytes);
        arrive(2 * ChunkReceiver::kWriteStepBytes);
        QThreadPool::globalInstance()->waitForDone();
        QCOMPARE(cachedPages(file(), offset, 2 * ChunkReceiver::kWriteStepBytes), 0);

        arrive(size);
        receiver->bodyEnded(size);
        QVERIFY(await(receiver->finished()));
        QCOMPARE(cachedPages(file(), offset, size), 0);
        QCOMPARE(QFileInfo(file()).size(), offset + size);
        QVERIFY(readAll(file()).mid(offset) == body);
    }

    void aFailedWriteReachesTheHandler()
    {
        auto writeFailed = std::make_shared<ChunkReceiver>(0, _pool);
        writeFailed->setTarget(_dir.filePath("no such folder/upload"));
        deliver(*writeFailed, pattern(kChunk, 1), 1024 * 1024);
        QVERIFY_THROWS_EXCEPTION(upload_files::FileError, await(writeFailed->finished()));
    }

    // Four uploads leave four buffers behind; once the uploads pause, all but one go back to the system.
    void idleBuffersGoBack()
    {
        ChunkBufferPool pool(std::chrono::milliseconds(50));
        std::vector<char *> inUse;
        for (std::size_t i = 0; i < ChunkBufferPool::kKeptBuffers; ++i)
            inUse.push_back(pool.acquire());
        for (char *buffer : inUse)
            pool.release(buffer);
        QCOMPARE(pool.keptBuffers(), ChunkBufferPool::kKeptBuffers);

        QTRY_COMPARE(pool.keptBuffers(), ChunkBufferPool::kKeptWhenIdle);
        // The one kept still serves, and a busy pool grows again.
        char *first = pool.acquire();
        char *second = pool.acquire();
        QVERIFY(first && second && first != second);
        pool.release(first);
        pool.release(second);
        QCOMPARE(pool.keptBuffers(), std::size_t(2));
    }
};

QTEST_GUILESS_MAIN(ChunkReceiverTest)
#include "tst_chunk_receiver.moc"
