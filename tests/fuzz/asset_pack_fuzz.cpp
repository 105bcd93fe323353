// The map's asset pack reader: a pack image is checked, then its entries are looked up and loaded into
// asset groups of both pack modes with model instances counted by a stand-in.
#include "app/core/file_layer.h"
#include "tests/fuzz/fuzz_support.h"
#include "world/map.h"
#include "world/regions/asset_packs.h"
#include "world/sections/map_data_store.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

namespace {

int g_models = 0;

void Names(const ZWAsset& asset, int partSet, int variant, char* out, size_t size) {
    std::snprintf(out, size, "%s%s%d.ght", asset.name, partSet ? "L" : "_", variant);
}

std::vector<uint8_t> DemoPack() {
    std::vector<ZWAssetPackSourceEntry> entries(4);
    entries[0].name = "crate_0.ght";
    entries[0].data = {1, 2, 3, 4, 5};
    entries[1].name = "skeleton.csf";
    entries[1].kind = kZWAssetPackEntrySkeleton;
    entries[1].data = {9, 9};
    entries[2].name = "walk.anm";
    entries[2].kind = kZWAssetPackEntryAnimation;
    entries[2].data = {7};
    entries[3].name = "door_3.ght";
    entries[3].data = {6, 6, 6};
    return ZWWriteAssetPack(entries);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<ZWAssetPackEntry> entries;
    std::string error;
    ZWParseAssetPack(data, size, entries, error);

    // The same bytes as a group's pack on disk, loaded in pack mode 1.
    const std::string folder = FuzzScratchFolder();
    std::error_code ignored;
    std::filesystem::create_directories(folder + "/packFiles", ignored);
    FuzzWriteFile(folder + "/packFiles/Fuzz.dat", data, size);
    SetDataRoot(folder.c_str());
    g_ZWAssetPackHooks = {};
    g_ZWAssetPackHooks.buildModelName = Names;
    g_ZWAssetPackHooks.createModelInstance = [](const uint8_t*, uint32_t, const char*) { return int32_t(++g_models); };
    g_ZWAssetPackHooks.attachSkeleton = [](int32_t, const uint8_t*, uint32_t) { return 1u; };
    g_ZWAssetPackHooks.addAnimation = [](int32_t, const char*, const uint8_t*, uint32_t) { return 1u; };
    std::unique_ptr<ZWMap> owner(new ZWMap);
    ZWMap& map = *owner;
    ZWAssetGroup* g = map.GetAssetGroup(0);
    ZWSetName(g->name, sizeof g->name, "Fuzz");
    const char* names[2] = {"crate", "door"};
    const int kinds[2] = {5, 2};
    for (int i = 0; i < 2; ++i) {
        ZWAsset a = {};
        ZWSetName(a.name, sizeof a.name, names[i]);
        a.kind = kinds[i];
        a.flags = 1;
        g->assets.PushBack(a);
    }
    map.m_services.packMode = 1;
    map.LoadAssetPack(0, 0);
    map.UnloadAssetPack(0, 0);
    map.UnloadAssetPack(0, 1);
    map.ClearContents();
    SetDataRoot("");
    g_ZWAssetPackHooks = {};
    return 0;
}

void FuzzWriteSeeds(FuzzSeeds& seeds) {
    seeds.Add("demo", DemoPack());
    seeds.Add("empty", ZWWriteAssetPack({}));
    std::vector<uint8_t> cut = DemoPack();
    cut.resize(cut.size() - 3);
    seeds.Add("cut", cut);
}
