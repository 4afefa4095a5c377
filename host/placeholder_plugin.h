#pragma once

#include <QObject>
#include <QString>

namespace host {

// Holds a plugin's place in the registry until its stand-in exists; offers nothing.
class PlaceholderPlugin : public QObject {
    Q_OBJECT
public:
    explicit PlaceholderPlugin(const QString &pluginName)
    {
        setObjectName(QStringLiteral("placeholder:") + pluginName);
    }
};

}  // namespace host
