#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/core/byte_io.h"
#include "app/core/hash.h"
#include "app/core/host_file.h"
#include "editorlink/assetbuild/asset_build.h"
#include "editorlink/assetbuild/asset_build_log.h"
#include "editorlink/assetbuild/pack_writer.h"
#include "editorlink/exports/connection_exports.h"
#include "editorlink/net_link.h"
#include "models/geometry/geometry_source.h"
#include "tests/editorlink/demo_act_map.h"
#include "tests/world/streaming/packfile_fixture.h"
#include "world/sections/map_data_store.h"

namespace {

namespace fs = std::filesystem;

std::string TakeLog(int channel) {
    std::vector<char> buffer(kZWAssetLogSize);
    ZWAssetBuildHasString(channel, buffer.data());
    return buffer.data();
}

bool Has(const std::string& log, const std::string& text) { return log.find(text) != std::string::npos; }

// The demo act as the live map, and an asset root holding the crate's sources (a box geometry source and a TGA
// texture, both from the project's writers) and the converter library in "utils/convertDlls".
class AssetBuild : public PackfileFixture {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/qentara-assetbuild-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = std::string(pattern) + "/";
        // The build also copies the PC pack relative to the working folder: that is the root here.
        ASSERT_NE(getcwd(workingFolder, sizeof workingFolder), nullptr);
        ASSERT_EQ(chdir(root.c_str()), 0);
        SetAssetRoot(root);
        ClearAssetBuildLog();
        UnloadConverterLibrary();
        map = LoadDemoActMap();
        ASSERT_TRUE(map);
        ZWNetSetLiveMap(map.get());
        ZWAssetGroup* g = map->GetAssetGroup(0);
        ASSERT_TRUE(g);
        const std::vector<ZWAssetExtra>& extras = map->m_mapDataStore->assetExtras[0];
        for (size_t i = 0; i < extras.size(); ++i)
            if (std::strcmp(extras[i].path, "assets\\props\\crate") == 0) crate = int(i);
        ASSERT_GE(crate, 0);
        Write("assets/props/crate.ght", WriteGeometrySource(MakeBoxGeometrySource(9, 6, 1, 50.0f)));
        Write("assets/props/textures/box_0.tga", MakeTga(4, 2, std::vector<uint32_t>(8, 0xFF336699u)));
        fs::create_directories(root + "utils/convertDlls");
        fs::copy_file(QENTARA_CONVERTER_LIBRARY, root + "utils/convertDlls/libqentaraconvert.so");
    }
    void TearDown() override {
        UnloadConverterLibrary();
        ZWNetClearLiveMap();
        if (map) map->ClearContents();
        map.reset();
        AssetBuildLists().Clear();
        SetAssetRoot("");
        ClearAssetBuildLog();
        EXPECT_EQ(chdir(workingFolder), 0);
        fs::remove_all(root);
        PackfileFixture::TearDown();
    }
    void Write(const std::string& name, const std::vector<uint8_t>& bytes) {
        const fs::path p = root + name;
        fs::create_directories(p.parent_path());
        ASSERT_EQ(WriteHostFileAtomic(p.c_str(), bytes.data(), bytes.size()), 1);
    }
    std::vector<uint8_t> Read(const std::string& name) {
        std::vector<uint8_t> out;
        ReadHostFile((root + name).c_str(), out, 1u << 26);
        return out;
    }
    std::string CratePack(int target) {
        char name[16];
        std::snprintf(name, sizeof name, "%08x", HashFileName("assets\\props\\crate.ght"));
        std::string p = PackFinalPath(name, target);
        std::replace(p.begin(), p.end(), '\\', '/');
        return p;
    }
    static uint32_t Word(const std::vector<uint8_t>& b, size_t at) { return at + 4 <= b.size() ? LoadLE32(&b[at]) : 0xDEADu; }

    std::string root;
    char workingFolder[4096] = {};
    std::unique_ptr<QenMap> map;
    int crate = -1;
};

