#pragma once
// Attached lights whose owners left the running game, queued for the lighting code to switch off and free:
// at most 1024 entries of (light id, light slot, 0). Two locks guard it, always taken in the same order
// (the light table's, then the queue's) and left in reverse order, so a lighting pass that holds the
// table lock never waits on a writer that holds the queue lock.
#include <cstdint>

#include "app/core/sync.h"

constexpr int kLightRemovalQueueSize = 1024;
constexpr uint32_t kLightSlotFirst = 1, kLightSlotLast = 1024;

struct LightRemoval {
    uint32_t lightId;
    uint32_t slot;
    uint32_t zero;
};

// The light table's lock (held by whoever walks or changes the attached-light slots).
CriticalSection& LightTableLock();
// Appends (lightId, slot, 0) under both locks; 0 when the queue already holds 1024 entries (dropped).
int QueueLightRemoval(uint32_t lightId, uint32_t slot);
int32_t QueuedLightRemovals();
// Copies up to max entries into out (oldest first) and empties the queue; the number copied. Entries past
// max are dropped with the rest: the queue never holds more than one frame's removals.
int TakeLightRemovals(LightRemoval* out, int max);
