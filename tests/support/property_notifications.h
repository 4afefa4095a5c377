#pragma once

#include <QMetaProperty>
#include <QObject>
#include <QSignalSpy>
#include <QStringList>
#include <QVariant>
#include <memory>
#include <vector>

namespace testing_support {

// Watches every property of an object that has a notify signal. A view's bindings re-read exactly the properties
// whose signal came, so each property must signal when its value moved, and a property that kept its value
// should not make the view re-read it.
class PropertyNotifications {
public:
    explicit PropertyNotifications(QObject &watched) : _watched(watched)
    {
        const QMetaObject *meta = watched.metaObject();
        for (int i = 0; i < meta->propertyCount(); ++i) {
            const QMetaProperty property = meta->property(i);
            if (property.hasNotifySignal())
                _watches.push_back({property, property.read(&watched),
                                    std::make_unique<QSignalSpy>(&watched, property.notifySignal())});
        }
    }

    // Since the last look: the properties that moved without their signal, and those that signalled without
    // moving, as "name: moved without a signal" or "name: signalled, unchanged". Empty when all is right.
    QStringList look()
    {
        QStringList faults;
        for (Watch &watch : _watches) {
            const QVariant now = watch.property.read(&_watched);
            const bool moved = now != watch.seen;
            const bool signalled = !watch.spy->isEmpty();
            const QString name = QString::fromLatin1(watch.property.name());
            if (moved && !signalled)
                faults << name + QStringLiteral(": moved without a signal");
            if (!moved && signalled)
                faults << name + QStringLiteral(": signalled, unchanged");
            watch.seen = now;
            watch.spy->clear();
        }
        return faults;
    }

private:
    struct Watch {
        QMetaProperty property;
        QVariant seen;
        std::unique_ptr<QSignalSpy> spy;
    };
    QObject &_watched;
    std::vector<Watch> _watches;
};

}  // namespace testing_support
