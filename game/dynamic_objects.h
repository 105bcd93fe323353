#pragma once
// The dynamic object groups and the active box volumes that the navigation-mesh build reads as
// obstacles, both under the dynamic-object lock. The physics step writes a box for every dynamic
// content body (physics/dynamic_obstacles.h); nothing writes a group.
#include <cstdint>

#include "app/core/engine_array.h"
#include "app/core/maths.h"
#include "app/core/sync.h"

// Guards the two lists and the linked object slots; the navigation build only tries it.
extern CriticalSection DynamicObjectLock;

constexpr int kDynamicObjectSlots = 1024;

// A linked object slot (1..1024): its generation and bounding box (game units).
struct DynamicLinkedObject {
    uint32_t generation;
    Vec3 boxMin, boxMax;
};

// One part of a group: valid when its first word is set, its second clear, its third set and
// its linked slot holds its generation.
struct DynamicObjectPart {
    uint32_t words[3];
    int32_t linkedSlot;
    uint32_t linkedGeneration;
};

struct DynamicObjectGroup {
    int32_t active;
    uint32_t state;  // the top bit: the group takes part
    KLTArrayOf<DynamicObjectPart> parts;
};
constexpr uint32_t kDynamicGroupTakesPart = 0x80000000u;

// Kinds 0 and 5 are no obstacles.
struct ActiveBoxVolume {
    Vec3 halfExtents;
    Vec3 centre;
    int32_t kind;
    int32_t active;
};

struct DynamicObjectLists {
    KLTArrayOf<DynamicObjectGroup*> groups;
    KLTArrayOf<ActiveBoxVolume*> boxVolumes;
    DynamicLinkedObject linked[kDynamicObjectSlots + 1];  // slot 0 unused
};
DynamicObjectLists& DynamicObjects();

// The linked object of a valid part; null for an invalid part or a stale slot.
const DynamicLinkedObject* ValidPartObject(const DynamicObjectLists& lists, const DynamicObjectPart& part);
