#pragma once

#include <QList>
#include <QString>
#include <QVariant>
#include <utility>
#include <vector>

namespace sqlite {

// One result row: its columns in the statement's order. Values: qint64, double, QString, QByteArray, or
// an invalid QVariant for NULL (so toString() of a NULL is empty text).
class Row {
public:
    using Column = std::pair<QString, QVariant>;

    void append(QString column, QVariant value) { _columns.emplace_back(std::move(column), std::move(value)); }

    bool contains(const QString &column) const { return find(column) != nullptr; }
    // The value of the column; NULL (an invalid QVariant) when the row has no such column.
    QVariant value(const QString &column) const
    {
        const QVariant *found = find(column);
        return found ? *found : QVariant();
    }
    bool isNull(const QString &column) const { return !value(column).isValid(); }

    const std::vector<Column> &columns() const { return _columns; }
    qsizetype size() const { return qsizetype(_columns.size()); }

private:
    const QVariant *find(const QString &column) const
    {
        for (const auto &[name, value] : _columns) {
            if (name == column)
                return &value;
        }
        return nullptr;
    }

    std::vector<Column> _columns;
};

using Rows = QList<Row>;

}  // namespace sqlite
