#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

namespace platform {

// The platform stand-ins that the host makes available to the application library, by name, in the order
// the host registered them. The registry owns them.
class PluginRegistry {
public:
    void add(const QString &name, std::unique_ptr<QObject> plugin);

    QObject *find(const QString &name) const;
    template <class T>
    T *find(const QString &name) const
    {
        return qobject_cast<T *>(find(name));
    }

    QStringList names() const;

private:
    std::vector<std::pair<QString, std::unique_ptr<QObject>>> _plugins;
};

}  // namespace platform
