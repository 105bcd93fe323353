#include "platform/behaviour/bhv_events.h"

int32_t BhvEventIdMap::ToInternal(int32_t externalId) const {
    if (externalId < 0) return -1;
    const size_t key = direct ? size_t(externalId) : size_t(externalId) + 1;
    return key < externalToInternal.size() ? externalToInternal[key] : -1;
}

int32_t BhvEventIdMap::ToExternal(int32_t internalId) const {
    if (internalId < 0) return internalId;
    return size_t(internalId) < internalToExternal.size() ? internalToExternal[size_t(internalId)] : -1;
}

BhvEventQueue::BhvEventQueue(int32_t capacity) : m_ring(size_t(capacity > 0 ? capacity : 1)) {}

void BhvEventQueue::Clear() {
    m_read = 0;
    m_count = 0;
}

bool BhvEventQueue::Enqueue(const BhvEvent& internalEvent) {
    if (m_count >= Capacity()) return false;
    m_ring[size_t((m_read + m_count) % Capacity())] = internalEvent;
    ++m_count;
    return true;
}

bool BhvEventQueue::EnqueueExternal(int32_t externalId, void* payload, const BhvEventIdMap* map) {
    const int32_t id = map ? map->ToInternal(externalId) : (externalId < 0 ? -1 : externalId);
    return Enqueue(BhvEvent{id, payload});
}

bool BhvEventQueue::Contains(int32_t internalId) const {
    for (int32_t i = 0; i < m_count; ++i)
        if (m_ring[size_t((m_read + i) % Capacity())].id == internalId) return true;
    return false;
}

bool BhvEventQueue::Dequeue(BhvEvent& out, const BhvEventIdMap* map) {
    if (m_count == 0) return false;
    out = m_ring[size_t(m_read)];
    m_read = (m_read + 1) % Capacity();
    --m_count;
    if (m_count == 0) m_read = 0;
    if (map) out.id = map->ToExternal(out.id);
    return true;
}
