#pragma once
// The character's event queue: a ring of (id, payload) pairs holding graph-internal ids. Nodes
// only queue events; the owner of the character drains the queue and hands each event to the
// graph's HandleEvent.
#include <cstdint>
#include <vector>

#include "platform/behaviour/bhv_node.h"

// Maps external (global) event ids to a graph's internal ids and back. Looked up by key id + 1,
// or through a direct index array when `direct` is set; negative ids stay unmapped (-1).
class BhvEventIdMap {
public:
    bool direct = false;
    std::vector<int32_t> externalToInternal;  // indexed by external id (+1 when keyed)
    std::vector<int32_t> internalToExternal;  // indexed by internal id

    int32_t ToInternal(int32_t externalId) const;
    int32_t ToExternal(int32_t internalId) const;
};

class BhvEventQueue {
public:
    explicit BhvEventQueue(int32_t capacity = 32);

    void Clear();
    int32_t Count() const { return m_count; }
    int32_t Capacity() const { return int32_t(m_ring.size()); }
    int32_t ReadPosition() const { return m_read; }
    // False when full (the event is dropped).
    bool Enqueue(const BhvEvent& internalEvent);
    // Maps an external id through the map first (unmapped ids queue as -1).
    bool EnqueueExternal(int32_t externalId, void* payload, const BhvEventIdMap* map);
    // True when an event with this internal id is waiting.
    bool Contains(int32_t internalId) const;
    // Takes the oldest event; its id is mapped back to the external id when a map is given.
    bool Dequeue(BhvEvent& out, const BhvEventIdMap* map = nullptr);
    // Puts an event back at the end of the queue.
    bool PutBack(const BhvEvent& internalEvent) { return Enqueue(internalEvent); }

private:
    std::vector<BhvEvent> m_ring;
    int32_t m_read = 0;
    int32_t m_count = 0;
};
