#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <memory>

// Which upload sessions have chunks being received or written, and which are being completed: a completion
// never files a file that a chunk still writes into, and once filed, no chunk writes into its session
// again. Event loop's thread only, holds included.
class SessionWrites {
public:
    // Beyond this many sessions the memory of open sessions starts again; the database answers meanwhile.
    static constexpr qsizetype kMaxKnownOpen = 4096;

    SessionWrites();
    ~SessionWrites();
    SessionWrites(const SessionWrites &) = delete;
    SessionWrites &operator=(const SessionWrites &) = delete;

    // Marks a chunk of the session as under way until the last copy of the hold goes.
    std::shared_ptr<void> holdWrite(const QString &uploadId);
    bool hasWritesUnderWay(const QString &uploadId) const;

    // Marks the session as being completed until the guard goes.
    std::shared_ptr<void> holdCompleting(const QString &uploadId);
    bool isCompleting(const QString &uploadId) const;

    // Sessions seen unfinished since they were last completed here: a chunk of one may skip the lookup.
    void rememberOpen(const QString &uploadId);
    void forgetOpen(const QString &uploadId);
    bool isKnownOpen(const QString &uploadId) const;

private:
    struct State {
        QHash<QString, int> writesUnderWay;
        QSet<QString> completing;
    };
    std::shared_ptr<State> _state;
    QSet<QString> _knownOpen;
};
