#include "editorlink/assetbuild/asset_build.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "app/core/hash.h"
#include "editorlink/assetbuild/asset_build_log.h"
#include "editorlink/assetbuild/converter_library.h"
#include "editorlink/assetbuild/pack_writer.h"
#include "editorlink/exports/connection_exports.h"
#include "editorlink/net_link.h"
#include "models/geometry/ght_cache.h"
#include "world/map.h"
#include "world/sections/map_data_store.h"

namespace {

constexpr int kMaxConvertedTextures = 128;
constexpr int kVariants = 16;

// The library's functions, each null when it lacks one.
struct Converter {
    void* handle = nullptr;
    ZWSetRootDllPathFn setRootDllPath = nullptr;
    ZWGetExceptionDescriptionFn getExceptionDescription = nullptr;
    ZWOpenGhtFn openGht = nullptr;
    ZWQuickOpenGhtFn quickOpenGht = nullptr;
    ZWCloseGhtFn closeGht = nullptr;
    ZWGetNumGhtTexturesFn getNumGhtTextures = nullptr;
    ZWGetGhtTextureNameFn getGhtTextureName = nullptr;
    ZWConvertTextureFn convertTexture = nullptr;
    ZWGetGhtTextureTypeFn getGhtTextureType = nullptr;
    ZWConvertModelFn convertModel[8] = {};
    ZWSetGlobalModelScaleFn setGlobalModelScale = nullptr;
    ZWSetGlobalModelOffsetsFn setGlobalModelOffsets = nullptr;
};
Converter g_converter;

// A function of the library by name; its absence is logged on channel 0.
template <typename Fn>
Fn Find(const char* name) {
    void* f = dlsym(g_converter.handle, name);
    if (!f) AssetBuildLog(0, "Error getting address of function %s", name);
    return reinterpret_cast<Fn>(f);
}

// Runs a call into the library; the failure's code when it raises, else 0.
template <typename Call>
uint32_t Guarded(Call call, bool* raised) {
    *raised = false;
    try {
        call();
        return 0;
    } catch (const ZWConverterFailure& failure) {
        *raised = true;
        return failure.code;
    } catch (...) {
        *raised = true;
        return 0xFFFFFFFFu;
    }
}

std::string HostFolderPath(const std::string& folder) {
    std::string path = AssetHostPath(folder);
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

// The model folder: everything up to and including the last backslash ("" without one).
std::string ModelFolder(const std::string& modelPath) {
    const size_t cut = modelPath.find_last_of('\\');
    return cut == std::string::npos ? std::string() : modelPath.substr(0, cut + 1);
}

std::string ReplaceLastFour(const std::string& text, const std::string& with) {
    return (text.size() >= 4 ? text.substr(0, text.size() - 4) : std::string()) + with;
}

// Texture name i of an open model and its type: the model's own textures, then its inventory icons.
bool TextureOfModel(void* handle, int i, int count, const std::string& modelPath, std::string* name, int* type) {
    if (i < count) {
        const char* n = g_converter.getGhtTextureName ? g_converter.getGhtTextureName(handle, i) : nullptr;
        *name = n ? n : "";
        *type = g_converter.getGhtTextureType ? g_converter.getGhtTextureType(handle, i) : 0;
    } else {
        *name = InventoryIconName(modelPath, i - count);
        *type = 0;
    }
    return !name->empty();
}

int OptionOf(const ZWAsset& asset) {
    const uint32_t low = asset.flags & 0xFu;
    return low == 13 ? 1 : low == 14 ? 2 : 0;
}

int TextureTypeOfValue(uint32_t value) { return value == 2 ? 2 : value == 3 ? 4 : 0; }

std::string GeneratedPackName(const std::string& name) {
    char text[16];
    std::snprintf(text, sizeof text, "%08x", HashFileName(name.c_str()));
    return text;
}

ZWMap* LiveMap() { return ZWNetLiveMap() ? ZWNetLiveMap() : GetLiveMap(); }

// Both levels of a variant: the variant's file and its level of detail; empty when the asset has no variant v.
std::string LevelName(const std::string& name, const ZWAsset& asset, int v, int j) {
    return BuildGhtTextureName(name.c_str(), v, asset, j);
}

int BuildModelAsset(const std::string& name, const ZWAsset& asset, int mode, uint32_t mask, int dryRun,
                    const char* packName) {
    const std::string base = AssetBaseName(name, asset);
    if (base.empty() || base[0] == '<') return 0;
    const int option = OptionOf(asset);
    for (int v = 0; v < kVariants; ++v)
        for (int j = 0; j < 2; ++j) {
            const std::string path = LevelName(name, asset, v, j);
            if (path.empty()) continue;
            for (int t = 0; t < kZWPackTargets; ++t) {
                if (!(mask & (1u << t))) continue;
                const int platform = PackTargetInfo(t)->platform;
                QenDSConvertGHTTextures(path.c_str(), platform, j, dryRun);
                ConvertModelForPlatform(option, platform, path.c_str(), j, dryRun);
            }
        }
    if (mode != 2) return 1;
    const std::string pack = packName ? packName : GeneratedPackName(base);
    AssetBuildLists().Clear();
    for (int v = 0; v < kVariants; ++v)
        for (int j = 0; j < 2; ++j) {
            const std::string path = LevelName(name, asset, v, j);
            if (!path.empty()) AddModelToBuild(path.c_str(), v == 0 && j == 0 ? 1 : 0);
        }
    if (AssetBuildLists().models.empty() && AssetBuildLists().textures.empty()) {
        AssetBuildLog(1, "ERROR: Packfile %s (%s) contains no models or textures!\n", pack.c_str(), base.c_str());
        return 0;
    }
    if (dryRun) AssetBuildLog(1, "*** Pack file would be created: %s", pack.c_str());
    else WritePackFiles(pack.c_str(), mask, packName != nullptr);
    return 1;
}

int BuildTextureEntry(const ZWTextureEntry& entry, int mode, uint32_t mask, int dryRun, const char* packName) {
    const std::string name = entry.path;
    if (name.empty() || name[0] == '<') return 0;
    for (int t = 0; t < kZWPackTargets; ++t) {
        if (!(mask & (1u << t))) continue;
        const ZWPackTargetInfo* info = PackTargetInfo(t);
        const std::string destination = ReplaceLastFour(name, info->textureExtension);
        if (dryRun) AssetBuildLog(1, "Txt %s %s would be converted", name.c_str(), AssetPlatformName(info->platform));
        else ConvertTextureAsset(name.c_str(), destination.c_str(), info->platform, TextureTypeOfValue(entry.value));
    }
    if (mode != 2) return 1;
    const std::string pack = packName ? packName : GeneratedPackName(name);
    AssetBuildLists().Clear();
    const int t = AssetBuildLists().AddTexture(name, 0);
    if (t < 0) return 0;
    AssetBuildLists().AddUser(t, -1);
    if (dryRun) AssetBuildLog(1, "*** Pack file would be created: %s", pack.c_str());
    else WritePackFiles(pack.c_str(), mask, packName != nullptr);
    return 1;
}

}  // namespace

std::string AssetBaseName(const std::string& name, const ZWAsset& asset) {
    std::string out = name;
    switch (asset.kind) {
    case 1: case 3: case 4: out += "_01"; break;
    case 2: out += "_f"; break;
    case 6: out += "_s"; break;
    case 7: out += "_l"; break;
    default: break;
    }
    if (!out.empty()) out += ".ght";
    return out;
}

std::string InventoryIconPath(const std::string& modelPath, int k) {
    const std::string folder = ModelFolder(modelPath);
    if (folder.empty()) return std::string();
    const std::string file = modelPath.substr(folder.size());
    return folder + "icons\\" + ReplaceLastFour(file, "") + "_inv" + std::to_string(k + 1) + ".tga";
}

std::string InventoryIconName(const std::string& modelPath, int k) {
    const std::string folder = ModelFolder(modelPath);
    if (folder.empty()) return std::string();
    const std::string file = modelPath.substr(folder.size());
    return "..\\icons\\" + ReplaceLastFour(file, "") + "_inv" + std::to_string(k + 1) + ".tga";
}

int CountInventoryIcons(const std::string& modelPath) {
    int n = 0;
    for (int k = 0; k < 2; ++k) {
        const std::string path = InventoryIconPath(modelPath, k);
        if (path.empty() || access(HostFolderPath(path).c_str(), R_OK) != 0) break;
        ++n;
    }
    return n;
}

std::string ConverterFolder() {
    const char* set = ZWConverterFolder();
    return set && *set ? std::string(set) : AssetRoot() + "utils\\convertDlls";
}

void UnloadConverterLibrary() {
    if (g_converter.handle) dlclose(g_converter.handle);
    g_converter = {};
}

int LoadConverterLibrary() {
    if (g_converter.handle) return 1;
    const std::string folder = ConverterFolder();
    // Only the converter itself, by its full path in the local converter folder: no search, no packing libraries.
    const std::string path = HostFolderPath(folder) + "/" + kZWConverterLibraryFile;
    if (!ZWIsLocalFolder(folder.c_str())) {
        AssetBuildLog(0, "Error loading %s: the converter folder %s is not a local folder", kZWConverterLibraryFile,
                      folder.c_str());
        return 0;
    }
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        AssetBuildLog(0, "Error loading %s from %s (%s)", kZWConverterLibraryFile, path.c_str(), dlerror());
        return 0;
    }
    g_converter.handle = handle;
    g_converter.setRootDllPath = reinterpret_cast<ZWSetRootDllPathFn>(dlsym(handle, "SetRootDllPath"));
    bool raised = false;
    if (g_converter.setRootDllPath) {
        const std::string root = HostFolderPath(folder);
        Guarded([&] { g_converter.setRootDllPath(root.c_str()); }, &raised);
    } else {
        AssetBuildLog(0, "Error getting address of function %s", "SetRootDllPath");
        AssetBuildLog(0, "Warning: is %s an older version without it?", kZWConverterLibraryFile);
    }
    g_converter.getExceptionDescription = Find<ZWGetExceptionDescriptionFn>("GetExceptionDescription");
    g_converter.openGht = Find<ZWOpenGhtFn>("JQOpenGHT");
    g_converter.quickOpenGht = Find<ZWQuickOpenGhtFn>("JQQuickOpenGHT");
    g_converter.closeGht = Find<ZWCloseGhtFn>("JQCloseGHT");
    g_converter.getNumGhtTextures = Find<ZWGetNumGhtTexturesFn>("JQGetNumGHTTextures");
    g_converter.getGhtTextureName = Find<ZWGetGhtTextureNameFn>("JQGetGHTTextureName");
    g_converter.convertTexture = Find<ZWConvertTextureFn>("JQConvertTexture");
    g_converter.getGhtTextureType = Find<ZWGetGhtTextureTypeFn>("JQGetGHTTextureType");
    static const struct {
        int platform;
        const char* name;
    } kModelConverters[] = {{1, "JQConvertModelNGPC"}, {2, "JQConvertModelPS2"},  {3, "JQConvertModelX360"},
                            {5, "JQConvertModelX360"}, {6, "JQConvertModelPSP"},  {7, "JQConvertModelGCWii"}};
    for (const auto& m : kModelConverters) g_converter.convertModel[m.platform] = Find<ZWConvertModelFn>(m.name);
    g_converter.setGlobalModelScale = Find<ZWSetGlobalModelScaleFn>("JQXBMToPS2SetGlobalModelScale");
    g_converter.setGlobalModelOffsets = Find<ZWSetGlobalModelOffsetsFn>("JQXBMToPS2SetGlobalModelOffsets");
    if (g_converter.setGlobalModelScale) Guarded([] { g_converter.setGlobalModelScale(1.0f); }, &raised);
    if (g_converter.setGlobalModelOffsets) Guarded([] { g_converter.setGlobalModelOffsets(0, 0, 0); }, &raised);
    return 1;
}

