#pragma once

#include <QByteArray>
#include <QString>
#include <stdexcept>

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

// A chunk index that is not one, or whose offset no file can have.
class ChunkIndexError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The temporary file of an upload id in the given temporary folder.
QString tempFilePath(const QString &tempFolder, const QString &uploadId);

// Plain decimal digits with an optional leading "+" or "-"; anything else (blanks, hexadecimal, a value
// beyond 64 bits) throws ChunkIndexError.
qint64 parseChunkIndex(const QString &segment);

// The byte offset of a chunk; throws ChunkIndexError for a negative index or one whose offset does not
// fit a file offset.
qint64 chunkOffset(qint64 index);

// Creates the file empty when it does not exist; an existing file is left as it is.
void createEmptyFile(const QString &path);

// Writes bytes at offset through a handle of its own: the file is created when missing and never
// truncated; a gap before the offset reads as zeros. Chunks of one file may be written at the same time.
void writeAt(const QString &path, qint64 offset, const QByteArray &bytes);

// Puts the finished upload at destination, replacing a file there only once the new one stands complete
// beside it: a rename when both lie on one file system, else a copy into a temporary name in the
// destination's folder, flushed to disk and renamed over the destination, after which source is removed.
// When neither works, throws FileError: source stays, and an earlier file at destination is untouched.
void placeFile(const QString &source, const QString &destination);

}  // namespace upload_files
