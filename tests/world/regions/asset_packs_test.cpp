#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#include "app/core/console.h"
#include "app/core/file_layer.h"
#include "app/core/hash.h"
#include "app/core/host_file.h"
#include "tests/support/regression_inputs.h"
#include "tests/support/temp_folder.h"
#include "world/map.h"
#include "world/regions/asset_packs.h"
#include "world/sections/map_data_store.h"

namespace {

// Stand-ins of the model layer: instances are numbers kept in a live set.
std::set<int32_t> g_live;
int32_t g_next = 100;
int g_animations = 0, g_skeletons = 0;
std::string g_console;

void Names(const ZWAsset& asset, int partSet, int variant, char* out, size_t size) {
    std::snprintf(out, size, "%s%s%d.ght", asset.name, partSet ? "L" : "_", variant);
}

struct Asset {
    const char* name;
    int kind;
    uint32_t flags;
};

// One model entry per listed variant of part set 0; animation entries (with a skeleton) on the first.
std::vector<uint8_t> PackOf(const std::vector<std::pair<std::string, std::vector<int>>>& assets, int animations = 0) {
    std::vector<ZWAssetPackSourceEntry> entries;
    for (const auto& [name, variants] : assets)
        for (int v : variants) {
            ZWAssetPackSourceEntry e;
            e.name = name + "_" + std::to_string(v) + ".ght";
            e.data = {uint8_t(v), 1, 2, 3};
            entries.push_back(e);
        }
    if (animations) {
        ZWAssetPackSourceEntry s;
        s.name = "body.csf";
        s.kind = kZWAssetPackEntrySkeleton;
        s.data = {5};
        entries.push_back(s);
    }
    for (int a = 0; a < animations; ++a) {
        ZWAssetPackSourceEntry e;
        e.name = "walk" + std::to_string(a) + ".anm";
        e.kind = kZWAssetPackEntryAnimation;
        e.data = {uint8_t(a)};
        entries.push_back(e);
    }
    return ZWWriteAssetPack(entries);
}

class AssetPacks : public ::testing::Test {
protected:
    void SetUp() override {
        g_live.clear();
        g_animations = g_skeletons = 0;
        g_console.clear();
        previousHook = SetConsoleForwardHook([](int, const char* text, int) { g_console += text; });
        g_ZWAssetPackHooks = {};
        g_ZWAssetPackHooks.buildModelName = Names;
        g_ZWAssetPackHooks.createModelInstance = [](const uint8_t*, uint32_t, const char*) {
            g_live.insert(++g_next);
            return g_next;
        };
        g_ZWAssetPackHooks.deleteModelInstance = [](int32_t h) { EXPECT_EQ(g_live.erase(h), 1u) << h; };
        g_ZWAssetPackHooks.findTextureByKey = [](uint32_t key) {
            return key == HashFileName("textures\\demo\\steel") ? int32_t(77) : int32_t(0);
        };
        g_ZWAssetPackHooks.attachSkeleton = [](int32_t, const uint8_t*, uint32_t) { return uint32_t(++g_skeletons); };
        g_ZWAssetPackHooks.addAnimation = [](int32_t, const char*, const uint8_t*, uint32_t) {
            return uint32_t(++g_animations);
        };
        SetDataRoot(folder.Path().c_str());
        map.reset(new ZWMap);
        map->SelectArea(0);
        ZWAssetGroup* g = map->GetAssetGroup(0);
        ZWSetName(g->name, sizeof g->name, "Demo Assets");
        for (const Asset& a : std::initializer_list<Asset>{
                 {"crate", 5, 1}, {"door", 2, 0}, {"wall", 1, 0}, {"<none>", 5, 0}}) {
            ZWAsset asset = {};
            ZWSetName(asset.name, sizeof asset.name, a.name);
            asset.kind = a.kind;
            asset.flags = a.flags;
            g->assets.PushBack(asset);
        }
        ZWTextureEntry t;
        std::snprintf(t.path, sizeof t.path, "textures\\demo\\steel.dds");
        ZWGetMapDataStore(*map)->textures[0].push_back(t);
        map->m_services.packMode = 1;
    }
    void TearDown() override {
        map->ClearContents();
        EXPECT_TRUE(g_live.empty());
        map.reset();
        SetDataRoot("");
        SetConsoleForwardHook(previousHook);
        g_ZWAssetPackHooks = {};
    }
    void WriteLoose(const std::string& name, const std::vector<uint8_t>& bytes) {
        std::string path = name;
        for (char& c : path)
            if (c == '\\') c = '/';
        std::filesystem::create_directories(std::filesystem::path(folder.Path(path)).parent_path());
        ASSERT_TRUE(WriteHostFileAtomic(folder.Path(path).c_str(), bytes.data(), bytes.size()));
    }
    void WriteGroupPack(int animations = 0) {
        WriteLoose("packFiles\\Demo_Assets.dat",
                   PackOf({{"crate", {0}}, {"door", {0, 1, 2, 3, 7, 8}}, {"wall", {0}}}, animations));
    }
    void Want(std::initializer_list<uint32_t> ids) {
        IdBitSet& set = map->m_idSets[0];
        set.count = 0;
        std::memset(set.bits, 0, sizeof set.bits);
        set.inserted.Clear();
        for (uint32_t id : ids) {
            const uint32_t bit = (id >> 16) * 1024 + (id & 0xFFFF);
            set.bits[bit >> 5] |= 1u << (bit & 31);
            set.inserted.PushBack(id);
            ++set.count;
        }
    }
    bool Loaded(int index) { return ZWIsAssetPackLoaded(*map, 0, index) != 0; }

