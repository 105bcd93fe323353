#pragma once
// The map's region streaming state: the resident regions, the wanted packfile and texture sets the
// main thread builds, the lists the background model builder copies and loads from, and the
// builder thread itself. The algorithms live in world/streaming (the streaming step and the
// builder loop); the map owns the data and resets it.
#include <atomic>
#include <cstdint>

#include "app/core/engine_array.h"
#include "app/core/sync.h"
#include "app/core/thread.h"

class ZWMap;

constexpr int kZWResidentRegionMax = 48;
// Explicit regions leave room in the resident list for the region whose models are being built.
constexpr int kZWExplicitRegionMax = kZWResidentRegionMax - 1;
constexpr int kZWPackfileRows = 128;
constexpr int kZWPackIndexesPerRow = 1024;  // 32 bit-set words per row
constexpr uint32_t kZWPackBitSetWords = 0x4000 / 4;
constexpr uint32_t kZWDefaultMemoryThreshold = 0x2800000;  // bytes
constexpr int32_t kZWDefaultIdlePassThreshold = 150;
constexpr uint32_t kZWLowMemoryBytes = 0xF00000;
constexpr int32_t kZWRegionKeyNone = -2;
constexpr int32_t kZWCancelledBuildRequest = -1000;
constexpr int kZWTextureNameLength = 260;
constexpr uint32_t kZWTextureWorldUse = 0x2;  // texture-table entry flag

// Streaming flag bits.
constexpr uint32_t kZWStreamMemoryShort = 0x1;
constexpr uint32_t kZWStreamLowMemory = 0x2;
constexpr uint32_t kZWStreamPassBit = 0x4;

// (area << 16) | (region + 1); the map-wide region -1 has low half 0.
inline int32_t ZWRegionKey(int area, int region) { return int32_t((uint32_t(area) << 16) | uint32_t(region + 1)); }
// (row << 16) | index.
inline uint32_t ZWPackfileKey(int row, int index) { return (uint32_t(row) << 16) | (uint32_t(index) & 0xFFFF); }

struct ZWPackfileKeyEntry {
    uint32_t key;
    uint32_t value;
};

// A list of packfile keys with a bit per (row, index): word row * 32 + index / 32, bit index mod 32.
// Keys outside rows 0..127 or indexes 0..1023 have no bit and are refused.
struct PackfileSet {
    KLTArrayOf<ZWPackfileKeyEntry> entries;
    uint32_t bits[kZWPackBitSetWords];

    static bool KeyFits(uint32_t key) { return (key >> 16) < uint32_t(kZWPackfileRows) && (key & 0xFFFF) < uint32_t(kZWPackIndexesPerRow); }
    bool Has(uint32_t key) const;
    int Count() const { return entries.Count() > 0 ? entries.Count() : 0; }
    // Appends the key when its bit is clear; 1 added, 0 present or refused.
    int Add(uint32_t key, uint32_t value = 0);
    // Adds every entry of the other set whose bit is not yet set (a copy when this one is empty).
    int Merge(const PackfileSet& other);
    // The same for a plain list of keys.
    int AddKeys(const uint32_t* keys, int count);
    void Clear();
    void Free();
};

// 268 bytes: {name, key, handle}.
struct TextureRequest {
    char name[kZWTextureNameLength];
    uint32_t key;
    int32_t handle;
};

struct TextureRequestList {
    KLTArrayOf<TextureRequest> entries;

    int Count() const { return entries.Count() > 0 ? entries.Count() : 0; }
    TextureRequest* At(int i) const { return entries.At(i); }
    // Index of the entry with the key, else of the appended {name, key, handle}; -1 without memory.
    int FindOrAdd(const char* name, uint32_t key, int32_t handle);
    // Copies the other list into an empty one, else find-or-adds each entry.
    int Merge(const TextureRequestList& other);
    int Find(uint32_t key) const;
    // Removes entry i (the tail moves down); out of range does nothing.
    void RemoveAt(int i);
    void Clear() { entries.Clear(); }
    void Free() { entries.Free(); }
};

