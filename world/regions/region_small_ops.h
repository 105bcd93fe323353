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
    // A new probe's slot 1..12, or 0 when none is free.
    int (*create)();
    // The probe's capture point and key (the uid of the record that owns it).
    void (*place)(int slot, uint32_t uid, const float position[4]);
    // Its texture load is queued: the user word := the owner's region, busy := 1.
    void (*beginLoad)(int slot, int region);
    // The load ended without reaching the probe's loader: busy := 0.
    void (*endLoad)(int slot);
};
extern ZWEnvProbeOpsTable g_ZWEnvProbeOps;

// A queued cube-map load of a probe: the probe's hash names the file, slot the probe.
struct ZWEnvMapRequest {
    uint32_t hash;
    int32_t slot;
};
// Builds "textures\EnvMaps\<hash in lower-case hex>.dds" into out; the length, or 0 when it does not fit.
int ZWFormatEnvMapName(char* out, size_t size, uint32_t hash);

// Probe records are the map camera records with this flag in their first word (record word 1). A bound one keeps
// its renderer probe slot (1..12, 0 none), and its cube map's existence is cached (0 unknown, 1 yes, 2 no), in
// record words that neither the map data nor the editor's commits fill (indices into ZWCameraRecord::fileWords).
constexpr uint32_t kZWProbeRecordFlag = 4;
constexpr int kZWProbeSlotWord = 56 - 21;
constexpr int kZWProbeCacheWord = 57 - 21;
// The named callback that loads a bound probe record's cube map into its slot (the user word is the slot).
inline constexpr const char* kZWLoadEnvMapCallback = "Load Env Map";
int ZWLoadEnvMapCallback(const char* name, uint32_t slot);

// Content records with this flag own an environment probe, made while their content is loaded. (0x2 marks the
// player's held items, 0x4 hidden items and 0x8000 generated ones in the content flag word: the probe owner takes
// a free bit.)
constexpr uint32_t kZWContentOwnsEnvProbe = 0x40000u;
struct ZWContent;
// Stores the probe index in the record (releasing the probe it held before) and, for a probe that exists, the
// record's position and uid in the probe. Nothing for an index below 1.
void AssignEnvProbeToRecord(ZWContent& record, int index);
// The record's probe released (a busy one only marked) and its index 0.
void ReleaseRecordEnvProbe(ZWContent& record);
// The background task of a probe's cube: loads "textures\EnvMaps\<uid>.dds" under the map's pack lock; the
// probe's loader ends its busy state. The argument is a ZWEnvProbeLoadJob from the engine heap, which the task frees.
struct ZWEnvProbeLoadJob {
    ZWMap* map;
    uint32_t uid;
    int32_t slot;
};
void LoadEnvProbeTask(void* job);

// The script manager's region update: runs the scripts of the listed regions for ticks / 30 s.
extern void (*g_ZWRegionScriptUpdate)(float ticks, int count, const int32_t* regions, int flag);
constexpr int kZWScriptRegionsMax = 64;

// Sort comparison of two 32-bit unsigned values (qsort form): -1, 0 or 1.
int CompareUnsigned(const void* a, const void* b);
