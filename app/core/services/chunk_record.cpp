/*
 * Turns the ascending record of whole chunks into the last chunk of the unbroken run from 0 and a
 * text of the missing runs; both walk the list once and pass over duplicate indexes.
 */
#include "app/core/services/chunk_record.h"

#include <QStringList>

namespace chunk_record {

qint64 endOfGapFreeRun(const std::vector<qint64> &wholeChunks)
{
    qint64 next = 0;
    for (const qint64 index : wholeChunks) {
        // A gap ends the run: [0, 1, 1, 2, 4] stops with next at 3 and gives 2; an empty record
        // gives -1.
        if (index > next)
            break;
        if (index == next)
            ++next;
    }
    return next - 1;
}

QString missingChunks(const std::vector<qint64> &wholeChunks, qint64 totalChunks)
{
    QStringList runs;
    qsizetype unlisted = 0;
    const auto addRun = [&](qint64 first, qint64 last) {
        if (runs.size() == kMaxListedMissingRuns) {
            ++unlisted;
            return;
        }
        runs << (first == last ? QString::number(first) : QStringLiteral("%1-%2").arg(first).arg(last));
    };
    qint64 next = 0;
    for (const qint64 index : wholeChunks) {
        if (index >= totalChunks)
            break;
        // With 10 chunks and [1, 2, 6, 7, 8] this adds 0 and 3-5, and the check after the loop
        // adds 9.
        if (index > next)
            addRun(next, index - 1);
        if (index >= next)
            next = index + 1;
    }
    if (next < totalChunks)
        addRun(next, totalChunks - 1);
    QString text = runs.join(QStringLiteral(", "));
    if (unlisted > 0)
        text += QStringLiteral(" and %1 more").arg(unlisted);
    return text;
}

}  // namespace chunk_record
