#pragma once

#include "platform/async/completion.h"

#include <QHash>
#include <QString>
#include <memory>

#include <qcoro/qcorotask.h>

// Lets the coroutines that share a key run one after the other, in the order they asked; those of
// different keys run side by side. Event loop's thread only; must outlive its turns.
class OneAtATime {
public:
    // Held while a coroutine has its turn; the next one of the key goes on from the event loop once it
    // is gone.
    class Turn {
    public:
        Turn(OneAtATime *owner, QString key, std::shared_ptr<platform::Completion> done);
        ~Turn();
        Turn(Turn &&other) noexcept;
        Turn(const Turn &) = delete;
        Turn &operator=(const Turn &) = delete;
        Turn &operator=(Turn &&) = delete;

    private:
        OneAtATime *_owner;
        QString _key;
        std::shared_ptr<platform::Completion> _done;
    };

    // Waits until every earlier turn of the key has ended.
    QCoro::Task<Turn> take(QString key);

private:
    void release(const QString &key, const std::shared_ptr<platform::Completion> &done);

    // The latest turn of each key that has not ended; each turn waits for the one before it.
    QHash<QString, std::shared_ptr<platform::Completion>> _latest;
};
