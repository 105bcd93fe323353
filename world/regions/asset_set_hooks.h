#pragma once
// Services the wanted-asset set build and the streaming step call on the asset pack layer; null
// entries do nothing, so the set is built and regions staged without it.
#include <cstdint>

class ZWMap;
struct IdBitSet;

struct ZWAssetSetHooksTable {
    // Adds the asset ids that map-wide records always need.
    void (*markMapWideAssetIds)(ZWMap& map, IdBitSet& set);
    // Called by the streaming step on the main thread once the wanted-asset set is built.
    void (*updateAssetPacks)(ZWMap& map, const IdBitSet& wanted);
};
inline ZWAssetSetHooksTable g_ZWAssetSetHooks = {};
