/*
 * Backs the list of picked feedback pictures with one list of paths. Each change is wrapped in the
 * matching begin/end row notifications and then emits countChanged. Reads expose either the path
 * or its bare file name, depending on the role.
 */
#include "app/core/screens/feedback_screenshot_model.h"

#include <QFileInfo>

namespace app {

FeedbackScreenshotModel::FeedbackScreenshotModel(QObject *parent) : QAbstractListModel(parent) {}

void FeedbackScreenshotModel::append(const QString &path)
{
    // The new row goes at the end, so its index is the count before appending.
    const int row = count();
    beginInsertRows(QModelIndex(), row, row);
    _paths.append(path);
    endInsertRows();
    emit countChanged();
}

void FeedbackScreenshotModel::removeAt(int row)
{
    if (row < 0 || row >= count())
        return;
    beginRemoveRows(QModelIndex(), row, row);
    _paths.removeAt(row);
    endRemoveRows();
    emit countChanged();
}

void FeedbackScreenshotModel::clear()
{
    // An empty model returns early: a removal range ending at row -1 would be invalid, and no
    // countChanged fires.
    if (_paths.isEmpty())
        return;
    beginRemoveRows(QModelIndex(), 0, count() - 1);
    _paths.clear();
    endRemoveRows();
    emit countChanged();
}

// A flat list has no children; only the invalid root index has rows.
int FeedbackScreenshotModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : count(); }

QVariant FeedbackScreenshotModel::data(const QModelIndex &index, int role) const
{
    // Out-of-range rows and child indexes give an empty variant before _paths.at is reached.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const QString &path = _paths.at(index.row());
    switch (role) {
    case PathRole:
        return path;
    case NameRole:
    // Plain displays get the file name, the same value as NameRole.
    case Qt::DisplayRole:
        return QFileInfo(path).fileName();
    default:
        return {};
    }
}

QHash<int, QByteArray> FeedbackScreenshotModel::roleNames() const
{
    // These names replace the base class's, so views address rows only by "path" and "name".
    return {{PathRole, "path"}, {NameRole, "name"}};
}

}  // namespace app