void DescribeConverterException(uint32_t code) {
    if (!g_converter.getExceptionDescription) {
        AssetBuildLog(1, "<***> Exception %x [can't get exception description function from DLL]", code);
        return;
    }
    char text[512] = {};
    bool raised = false;
    Guarded([&] { g_converter.getExceptionDescription(code, text, int(sizeof text)); }, &raised);
    text[sizeof text - 1] = 0;
    AssetBuildLog(1, "<***> %s", text);
}

int QenDSConvertGHTTextures(const char* modelPath, int platform, int quiet, int dryRun) {
    const int target = AssetPlatformTarget(platform);
    if (!modelPath || target < 0 || !g_converter.openGht) return 0;
    const std::string model = modelPath;
    const std::string folder = ModelFolder(model) + "textures\\";
    const char* platformName = AssetPlatformName(platform);
    void* h = nullptr;
    int n = 0;
    bool raised = false;
    Guarded([&] {
        h = g_converter.openGht(AssetHostPath(model).c_str());
        n = g_converter.getNumGhtTextures ? g_converter.getNumGhtTextures(h) : 0;
    }, &raised);
    if (raised) {
        if (!quiet) AssetBuildLog(1, "*Error* opening GHT %s %s", modelPath, platformName);
        if (h && g_converter.closeGht) Guarded([&] { g_converter.closeGht(h); }, &raised);
        return 0;
    }
    n = std::clamp(n, 0, kZWBuildListEntries);
    const int icons = CountInventoryIcons(model);
    std::vector<uint32_t> converted;
    int count = 0;
    for (int i = 0; i < n + icons; ++i) {
        std::string name;
        int type = 0;
        bool ok = false;
        Guarded([&] { ok = TextureOfModel(h, i, n, model, &name, &type); }, &raised);
        if (raised || !ok) continue;
        const std::string source = ReplaceLastFour(folder + name, ".tga");
        std::string destination = folder + name;
        if (platform == 2 && type == 1) destination = ReplaceLastFour(destination, "-env.tga");
        if (platform == 2 && type == 2) destination = ReplaceLastFour(destination, "-bump.tga");
        destination = ReplaceLastFour(destination, PackTargetInfo(target)->textureExtension);
        const uint32_t hash = HashFileName(destination.c_str());
        if (std::find(converted.begin(), converted.end(), hash) != converted.end()) continue;
        if (int(converted.size()) == kMaxConvertedTextures) {
            AssetBuildLog(1, "*Error* _MaxConvTextures(%d) reached in QenDSConvertGHTTextures", kMaxConvertedTextures);
            break;
        }
        converted.push_back(hash);
        ++count;
        if (dryRun) {
            AssetBuildLog(1, "Txt %s %s would be converted", source.c_str(), platformName);
            continue;
        }
        AssetBuildLog(1, "Txt %s %s", source.c_str(), platformName);
        if (!g_converter.convertTexture) continue;
        int result = 0;
        const uint32_t code = Guarded([&] {
            g_converter.convertTexture(AssetHostPath(source).c_str(), "", AssetHostPath(destination).c_str(), platform,
                                       type, &result, 1);
        }, &raised);
        if (raised) {
            AssetBuildLog(1, "*Error* converting txt %s %s", source.c_str(), platformName);
            DescribeConverterException(code);
        }
    }
    if (g_converter.closeGht) Guarded([&] { g_converter.closeGht(h); }, &raised);
    return count;
}

