#pragma once
// Region asset sets and region staging. Once per streaming step the main thread builds the set of
// every asset id that must stay loaded (the wanted-asset set) from the regions it wants, in
// priority order, and asks whether each waiting region has all its assets and lightmap files;
// a ready region goes on the region request ring. Region model creation stages a region on the
// map's "MesherStagingProcess" worker: its bounds tree is built and its objects filed in the
// tree's cells before the region counts as loaded.
//
// Packed asset id: asset group (0..127) in the high 16 bits, asset index in the low 16 bits; an
// index at or above the group's asset count names an extra entry of the group.
#include <atomic>
#include <cstdint>
#include <vector>

#include "app/core/engine_array.h"
#include "app/core/maths.h"

class ZWMap;
class KSLTaskList;
struct IdBitSet;

constexpr int kZWWantedAssetSet = 0;  // the map's id set that holds the wanted assets
constexpr int kZWIdSetGroupBits = 1024;
constexpr int kZWIdSetBits = 128 * kZWIdSetGroupBits;

// Bit of an id: group * 1024 + index; -1 for an id outside groups 0..127 or indices 0..1023.
inline int IdBitSetBit(uint32_t id) {
    const uint32_t group = id >> 16, index = id & 0xFFFFu;
    return group < 128 && index < uint32_t(kZWIdSetGroupBits) ? int(group * kZWIdSetGroupBits + index) : -1;
}
// Adds the id when its bit is clear: 1 added, 0 already there or without a bit.
int IdBitSetAdd(IdBitSet& set, uint32_t id);
bool IdBitSetHas(const IdBitSet& set, uint32_t id);
// Count 0, every bit clear, the insertion list empty (its storage kept).
void IdBitSetClear(IdBitSet& set);
// Adds each id of the list; into an empty set the list is taken in one step. The ids added.
int IdBitSetAddList(IdBitSet& set, const uint32_t* ids, int count);

IdBitSet& ZWWantedAssetSet(ZWMap& map);

// The map's state of asset sets and staging.
struct ZWRegionStagingState {
    // Regions whose assets and lightmaps are wanted whatever the game wants (sequences' explicit
    // regions are the map's resident ones; this list only streams assets).
    KLTArrayOf<int32_t> alwaysStreamed;
    // Further ids kept loaded (the game's level start, scripts).
    KLTArrayOf<uint32_t> extraWantedIds;
    // (asset id, 0) pairs of the wanted set in insertion order, sorted by the assets' flags: the
    // order in which the streaming step asks for the packfiles.
    KLTArrayOf<uint32_t> assetRefList;
    // The staging worker's task list, made on first use; the region it stages (-2 none).
    KSLTaskList* tasks = nullptr;
    std::atomic<int32_t> stagingRegion{-2};
    // The staged region's item placements (shape 0: not filed), taken on the main thread at the staging's start:
    // the frame moves the models while the worker files them.
    struct ItemPlacement {
        int32_t shape = 0;
        Vec3 a = {}, b = {};
    };
    std::vector<ItemPlacement> placements;
    // Main-thread microseconds of the last BuildWantedAssetSet.
    double lastSetMicros = 0.0;
};

// Frees the lists (the map's destruction); the worker must be idle.
void ZWFreeRegionStagingState(ZWRegionStagingState& state);

// The streaming layer's answer for an asset whose loaded bit is clear: 1 when its pack is loaded,
// absent or failed (it never holds a region back), 0 while it may still load. Null: not loaded.
struct ZWRegionStagingHooksTable {
    int (*assetPackSettled)(ZWMap& map, uint32_t id);
};
extern ZWRegionStagingHooksTable g_ZWRegionStagingHooks;
