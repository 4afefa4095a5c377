#include "app/core/screens/transfer_list_models.h"

#include "app/core/screens/transfer_formats.h"

namespace app {

namespace formats = transfer_formats;

namespace {
const QString kSeparator = QStringLiteral(" • ");

template <class Row, class Value>
void noteChange(QList<int> &roles, const Value Row::*field, const Row &old, const Row &now, int role)
{
    if (old.*field != now.*field)
        roles.append(role);
}

template <class Row>
std::vector<Row> rowsOf(const TransferList &transfers)
{
    std::vector<Row> rows;
    rows.reserve(std::size_t(transfers.size()));
    for (const auto &item : transfers)
        rows.push_back(Row::of(item));
    return rows;
}
}  // namespace

ActiveTransferRow ActiveTransferRow::of(std::shared_ptr<const TransferItem> item)
{
    ActiveTransferRow row;
    row.key = item.get();
    row.fileName = item->fileName;
    row.direct = formats::isDirect(*item);
    row.progress = item->progress();
    row.percent = formats::precisePercent(row.progress);
    row.size = formats::megabytes(item->transferredBytes) + QStringLiteral(" / ") + formats::megabytes(item->totalBytes)
               + QStringLiteral(" MB");
    row.speed = formats::speed(item->speedBytesPerSecond);
    row.remaining = formats::remaining(item->remainingSeconds());
    row.transfer = std::move(item);
    return row;
}

QList<int> ActiveTransferRow::changedRoles(const ActiveTransferRow &old, const ActiveTransferRow &now)
{
    using M = ActiveTransferModel;
    QList<int> roles;
    noteChange(roles, &ActiveTransferRow::fileName, old, now, M::FileNameRole);
    noteChange(roles, &ActiveTransferRow::direct, old, now, M::DirectRole);
    noteChange(roles, &ActiveTransferRow::progress, old, now, M::ProgressRole);
    noteChange(roles, &ActiveTransferRow::percent, old, now, M::PercentRole);
    noteChange(roles, &ActiveTransferRow::size, old, now, M::SizeRole);
    noteChange(roles, &ActiveTransferRow::speed, old, now, M::SpeedRole);
    noteChange(roles, &ActiveTransferRow::remaining, old, now, M::RemainingRole);
    return roles;
}

void ActiveTransferModel::show(const TransferList &transfers) { replaceRows(rowsOf<ActiveTransferRow>(transfers)); }

QVariant ActiveTransferModel::data(const QModelIndex &index, int role) const
{
    const ActiveTransferRow *row = rowAt(index);
    if (!row)
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case FileNameRole: return row->fileName;
    case DirectRole: return row->direct;
    case ProgressRole: return row->progress;
    case PercentRole: return row->percent;
    case SizeRole: return row->size;
    case SpeedRole: return row->speed;
    case RemainingRole: return row->remaining;
    default: return {};
    }
}

QHash<int, QByteArray> ActiveTransferModel::roleNames() const
{
    return {{FileNameRole, "fileName"}, {DirectRole, "direct"},   {ProgressRole, "progress"},
            {PercentRole, "percent"},   {SizeRole, "sizeText"},   {SpeedRole, "speed"},
            {RemainingRole, "remaining"}};
}

RecentTransferRow RecentTransferRow::of(std::shared_ptr<const TransferItem> item)
{
    RecentTransferRow row;
    row.key = item.get();
    row.fileName = item->fileName;
    row.direct = formats::isDirect(*item);
    row.saved = !item->error.has_value();
    row.subtitle = formats::megabytes(item->totalBytes) + QStringLiteral(" MB") + kSeparator
                   + (row.direct ? QStringLiteral("Direct") : QStringLiteral("Cloud"));
    if (item->vehicleNumber && !item->vehicleNumber->isEmpty())
        row.subtitle += kSeparator + *item->vehicleNumber;
    row.transfer = std::move(item);
    return row;
}

QList<int> RecentTransferRow::changedRoles(const RecentTransferRow &old, const RecentTransferRow &now)
{
    using M = RecentTransferModel;
    QList<int> roles;
    noteChange(roles, &RecentTransferRow::fileName, old, now, M::FileNameRole);
    noteChange(roles, &RecentTransferRow::direct, old, now, M::DirectRole);
    noteChange(roles, &RecentTransferRow::saved, old, now, M::SavedRole);
    noteChange(roles, &RecentTransferRow::subtitle, old, now, M::SubtitleRole);
    return roles;
}

void RecentTransferModel::show(const TransferList &transfers) { replaceRows(rowsOf<RecentTransferRow>(transfers)); }

std::shared_ptr<const TransferItem> RecentTransferModel::transferAt(int row) const
{
    if (row < 0 || row >= rowCount())
        return nullptr;
    return rows()[std::size_t(row)].transfer;
}

QVariant RecentTransferModel::data(const QModelIndex &index, int role) const
{
    const RecentTransferRow *row = rowAt(index);
    if (!row)
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case FileNameRole: return row->fileName;
    case DirectRole: return row->direct;
    case SavedRole: return row->saved;
    case SubtitleRole: return row->subtitle;
    default: return {};
    }
}

QHash<int, QByteArray> RecentTransferModel::roleNames() const
{
    return {{FileNameRole, "fileName"}, {DirectRole, "direct"}, {SavedRole, "saved"}, {SubtitleRole, "subtitle"}};
}

}  // namespace app