void ConvertModelForPlatform(int option, int platform, const char* modelPath, int quiet, int dryRun) {
    const int target = AssetPlatformTarget(platform);
    if (!modelPath || target < 0) return;
    const char* platformName = AssetPlatformName(platform);
    if (dryRun) {
        AssetBuildLog(1, "GHT %s %s would be converted", modelPath, platformName);
        return;
    }
    const std::string model = modelPath;
    const std::string output = ReplaceLastFour(model, PackTargetInfo(target)->modelExtension);
    AssetBuildLog(1, "%s %s", modelPath, platformName);
    const ZWConvertModelFn convert = platform >= 0 && platform < 8 ? g_converter.convertModel[platform] : nullptr;
    bool raised = false;
    uint32_t code = 0;
    if (convert) {
        code = Guarded([&] {
            convert(AssetHostPath(model).c_str(), (option << 8) | 3, 0, 0, 0, AssetHostPath(output).c_str(), -1);
        }, &raised);
    }
    if (raised) {
        if (!quiet) DescribeConverterException(code);
        return;
    }
    const std::string cache = BuildGhtCachePath(modelPath) + ".ghtcache";
    AssetBuildLog(1, "removing cache file '%s' for GHT '%s'", cache.c_str(), modelPath);
    unlink(AssetHostPath(cache).c_str());
}

