#pragma once
// Asset packs: the models, skeletons and animations of the map's assets. In pack mode 1 an asset
// group has one pack, "packFiles\<group name>.dat" (spaces as '_'); in pack mode 2 every asset and
// extra entry has its own, "packFiles2\<h first two hex digits>\<h>.dat" with h = HashFileName of
// the asset's first variant name (name + kind suffix + ".ght") or of the extra entry's name. Loading
// makes model instances (kinds 5 and 8, kind 2 variants 2..7) or remembers pack entries (the other
// kinds) in the asset's variant table, binds skeletons and animations, and sets the asset's bit in
// the group's loaded bitmap; unloading deletes those instances again.
//
// Asset pack file (little-endian):
//   u32 magic 0x4B504151 ("QAPK"), u32 entry count N (at most 4096)
//   N x { u32 kind (0 model, 1 skeleton, 2 animation), u32 owner (skeleton and animation entries: the
//         number of the model entry they belong to), u32 name length L (1..255), L bytes of name,
//         u32 size S, S bytes of data, zero padding to a multiple of 4 }
// Entries are numbered from 0 in file order; every entry must lie inside the file.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/core/engine_array.h"
#include "app/core/maths.h"
#include "world/map_records.h"

class ZWMap;
struct IdBitSet;
struct ZWAsset;

constexpr uint32_t kZWAssetPackMagic = 0x4B504151u;
constexpr uint32_t kZWAssetPackMaxEntries = 4096;
constexpr uint32_t kZWAssetPackNameMax = 255;
constexpr uint32_t kZWAssetPackEntryModel = 0, kZWAssetPackEntrySkeleton = 1, kZWAssetPackEntryAnimation = 2;
constexpr int kZWAssetVariants = 16;
constexpr int kZWAssetPartSets = kZWAssetTableRows;
constexpr int kZWAssetGroupBits = 1024;     // loaded bitmap of a group: one bit per index
constexpr int kZWCoreModelAnimations = 64;  // animations one instance's core model holds
// Streaming steps before a pack whose load failed is tried again.
constexpr uint32_t kZWAssetPackRetrySteps = 120;

struct ZWAssetPackEntry {
    char name[kZWAssetPackNameMax + 1];
    uint32_t kind;
    uint32_t owner;
    uint32_t offset;  // of the data, from the start of the file
    uint32_t size;
};

// Checks a whole asset pack image; 1 and its entries, or 0 with the reason.
int ZWParseAssetPack(const uint8_t* data, size_t size, std::vector<ZWAssetPackEntry>& out, std::string& error);

// Writing asset packs (the pack tool and the tests): the layout the reader checks.
struct ZWAssetPackSourceEntry {
    std::string name;
    uint32_t kind = kZWAssetPackEntryModel;
    uint32_t owner = 0;
    std::vector<uint8_t> data;
};
// The file image; empty when an entry's name is empty, too long or holds a zero byte, an owner is not an earlier
// model entry, or there are too many entries.
std::vector<uint8_t> ZWWriteAssetPack(const std::vector<ZWAssetPackSourceEntry>& entries);

// One loaded pack of a pack slot.
struct ZWAssetPack {
    std::vector<uint8_t> bytes;
    std::vector<ZWAssetPackEntry> entries;
    // Per entry: (part set << 8 | variant) << 16 | asset index of the variant it was found for, or ~0.
    std::vector<uint32_t> remembered;
};

// The asset's runtime part: its variant table (rows = part sets, kZWAssetVariants columns; the
// asset's variants pointer shows it), which entries hold model instances, its own index word and
// its animation data copy.
struct ZWAssetRuntime {
    int32_t table[kZWAssetPartSets * kZWAssetVariants];
    uint16_t instanceMask[kZWAssetPartSets];  // bit v: table entry (p, v) is a model instance
    // The model-space box (minimum, maximum) of the packed model found for variant v of part set 0, read when
    // the pack loads so that readers on other threads never reach into the pack's bytes; bit v: box v is set.
    float packedBox[kZWAssetVariants][6];
    uint16_t packedBoxMask;
    int32_t ownIndex;
    std::vector<uint8_t> animation;
};

struct ZWAssetGroupPacks {
    std::vector<std::unique_ptr<ZWAssetPack>> slots;  // 1 in mode 1; assets + extra entries in mode 2
    uint32_t loaded[kZWAssetGroupBits / 32];
    uint32_t failed[kZWAssetGroupBits / 32];
    uint32_t failedStep[kZWAssetGroupBits];  // the streaming step of the last failed load
    std::vector<ZWAssetRuntime> assets;
    std::vector<int32_t> extraTextures;  // texture handle per extra entry
};

// The map's pack state: the slot tables of every group, the unload bookkeeping's lists and the
// map's list of loaded animation objects.
struct ZWAssetPackState {
    ZWAssetGroupPacks groups[128];
    // Files named by the streaming sets (lightmaps): requested this step, loaded, and the values of
    // loaded files to release, filled by the unload candidates.
    struct File {
        char name[260];
        uint32_t hash;
        int32_t value;
    };
    std::vector<File> fileRequests;
    std::vector<File> loadedFiles;
    KLTArrayOf<int32_t> releaseList;
    uint32_t candidateWord = 0;  // cleared with the candidate set
    std::vector<uint32_t> animationObjects;  // under the engine's animation lock
    uint32_t step = 0;                       // streaming steps seen by UpdateAssetPacks
    int32_t livePacks = 0;