    TempFolder folder{"assetpacks"};
    ConsoleForwardHook previousHook = nullptr;
    std::unique_ptr<ZWMap> map;
};

TEST(AssetPackFile, WrittenPacksReadBackAndDamagedOnesAreRefused) {
    const std::vector<uint8_t> good = PackOf({{"crate", {0, 1}}}, 2);
    std::vector<ZWAssetPackEntry> entries;
    std::string error;
    ASSERT_EQ(ZWParseAssetPack(good.data(), good.size(), entries, error), 1) << error;
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_STREQ(entries[1].name, "crate_1.ght");
    EXPECT_EQ(entries[4].kind, kZWAssetPackEntryAnimation);
    EXPECT_EQ(good[entries[1].offset], 1);

    auto patched = [&](size_t at, uint32_t value) {
        std::vector<uint8_t> b = good;
        for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(value >> (8 * i));
        return b;
    };
    const size_t firstName = 8 + 12;
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* reason;
    } cases[] = {
        {"short", std::vector<uint8_t>(good.begin(), good.begin() + 6), "shorter"},
        {"magic", patched(0, 0x12345678), "magic"},
        {"count", patched(4, 5000), "more entries"},
        {"kind", patched(8, 9), "unknown kind"},
        {"owner", patched(8, kZWAssetPackEntryAnimation), "earlier model"},
        {"name length", patched(16, 300), "name"},
        {"data size", patched(firstName + 11, 0x7FFFFFF0), "past the end"},
        {"cut", std::vector<uint8_t>(good.begin(), good.end() - 2), "past the end"},
    };
    for (const Case& c : cases) {
        error.clear();
        EXPECT_EQ(ZWParseAssetPack(c.bytes.data(), c.bytes.size(), entries, error), 0) << c.what;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
    }
    // The writer refuses what the reader would.
    std::vector<ZWAssetPackSourceEntry> orphan(1);
    orphan[0].name = "walk.anm";
    orphan[0].kind = kZWAssetPackEntryAnimation;
    EXPECT_TRUE(ZWWriteAssetPack(orphan).empty());
    // The fuzz find: a model entry named "a", zero, "b" (count, kind, owner, name length, name, data length).
    const std::vector<uint8_t> find = RegressionInput("asset_pack", "writer-name-with-zero-byte");
    ASSERT_EQ(find.size(), 8u);
    std::vector<ZWAssetPackSourceEntry> zero(1);
    zero[0].name.assign(find.begin() + 4, find.begin() + 7);
    EXPECT_TRUE(ZWWriteAssetPack(zero).empty());
}

