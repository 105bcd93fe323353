#include "render/handle_pools.h"

#include <cstring>

VolumetricLightPool VolumetricLights;
std::atomic<uint32_t> HandleGenerationCounter{0};
RecordPool512 RecordPool;

namespace {

// Both pools are ready before any user runs: they are set up by static initialisation, after the records above
// (same translation unit, so in order).
struct PoolStartUp {
    PoolStartUp() {
        InitVolumetricLightPool();
        InitRecordPool512();
    }
} g_poolStartUp;

}  // namespace

void InitVolumetricLightPool() {
    VolumetricLightPool& p = VolumetricLights;
    // Filled 0-15 and read from the top, so 15 is handed out first.
    for (int i = 0; i < kVolumetricLightCount; ++i) {
        p.freeStack[i] = i;
        p.records[i].generation = 0;
    }
    p.freeCount = kVolumetricLightCount;
    p.inUseCount = 0;
}

void AllocateVolumetricLight(VolumetricLightHandle* out) {
    if (!out) return;
    *out = VolumetricLightHandle();
    VolumetricLightPool& p = VolumetricLights;
    if (p.inUseCount >= kVolumetricLightCount || p.freeCount <= 0) return;
    int32_t index = p.freeStack[--p.freeCount];
    p.inUse[p.inUseCount++] = index;
    uint32_t generation = ++HandleGenerationCounter;
    if (generation == 0) generation = ++HandleGenerationCounter;  // 0 is the none handle's
    p.records[index].generation = generation;
    *out = VolumetricLightHandle{generation, index};
}

void FreeVolumetricLight(const VolumetricLightHandle& handle) {
    VolumetricLightPool& p = VolumetricLights;
    if (handle.index < 0 || handle.index >= kVolumetricLightCount) return;
    if (p.records[handle.index].generation != handle.generation) return;
    for (int i = 0; i < p.inUseCount; ++i) {
        if (p.inUse[i] != handle.index) continue;
        for (int j = i + 1; j < p.inUseCount; ++j) p.inUse[j - 1] = p.inUse[j];
        --p.inUseCount;
        if (p.freeCount < kVolumetricLightCount) p.freeStack[p.freeCount++] = handle.index;
        return;
    }
}

int32_t VolumetricLightsInUse() { return VolumetricLights.inUseCount; }

void InitRecordPool512() {
    for (int i = 0; i < kRecordPoolSize; ++i) {
        std::memset(RecordPool.records[i], 0, 4);
        RecordPool.stack[i] = i;
    }
    RecordPool.count = 0;
}
