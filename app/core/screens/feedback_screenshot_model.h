#pragma once

#include <QAbstractListModel>
#include <QStringList>
#include <QtQmlIntegration/qqmlintegration.h>

namespace app {

// The pictures picked for a feedback message, one row per file in the order added. Every change goes through
// this model so that the thumbnail strip follows row by row.
class FeedbackScreenshotModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by its screen")
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    enum Role {
        PathRole = Qt::UserRole + 1,  // the path as the picker gave it
        NameRole,                     // its file name
    };

    explicit FeedbackScreenshotModel(QObject *parent = nullptr);

    int count() const { return int(_paths.size()); }
    const QStringList &paths() const { return _paths; }

    void append(const QString &path);
    // Ignores a row that is not there.
    void removeAt(int row);
    void clear();

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void countChanged();

private:
    QStringList _paths;
};

}  // namespace app