TEST_F(AssetBuild, TheCrateConvertsAndPacksIntoWhatTheRegionReaderLoads) {
    Write("assets/props/info/crate.ght.ghtcache", {1, 2, 3});
    ASSERT_EQ(_ZWBuildAsset(0, crate, 2, 1u, 0, nullptr), 1) << TakeLog(0) << TakeLog(1);
    const std::string log = TakeLog(1);
    EXPECT_TRUE(Has(log, "Txt assets\\props\\textures\\box_0.tga NextGenPC\n")) << log;
    EXPECT_TRUE(Has(log, "assets\\props\\crate.ght NextGenPC\n")) << log;
    EXPECT_TRUE(Has(log, "removing cache file 'assets\\props\\info\\crate.ght.ghtcache' for GHT 'assets\\props\\crate.ght'"))
        << log;
    EXPECT_FALSE(Has(log, "*Error* opening GHT assets\\props\\crateL1.ght")) << "the conversion passes are quiet for "
                                                                               "the missing level of detail: " << log;
    EXPECT_TRUE(Has(log, "*** Pack file created ")) << log;
    EXPECT_TRUE(TakeLog(0).empty());
    EXPECT_FALSE(fs::exists(root + "assets/props/info/crate.ght.ghtcache")) << "the stale cache is deleted";

    // The converted forms: the texture as a 32-bit TGA of the source's pixels, the model as a packfile record.
    const std::vector<uint8_t> texture = Read("assets/props/textures/box_0.nmp");
    ASSERT_EQ(texture.size(), 18u + 4 * 8);
    EXPECT_EQ(Word(texture, 18), 0xFF336699u);
    const std::vector<uint8_t> model = Read("assets/props/crate.ngm");
    ASSERT_FALSE(model.empty());

    // The pack: one texture used by both levels, the crate (required) and its missing level of detail (empty).
    const std::vector<uint8_t> pack = Read(CratePack(0).substr(root.size()));
    ASSERT_GE(pack.size(), 16u);
    EXPECT_EQ(Word(pack, 0), kZWPackMagic);
    EXPECT_EQ(Word(pack, 4), 1u);
    EXPECT_EQ(Word(pack, 8), 2u);
    EXPECT_STREQ(reinterpret_cast<const char*>(&pack[20]), "box_0");
    const size_t modelEntry = 16 + 260 + ((texture.size() + 3) & ~size_t(3));
    EXPECT_EQ(Word(pack, modelEntry), uint32_t((model.size() + 3) & ~size_t(3)));
    EXPECT_STREQ(reinterpret_cast<const char*>(&pack[modelEntry + 4]), "assets\\props\\crate.ght");
    const size_t lod = modelEntry + 260 + ((model.size() + 3) & ~size_t(3));
    EXPECT_EQ(Word(pack, lod), 0u);
    EXPECT_STREQ(reinterpret_cast<const char*>(&pack[lod + 4]), "assets\\props\\crateL1.ght");

    // The region reader loads the box: its eight corners, twelve triangles, the part naming the pack's texture.
    auto tables = std::make_unique<ZWPackfileTables>();
    ASSERT_EQ(tables->LoadPackfileImage(3, 1, "crate.dat", 2, 1, pack.data(), pack.size()), 1);
    ZWAssetMesh mesh;
    ASSERT_EQ(tables->GetAssetMesh(0x10000u, 3, mesh), 1);
    EXPECT_EQ(mesh.vertexCount, 8);
    EXPECT_EQ(mesh.indexCount, 12 * 6);
    ASSERT_EQ(mesh.partCount, 1);
    EXPECT_EQ(mesh.Part(0)->textureHash[0], HashFileName("box_0"));
    EXPECT_FLOAT_EQ(mesh.header->boundsMax[0], 50.0f);
    EXPECT_FLOAT_EQ(mesh.header->boundsMin[2], -50.0f);
}

TEST_F(AssetBuild, DryRunsLogWhatWouldBeDoneAndWriteNothing) {
    ASSERT_EQ(_ZWBuildAsset(0, crate, 2, 1u, 1, ""), 1);
    const std::string log = TakeLog(1);
    char name[16];
    std::snprintf(name, sizeof name, "%08x", HashFileName("assets\\props\\crate.ght"));
    EXPECT_TRUE(Has(log, "Txt assets\\props\\textures\\box_0.tga NextGenPC would be converted")) << log;
    EXPECT_TRUE(Has(log, "GHT assets\\props\\crate.ght NextGenPC would be converted")) << log;
    EXPECT_TRUE(Has(log, std::string("*** Pack file would be created: ") + name)) << "an empty name is none: " << log;
    EXPECT_FALSE(fs::exists(root + "assets/props/crate.ngm"));
    EXPECT_FALSE(fs::exists(root + "assets/props/textures/box_0.nmp"));
    EXPECT_FALSE(fs::exists(CratePack(0)));
}

TEST_F(AssetBuild, ConverterFailuresAreDescribedAndTheBuildGoesOn) {
    // Target 3 (PS2) is not written by this converter: texture and model conversions raise, both are described,
    // and the PC target of the same build is still converted.
    ASSERT_EQ(_ZWBuildAsset(0, crate, 0, 1u | 8u, 0, nullptr), 1);
    const std::string log = TakeLog(1);
    EXPECT_TRUE(Has(log, "*Error* converting txt assets\\props\\textures\\box_0.tga PS2\n<***> converter exception "
                         "c0de0004: not supported")) << log;
    EXPECT_TRUE(Has(log, "assets\\props\\crate.ght PS2\n<***> converter exception c0de0004")) << log;
    EXPECT_TRUE(fs::exists(root + "assets/props/crate.ngm"));
    EXPECT_FALSE(fs::exists(root + "assets/props/crate.p2m"));

    // A damaged source raises on opening: the texture pass logs it, the build is not stopped.
    Write("assets/props/crate.ght", {1, 2, 3, 4});
    EXPECT_EQ(_ZWBuildAsset(0, crate, 0, 1u, 0, nullptr), 1);
    EXPECT_TRUE(Has(TakeLog(1), "*Error* opening GHT assets\\props\\crate.ght NextGenPC"));
}

