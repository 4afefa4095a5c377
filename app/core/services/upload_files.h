#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <stdexcept>

#include <qcoro/qcorotask.h>

// The file work of the resumable upload routes. Every function here blocks on the file system; the
// routes run them on a worker (QtConcurrent) and await the result, so the event loop never waits on a disk.
namespace upload_files {

// Chunk n of an upload lies at byte offset n times this.
inline constexpr qint64 kChunkSize = 5'242'880;
// The temporary file of an upload is this prefix followed by the upload id, in the temporary folder.
inline constexpr auto kTempFilePrefix = "quellaborne_upload_";

// A file operation failed; the text names the path and the system's reason.
class FileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The file to be filed is gone (so are the chunks written into it).
class SourceMissingError : public FileError {
public:
    using FileError::FileError;
};

// A chunk index that is not one, or whose offset no file can have.
class ChunkIndexError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A chunk that would end beyond what the temporary folder's file system can hold.
class ChunkTooFarError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Which file a path names: the same identity means the very same file, under whatever name.
struct FileIdentity {
    qint64 device = 0;
    qint64 inode = 0;
    friend bool operator==(const FileIdentity &, const FileIdentity &) = default;
};

// The source of a filing; flushed to disk when a rename can place it.
struct PreparedSource {
    FileIdentity identity;
    // On the target folder's file system: a rename can place it.
    bool besideTarget = false;
};

// The temporary file of an upload id in the given temporary folder.
QString tempFilePath(const QString &tempFolder, const QString &uploadId);

// Plain decimal digits with an optional leading "+" or "-"; anything else (blanks, hexadecimal, a value
// beyond 64 bits) throws ChunkIndexError.
qint64 parseChunkIndex(const QString &segment);

// The byte offset of a chunk; throws ChunkIndexError for a negative index or one whose offset does not
// fit a file offset.
qint64 chunkOffset(qint64 index);

// Writes all bytes at offset through an open descriptor, in pieces; path names the file in errors.
void writeAll(int fd, const char *data, qint64 size, qint64 offset, const QString &path);

// The bytes of the file system that holds folder (its size, not its free space); the largest value when
// unknown, as for a file system that reports no blocks (ramfs). A chunk cannot end beyond it: no upload of
// that size could ever be filed.
qint64 fileSystemCapacity(const QString &folder);

// Throws ChunkTooFarError when length bytes at offset end beyond capacity.
void requireWithinCapacity(qint64 offset, qint64 length, qint64 capacity);

// Opens path for writing, never truncating it; creates it when missing, and then sets *createdAnew. Gives
// the descriptor, or -1 with errno set.
int openForChunk(const QString &path, bool *createdAnew);

// Creates the file empty when it does not exist; an existing file is left as it is.
void createEmptyFile(const QString &path);
// Makes a new name or a rename in folder survive a crash; a folder that cannot be synced is no reason to fail.
void syncFolder(const QString &folder);

// Filing a finished upload at its destination, in steps, so that the caller can record each step's
// outcome before the next one: a rename when source and destination share a file system, else a copy
// into a hidden name beside the destination that is renamed over it. Either way the destination is
// replaced in one step, by a whole file flushed to disk, that has the permissions of a new file of this
// user (the temporary file stays private until then).

// Creates targetFolder with its parents and, when source shares its file system, flushes source to disk
// (a copy elsewhere is flushed by copyToIncoming). Throws SourceMissingError when there is no source.
PreparedSource prepareSource(const QString &source, const QString &targetFolder);
// Renames source to destination; gives 0, or errno of a failed rename (nothing changed then).
int moveInto(const QString &source, const QString &destination);
// The hidden name beside destination under which the copy of an upload is made: of fixed length, and
// known again from the upload id and the destination after a crash.
QString incomingPath(const QString &destination, const QString &uploadId);
// Copies source into incoming (made anew), without writing out the holes of a sparse source, and
// flushes it; gives its identity. renameError tells in the error text why no rename placed it. Removes
// incoming on failure.
FileIdentity copyToIncoming(const QString &source, const QString &incoming, int renameError);
// Renames incoming over destination, then removes source (a failure there leaves both copies).
void commitIncoming(const QString &incoming, const QString &destination, const QString &source);
// Whether the file at destination is the one of that identity.
bool isFiledAs(const QString &destination, const FileIdentity &identity);
// Removes a file when there is one; failures are passed over.
void removeQuietly(const QString &path);
// Files removed by one worker task of removeInBatches().
inline constexpr qsizetype kRemovalBatchFiles = 500;
// Removes the files quietly on workers, a batch at a time: a year's expired sessions are many files, and
// other file work shares the workers.
QCoro::Task<void> removeInBatches(QStringList files);

}  // namespace upload_files