    // Reads the pack into the group's slot (slot tables made on first use, slotCount slots); 1 loaded,
    // 0 with a console message (missing, damaged or refused file) and nothing kept.
    int LoadPackFile(int group, int slot, const char* fileName, int slotCount, int perAsset, int kind);
    // (slot << 16) | (entry number + 1) of the entry with that name (case ignored) that has data; 0 none.
    uint32_t FindPackEntry(int group, int slot, const char* name) const;
    // The entry and its data of a pack entry handle; null when it names none.
    const ZWAssetPackEntry* Entry(int group, uint32_t handle, const uint8_t** data) const;
    ZWAssetPack* Slot(int group, int slot) const;
    // Logs "Unloading packfile %d %d." and releases the slot's pack when loaded.
    void NotifyPackUnloaded(int group, int index);
};

// The map's pack state, made on first use (null only without memory); freed with the map.
ZWAssetPackState* ZWGetAssetPackState(ZWMap& map);
void ZWFreeAssetPackState(ZWMap& map);

// Extra entries of a group: the texture entries of the map's global block (name and kind value).
int ZWAssetGroupExtraCount(ZWMap& map, int group);
const char* ZWAssetGroupExtraName(ZWMap& map, int group, int i);
int32_t ZWAssetGroupExtraTexture(ZWMap& map, int group, int i);

// Whether (group, index) is loaded in the asset packs; settled: loaded, or its last load failed.
int ZWIsAssetPackLoaded(ZWMap& map, int group, int index);
int ZWIsAssetPackSettled(ZWMap& map, int group, int index);
// Table entry (part set, variant) of an asset: a model instance or a pack entry handle, 0 none.
int32_t ZWGetAssetSlot(ZWMap& map, int group, int asset, int partSet, int variant);
// The model-space box of the packed model the asset's loaded pack holds for (part set 0, variant), an instance
// made of it or not: 1 with the box, 0 when the pack has none or is not loaded.
int ZWGetAssetPackedBox(ZWMap& map, int group, int asset, int variant, Vec3& minimum, Vec3& maximum);

// The pack file name of (group, index) under the map's pack mode, bounded to size; 1, or 0 when there
// is none (mode other than 1 and 2, '<' names, refused group names, out of range).
int ZWAssetPackPath(ZWMap& map, int group, int index, char* out, size_t size);

// Live counts: loaded packs, model instances made from them, and extra-entry textures held.
struct ZWAssetPackCounts {
    int32_t packs, models, textures, loadedAssets;
};
ZWAssetPackCounts ZWCountAssetPacks(ZWMap& map);

// What the layers above the map do for asset packs; null entries do nothing (no model is made, no
// texture found, skeletons and animations are skipped).
struct ZWAssetPackHooksTable {
    // The packed-model name of an asset variant (empty when the asset has none).
    void (*buildModelName)(const ZWAsset& asset, int partSet, int variant, char* out, size_t size);
    // A hidden model instance from an entry's model data; 0 when none is made.
    int32_t (*createModelInstance)(const uint8_t* data, uint32_t size, const char* name);
    // Deletes the instance; when it has an animation skeleton its record is flagged for release first.
    void (*deleteModelInstance)(int32_t handle);
    // Binds the texture names of a packed model entry to texture-table entries.
    void (*bindModelTextures)(uint8_t* data, uint32_t size);
    // The model-space box (minimum, maximum) of a model entry's image as an instance made from it has it (the
    // load transform applied); 0 when the bytes hold no model. Kept with the asset: a door asset's size and its
    // leaves' start and end points.
    int (*packedModelBox)(const uint8_t* data, uint32_t size, Vec3& minimum, Vec3& maximum);
    // The texture-table entry with that key; 0 none.
    int32_t (*findTextureByKey)(uint32_t key);
    // Gives the instance its core skeleton from a skeleton entry; a nonzero object for the map's
    // animation list, 0 when the instance has no animation holder.
    uint32_t (*attachSkeleton)(int32_t handle, const uint8_t* data, uint32_t size);
    // Adds an animation to the instance's core model; a nonzero object when added.
    uint32_t (*addAnimation)(int32_t handle, const char* name, const uint8_t* data, uint32_t size);
    // Builds the instance's animation state from the asset's animation data copy.
    void (*buildAnimationState)(int32_t handle, const uint8_t* data, uint32_t size);
    // The asset's animation objects and data copy are freed.
    void (*resetAssetAnimation)(ZWMap& map, int group, int asset);
};
extern ZWAssetPackHooksTable g_ZWAssetPackHooks;

// Fills the wanted-asset set hooks with the map's asset pack operations (start-up); idempotent.
void InstallAssetPackHooks();
// With a main pack mounted and no pack mode set: mode 1 when the packs hold a group's pack, else 2 when
// they hold an asset's or extra entry's own pack; otherwise the mode stays 0 (nothing loads).
void ZWChooseAssetPackMode(ZWMap& map);