TEST_F(AssetBuild, TextureEntriesConvertWithTheirTypeAndPackAsTheTextureAsset) {
    // The group's texture entries follow its assets. Entry 0 of the demo's group 0 names a file that is not there:
    // its conversion fails, and its pack entry is empty with the texture asset as its user.
    const int assets = map->GetAssetGroup(0)->assets.Count();
    ASSERT_EQ(_ZWBuildAsset(0, assets, 2, 1u, 0, nullptr), 1);
    const std::string log = TakeLog(1);
    EXPECT_TRUE(Has(log, "<Asset convert tex> Txt textures\\demo\\steel.dds NextGenPC\n*Error* converting txt "
                         "textures\\demo\\steel.dds NextGenPC\n<***> converter exception c0de0001")) << log;
    EXPECT_TRUE(Has(log, "*Error* reading texture textures\\demo\\steel.nmp used in\n       <texture asset>")) << log;
    // A TGA entry converts.
    Write("textures/demo/plate.tga", MakeTga(2, 2, std::vector<uint32_t>(4, 0xFF00FF00u)));
    ZWTextureEntry plate;
    std::strcpy(plate.path, "textures\\demo\\plate.tga");
    plate.value = 3;
    map->m_mapDataStore->textures[0].push_back(plate);
    const int index = assets + int(map->m_mapDataStore->textures[0].size()) - 1;
    ASSERT_EQ(_ZWBuildAsset(0, index, 0, 1u, 0, nullptr), 1);
    EXPECT_EQ(Read("textures/demo/plate.nmp").size(), 18u + 16u);
}

TEST_F(AssetBuild, ALibraryOutsideItsFolderPlaceholdersAndIndexesOutsideAreRefused) {
    struct Case {
        int group, asset;
        const char* why;
    };
    const int past = map->GetAssetGroup(0)->assets.Count() + int(map->m_mapDataStore->textures[0].size());
    for (const Case& c : {Case{-1, 0, "group below 0"}, Case{128, 0, "group past 127"}, Case{0, -1, "asset below 0"},
                          Case{0, past, "past the texture entries"}}) {
        EXPECT_EQ(_ZWBuildAsset(c.group, c.asset, 2, 1u, 0, nullptr), 0) << c.why;
        EXPECT_TRUE(Has(TakeLog(1), "*Error*")) << c.why;
    }
    ZWSetName(map->m_mapDataStore->assetExtras[0][size_t(crate)].path, 256, "<none>");
    EXPECT_EQ(_ZWBuildAsset(0, crate, 2, 1u, 0, nullptr), 0) << "a placeholder";

    // Without the library in the converter folder nothing is converted, and a later build tries again.
    UnloadConverterLibrary();
    fs::remove(root + "utils/convertDlls/libqentaraconvert.so");
    EXPECT_EQ(_ZWBuildAsset(0, 0, 2, 1u, 0, nullptr), 0);
    EXPECT_TRUE(Has(TakeLog(0), "Error loading libqentaraconvert.so from " + root + "utils/convertDlls/"));
    EXPECT_EQ(LoadConverterLibrary(), 0);
}

TEST(InventoryIcons, NamesFollowTheModelFolderAndCountStopsAtTheFirstMissing) {
    EXPECT_EQ(InventoryIconPath("assets\\props\\crate.ght", 0), "assets\\props\\icons\\crate_inv1.tga");
    EXPECT_EQ(InventoryIconName("assets\\props\\crate.ght", 1), "..\\icons\\crate_inv2.tga");
    EXPECT_EQ(InventoryIconPath("crate.ght", 0), "");
    char pattern[] = "/tmp/qentara-icons-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string root = std::string(pattern) + "/";
    SetAssetRoot(root);
    fs::create_directories(root + "m/icons");
    EXPECT_EQ(CountInventoryIcons("m\\box.ght"), 0);
    std::vector<uint8_t> one = {1};
    WriteHostFileAtomic((root + "m/icons/box_inv2.tga").c_str(), one.data(), 1);
    EXPECT_EQ(CountInventoryIcons("m\\box.ght"), 0) << "the second without the first is not counted";
    WriteHostFileAtomic((root + "m/icons/box_inv1.tga").c_str(), one.data(), 1);
    EXPECT_EQ(CountInventoryIcons("m\\box.ght"), 2);
    SetAssetRoot("");
    fs::remove_all(root);
}

}  // namespace