TEST_F(AssetPacks, PathsFollowThePackModeAndRefuseUnsafeGroupNames) {
    char path[300];
    ASSERT_EQ(ZWAssetPackPath(*map, 0, 0, path, sizeof path), 1);
    EXPECT_STREQ(path, "packFiles\\Demo_Assets.dat");
    // Group names come from map data: none may leave the pack folder.
    for (const char* bad : {"..\\..\\etc", "C:evil", "\\rooted", "/rooted", "a..b"}) {
        ZWSetName(map->GetAssetGroup(0)->name, kZWNameLength, bad);
        EXPECT_EQ(ZWAssetPackPath(*map, 0, 0, path, sizeof path), 0) << bad;
        EXPECT_STREQ(path, "") << bad;
    }
    char tiny[12];
    ZWSetName(map->GetAssetGroup(0)->name, kZWNameLength, "Demo Assets");
    EXPECT_EQ(ZWAssetPackPath(*map, 0, 0, tiny, sizeof tiny), 0) << "a name that does not fit names no file";

    map->m_services.packMode = 2;
    auto hashed = [](const char* name) {
        char hex[9], out[64];
        std::snprintf(hex, sizeof hex, "%08x", HashFileName(name));
        std::snprintf(out, sizeof out, "packFiles2\\%.2s\\%s.dat", hex, hex);
        return std::string(out);
    };
    struct Case {
        int index;
        const char* hashedName;  // null: no pack
    } cases[] = {{0, "crate.ght"}, {1, "door_f.ght"}, {2, "wall_01.ght"}, {3, nullptr}, {4, "textures\\demo\\steel.dds"},
                 {5, nullptr}};
    for (const Case& c : cases) {
        const int ok = ZWAssetPackPath(*map, 0, c.index, path, sizeof path);
        EXPECT_EQ(ok, c.hashedName ? 1 : 0) << c.index;
        if (c.hashedName) {
            EXPECT_EQ(path, hashed(c.hashedName)) << c.index;
        }
    }
    map->m_services.packMode = 3;
    EXPECT_EQ(ZWAssetPackPath(*map, 0, 0, path, sizeof path), 0);
}

TEST_F(AssetPacks, GroupPackMakesInstancesBindsEntriesAndLoadsOnce) {
    WriteGroupPack();
    map->LoadAssetPack(0, 0);
    // Kind 5: an instance for variant 0. Kind 2: instances for variants 2..7, entries for the others.
    const int32_t crate = ZWGetAssetSlot(*map, 0, 0, 0, 0);
    EXPECT_TRUE(g_live.count(crate));
    for (int v : {0, 1, 8}) {
        const uint32_t handle = uint32_t(ZWGetAssetSlot(*map, 0, 1, 0, v));
        EXPECT_NE(handle, 0u) << v;
        EXPECT_FALSE(g_live.count(int32_t(handle))) << v;
        EXPECT_EQ(handle >> 16, 0u) << "pack slot 0";
    }
    for (int v : {2, 3, 7}) EXPECT_TRUE(g_live.count(ZWGetAssetSlot(*map, 0, 1, 0, v))) << v;
    EXPECT_EQ(ZWGetAssetSlot(*map, 0, 1, 0, 4), 0);
    EXPECT_NE(ZWGetAssetSlot(*map, 0, 2, 0, 0), 0);
    EXPECT_EQ(map->GetAssetGroup(0)->GetAsset(0)->variants[0], crate);
    EXPECT_EQ(ZWAssetGroupExtraTexture(*map, 0, 0), 77);
    for (int i : {0, 1, 2, 4}) EXPECT_TRUE(Loaded(i)) << i;
    EXPECT_FALSE(Loaded(3)) << "a '<' asset never gets its loaded bit";

    const ZWAssetPackCounts first = ZWCountAssetPacks(*map);
    EXPECT_EQ(first.packs, 1);
    EXPECT_EQ(first.models, 4);
    map->LoadAssetPack(0, 0);
    map->LoadAssetPack(0, 2);
    EXPECT_EQ(ZWCountAssetPacks(*map).models, 4);
    EXPECT_EQ(g_live.size(), 4u);
}

