#pragma once

#include <QList>
#include <QString>
#include <stdexcept>
#include <utility>

namespace platform {

// A failure of the DNS-SD advertiser; the text is the daemon's.
class DnsSdError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What one advertisement announces. The text attributes go out in this order.
struct DnsSdService {
    QString name;
    QString type;
    quint16 port = 0;
    QList<std::pair<QString, QString>> attributes;
};

}  // namespace platform
