#pragma once
// What the map keeps of its map data beyond its own records, so that a block reads back to
// the same bytes: the sections whose records the map does not model yet (their bytes as they
// stand), the words of modelled records that the records have no field for (by record index,
// tied to the record's uid), the game sections behind the base sections, the map effects, the
// asset and sound entries of the global block, and the rest of the act file after it.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "world/map.h"
#include "world/sections/graph_elements.h"

constexpr int kZWAreaSections = 43;    // 1..42
constexpr int kZWAssetPartSlots = 16;

struct ZWAreaDataStore {
    std::vector<uint8_t> kept[kZWAreaSections];
    uint32_t keptCount[kZWAreaSections] = {};  // header count of a kept header-counted section
    std::vector<uint8_t> gameTail;
    std::vector<ZWGraphElementRecord> graphElements;  // section 34, also kept as its bytes
};

// One layer of a map effect: a particle-system instance record with its sound block.
struct ZWEffectLayer {
    ZWParticleSystemInstance record = {};
    uint32_t sound[6] = {};
};

struct ZWMapEffect {
    std::string name;
    std::vector<ZWEffectLayer> layers;
};

struct ZWAssetExtra {
    char path[256] = {};
    uint32_t words[35] = {};  // asset words 65..99
    std::vector<uint32_t> parts[kZWAssetPartSlots];  // 9-word entries; empty = not written
    std::vector<uint32_t> records44;                 // 13 words each, as written
};

struct ZWTextureEntry {
    char path[256] = {};
    uint32_t value = 0;
    int32_t packfileOffset = -1;  // in the mounted packs, -1 when they do not hold it
};

struct ZWSoundEntry {
    char name[256] = {};  // empty for a hashed entry
    uint32_t hash = 0;
    uint32_t flags = 0;
    uint32_t values[2] = {80, 0xFFFFFFFFu};
};

// Index of sound entry e among the entries that are loaded one by one: e less the entries 0..e that are skipped
// (flag 0x200 or 0x80, or 0x4 or 0x10 without 0x8); -1 outside the list.
int CompactSoundIndex(const std::vector<ZWSoundEntry>& entries, int e);

struct ZWMapDataStore {
    std::unique_ptr<ZWAreaDataStore> areas[kZWMaxAreas];
    std::vector<ZWMapEffect> effects;

    int32_t assetGroupCount = 0;
    std::vector<ZWAssetExtra> assetExtras[kZWAssetGroups];
    std::vector<ZWTextureEntry> textures[kZWAssetGroups];
    std::vector<uint32_t> tables[2];  // 4096 words each once read
    std::vector<ZWSoundEntry> sounds[kZWSoundGroups][2];
    std::vector<std::string> signKeys;
    std::vector<uint8_t> actTail;
    bool hasActTail = false;
};

// The map's store, created on first use; null only when memory runs out.
ZWMapDataStore* ZWGetMapDataStore(ZWMap& map);
ZWAreaDataStore* ZWGetAreaDataStore(ZWMap& map, int area);
// Releases what an area's records own that the map's own reset does not (spline knots,
// particle sound blocks) and forgets the area's kept data.
void ZWReleaseAreaData(ZWMap& map, int area);
