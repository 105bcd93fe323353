// The map's asset pack reader: a pack image is checked, then its entries are looked up and loaded into
// asset groups of both pack modes with model instances counted by a stand-in. Then entries made of the input's
// bytes are written by the pack writer and read back with the same kinds, owners, names and data.
#include "app/core/file_layer.h"
#include "tests/fuzz/fuzz_support.h"
#include "world/map.h"
#include "world/regions/asset_packs.h"
#include "world/sections/map_data_store.h"

#include <algorithm>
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

// Entry count (byte % 6), then per entry: kind (byte % 3), owner, name length (byte % 12), name, data length
// (byte % 32), data. The writer takes exactly the entries its reader takes.
void CheckWrittenPackReadsBack(const uint8_t* data, size_t size) {
    FuzzCursor in(data, size);
    std::vector<ZWAssetPackSourceEntry> source(in.Byte() % 6);
    bool valid = true;
    for (size_t i = 0; i < source.size(); ++i) {
        ZWAssetPackSourceEntry& e = source[i];
        e.kind = in.Byte() % 3;
        e.owner = in.Byte();
        const std::vector<uint8_t> name = in.Take(in.Byte() % 12);
        e.name.assign(name.begin(), name.end());
        e.data = in.Take(in.Byte() % 32);
        valid = valid && !e.name.empty() && e.name.find('\0') == std::string::npos &&
                (e.kind == kZWAssetPackEntryModel || (e.owner < i && source[e.owner].kind == kZWAssetPackEntryModel));
    }
    const std::vector<uint8_t> image = ZWWriteAssetPack(source);
    if (image.empty()) {
        if (valid) std::abort();  // refused what the reader takes
        return;
    }
    if (!valid) std::abort();  // wrote what the reader refuses
    std::vector<ZWAssetPackEntry> back;
    std::string error;
    if (!ZWParseAssetPack(image.data(), image.size(), back, error) || back.size() != source.size()) std::abort();
    for (size_t i = 0; i < source.size(); ++i) {
        const ZWAssetPackSourceEntry& w = source[i];
        const ZWAssetPackEntry& r = back[i];
        if (r.kind != w.kind || r.owner != (w.kind == kZWAssetPackEntryModel ? 0 : w.owner) || w.name != r.name ||
            r.size != w.data.size() || r.offset + r.size > image.size() ||
            !std::equal(w.data.begin(), w.data.end(), image.begin() + r.offset))
            std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CheckWrittenPackReadsBack(data, size);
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
