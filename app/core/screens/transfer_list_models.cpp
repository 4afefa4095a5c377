/*
 * Builds the live-sync tab's two transfer lists from the registry's records and hands them to
 * keyed list models, whose role tables here map each role to a row field. Active rows keep both
 * their texts and the raw numbers those texts came from, so show() can reuse a row whose transfer
 * has not moved. Recent rows are built anew on every show(). Each row holds a shared pointer to
 * its record, and the record's address is its key.
 */
#include "app/core/screens/transfer_list_models.h"

#include "app/core/screens/transfer_formats.h"

namespace app {

namespace formats = transfer_formats;

namespace {
const QString kSeparator = QStringLiteral(" • ");

// One row per transfer, in the list's order, each made by the row type's of().
template <class Row>
std::vector<Row> rowsOf(const TransferList &transfers)
{
    std::vector<Row> rows;
    rows.reserve(std::size_t(transfers.size()));
    for (const auto &item : transfers)
        rows.push_back(Row::of(item));
    return rows;
}

using Active = ActiveTransferModel;
// The name string is what the view binds to; only SizeRole's name, "sizeText", differs from its
// field, size.
constexpr RowRole<ActiveTransferRow> kActiveRoles[] = {
    rowRole<ActiveTransferRow>(Active::FileNameRole, "fileName", [](const auto &row) { return row.fileName; }),
    rowRole<ActiveTransferRow>(Active::DirectRole, "direct", [](const auto &row) { return row.direct; }),
    rowRole<ActiveTransferRow>(Active::ProgressRole, "progress", [](const auto &row) { return row.progress; }),
    rowRole<ActiveTransferRow>(Active::PercentRole, "percent", [](const auto &row) { return row.percent; }),
    rowRole<ActiveTransferRow>(Active::SizeRole, "sizeText", [](const auto &row) { return row.size; }),
    rowRole<ActiveTransferRow>(Active::SpeedRole, "speed", [](const auto &row) { return row.speed; }),
    rowRole<ActiveTransferRow>(Active::RemainingRole, "remaining", [](const auto &row) { return row.remaining; }),
};

using Recent = RecentTransferModel;
constexpr RowRole<RecentTransferRow> kRecentRoles[] = {
    rowRole<RecentTransferRow>(Recent::FileNameRole, "fileName", [](const auto &row) { return row.fileName; }),
    rowRole<RecentTransferRow>(Recent::DirectRole, "direct", [](const auto &row) { return row.direct; }),
    rowRole<RecentTransferRow>(Recent::SavedRole, "saved", [](const auto &row) { return row.saved; }),
    rowRole<RecentTransferRow>(Recent::SubtitleRole, "subtitle", [](const auto &row) { return row.subtitle; }),
};
}  // namespace

// The key and every field are read before item is moved into transfer, since item is empty after
// the move.
ActiveTransferRow ActiveTransferRow::of(std::shared_ptr<const TransferItem> item)
{
    ActiveTransferRow row;
    row.key = item.get();
    row.fileName = item->fileName;
    row.direct = formats::isDirect(*item);
    row.progress = item->progress();
    row.percent = formats::precisePercent(row.progress);
    // For example, 5242880 of 13107200 bytes reads "5.0 / 12.5 MB".
    row.size = formats::megabytes(item->transferredBytes) + QStringLiteral(" / ") + formats::megabytes(item->totalBytes)
               + QStringLiteral(" MB");
    row.speed = formats::speed(item->speedBytesPerSecond);
    row.remaining = formats::remaining(item->remainingSeconds());
    row.transferredBytes = item->transferredBytes;
    row.totalBytes = item->totalBytes;
    row.speedBytesPerSecond = item->speedBytesPerSecond;
    row.transfer = std::move(item);
    return row;
}

// Only these three numbers are compared, so a row reused by show() keeps its fileName, direct,
// progress and remaining texts as they were when it was built.
bool ActiveTransferRow::showsValuesOf(const TransferItem &item) const
{
    return item.transferredBytes == transferredBytes && item.totalBytes == totalBytes
           && item.speedBytesPerSecond == speedBytesPerSecond;
}

ActiveTransferModel::ActiveTransferModel(QObject *parent)
    : KeyedListModel(kActiveRoles, FileNameRole, parent)
{
}

void ActiveTransferModel::show(const TransferList &transfers)
{
    // A row whose transfer has not moved keeps its texts: with thousands of uploads started and left, writing
    // every row's texts anew would be most of an update.
    QHash<const TransferItem *, const ActiveTransferRow *> shown;
    // Current rows indexed by record address, so each incoming transfer finds its old row in one
    // lookup.
    shown.reserve(qsizetype(rows().size()));
    for (const ActiveTransferRow &row : rows())
        shown.insert(row.key, &row);
    std::vector<ActiveTransferRow> next;
    next.reserve(std::size_t(transfers.size()));
    for (const auto &item : transfers) {
        // value() gives nullptr for a transfer not shown before, which then gets a fresh row.
        const ActiveTransferRow *before = shown.value(item.get());
        // A reused row is copied whole, with its shared pointer to the same record.
        if (before && before->showsValuesOf(*item))
            next.push_back(*before);
        else
            next.push_back(ActiveTransferRow::of(item));
    }
    // Rows of transfers no longer in the list are not carried into next.
    replaceRows(std::move(next));
}

RecentTransferRow RecentTransferRow::of(std::shared_ptr<const TransferItem> item)
{
    RecentTransferRow row;
    row.key = item.get();
    row.fileName = item->fileName;
    row.direct = formats::isDirect(*item);
    // Saved means no error is set on the record.
    row.saved = !item->error.has_value();
    // For example "12.5 MB • Direct", with " • " and the vehicle number appended below when there
    // is one.
    row.subtitle = formats::megabytes(item->totalBytes) + QStringLiteral(" MB") + kSeparator
                   + (row.direct ? QStringLiteral("Direct") : QStringLiteral("Cloud"));
    // An absent or empty vehicle number adds nothing, so the subtitle never ends in a bare
    // separator.
    if (item->vehicleNumber && !item->vehicleNumber->isEmpty())
        row.subtitle += kSeparator + *item->vehicleNumber;
    row.transfer = std::move(item);
    return row;
}

RecentTransferModel::RecentTransferModel(QObject *parent)
    : KeyedListModel(kRecentRoles, FileNameRole, parent)
{
}

void RecentTransferModel::show(const TransferList &transfers) { replaceRows(rowsOf<RecentTransferRow>(transfers)); }

std::shared_ptr<const TransferItem> RecentTransferModel::transferAt(int row) const
{
    // A negative or too-large row gives nullptr rather than an out-of-range read.
    if (row < 0 || row >= rowCount())
        return nullptr;
    return rows()[std::size_t(row)].transfer;
}

}  // namespace app
