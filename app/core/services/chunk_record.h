#pragma once

#include <QString>
#include <vector>

// Reading the record of whole chunks of an upload (ascending chunk indexes).
namespace chunk_record {

// Runs of missing chunks listed in a refused completion; the rest is counted.
inline constexpr int kMaxListedMissingRuns = 20;

// The last index of the gap-free run of whole chunks from 0, or -1 when chunk 0 is not whole: the phone
// resumes after it.
qint64 endOfGapFreeRun(const std::vector<qint64> &wholeChunks);

// The chunks 0 to totalChunks - 1 that are not whole, as runs ("0, 3-5, 9"); empty when none is missing.
QString missingChunks(const std::vector<qint64> &wholeChunks, qint64 totalChunks);

}  // namespace chunk_record