TEST_F(AssetPacks, ReadingAGroupPackAgainKeepsTheModelsOfAssetsStillLoaded) {
    WriteGroupPack();
    map->LoadAssetPack(0, 0);
    const int32_t door = ZWGetAssetSlot(*map, 0, 1, 0, 2);
    map->UnloadAssetPack(0, 0);  // the group's first asset goes: the pack goes with it
    EXPECT_EQ(ZWCountAssetPacks(*map).packs, 0);
    map->LoadAssetPack(0, 0);
    EXPECT_TRUE(Loaded(0));
    EXPECT_EQ(ZWGetAssetSlot(*map, 0, 1, 0, 2), door);
    EXPECT_EQ(g_live.size(), 4u);
    EXPECT_EQ(ZWCountAssetPacks(*map).models, 4);
}

TEST_F(AssetPacks, AnimationsBeyondTheCoreModelsLimitAreNotAdded) {
    WriteGroupPack(kZWCoreModelAnimations + 6);
    map->LoadAssetPack(0, 0);
    EXPECT_EQ(g_skeletons, 1);
    EXPECT_EQ(g_animations, kZWCoreModelAnimations);
    EXPECT_EQ(map->m_assetPacks->animationObjects.size(), size_t(1 + kZWCoreModelAnimations));
}

TEST_F(AssetPacks, AFailedPackStaysUnloadedIsReportedAndIsTriedAgainLater) {
    Want({0x0, 0x1});
    map->UpdateAssetPacks(map->m_idSets[0]);
    EXPECT_FALSE(Loaded(0));
    EXPECT_EQ(ZWIsAssetPackSettled(*map, 0, 0), 1) << "a failed pack holds no region";
    EXPECT_NE(g_console.find("packFiles\\Demo_Assets.dat: missing"), std::string::npos) << g_console;

    WriteLoose("packFiles\\Demo_Assets.dat", {1, 2, 3});  // damaged
    g_console.clear();
    for (uint32_t s = 1; s < kZWAssetPackRetrySteps; ++s) map->UpdateAssetPacks(map->m_idSets[0]);
    EXPECT_TRUE(g_console.empty()) << "not tried again before the retry delay";
    map->UpdateAssetPacks(map->m_idSets[0]);
    EXPECT_NE(g_console.find("shorter than its header"), std::string::npos) << g_console;
    EXPECT_FALSE(Loaded(0));

    WriteGroupPack();
    for (uint32_t s = 0; s < kZWAssetPackRetrySteps && !Loaded(0); ++s) map->UpdateAssetPacks(map->m_idSets[0]);
    EXPECT_TRUE(Loaded(0));
    EXPECT_EQ(ZWIsAssetPackSettled(*map, 0, 0), 1);
}

TEST_F(AssetPacks, UnwantedAssetsUnloadOnTheNextStepAndEveryCountReturnsToItsStart) {
    const ZWAssetPackCounts start = ZWCountAssetPacks(*map);
    WriteGroupPack();
    // Step 1: only the crate and the extra entry are wanted, so the group's pack loads and the other assets
    // are candidates.
    Want({0x0, 0x4});
    map->UpdateAssetPacks(map->m_idSets[0]);
    EXPECT_TRUE(Loaded(0));
    for (int i : {1, 2}) EXPECT_FALSE(Loaded(i)) << i;
    EXPECT_TRUE(g_live.count(ZWGetAssetSlot(*map, 0, 0, 0, 0)));
    EXPECT_EQ(ZWGetAssetSlot(*map, 0, 1, 0, 2), 0) << "every slot of an unloaded asset is cleared";
    EXPECT_EQ(g_live.size(), 1u);
    EXPECT_EQ(ZWAssetGroupExtraTexture(*map, 0, 0), 77);

    // Step 2: the crate is still wanted and stays, and so does the group's pack: no pack is said to unload.
    map->UpdateAssetPacks(map->m_idSets[0]);
    EXPECT_TRUE(Loaded(0));
    EXPECT_EQ(g_console.find("Unloading packfile"), std::string::npos) << g_console;

    // Step 3: nothing is wanted: the last asset goes, with the group's extra textures and its pack.
    Want({});
    map->UpdateAssetPacks(map->m_idSets[0]);
    EXPECT_FALSE(Loaded(0));
    EXPECT_EQ(ZWAssetGroupExtraTexture(*map, 0, 0), 0);
    const size_t unloaded = g_console.find("Unloading packfile 0 0.");
    EXPECT_NE(unloaded, std::string::npos);
    EXPECT_EQ(g_console.find("Unloading packfile", unloaded + 1), std::string::npos) << "once\n" << g_console;
    const ZWAssetPackCounts end = ZWCountAssetPacks(*map);
    EXPECT_EQ(end.packs, start.packs);
    EXPECT_EQ(end.models, start.models);
    EXPECT_EQ(end.textures, start.textures);
    EXPECT_EQ(end.loadedAssets, 0);
    EXPECT_TRUE(g_live.empty());

    // Unloading again does nothing.
    g_console.clear();
    map->UnloadAssetPack(0, 0);
    map->UnloadAssetPack(0, 200);
    map->UnloadAssetPack(200, 0);
    EXPECT_TRUE(g_console.empty());
}

