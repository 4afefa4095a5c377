#pragma once

#include "app/core/screens/keyed_list_model.h"
#include "app/core/services/transfer_manager.h"

#include <QtQmlIntegration/qqmlintegration.h>
#include <memory>

namespace app {

// The values one card shows; `transfer` keeps the record, so that its address stays a unique key.
struct ActiveTransferRow {
    const TransferItem *key = nullptr;
    std::shared_ptr<const TransferItem> transfer;
    QString fileName;
    bool direct = false;
    double progress = 0.0;
    QString percent;
    QString size;
    QString speed;
    QString remaining;
    // What the texts above were made from: the registry changes its records in place.
    qint64 transferredBytes = 0;
    qint64 totalBytes = 0;
    double speedBytesPerSecond = 0.0;

    static ActiveTransferRow of(std::shared_ptr<const TransferItem> item);
    bool showsValuesOf(const TransferItem &item) const;
};

struct RecentTransferRow {
    const TransferItem *key = nullptr;
    std::shared_ptr<const TransferItem> transfer;
    QString fileName;
    bool direct = false;
    bool saved = false;
    QString subtitle;

    static RecentTransferRow of(std::shared_ptr<const TransferItem> item);
};

// The running transfers, one card each, in the registry's order.
class ActiveTransferModel : public KeyedListModel<ActiveTransferRow> {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by its screen")
public:
    enum Role {
        FileNameRole = Qt::UserRole + 1,
        DirectRole,
        ProgressRole,
        PercentRole,
        SizeRole,
        SpeedRole,
        RemainingRole,
    };

    explicit ActiveTransferModel(QObject *parent = nullptr);

    // Shows the transfers with their values as they are now.
    void show(const TransferList &transfers);
};

// Finished and failed transfers, newest first; only as many as the tab shows.
class RecentTransferModel : public KeyedListModel<RecentTransferRow> {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by its screen")
public:
    enum Role {
        FileNameRole = Qt::UserRole + 1,
        DirectRole,
        SavedRole,
        SubtitleRole,
    };

    explicit RecentTransferModel(QObject *parent = nullptr);

    void show(const TransferList &transfers);
    // The transfer of a row as it is now; none for a row that is not there.
    std::shared_ptr<const TransferItem> transferAt(int row) const;
};

}  // namespace app
