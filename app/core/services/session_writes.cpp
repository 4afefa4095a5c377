/*
 * Tracks upload sessions in two ways. The counts of chunk writes and the set of completing
 * sessions live in a shared State. Each hold's deleter captures that State, so releasing a hold
 * still works after this object is gone. The memory of open sessions is a plain set that lives
 * only with this object.
 */
#include "app/core/services/session_writes.h"

SessionWrites::SessionWrites() : _state(std::make_shared<State>()) {}

SessionWrites::~SessionWrites() = default;

std::shared_ptr<void> SessionWrites::holdWrite(const QString &uploadId)
{
    // Nested holds count up. Two holds give a count of 2, and the session shows as under way until
    // both are released.
    ++_state->writesUnderWay[uploadId];
    // The hold keeps the state: a chunk's writer may outlive this object.
    return std::shared_ptr<void>(_state.get(), [state = _state, uploadId](void *) {
        const auto count = state->writesUnderWay.find(uploadId);
        // The entry is erased at zero, so hasWritesUnderWay only needs contains.
        if (count != state->writesUnderWay.end() && --*count <= 0)
            state->writesUnderWay.erase(count);
    });
}

bool SessionWrites::hasWritesUnderWay(const QString &uploadId) const
{
    return _state->writesUnderWay.contains(uploadId);
}

std::shared_ptr<void> SessionWrites::holdCompleting(const QString &uploadId)
{
    _state->completing.insert(uploadId);
    return std::shared_ptr<void>(_state.get(),
                                 [state = _state, uploadId](void *) { state->completing.remove(uploadId); });
}

bool SessionWrites::isCompleting(const QString &uploadId) const { return _state->completing.contains(uploadId); }

void SessionWrites::rememberOpen(const QString &uploadId)
{
    // At 4096 entries the whole set is dropped before inserting. Forgotten sessions just lose the
    // shortcut.
    if (_knownOpen.size() >= kMaxKnownOpen)
        _knownOpen.clear();
    _knownOpen.insert(uploadId);
}

void SessionWrites::forgetOpen(const QString &uploadId) { _knownOpen.remove(uploadId); }

bool SessionWrites::isKnownOpen(const QString &uploadId) const { return _knownOpen.contains(uploadId); }
