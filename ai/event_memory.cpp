#include "ai/event_memory.h"

#include <cstring>

void AIEventMemory::Clear() {
    for (AIEventMemoryEntry& e : m_aEntries) {
        e.event.description = EventDesc_None;
        e.age = 0.0f;
        e.processed = 1;
    }
}

void AIEventMemory::Push(const AIEvent& event) {
    std::memmove(&m_aEntries[1], &m_aEntries[0], sizeof(AIEventMemoryEntry) * (kAIEventMemorySize - 1));
    m_aEntries[0].event = event;
    m_aEntries[0].age = 0.0f;
    m_aEntries[0].processed = 0;
}

void AIEventMemory::Age(float frameSeconds) {
    for (AIEventMemoryEntry& e : m_aEntries) e.age += kAIEventAgeRate * frameSeconds;
}

bool AIEventMemory::HasRecentBulletHit() const {
    for (int i = kAIEventMemorySize - 1; i >= 0; --i)
        if (m_aEntries[i].event.description == EventDesc_HitByBullet && m_aEntries[i].age < 1.0f) return true;
    return false;
}

int AIEventMemory::CountRecentEventsBy(const CActor* instigator, int32_t description, float ageLimit) const {
    int n = 0;
    for (const AIEventMemoryEntry& e : m_aEntries)
        n += e.age < ageLimit && e.event.description == description && e.event.instigator == instigator;
    return n;
}

int AIEventMemory::CountFreshEventsOfKind(const CActor* instigator, int32_t kind) const {
    int n = 0;
    for (const AIEventMemoryEntry& e : m_aEntries)
        n += e.age < 1.0f && e.event.description != EventDesc_None && e.event.kind == kind &&
             e.event.instigator == instigator;
    return n;
}

CActor* AIEventMemory::GetFreshThreatSource() const {
    for (const AIEventMemoryEntry& e : m_aEntries)
        if (e.age < 1.0f && e.event.description != EventDesc_None && e.event.kind == Event_HearThreatening)
            return e.event.instigator;
    return nullptr;
}

int AIEventMemory::CountMatching(int32_t description, float ageLimit, const CActor* instigator, const Vec3* near,
                                 float within, bool unprocessedOnly) const {
    int n = 0;
    for (const AIEventMemoryEntry& e : m_aEntries) {
        if (e.event.description != description || e.age >= ageLimit) continue;
        if (instigator && e.event.instigator != instigator) continue;
        if (near && Vec3DistanceSquared(e.event.position, *near) >= within * within) continue;
        if (unprocessedOnly && e.processed) continue;
        ++n;
    }
    return n;
}
