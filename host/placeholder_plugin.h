#pragma once

#include <QObject>
#include <QString>

namespace host {

// Holds the place, in the registration order, of a plugin that the application does not take from the
// registry; offers nothing.
class PlaceholderPlugin : public QObject {
    Q_OBJECT
public:
    explicit PlaceholderPlugin(const QString &pluginName)
    {
        setObjectName(QStringLiteral("placeholder:") + pluginName);
    }
};

}  // namespace host
