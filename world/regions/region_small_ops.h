#pragma once
// Small operations on region records: render batches, collision buffers, bounds-item lists,
// environment probes, the regions whose scripts run, extended rectangle boxes and names.
#include <cstddef>
#include <cstdint>

class ZWMap;

// A region's render batch entry (three words: model, part and batch numbers as the builder writes them).
struct ZWRegionBatch {
    uint32_t words[3];
};
static_assert(sizeof(ZWRegionBatch) == 12);

// Environment probe slots 1..12 of the renderer; null entries do nothing (no probe held).
constexpr int kZWEnvProbeSlots = 12;
struct ZWEnvProbeOpsTable {
    int (*holdsProbe)(int slot);
    int (*isBusy)(int slot);
    void (*destroy)(int slot);
    void (*markForDeletion)(int slot);
};
extern ZWEnvProbeOpsTable g_ZWEnvProbeOps;

// A queued cube-map load of a probe: the probe's hash names the file, slot the probe.
struct ZWEnvMapRequest {
    uint32_t hash;
    int32_t slot;
};
// Builds "textures\EnvMaps\<hash in lower-case hex>.dds" into out; the length, or 0 when it does not fit.
int ZWFormatEnvMapName(char* out, size_t size, uint32_t hash);

// The script manager's region update: runs the scripts of the listed regions for ticks / 30 s.
extern void (*g_ZWRegionScriptUpdate)(float ticks, int count, const int32_t* regions, int flag);
constexpr int kZWScriptRegionsMax = 64;

// Sort comparison of two 32-bit unsigned values (qsort form): -1, 0 or 1.
int CompareUnsigned(const void* a, const void* b);
