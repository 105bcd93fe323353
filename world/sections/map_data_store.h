#pragma once
// What the map keeps of its map data beyond its own records, so that a block reads back to
// the same bytes: the sections whose records the map does not model yet (their bytes as they
// stand), the words of modelled records that the records have no field for (by record index,
// tied to the record's uid), the game sections behind the base sections, the map effects, the
// asset and sound entries of the global block, and the rest of the act file after it.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "world/map.h"

constexpr int kZWAreaSections = 43;    // 1..42
constexpr int kZWAssetPartSlots = 16;

struct ZWAreaDataStore {
    std::vector<uint8_t> kept[kZWAreaSections];
    uint32_t keptCount[kZWAreaSections] = {};  // header count of a kept header-counted section
    std::vector<uint8_t> gameTail;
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

// A detail-map entry of an asset, keyed by its bytes A and B.
struct ZWDetailMapEntry {
    uint8_t keys[3] = {};  // A, B and a third byte
    uint32_t words[10] = {};
};

// What the level editor sets on an asset that the map data's words do not carry.
struct ZWAssetEditorValues {
    uint32_t uid = 0;
    uint32_t soundType = 0;
    float transmission[4] = {-15.0f, -35.0f, 4000.0f, 12000.0f};
    uint32_t materialType = 0;
    float extent[4] = {};
    uint32_t info[11] = {};  // info words 1-11 (word 2 is the mass in kg, also the asset's mass)
    uint32_t bounds[4] = {};
    uint32_t word17 = 0;
    std::vector<std::array<float, 8>> cuboids[kZWAssetPartSlots];  // minimum corner (fourth word 0), maximum
    std::vector<ZWDetailMapEntry> detailMap;
};

struct ZWAssetExtra {
    char path[256] = {};
    uint32_t words[35] = {};  // asset words 65..99
    std::vector<uint32_t> parts[kZWAssetPartSlots];  // 9-word entries; empty = not written
    std::vector<uint32_t> records44;                 // 13 words each, as written
    ZWAssetEditorValues editor;
};

struct ZWTextureEntry {
    char path[256] = {};
    uint32_t value = 0;
    int32_t packfileOffset = -1;  // in the mounted packs, -1 when they do not hold it
    uint32_t uid = 0;             // the editor's uid, 0 for one the map data gave
};

struct ZWSoundEntry {
    char name[256] = {};  // a bank sound's name beside its hash; empty for one known by hash alone ("Hash")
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

// The asset library's operations (world/asset_library.cpp). A group's asset by path (the whole path, compared
// without case): refused (-1) when the group holds one; otherwise appended with its defaults, the path (its base
// name the asset's name) and the kind; the index.
int ZWAddAssetToGroup(ZWMap& map, int group, const char* path, int kind);
// Stores the kind; kinds 5 and 6 turn transmission values still at their defaults into (0, 0, 4000, 12000).
void ZWSetAssetKind(ZWAsset& asset, ZWAssetExtra& extra, int kind);
// The four transmission values (low-shelf gain, high-shelf gain, low-shelf corner, high-shelf corner): the
// editor's copy and the asset's acoustic words 69..72, which the sound system's occlusion filter reads.
void ZWSetAssetTransmission(ZWAssetExtra& extra, const float values[4]);
// A new asset group (the next slot) with the name; -1 when the map holds kZWAssetGroups.
int ZWAddAssetGroup(ZWMap& map, const char* name);
// The group "default" (uid 1) with the plain floor, ceiling, wall, door and stair (uids 2-6) and the default dirt
// texture (uid 7) under the asset root; only the group's uid enters its table.
int ZWAddDefaultAssetGroup(ZWMap& map, const char* assetRoot);
// The sound library's operations: a new sound group (the next slot, its lists emptied) with the name, -1 when the
// map holds kZWSoundGroups; a sound of group g from a path, stored as the HashFileName hash of the text after the
// last backslash with the by-hash flag 0x100 (and 0x200, a placeholder, for a name from "<"); a stream stored as a
// copy of that text. An entry starts reset (word V 80, flags 0, word S -1); its index, -1 without the group.
int ZWAddSoundGroup(ZWMap& map, const char* name);
int ZWAddSoundToGroup(ZWMap& map, int group, const char* path);
int ZWAddStreamToGroup(ZWMap& map, int group, const char* path);

// The map's store, created on first use; null only when memory runs out.
ZWMapDataStore* ZWGetMapDataStore(ZWMap& map);
ZWAreaDataStore* ZWGetAreaDataStore(ZWMap& map, int area);
// Releases what an area's records own that the map's own reset does not (spline knots,
// particle sound blocks) and forgets the area's kept data.
void ZWReleaseAreaData(ZWMap& map, int area);
