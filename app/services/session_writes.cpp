/*
 * Counts, per upload id, the writes under way and marks completions running, through holds whose
 * release undoes the count or the mark; a bounded set separately remembers uploads known to be
 * open.
 */
#include "app/services/session_writes.h"

SessionWrites::SessionWrites() : m_state(std::make_shared<State>()) {}

SessionWrites::~SessionWrites() = default;

std::shared_ptr<void> SessionWrites::holdWrite(const QString &uploadId)
{
    ++m_state->writesUnderWay[uploadId];
    // The hold keeps the state: a chunk's writer may outlive this object.
    return std::shared_ptr<void>(m_state.get(), [state = m_state, uploadId](void *) {
        const auto count = state->writesUnderWay.find(uploadId);
        if (count != state->writesUnderWay.end() && --*count <= 0)
            state->writesUnderWay.erase(count);
    });
}

bool SessionWrites::hasWritesUnderWay(const QString &uploadId) const
{
    return m_state->writesUnderWay.contains(uploadId);
}

std::shared_ptr<void> SessionWrites::holdCompleting(const QString &uploadId)
{
    m_state->completing.insert(uploadId);
    // The mark is removed when the hold's last copy is released.
    return std::shared_ptr<void>(m_state.get(),
                                 [state = m_state, uploadId](void *) { state->completing.remove(uploadId); });
}

bool SessionWrites::isCompleting(const QString &uploadId) const { return m_state->completing.contains(uploadId); }

void SessionWrites::rememberOpen(const QString &uploadId)
{
    // When the set is full it is emptied whole, so every id remembered before is forgotten and
    // isKnownOpen gives false for it.
    if (m_knownOpen.size() >= kMaxKnownOpen)
        m_knownOpen.clear();
    m_knownOpen.insert(uploadId);
}

void SessionWrites::forgetOpen(const QString &uploadId) { m_knownOpen.remove(uploadId); }

bool SessionWrites::isKnownOpen(const QString &uploadId) const { return m_knownOpen.contains(uploadId); }
