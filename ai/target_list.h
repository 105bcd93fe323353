#pragma once
// A controller's known targets: up to eight actors it has noticed, each with where it was last seen, its facing,
// where to aim at it, its ground point and region, how long ago it was seen and whether it stood in the dark. One
// entry is the current target. A sighting refreshes an entry; after sight is lost the entry follows the real actor
// for 2 s of think-frame time (its track time), then freezes and only ages. Team mates copy each other's entries.
// Main thread, during the AI update.
#include <cstdint>

#include "app/core/maths.h"

class CActor;

struct ActorSlotEntry {
    CActor* actor;           // null in a free entry
    float timeSinceSeen;     // seconds
    float trackTime;         // seconds left of following the actor after sight is lost
    Vec4 seenPosition;       // the head position when seen, the heard estimate otherwise
    Vec4 facing;
    Vec4 aimPoint;
    Vec4 groundPoint;
    Vec4 groundAimPoint;
    int32_t region;
    uint8_t unseenMark;      // while set the entry does not count as seen now
    int32_t visiblePart;     // the body point seen last (2..6 the aim bones)
    uint8_t inDark;

    void CopyFrom(const ActorSlotEntry& other) { *this = other; }
    // Every field up to groundPoint, and the unseen mark, zero.
    void Reset();
};

// A sighting's tracking time, seconds.
constexpr float kTargetTrackTime = 2.0f;
constexpr int kTargetSlots = 8;

struct ActorSlotList {
    CActor* owner;
    ActorSlotEntry* entries[kTargetSlots];
    int32_t count;
    int32_t current;

    ActorSlotList() : owner(nullptr), entries{}, count(0), current(0) {}
    ~ActorSlotList() { FreeEntries(); }
    ActorSlotList(const ActorSlotList&) = delete;
    ActorSlotList& operator=(const ActorSlotList&) = delete;

    // Allocates the eight entries (cleared); owner null, count and current 0.
    void Init();
    void FreeEntries();
    bool Contains(const CActor* actor) const;
    ActorSlotEntry* Find(const CActor* actor) const;
    // The current entry when it is in use and names an actor; null otherwise.
    ActorSlotEntry* GetCurrent() const;
    // Records a sighting (seen) or ages the actor's entry; position, when given, stands for where the actor is
    // observed. reappearedFar: seen again more than 800 units from its aim point after a long time unseen;
    // changedRegion: its region differs from the entry's. True when a new entry was appended.
    bool UpdateTarget(CActor* actor, bool seen, int32_t value, const Vec3* position, bool* reappearedFar,
                      bool* changedRegion, bool track);
    // Moves the heard estimate of a listed actor to position (to the actor itself without one).
    void UpdateEstimate(CActor* actor, const Vec3* position);
    // Copies a team mate's entry in unless this list knows the actor more recently or is full.
    void MergeEntry(const ActorSlotEntry* source);
    void Remove(const CActor* actor);
    // current becomes 0 when its entry is free, its actor dead, or current is not below count.
    void ValidateCurrent();
    // Every entry: timeSinceSeen += the AI frame time, trackTime = 0.
    void AgeEntries();
    void SelectActor(const CActor* actor);
    void Clear();
    ActorSlotEntry* GetEntryAt(int i) const { return entries[i]; }

    // An entry of the actor whose aim point lies more than 80 units from the actor.
    static bool IsFarFromLastKnown(const CActor* actor, const ActorSlotList& list);
};
