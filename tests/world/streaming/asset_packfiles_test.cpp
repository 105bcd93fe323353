#include <cstdio>
#include <memory>
#include <thread>

#include "app/core/hash.h"
#include "app/core/pack_file.h"
#include "tests/support/temp_folder.h"
#include "tests/world/streaming/packfile_fixture.h"
#include "world/map.h"
#include "world/regions/region_model_creation.h"
#include "world/regions/region_services.h"
#include "world/sections/map_data_store.h"
#include "world/streaming/asset_packfiles.h"

namespace {

std::string PackName(const char* name) {
    char hex[16], out[64];
    std::snprintf(hex, sizeof hex, "%08x", HashFileName(name));
    std::snprintf(out, sizeof out, "packFiles2\\%.2s\\%s.pcpack", hex, hex);
    return out;
}

TEST(AssetPackfileNames, FollowTheKindSuffixOfTheFirstVariant) {
    struct Case {
        const char* name;
        int kind;
        const char* variant;
    };
    const Case cases[] = {{"crate", 1, "crate_01.ght"}, {"crate", 2, "crate_f.ght"}, {"crate", 3, "crate_01.ght"},
                          {"crate", 4, "crate_01.ght"}, {"crate", 5, "crate.ght"},  {"crate", 6, "crate_s.ght"},
                          {"crate", 7, "crate_l.ght"},  {"crate", 8, "crate.ght"},  {"crate", 9, "crate.ght"},
                          {"", 5, ""},                  {"", 8, ""},                {"", 2, "_f.ght"}};
    for (const Case& c : cases) {
        char variant[64], file[64];
        ZWAssetVariantName(c.name, c.kind, variant, sizeof variant);
        EXPECT_STREQ(variant, c.variant) << c.name << " " << c.kind;
        ZWAssetPackfileName(variant, file, sizeof file);
        EXPECT_EQ(file, PackName(c.variant));
    }
    char file[64];
    ZWAssetPackfileName("demo_wall_01.ght", file, sizeof file);
    EXPECT_STREQ(file, "packFiles2\\fd\\fdb5bea8.pcpack");
}

class AssetPackfiles : public PackfileFixture {
protected:
    void SetUp() override {
        map.reset(new ZWMap);
        map->SelectArea(0);
        ZWAssetGroup* g = map->GetAssetGroup(1);
        for (const char* name : {"demo_wall", "missing"}) {
            ZWAsset a = {};
            ZWSetName(a.name, sizeof a.name, name);
            a.kind = 1;
            a.packfileOffset = 1234;
            g->assets.PushBack(a);
        }
        ZWTextureEntry t;
        std::snprintf(t.path, sizeof t.path, "textures\\demo_floor");
        t.packfileOffset = 1234;
        ZWGetMapDataStore(*map)->textures[1].push_back(t);
    }
    void TearDown() override {
        map->ClearContents();
        PackfileFixture::TearDown();
    }
    void MountDemoPack(TempFolder& folder) {
        PackWriter pack;
        for (int i : {0, 1}) {
            const std::vector<uint8_t> image = PieceImage(i);
            ASSERT_TRUE(pack.Add(DemoPieceFileName(Piece(i)).c_str(), image.data(), uint32_t(image.size())));
        }
        // The texture's own packfile: textures only.
        ZWPackSource textures = DemoPieceSource(Piece(1));
        textures.assets.clear();
        const std::vector<uint8_t> image = Image(textures);
        ASSERT_TRUE(pack.Add(PackName("textures\\demo_floor").c_str(), image.data(), uint32_t(image.size())));
        // A content asset's packfile ("demo_crate", kind 5: no suffix), meshes only.
        ZWPackSource meshes = DemoPieceSource(Piece(0));
        meshes.textures.clear();
        const std::vector<uint8_t> crate = Image(meshes);
        ASSERT_TRUE(pack.Add(PackName("demo_crate.ght").c_str(), crate.data(), uint32_t(crate.size())));
        ASSERT_TRUE(pack.WriteFile(folder.Path("QENTA.dat").c_str(), false));
        SetDataRoot(folder.Path().c_str());
        ASSERT_EQ(MountMainPack("QENTA.dat"), 1);
    }
    std::unique_ptr<ZWMap> map;
};

TEST_F(AssetPackfiles, LocatingNeedsAMountedPackAndFindsWhatItHolds) {
    ZWMapLocateAssetPackfiles(*map);
    ZWAssetGroup* g = map->GetAssetGroup(1);
    EXPECT_EQ(g->GetAsset(0)->packfileOffset, 1234);
    EXPECT_EQ(ZWGetMapDataStore(*map)->textures[1][0].packfileOffset, 1234);

    TempFolder folder("assetpacks");
    MountDemoPack(folder);
    ZWMapLocateAssetPackfiles(*map);
    EXPECT_GE(g->GetAsset(0)->packfileOffset, 0);
    EXPECT_EQ(g->GetAsset(1)->packfileOffset, -1);
    EXPECT_GE(ZWGetMapDataStore(*map)->textures[1][0].packfileOffset, 0);
    EXPECT_EQ(map->GetAssetGroup(0)->assets.Count(), 0);

    char name[96];
    int whole = 0, kind = 0;
    EXPECT_EQ(ZWMapPackfileCount(*map, 1), 4);
    EXPECT_EQ(ZWMapPackfileEntry(*map, 1, 1, name, sizeof name, &whole, &kind), 1);
    EXPECT_STREQ(name, "packFiles2\\fd\\fdb5bea8.dat");
    EXPECT_EQ(whole, 1);
    EXPECT_EQ(kind, 1);
    for (int index : {0, 2, 4, 99}) {
        EXPECT_EQ(ZWMapPackfileEntry(*map, 1, index, name, sizeof name, &whole, &kind), 0) << index;
        EXPECT_EQ(name[0], '<') << index;
    }
    EXPECT_EQ(ZWMapPackfileEntry(*map, 1, 3, name, sizeof name, &whole, &kind), 1);
}

TEST_F(AssetPackfiles, LoadingAnAssetsPackfileMarksItActiveUntilUnloaded) {
    TempFolder folder("assetload");
    MountDemoPack(folder);
    ZWMapLocateAssetPackfiles(*map);
    ZWPackfileTables tables;
    EXPECT_EQ(ZWCountActiveAssets(*map, 1), 0);
    ASSERT_EQ(ZWMapLoadPackfile(*map, tables, 1, 1), 1);
    EXPECT_EQ(ZWMapLoadPackfile(*map, tables, 1, 2), 0);  // not in the packs
    ASSERT_EQ(ZWMapLoadPackfile(*map, tables, 1, 3), 1);  // the texture's packfile
    EXPECT_EQ(ZWCountActiveAssets(*map, 1), 1);
    EXPECT_EQ(tables.RowCapacity(1), 4);
    ZWAssetMesh mesh;
    EXPECT_EQ(tables.GetAssetMesh(ZWPackAssetRef(0), 1, mesh), 1);
    EXPECT_EQ(tables.AssetCount(1, 3), 0);
    EXPECT_GT(tables.TextureList(1, 3, nullptr)[0], 0);

    ZWMapUnloadPackfile(*map, tables, 1, 1);
    ZWMapUnloadPackfile(*map, tables, 1, 1);
    EXPECT_EQ(ZWCountActiveAssets(*map, 1), 0);
    EXPECT_FALSE(tables.IsLoaded(1, 1));
    EXPECT_EQ(ZWCountActiveAssets(*map, 128), 0);
    EXPECT_EQ(ZWCountActiveAssets(*map, 5), 0);
}

TEST_F(AssetPackfiles, CountActiveAssetsReadsOnlyTheGroupsAssets) {
    ZWAssetGroup* g = map->GetAssetGroup(1);
    g->activeAssets.Resize(2);
    *g->activeAssets.At(0) = 0xFFFFFFFFu;  // bits past the two assets do not count
    *g->activeAssets.At(1) = 1;
    EXPECT_EQ(ZWCountActiveAssets(*map, 1), 2);
}

struct Counts {
    static inline ZWInstanceTableCounts value;
    static int Get(ZWInstanceTableCounts& out) {
        out = value;
        return 1;
    }
};

TEST_F(AssetPackfiles, RegionModelsWaitForRoomInTheInstanceTable) {
    map->SelectArea(1);
    map->SetRegionCount(1);
    auto rect = [&](uint32_t flags) {
        int i = map->AddRect();
        ZWRect* r = map->GetRect(i);
        r->x2 = r->y2 = 100.0f, r->base = 0.0f, r->top = -200.0f, r->region = 0, r->flags = flags;
        return i;
    };
    const int plain = rect(0);
    rect(2);  // thin
    rect(1);
    rect(0x100);  // derived bits only: plain
    for (float height : {0.0f, 150.0f, 0.5f}) {
        int e = map->AddEdge();
        map->GetEdge(e)->rectIndex = plain;
        map->GetEdge(e)->height = height;
    }
    map->GetRegion(0)->content.PushBack(5);
    map->GetRegion(0)->connectedContent.PushBack(6);
    map->GetRegion(0)->connectedContent.PushBack(7);

    EXPECT_EQ(ZWRegionPlainRectCount(*map, 0), 2);
    EXPECT_EQ(ZWRegionWallPieceCount(*map, 0), 2);
    const int needed = 200 + 2 + 2 * 2 + 1 + 2;
    g_ZWInstanceTableCounts = Counts::Get;
    Counts::value = {4000, 4000 - needed + 10, 10};  // exactly the room needed
    int got = 0;
    EXPECT_EQ(ZWMapCanCreateRegionModels(*map, 0, &got), 1);
    EXPECT_EQ(got, needed);
    EXPECT_EQ(map->m_regionModelStatus, 0u);
    Counts::value.highWater += 1;
    EXPECT_EQ(ZWMapCanCreateRegionModels(*map, 0, nullptr), 0);
    EXPECT_EQ(map->m_regionModelStatus & kZWRegionModelsWaitForRoom, kZWRegionModelsWaitForRoom);
    map->m_regionModelStatus = 0;
    Counts::value.highWater -= 1;
    map->m_modelCreationBlock = 1;
    EXPECT_EQ(ZWMapCanCreateRegionModels(*map, 0, nullptr), 0);
    map->m_modelCreationBlock = 0;
    for (int none : {-2, -1000}) {
        EXPECT_EQ(ZWMapCanCreateRegionModels(*map, none, &got), 1);
        EXPECT_EQ(got, 0);
    }
    g_ZWInstanceTableCounts = nullptr;
}

}  // namespace