void AddModelToBuild(const char* modelPath, int required) {
    if (!modelPath) return;
    ZWAssetBuildLists& lists = AssetBuildLists();
    if (!lists.AddModel(modelPath, required)) return;
    const int index = int(lists.models.size()) - 1;
    if (!g_converter.openGht) {
        lists.models.pop_back();
        return;
    }
    const std::string model = modelPath;
    void* h = nullptr;
    int n = 0;
    bool raised = false;
    uint32_t code = Guarded([&] {
        h = g_converter.openGht(AssetHostPath(model).c_str());
        n = g_converter.getNumGhtTextures ? g_converter.getNumGhtTextures(h) : 0;
    }, &raised);
    if (!raised) {
        n = std::clamp(n, 0, kZWBuildListEntries);
        const int icons = CountInventoryIcons(model);
        const std::string folder = ModelFolder(model) + "textures\\";
        code = Guarded([&] {
            for (int i = 0; i < n + icons; ++i) {
                std::string name;
                int type = 0;
                if (!TextureOfModel(h, i, n, model, &name, &type)) continue;
                const int t = lists.AddTexture(folder + name, type);
                if (t >= 0) lists.AddUser(t, index);
            }
        }, &raised);
    }
    if (h && g_converter.closeGht) {
        bool closeRaised = false;
        Guarded([&] { g_converter.closeGht(h); }, &closeRaised);
    }
    if (raised) DescribeConverterException(code);
}

