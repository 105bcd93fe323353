#pragma once
// Index pools of the renderer: the volumetric lights (handles carry a generation) and a 512-record pool.
// No lock: their users allocate and free on the main thread.
#include <atomic>
#include <cstdint>

#include "render/render_query.h"

constexpr int kVolumetricLightCount = 16;

struct VolumetricLightRecord {
    uint32_t generation = 0;
    uint8_t user[96] = {};  // belongs to the lights' users
    KLRenderQuery query;
};

struct VolumetricLightHandle {
    uint32_t generation = 0;
    int32_t index = -1;  // none = {0, -1}
};

struct VolumetricLightPool {
    VolumetricLightRecord records[kVolumetricLightCount];
    int32_t freeStack[kVolumetricLightCount] = {};
    int32_t freeCount = 0;
    int32_t inUse[kVolumetricLightCount] = {};  // in allocation order
    int32_t inUseCount = 0;
};
extern VolumetricLightPool VolumetricLights;
// The running-id counter shared by the renderer's handle tables (volumetric lights, particle systems): incremented
// before use, so ids start at 1 and never repeat during a run.
extern std::atomic<uint32_t> HandleGenerationCounter;

// Static initialisation runs it (and InitRecordPool512) once at start-up; a later call empties the pool.
void InitVolumetricLightPool();
// The handle none when all 16 are in use.
void AllocateVolumetricLight(VolumetricLightHandle* out);
// Ignored unless the index is in range and the record still carries the handle's generation.
void FreeVolumetricLight(const VolumetricLightHandle& handle);
int32_t VolumetricLightsInUse();

constexpr int kRecordPoolSize = 512;
struct RecordPool512 {
    uint8_t records[kRecordPoolSize][100] = {};
    int32_t stack[kRecordPoolSize] = {};
    int32_t count = 0;
};
extern RecordPool512 RecordPool;
void InitRecordPool512();