// A content asset's packfile that goes takes its items' models with it (as a region's unload takes its items'), but
// not an item that keeps its model on unload nor one of another asset; the items wait for the packfile and are
// handed over once, when it has been loaded again.
TEST_F(AssetPackfiles, UnloadingAContentAssetsPackfileReleasesItsItemsModelsUntilItComesBack) {
    TempFolder folder("assetcontent");
    MountDemoPack(folder);
    ZWAssetGroup* g = map->GetAssetGroup(2);
    for (const char* name : {"demo_crate", "demo_barrel"}) {
        ZWAsset a = {};
        ZWSetName(a.name, sizeof a.name, name);
        a.kind = 5;
        g->assets.PushBack(a);
    }
    ZWMapLocateAssetPackfiles(*map);
    ASSERT_GE(g->GetAsset(0)->packfileOffset, 0);
    const Vec4 q = {1, 0, 0, 0};
    const int crates[2] = {map->AddContent(q, 2 << 16, 0, Vec4{100, 100, -50, 0}, q, 0),
                           map->AddContent(q, 2 << 16, 0, Vec4{200, 100, -50, 0}, q, 0)};
    const int kept = map->AddContent(q, 2 << 16, 0, Vec4{300, 100, -50, 0}, q, 0);
    const int barrel = map->AddContent(q, (2 << 16) | 1, 0, Vec4{400, 100, -50, 0}, q, 0);
    map->GetContent(kept)->flags |= 0x40;
    for (int i : {crates[0], crates[1], kept, barrel}) map->GetContent(i)->modelInstance = uint32_t(70 + i);
    static std::vector<uint32_t> s_destroyed;
    s_destroyed.clear();
    const ZWRegionModelOpsTable ops = g_ZWRegionModelOps;
    const ZWModelServicesTable models = g_ZWModelServices;
    g_ZWRegionModelOps.destroy = [](uint32_t h) { s_destroyed.push_back(h); };
    g_ZWModelServices.isLive = [](uint32_t) { return 1; };

    ZWPackfileTables tables;
    ASSERT_EQ(ZWMapLoadPackfile(*map, tables, 2, 1), 1);
    ZWMapUnloadPackfile(*map, tables, 2, 1);
    EXPECT_EQ(s_destroyed, (std::vector<uint32_t>{uint32_t(70 + crates[0]), uint32_t(70 + crates[1])}));
    for (int i : crates) EXPECT_EQ(map->GetContent(i)->modelInstance, 0u) << i;
    EXPECT_EQ(map->GetContent(kept)->modelInstance, uint32_t(70 + kept));
    EXPECT_EQ(map->GetContent(barrel)->modelInstance, uint32_t(70 + barrel));
    EXPECT_EQ(ZWPackfileContentWaiting(*map), 2);
    std::vector<int> back;
    EXPECT_EQ(ZWTakeReturnedPackfileContent(*map, back), 0) << "the packfile is not back";
    ASSERT_EQ(ZWMapLoadPackfile(*map, tables, 2, 1), 1);
    EXPECT_EQ(ZWTakeReturnedPackfileContent(*map, back), 2);
    EXPECT_EQ(back, (std::vector<int>{crates[0], crates[1]}));
    EXPECT_EQ(ZWTakeReturnedPackfileContent(*map, back), 0) << "handed over once";
    EXPECT_EQ(ZWPackfileContentWaiting(*map), 0);
    // The one made again goes again with the next unload; forgetting the map's items drops it.
    map->GetContent(crates[1])->modelInstance = 90;
    ZWMapUnloadPackfile(*map, tables, 2, 1);
    EXPECT_EQ(ZWPackfileContentWaiting(*map), 1);
    ZWForgetPackfileContent(*map);
    EXPECT_EQ(ZWPackfileContentWaiting(*map), 0);

    // The builder thread's load marks the items back while the main thread takes them.
    map->GetContent(crates[0])->modelInstance = 91;
    map->GetContent(crates[1])->modelInstance = 92;
    ASSERT_EQ(ZWMapLoadPackfile(*map, tables, 2, 1), 1);
    ZWMapUnloadPackfile(*map, tables, 2, 1);
    std::thread builder([&] { EXPECT_EQ(ZWMapLoadPackfile(*map, tables, 2, 1), 1); });
    back.clear();
    for (int spins = 0; back.size() < 2 && spins < 100000; ++spins) {
        ZWTakeReturnedPackfileContent(*map, back);
        std::this_thread::yield();
    }
    builder.join();
    EXPECT_EQ(back, (std::vector<int>{crates[0], crates[1]}));
    g_ZWRegionModelOps = ops;
    g_ZWModelServices = models;
}
