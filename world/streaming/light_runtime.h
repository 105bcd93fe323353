#pragma once
// Run-time state of the current area's map lights, beside the records: how many active regions hold each
// light, the pooled renderer light it uses, its pending flags and the visit stamp of the last visibility query
// that collected it. The map's light-list lock guards the lists that readers walk.
#include <cstdint>

#include "app/core/sync.h"

class ZWMap;
struct KLLight;

constexpr uint32_t kZWLightDirty = 0x1;
constexpr uint32_t kZWLightRemove = 0x8;
constexpr uint32_t kZWLightOff = 0x10;

struct ZWLightRuntime {
    int32_t references = 0;  // active regions that hold the light
    uint32_t flags = 0;      // kZWLightDirty, kZWLightRemove
    KLLight* pooled = nullptr;
    int32_t filterValue = -1;
    uint32_t visitStamp = 0;
    uint32_t groupBits = 0;  // lights of other groups count as off while a group mask is set
    uint32_t variant = 0;    // 0: shown in every variant of its region
    uint32_t lastOff = 0;    // switched-off state seen by the last update
    int32_t projectedTexture = 0;  // texture handle a projected light casts, 0 none
};

// The record of light i of the current area, grown on demand; null for a negative index or no memory.
ZWLightRuntime* GetLightRuntime(int light);
// Forgets every light's state (a new area or a reset of the light set).
void ClearLightRuntime();
int32_t LightRuntimeCount();

// The editor-hidden flag and model instance of connected-content record i of the current area (the record itself
// holds map-data values only); grown on demand, null for a negative index or no memory.
struct ZWConnectedVisual {
    uint32_t flags = 0;
    uint32_t modelInstance = 0;
};
ZWConnectedVisual* GetConnectedVisual(int record);
void ClearConnectedVisuals();

// The light-list lock: readers count themselves, the light editors write.
ReadWriteLock& LightListLock();
inline void EnterLightListRead() { LightListLock().EnterRead(); }
inline void LeaveLightListRead() { LightListLock().LeaveRead(); }