void ConvertTextureAsset(const char* source, const char* destination, int platform, int type) {
    if (!source || !destination) return;
    const char* platformName = AssetPlatformName(platform);
    AssetBuildLog(1, "<Asset convert tex> Txt %s %s", source, platformName);
    if (!g_converter.convertTexture) return;
    int result = 0;
    bool raised = false;
    const uint32_t code = Guarded([&] {
        g_converter.convertTexture(AssetHostPath(source).c_str(), "", AssetHostPath(destination).c_str(), platform,
                                   type, &result, 1);
    }, &raised);
    if (raised) {
        AssetBuildLog(1, "*Error* converting txt %s %s", source, platformName);
        DescribeConverterException(code);
    }
}

extern "C" int _ZWBuildAsset(int group, int asset, int mode, uint32_t targetMask, int dryRun, const char* packName) {
    SetPackCopySwitch();
    if (packName && !*packName) packName = nullptr;
    if (!LoadConverterLibrary()) return 0;
    ClearAssetBuildLog();
    ZWMap* map = LiveMap();
    ZWAssetGroup* g = map ? map->GetAssetGroup(group) : nullptr;
    if (!g) {
        AssetBuildLog(1, "*Error* no asset group %d in the live map", group);
        return 0;
    }
    const int assets = g->assets.Count();
    const ZWMapDataStore* store = map->m_mapDataStore;
    if (asset >= 0 && asset < assets) {
        // The asset's data name is the path the library keeps beside the record; the record's name without it.
        const ZWAsset& a = *g->GetAsset(asset);
        const bool extra = store && size_t(asset) < store->assetExtras[group].size() &&
                           store->assetExtras[group][size_t(asset)].path[0];
        const std::string name = extra ? store->assetExtras[group][size_t(asset)].path : a.name;
        return BuildModelAsset(name, a, mode, targetMask, dryRun, packName);
    }
    const std::vector<ZWTextureEntry>* textures = store ? &store->textures[group] : nullptr;
    const int64_t t = int64_t(asset) - assets;
    if (asset < 0 || !textures || t >= int64_t(textures->size())) {
        AssetBuildLog(1, "*Error* asset %d is outside group %d (%d assets, %zu textures)", asset, group, assets,
                      textures ? textures->size() : size_t(0));
        return 0;
    }
    return BuildTextureEntry((*textures)[size_t(t)], mode, targetMask, dryRun, packName);
}
