#pragma once
// A controller's event memory: the last 16 AI events it accepted, entry 0 the newest, each with its age (8 units a
// second of AI time) and whether it was handled. Entries are never removed, only pushed out by newer ones. Never
// filled entries read as EventDesc_None of kind 0 and match no query. Ages compare strictly ("below").
#include <cstdint>

#include "ai/actors/actor_manager.h"

constexpr int kAIEventMemorySize = 16;
// Age units per second.
constexpr float kAIEventAgeRate = 8.0f;

struct AIEventMemoryEntry {
    AIEvent event;
    float age;
    uint8_t processed;
};

struct AIEventMemory {
    AIEventMemoryEntry m_aEntries[kAIEventMemorySize];

    // Every entry EventDesc_None, age 0, processed.
    void Clear();
    // Entries 0..14 move down (15 is dropped); the event becomes entry 0 with age 0, not processed.
    void Push(const AIEvent& event);
    // Adds 8 x the frame time (seconds) to every age.
    void Age(float frameSeconds);

    // An EventDesc_HitByBullet younger than 1 unit.
    bool HasRecentBulletHit() const;
    int CountRecentEventsBy(const CActor* instigator, int32_t description, float ageLimit) const;
    int CountFreshEventsOfKind(const CActor* instigator, int32_t kind) const;
    // The instigator of the newest Event_HearThreatening younger than 1 unit; null none.
    CActor* GetFreshThreatSource() const;
    // Entries younger than ageLimit with the description: those with the instigator (any when null) and whose
    // position lies within `within` units of `near` (any when null); `unprocessedOnly` counts only those not handled.
    int CountMatching(int32_t description, float ageLimit, const CActor* instigator, const Vec3* near, float within,
                      bool unprocessedOnly) const;
};
