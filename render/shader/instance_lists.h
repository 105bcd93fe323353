#pragma once
// The reflecting-instance and tracked-instance registries: fixed lists of model instance handles. Main thread.
#include <cstdint>

// Reflecting instances of each area.
constexpr int32_t kReflectionInstanceCapacity = 64;
struct ReflectionInstanceEntry {
    uint32_t areaKey;
    uint32_t instanceHandle;
};
struct ReflectionInstanceListRecord {
    ReflectionInstanceEntry entries[kReflectionInstanceCapacity];
    int32_t count;
};
extern ReflectionInstanceListRecord ReflectionInstanceList;
// The new count, the index of a handle already listed, or the count unchanged when the list is full.
int32_t AddReflectionInstance(uint32_t instanceHandle, uint32_t areaKey);
// Every entry whose handle equals the given one with bit 28 ignored.
void RemoveReflectionInstance(uint32_t instanceHandle);
void RemoveReflectionInstancesOfArea(uint32_t areaKey);

// Instances tracked by their owners outside the renderer core, in no particular order.
constexpr int32_t kTrackedInstanceCapacity = 256;
struct TrackedInstanceListRecord {
    int32_t count;
    uint32_t handles[kTrackedInstanceCapacity];
};
extern TrackedInstanceListRecord TrackedInstanceList;
// The first match is replaced by the last entry; returns 1.
int RemoveTrackedInstance(uint32_t instanceHandle);
