#pragma once
// Asset packfiles of the map's asset groups and the region model budget.
//
// Every asset and every texture of an asset group lives in a packfile of its own in the mounted
// packs, "packFiles2\<first two hex digits of h>\<h as %08x>.pcpack", h = HashFileName of the
// asset's first geometry variant name (name + kind suffix + ".ght") or of the texture's name.
//
// Packfile rows of the map: row g is asset group g. Index 0 holds nothing; index i + 1 is the
// packfile of asset i (its meshes are addressed as ZWPackAssetRef(i): packfile i + 1, asset 0);
// index assets + 1 + t is the packfile of texture entry t (textures only). A name that begins with
// '<' marks an index without a packfile.
#include <cstddef>
#include <cstdint>
#include <vector>

class ZWMap;
struct ZWAsset;
class ZWPackfileTables;

// The suffix of an asset kind's first variant: kinds 1, 3, 4 "_01", 2 "_f", 6 "_s", 7 "_l", others none.
const char* ZWAssetKindSuffix(int kind);
// name + suffix + ".ght" (no ".ght" when that is empty) into out.
void ZWAssetVariantName(const char* name, int kind, char* out, size_t size);
// "packFiles2\%.2s\%08x.pcpack" of HashFileName(name) into out.
void ZWAssetPackfileName(const char* name, char* out, size_t size);

// With a main pack mounted: the packfile offset of every asset and texture entry of the 128 groups
// (-1 when the packs do not hold it). Without one nothing changes.
void ZWMapLocateAssetPackfiles(ZWMap& map);

// Set bits among the first asset-count bits of a group's active-asset set; 0 for a group of 128 or
// more or without assets. The map marks an asset active while its packfile is loaded.
int ZWCountActiveAssets(ZWMap& map, int group);

// What the model-instance table holds, filled by the model layer (null: an empty table of 4000).
struct ZWInstanceTableCounts {
    int32_t capacity = 0;
    int32_t highWater = 0;
    int32_t freeCount = 0;
};
extern int (*g_ZWInstanceTableCounts)(ZWInstanceTableCounts& out);

// Models one region needs: 0 for regions -2 and -1000, else 200 + wall pieces + 2 x plain rectangles +
// content items + connected content. 1 when the region may have its models made now; 0 when the map's
// model-creation block flag is set or the table lacks room (the region-model status then gets bit 4).
int ZWMapCanCreateRegionModels(ZWMap& map, int region, int* needed);
constexpr uint32_t kZWRegionModelsWaitForRoom = 4;
// The counts the budget uses, kept by the map's region records.
int ZWRegionPlainRectCount(ZWMap& map, int region);
int ZWRegionWallPieceCount(ZWMap& map, int region);

// The asset reference of asset i of a row's group inside its own packfile.
inline uint32_t ZWPackAssetRef(int assetIndex) { return uint32_t(assetIndex + 1) << 16; }

// Packfiles of row g: 1 + its assets + its texture entries (0 for a bad row).
int ZWMapPackfileCount(ZWMap& map, int row);
// Entry name of (row, index) as the file layer opens it ("<none>" without a packfile), its read mode
// (1 whole file) and the asset kind. 1 with a packfile, 0 without.
int ZWMapPackfileEntry(ZWMap& map, int row, int index, char* name, size_t size, int* wholeFile, int* kind);

// Loads one packfile of a row through the tables and marks its asset active; 1 when loaded.
int ZWMapLoadPackfile(ZWMap& map, ZWPackfileTables& tables, int row, int index);
// Releases the models of the current area's content items of the packfile's asset (ZWMap::
// ReleaseAssetContentModels), unloads it, clears the active bit. The items released wait for the
// packfile to come back.
void ZWMapUnloadPackfile(ZWMap& map, ZWPackfileTables& tables, int row, int index);

// The content items whose models went with their asset's packfile and whose packfile has been
// loaded again since, in the order they went, handed over once (their models are made again on the
// main thread). ZWForgetPackfileContent drops the map's waiting items (its release of all its
// packfiles at a reset or the end of play).
int ZWTakeReturnedPackfileContent(ZWMap& map, std::vector<int>& out);
void ZWForgetPackfileContent(ZWMap& map);
// The items of the map still waiting for their packfile.
int ZWPackfileContentWaiting(ZWMap& map);

// The game's act loader: reads the act (ZWLoadActFile) and then locates the live map's asset packfiles.
int ZWLoadActFileAndLocatePackfiles(const char* fileName, int32_t requestedArea);
