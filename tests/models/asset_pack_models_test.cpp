#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/core/byte_io.h"
#include "app/core/file_layer.h"
#include "app/core/hash.h"
#include "app/core/host_file.h"
#include "models/asset_pack_models.h"
#include "models/files/model_loading.h"
#include "models/geometry/ght_cache.h"
#include "render/texture_table.h"
#include "tests/models/model_fixture.h"
#include "tests/support/temp_folder.h"
#include "tools/qentara-model/model_shapes.h"
#include "world/map.h"
#include "world/regions/asset_packs.h"

namespace {

ModelFileData DoorLeaf(int32_t form, bool zUp, float size) {
    ShapeOptions o;
    o.form = form;
    o.zUp = zUp;
    o.size[0] = size, o.size[1] = 200.0f, o.size[2] = 10.0f;
    o.texture = "none";
    return MakeBoxModel(o);
}

std::vector<uint8_t> Image(const ModelFileData& d) {
    return d.form == kModelFormPlain ? WritePlainModelFile(d) : WritePackedModelFile(d);
}

class PackedModelBox : public ModelTableTest {
protected:
    void TearDown() override {
        g_fModelLoadScale = 1.0f;
        ModelTableTest::TearDown();
    }
};

// The box the doors read from a pack entry is the box an instance of the same bytes gets: each form's axes and
// the load scale as the builders apply them.
TEST_F(PackedModelBox, IsTheBoxOfTheInstanceTheImageMakes) {
    struct Case {
        int32_t form;
        bool zUp;
        float scale;
    } cases[] = {{kModelFormPackedStatic, false, 1.0f}, {kModelFormPackedStatic, false, 2.0f},
                 {kModelFormPlain, true, 1.0f},          {kModelFormPlain, false, 1.0f},
                 {kModelFormPlain, true, 0.5f}};
    for (const Case& c : cases) {
        g_fModelLoadScale = c.scale;
        const std::vector<uint8_t> bytes = Image(DoorLeaf(c.form, c.zUp, 40.0f));
        Vec3 lo, hi;
        ASSERT_EQ(ReadModelImageBox(bytes.data(), bytes.size(), lo, hi), 1) << c.form << " " << c.scale;
        ModelLoadRequest q;
        q.data = bytes.data();
        q.size = bytes.size();
        q.name = "leaf";
        q.force = 1;
        const ModelInstanceHandle h = CreateModelInstanceFromModel(q);
        ASSERT_NE(h, 0);
        Vec4 max, min;
        ASSERT_EQ(GetModelInstanceBounds(h, max, min), 1);
        EXPECT_FLOAT_EQ(lo.x, min.x) << c.form << " " << c.scale;
        EXPECT_FLOAT_EQ(lo.y, min.y) << c.form << " " << c.scale;
        EXPECT_FLOAT_EQ(lo.z, min.z) << c.form << " " << c.scale;
        EXPECT_FLOAT_EQ(hi.x, max.x) << c.form << " " << c.scale;
        EXPECT_FLOAT_EQ(hi.y, max.y) << c.form << " " << c.scale;
        EXPECT_FLOAT_EQ(hi.z, max.z) << c.form << " " << c.scale;
        EXPECT_GT(hi.x - lo.x, 0.0f);
        DeleteModelInstance(h);
    }
    // Bytes that hold no model that reads give no box: empty, a packed header cut short, the refused kind.
    std::vector<uint8_t> packed = Image(DoorLeaf(kModelFormPackedStatic, false, 40.0f));
    std::vector<uint8_t> refused = packed;
    refused[8] = 2;
    const std::vector<uint8_t> cut(packed.begin(), packed.begin() + 100);
    const std::vector<uint8_t> bad[] = {{}, cut, refused, {1, 2, 3, 4}};
    for (const std::vector<uint8_t>& b : bad) {
        Vec3 lo = MakeVec3(7, 7, 7), hi = lo;
        EXPECT_EQ(ReadModelImageBox(b.data(), b.size(), lo, hi), 0) << b.size();
    }
}

// A door asset of a group pack: its size comes from the packed leaf model the pack holds for variant 8 when it
// has one, else for variant 0, through the hooks the game installs.
class DoorAssetPack : public ModelTableTest {
protected:
    void SetUp() override {
        ModelTableTest::SetUp();
        InstallAssetPackModelHooks();
        SetDataRoot(folder.Path().c_str());
        map.reset(new ZWMap);
        map->SelectArea(0);
        ZWAssetGroup* g = map->GetAssetGroup(0);
        ZWSetName(g->name, sizeof g->name, "Demo Rooms");
        ZWAsset door = {};
        ZWSetName(door.name, sizeof door.name, "frame");
        door.kind = 2;
        g->assets.PushBack(door);
        map->m_services.packMode = 1;
    }
    void TearDown() override {
        map->ClearContents();
        map.reset();
        SetDataRoot("");
        g_ZWAssetPackHooks = {};
        ModelTableTest::TearDown();
    }
    void WritePack(const std::vector<std::pair<int, float>>& variants) {
        std::vector<ZWAssetPackSourceEntry> entries;
        for (const auto& [v, size] : variants) {
            ZWAssetPackSourceEntry e;
            e.name = BuildGhtTextureName("frame", v, *map->GetAssetGroup(0)->GetAsset(0), 0);
            e.data = Image(DoorLeaf(kModelFormPlain, true, size));
            entries.push_back(e);
        }
        const std::vector<uint8_t> bytes = ZWWriteAssetPack(entries);
        std::filesystem::create_directories(folder.Path("packFiles"));
        ASSERT_TRUE(WriteHostFileAtomic(folder.Path("packFiles/Demo_Rooms.dat").c_str(), bytes.data(), bytes.size()));
    }
    TempFolder folder{"doorpacks"};
    std::unique_ptr<ZWMap> map;
};

TEST_F(DoorAssetPack, GivesTheSizeOfVariant8ElseOfVariant0) {
    struct Case {
        std::vector<std::pair<int, float>> variants;
        float width;  // of the box the size is read from; 150 the default of an asset without packed geometry
    } cases[] = {{{{0, 40.0f}}, 40.0f}, {{{0, 40.0f}, {8, 64.0f}}, 64.0f}, {{{1, 40.0f}}, 150.0f}};
    for (const Case& c : cases) {
        map->UnloadAssetPack(0, 0);
        WritePack(c.variants);
        map->LoadAssetPack(0, 0);
        ASSERT_TRUE(ZWIsAssetPackLoaded(*map, 0, 0)) << c.width;
        Vec4 size;
        EXPECT_EQ(map->GetAssetSize(0, size), 0) << c.width;  // packed geometry is not a loaded instance's box
        const std::vector<uint8_t> bytes = Image(DoorLeaf(kModelFormPlain, true, c.width));
        Vec3 lo = {}, hi = {};
        if (c.width != 150.0f) {
            ASSERT_EQ(ReadModelImageBox(bytes.data(), bytes.size(), lo, hi), 1);
        }
        const Vec3 want = c.width == 150.0f ? MakeVec3(150, 0, 200) : Vec3Sub(hi, lo);
        EXPECT_FLOAT_EQ(size.x, want.x) << c.width;
        EXPECT_FLOAT_EQ(size.y, want.y) << c.width;
        EXPECT_FLOAT_EQ(size.z, want.z) << c.width;
    }
}

// A pack entry kept as a packed model (not made an instance) has its parts' texture names bound in place: each
// name becomes the 1-based index of the live texture-table entry of its hash, 0 when none is live.
TEST_F(PackedModelBox, BindingTexturesPutsTheLiveTableIndexOfEachNameInItsField) {
    InstallAssetPackModelHooks();
    ASSERT_TRUE(g_ZWAssetPackHooks.bindModelTextures);
    const int32_t steel = KLTextureManager::AllocateEntry(), rust = KLTextureManager::AllocateEntry();
    const int32_t gone = KLTextureManager::AllocateEntry();
    ASSERT_GT(steel, 0);
    KLTextureManager::SetKey(steel, HashFileName("textures\\demo\\steel"));
    KLTextureManager::SetKey(rust, HashFileName("textures\\demo\\rust"));
    KLTextureManager::SetKey(gone, HashFileName("textures\\demo\\gone"));
    KLTextureManager::GetEntry(gone)->flags |= kTexReleased;
    struct Field {
        int part;
        uint32_t offset, size;
        const char* name;
        uint32_t want;
    };
    for (int32_t form : {kModelFormPackedStatic, kModelFormPackedSkinned}) {
        ModelFileData d = DoorLeaf(form, false, 40.0f);
        ASSERT_GE(d.parts.size(), 2u);
        d.parts[0].diffuse = "textures\\demo\\steel";
        d.parts[0].chrome.name = "textures\\demo\\rust";
        d.parts[0].bump.name = "textures\\demo\\gone";    // released: 0
        d.parts[0].fourth.name = "textures\\demo\\none";  // no such texture: 0
        d.parts[1].diffuse = "textures\\demo\\rust";
        d.parts[1].chrome = {};
        d.parts[1].chrome.firstWord = 12;  // a handle number stays
        std::vector<uint8_t> bytes = WritePackedModelFile(d);
        const uint32_t stride = form == kModelFormPackedStatic ? kModelPartV0Size : kSkinnedPartSize;
        g_ZWAssetPackHooks.bindModelTextures(bytes.data(), uint32_t(bytes.size()));
        const Field fields[] = {{0, 32, 32, "diffuse", uint32_t(steel)}, {0, 84, 36, "chrome", uint32_t(rust)},
                                {0, 124, 36, "bump", 0},                {0, 192, 32, "fourth", 0},
                                {1, 32, 32, "diffuse", uint32_t(rust)}, {1, 84, 36, "chrome", 12}};
        for (const Field& f : fields) {
            const uint8_t* at = bytes.data() + kModelHeaderV0Size + size_t(f.part) * stride + f.offset;
            EXPECT_EQ(LoadLE32(at), f.want) << form << " part " << f.part << " " << f.name;
            for (uint32_t k = 4; k < f.size; ++k) ASSERT_EQ(at[k], 0) << form << " " << f.name << " byte " << k;
        }
        // The image still reads: its box is what the doors ask of it.
        Vec3 lo, hi;
        EXPECT_EQ(ReadModelImageBox(bytes.data(), bytes.size(), lo, hi), 1);
    }
    // A plain image and a cut packed one are left whole.
    std::vector<uint8_t> plain = Image(DoorLeaf(kModelFormPlain, true, 40.0f)), before = plain;
    g_ZWAssetPackHooks.bindModelTextures(plain.data(), uint32_t(plain.size()));
    EXPECT_EQ(plain, before);
    std::vector<uint8_t> cut = Image(DoorLeaf(kModelFormPackedStatic, false, 40.0f));
    cut.resize(kModelHeaderV0Size + 100);
    before = cut;
    g_ZWAssetPackHooks.bindModelTextures(cut.data(), uint32_t(cut.size()));
    EXPECT_EQ(cut, before);
    for (int32_t h : {steel, rust, gone}) KLTextureManager::FreeEntry(h);
    g_ZWAssetPackHooks = {};
}

}  // namespace
