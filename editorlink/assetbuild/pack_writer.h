#pragma once
// The pack file writer of the asset build: from the build lists (models and textures) and the files beside
// each model (physical representation, skeleton, animations) it writes one pack per selected target.
//
// Pack (little-endian words): magic 0xFF11EE00, texture count T, model count M | physical-representation files
// found << 16, skeleton count S | animation count A << 16, 16 zero bytes on target 5; T texture entries and M
// model entries {aligned data size D, name[256], 12 zero bytes on target 3 or 28 on target 5, D bytes}; the
// physical-representation section (64 kind words, then a record {B, B bytes} padded to 64 bytes per model of a
// non-zero kind); the skeleton and animation sections (model indices, aligned sizes, padding on targets 3 and
// 5, the data blocks).
//
// Names in the lists are data names with backslashes, relative to the asset root.
#include <cstdint>
#include <string>
#include <vector>

#include "world/streaming/region_packfiles.h"

constexpr int kZWPackTargets = 6;
constexpr int kZWBuildListEntries = 4096;
constexpr int kZWPackModelsMax = 32;
constexpr int kZWTextureUsersMax = 15;
constexpr int kZWPackSkeletonsMax = 256;

struct ZWPackTargetInfo {
    const char* packExtension;
    const char* modelExtension;
    const char* textureExtension;
    int platform;
    uint32_t alignment;
    uint32_t entryPadding;
    uint32_t extraHeader;
};
// Target 0-5; null outside.
const ZWPackTargetInfo* PackTargetInfo(int target);
// The name a platform (0-7) prints and the target whose extensions it uses (-1 outside).
const char* AssetPlatformName(int platform);
int AssetPlatformTarget(int platform);

struct ZWBuildModel {
    std::string name;  // ends in ".ght", or begins with "<" for a placeholder
    int required = 0;
};
struct ZWBuildTexture {
    std::string path;  // model folder + "textures\" + name with a four-character extension
    int type = 0;      // 0 plain, 1 environment map, 2 bump map
    std::vector<int> users;  // model indices, -1 the texture asset itself; at most 15
};
struct ZWAssetBuildLists {
    std::vector<ZWBuildModel> models;
    std::vector<ZWBuildTexture> textures;
    void Clear();
    // 0 when the list is full (4096) or the name too long (255).
    int AddModel(const std::string& name, int required);
    // The texture's index, found ignoring case or appended; -1 when the list is full or the path too long.
    int AddTexture(const std::string& path, int type);
    // A 16th user and later are not kept.
    void AddUser(int texture, int model);
};
ZWAssetBuildLists& AssetBuildLists();

// The asset root: a folder ending in "/" (empty: the working folder).
void SetAssetRoot(const std::string& root);
const std::string& AssetRoot();
// Switched on by the asset build, never off: the PC pack is also copied to its path relative to the working
// folder.
void SetPackCopySwitch();

// One pack per set bit of the mask (targets 0-5 in order) from the build lists. Without an explicit name the
// pack goes to "<root>packFiles2\<first two characters>\<name><extension>" through a temporary file; with one,
// the name (a path) has its last four characters replaced by the extension. Messages go to log channel 1.
void WritePackFiles(const char* packName, uint32_t targetMask, bool explicitName);

// "<root>packFiles2\<2 characters>\<name><extension>", blanks made "_".
std::string PackFinalPath(const std::string& packName, int target);
// A data name as a host path: backslashes become slashes, a relative name is taken from the asset root.
std::string AssetHostPath(const std::string& name);
