#pragma once
// The asset build: one asset of the live map's asset library (a model asset with its variants and levels of
// detail, or a texture entry of its group) converted for the selected pack targets through the converter library
// loaded at run time from the converter folder, the geometry caches the conversion made stale deleted, and, when
// asked, packed (WritePackFiles). Messages go to the asset-build log: channel 0 the library's loading, channel 1
// the rest. Runs in the host's thread, which holds the map access lock; one build at a time.
//
// Names are data names with backslashes, relative to the asset root; the converter is given host paths.
#include <cstdint>
#include <string>

struct ZWAsset;

extern "C" {
// group 0-127; asset: an index into the group's assets, from their count on into its texture entries; mode 2 also
// packs; target mask bit i = target i; dry run logs instead of doing; pack name: an explicit pack path, or null or
// empty for the eight-digit name. 1 done; 0 when the library cannot load, the asset or texture is a placeholder
// ("<" first), the pack would be empty or an index is outside its group.
int _ZWBuildAsset(int group, int asset, int mode, uint32_t targetMask, int dryRun, const char* packName);
}

// 1 when the converter library is (or already was) loaded from the converter folder.
int LoadConverterLibrary();
// Textures of the model converted for the platform (each once per call, at most 128): the count (or, dry, the
// count that would be).
int QenDSConvertGHTTextures(const char* modelPath, int platform, int quiet, int dryRun);
void ConvertModelForPlatform(int option, int platform, const char* modelPath, int quiet, int dryRun);
// The model and its textures into the build lists.
void AddModelToBuild(const char* modelPath, int required);
void ConvertTextureAsset(const char* source, const char* destination, int platform, int type);
void DescribeConverterException(uint32_t code);

// The asset's data name (its library path, else its record name), the kind suffix of the asset and ".ght" ("" for
// an empty name).
std::string AssetBaseName(const std::string& name, const ZWAsset& asset);
// "<model folder>icons\<base>_inv<k+1>.tga" and its name relative to the model's textures folder; empty when the
// path has no folder.
std::string InventoryIconPath(const std::string& modelPath, int k);
std::string InventoryIconName(const std::string& modelPath, int k);
int CountInventoryIcons(const std::string& modelPath);
// The converter folder the build loads from: the one ZWSetUtilsLocation set, else the asset root's
// "utils\convertDlls".
std::string ConverterFolder();
// Forgets the loaded library's functions (the tests load another converter folder).
void UnloadConverterLibrary();