struct ZWPackfileStreamState {
    // Main thread, under the packfile lock.
    int32_t residentKeys[kZWResidentRegionMax];
    int32_t residentCount;
    KLTArrayOf<int32_t> explicitRegions;
    PackfileSet wanted;
    TextureRequestList wantedTextures;
    TextureRequestList loadedTextures;  // textures the builder loaded, handed over each update
    PackfileSet unload;
    KLTArrayOf<int32_t> textureReleases;
    KLTArrayOf<uint32_t> basePackfiles;   // the map's base packfiles
    KLTArrayOf<uint32_t> extraPackfiles;  // the map's extra packfile list
    PackfileSet failed;                 // wanted packfiles whose load failed, not tried again while wanted
    int32_t texturesHandedOver;         // loaded textures whose world-use flag the main thread has cleared
    int32_t droppedWanted;              // wanted regions the resident list could not hold last time
    uint32_t memoryThreshold;
    int32_t idlePassThreshold;

    // Builder thread only: its per-pass copies.
    PackfileSet passWanted;
    TextureRequestList passTextures;

    // Shared between the two threads.
    std::atomic<int32_t> unloadPending{0};  // unloads go first: the builder loads nothing meanwhile
    std::atomic<int32_t> passesSinceLoad{0};
    std::atomic<uint32_t> flags{0};
    std::atomic<uint32_t> updateCounter{0};
};

// Packfiles requested and not yet loaded; set to 1 when the last one is loaded.
extern std::atomic<int32_t> g_ZWOutstandingPackfileLoads;
extern std::atomic<int32_t> g_ZWPackfilesComplete;

// Services of the layers above the map that the reset and the streaming step call; null entries do
// nothing (no build in progress, nothing queued), so the map runs alone in tools and tests.
struct ZWStreamingHooksTable {
    // The builder thread's function, filled by the streaming layer; while null a reset starts no thread.
    NamedThreadFunction builderThreadMain;
    // Unloads every loaded packfile and releases the streamed textures (the reset).
    void (*releaseAllPackfiles)(ZWMap& map);
    // Region model creation: the key of the region whose models are being created (-2 none); the
    // queued build requests of a region overwritten with -1000; a build request appended; the build
    // ring, state and stage made idle; whatever is in progress ended.
    int32_t (*buildingRegionKey)(ZWMap& map);
    void (*cancelBuildRequests)(ZWMap& map, int region);
    void (*queueBuildRequest)(ZWMap& map, int region);
    void (*resetModelCreation)(ZWMap& map);
    void (*abortRegionModels)(ZWMap& map);
    // A region left memory (the map's unload releases its objects): the streaming layer drops it from
    // what it keeps for loaded regions.
    void (*regionUnloaded)(ZWMap& map, int region);
    // Camera record i of the current area lost its region: the runtime object it holds goes.
    void (*releaseCameraObject)(ZWMap& map, int camera);
    // The map is being destroyed (its builder already stopped, its records still there): whatever the
    // layers above keep per map goes.
    void (*mapDestroyed)(ZWMap& map);
    // Character builds: one build's queued steps; the map's character-build data initialised.
    void (*processCharacterBuild)(void* build);
    void (*initCharacterMapData)(ZWMap& map);
};
extern ZWStreamingHooksTable g_ZWStreamingHooks;

// The background model builder of one map: its handle, the stop request and the wake-up for its
// sleeps, and the pass delays (milliseconds).
struct ZWModelBuilderState {
    NamedThreadHandle thread = nullptr;
    std::atomic<int32_t> stop{0};
    Semaphore wake;
    uint32_t firstPassDelayMs = 2000;
    uint32_t passDelayMs = 50;
    std::atomic<uint32_t> passes{0};
    std::atomic<int32_t> inPass{0};  // 1 from a pass's start until its count is added
    KLTArrayOf<void*> characterBuilds{};
    CriticalSection characterBuildLock;
};