TEST_F(AssetPacks, PerAssetPacksLoadOneAssetEach) {
    map->m_services.packMode = 2;
    char path[300];
    ASSERT_EQ(ZWAssetPackPath(*map, 0, 1, path, sizeof path), 1);
    WriteLoose(path, PackOf({{"door", {2}}}));
    map->LoadAssetPack(0, 1);
    EXPECT_TRUE(Loaded(1));
    EXPECT_FALSE(Loaded(0));
    EXPECT_TRUE(g_live.count(ZWGetAssetSlot(*map, 0, 1, 0, 2)));
    EXPECT_EQ(uint32_t(ZWGetAssetSlot(*map, 0, 1, 0, 0)), 0u);
    map->LoadAssetPack(0, 3);  // '<' names load nothing
    EXPECT_FALSE(Loaded(3));
    EXPECT_EQ(ZWIsAssetPackSettled(*map, 0, 3), 0);
    map->UnloadAssetPack(0, 1);
    EXPECT_TRUE(g_live.empty());
    EXPECT_EQ(ZWCountAssetPacks(*map).packs, 0);
}

TEST_F(AssetPacks, MapWideRecordsMarkTheirAssetsAndUnrequestedFilesAreReleased) {
    ZWParticleSystemDef def = {};
    def.words[0] = 0x00000002u;
    def.words[1] = 0x00000003u;
    def.words[2] = 0x80000000u;
    map->m_particleSystemDefs.PushBack(def);
    def.words[0] = 0x00000001u;
    def.words[2] = 0;  // a non-negative marker adds nothing
    map->m_particleSystemDefs.PushBack(def);
    ZWDirtSetting dirt = {};
    dirt.words[1] = 0x00010001u;
    dirt.words[2] = 0xFFFFFFFFu;
    dirt.words[3] = 0x00900000u;  // at or above 0x800000: not resolved
    dirt.words[5] = 1;
    map->GetAssetGroup(1)->baseIndex = 4;
    map->m_dirtSettings.PushBack(dirt);
    IdBitSet& set = map->m_idSets[2];
    map->MarkMapWideAssetIds(set);
    std::vector<uint32_t> ids(set.inserted.begin(), set.inserted.end());
    EXPECT_EQ(ids, (std::vector<uint32_t>{0x2, 0x3, 0x00010005u}));
    set.inserted.Free();

    ZWAssetPackState* s = ZWGetAssetPackState(*map);
    s->loadedFiles = {{"a", 1, 11}, {"b", 2, 0}, {"c", 3, 33}, {"d", 4, 44}};
    s->fileRequests = {{"c", 3, 0}};
    map->CollectUnloadCandidates();
    ASSERT_EQ(s->loadedFiles.size(), 1u);
    EXPECT_EQ(s->loadedFiles[0].hash, 3u);
    std::vector<int32_t> released(s->releaseList.begin(), s->releaseList.end());
    EXPECT_EQ(released, (std::vector<int32_t>{44, 11}));
}

}  // namespace
