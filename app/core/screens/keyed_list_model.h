#pragma once

#include <QAbstractListModel>
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QVariant>
#include <algorithm>
#include <iterator>
#include <span>
#include <type_traits>
#include <vector>

namespace app {

// One role of a list's rows: its number, its name in the views, the row's value of it, and whether that value
// differs between two versions of a row.
template <class Row>
struct RowRole {
    int role;
    const char *name;
    QVariant (*value)(const Row &row);
    bool (*differs)(const Row &old, const Row &now);
};

// The role that `get` (a lambda without captures) reads from a row.
template <class Row, class Get>
constexpr RowRole<Row> rowRole(int role, const char *name, Get)
{
    return {role, name, [](const Row &row) { return QVariant::fromValue(Get{}(row)); },
            [](const Row &old, const Row &now) { return Get{}(old) != Get{}(now); }};
}

// A list model whose rows are replaced by a whole new list at a time, but announced row by row: rows that left
// are removed, rows that came are inserted, rows that moved are moved and rows whose values changed get a
// dataChanged with just the roles that changed. A view keeps its delegates for the rows that stayed.
//
// Row needs `key` (hashable with qHash; unique within a list). The roles, given once, answer data(),
// roleNames() and which roles of a row changed.
template <class Row>
class KeyedListModel : public QAbstractListModel {
public:
    // Qt::DisplayRole reads displayRole.
    KeyedListModel(std::span<const RowRole<Row>> roles, int displayRole, QObject *parent)
        : QAbstractListModel(parent), _roles(roles), _displayRole(displayRole)
    {
    }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : int(_rows.size());
    }

    QVariant data(const QModelIndex &index, int role) const override
    {
        const Row *row = rowAt(index);
        if (!row)
            return {};
        const int wanted = role == Qt::DisplayRole ? _displayRole : role;
        for (const RowRole<Row> &each : _roles) {
            if (each.role == wanted)
                return each.value(*row);
        }
        return {};
    }

    QHash<int, QByteArray> roleNames() const override
    {
        QHash<int, QByteArray> names;
        for (const RowRole<Row> &each : _roles)
            names.insert(each.role, each.name);
        return names;
    }

    const std::vector<Row> &rows() const { return _rows; }

protected:
    const Row *rowAt(const QModelIndex &index) const
    {
        if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
            return nullptr;
        return &_rows[std::size_t(index.row())];
    }

    // Linear in the rows but for moves: tens of thousands of rows (abandoned uploads) are replaced several times a
    // second on the event loop.
    void replaceRows(std::vector<Row> next)
    {
        KeySet nextKeys;
        nextKeys.reserve(qsizetype(next.size()));
        for (const Row &row : next)
            nextKeys.insert(row.key);
        removeRowsNotIn(nextKeys);

        KeySet present;
        present.reserve(qsizetype(_rows.size()));
        for (const Row &row : _rows)
            present.insert(row.key);
        for (std::size_t i = 0; i < next.size(); ++i) {
            if (i < _rows.size() && _rows[i].key == next[i].key) {
                updateRow(int(i), std::move(next[i]));
                continue;
            }
            // Only a key that is here already can be further down.
            const auto found = present.contains(next[i].key)
                                   ? std::find_if(_rows.begin() + std::ptrdiff_t(std::min(i, _rows.size())),
                                                  _rows.end(), [&](const Row &row) { return row.key == next[i].key; })
                                   : _rows.end();
            if (found != _rows.end()) {
                const int from = int(found - _rows.begin());
                beginMoveRows(QModelIndex(), from, from, QModelIndex(), int(i));
                Row moved = std::move(*found);
                _rows.erase(found);
                _rows.insert(_rows.begin() + std::ptrdiff_t(i), std::move(moved));
                endMoveRows();
                updateRow(int(i), std::move(next[i]));
            } else {
                // New rows that follow one another come in one insertion: a view handles hundreds of single
                // insertions (a catch-up's downloads) far slower than one.
                std::size_t end = i + 1;
                while (end < next.size() && !present.contains(next[end].key))
                    ++end;
                for (std::size_t j = i; j < end; ++j)
                    present.insert(next[j].key);
                beginInsertRows(QModelIndex(), int(i), int(end) - 1);
                _rows.insert(_rows.begin() + std::ptrdiff_t(i), std::make_move_iterator(next.begin() + std::ptrdiff_t(i)),
                             std::make_move_iterator(next.begin() + std::ptrdiff_t(end)));
                endInsertRows();
                i = end - 1;
            }
        }
        // Left over only when the new list repeated a key.
        if (_rows.size() > next.size()) {
            beginRemoveRows(QModelIndex(), int(next.size()), int(_rows.size()) - 1);
            _rows.resize(next.size());
            endRemoveRows();
        }
    }

    // Changes one row in place; the caller keeps its key.
    void updateRow(int row, Row value)
    {
        Row &current = _rows[std::size_t(row)];
        QList<int> roles;
        for (const RowRole<Row> &each : _roles) {
            if (each.differs(current, value))
                roles.append(each.role);
        }
        current = std::move(value);
        if (!roles.isEmpty())
            emit dataChanged(index(row), index(row), roles);
    }

private:
    using KeySet = QSet<std::remove_cvref_t<decltype(Row::key)>>;

    void removeRowsNotIn(const KeySet &next)
    {
        const auto stays = [&](const Row &row) { return next.contains(row.key); };
        // From the bottom up, one call per run of neighbouring rows.
        int last = int(_rows.size()) - 1;
        while (last >= 0) {
            if (stays(_rows[std::size_t(last)])) {
                --last;
                continue;
            }
            int first = last;
            while (first > 0 && !stays(_rows[std::size_t(first - 1)]))
                --first;
            beginRemoveRows(QModelIndex(), first, last);
            _rows.erase(_rows.begin() + first, _rows.begin() + last + 1);
            endRemoveRows();
            last = first - 1;
        }
    }

    const std::span<const RowRole<Row>> _roles;
    const int _displayRole;
    std::vector<Row> _rows;
};

}  // namespace app
