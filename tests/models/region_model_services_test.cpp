// The map's model seam filled by the model runtime: door frames, environment maps, spheres and half extents reach
// real model instances.
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>

#include "app/core/file_layer.h"
#include "app/core/hash.h"
#include "app/engine_frame.h"
#include "models/content_models.h"
#include "models/files/model_loading.h"
#include "models/region_model_services.h"
#include "render/texture_table.h"
#include "tests/models/model_fixture.h"
#include "tests/support/temp_folder.h"
#include "tools/qentara-model/model_shapes.h"
#include "world/graphs/graph_routines.h"
#include "world/map.h"
#include "world/regions/object_descriptions.h"
#include "world/sections/demo_act.h"
#include "world/spatial/editor_view.h"

namespace {

class RegionModelServices : public ModelTableTest {
protected:
    void SetUp() override {
        capacity = kModelInstanceGameCapacity;
        ModelTableTest::SetUp();
        InstallRegionModelServices();
        savedRoot = GetDataRoot();
        SetDataRoot(folder.Path().c_str());
        UnmountPacks();
    }
    void TearDown() override {
        g_ZWModelServices = {};
        g_ZWRayItemServices = {};
        SetDataRoot(savedRoot.c_str());  // the folder goes with the test
        for (int32_t t : textures) KLTextureManager::Release(t);
        ModelTableTest::TearDown();
    }
    // A texture entry known by its name, as loading leaves it.
    int32_t NamedTexture(const char* name) {
        int32_t t = KLTextureManager::AllocateEntry();
        KLTextureManager::SetKey(t, HashFileName(name));
        textures.push_back(t);
        return t;
    }
    static const KLMaterialTextureStepper& Stepper(ModelInstanceHandle h, int part) {
        return GetModelInstance(h)->parts[part].render.material.stepper;
    }
    TempFolder folder{"qentara_region_models"};
    std::string savedRoot;
    std::vector<int32_t> textures;
};

TEST_F(RegionModelServices, DoorStatesSetTheFrameRangeOfAnimatedParts) {
    ModelInstanceHandle leaf = MakeInstance(2), gone = MakeInstance(1);
    ASSERT_TRUE(leaf && gone);
    GetModelInstance(leaf)->modelParts[0].frameCount = 48;  // part 1 is not animated
    GetModelInstance(gone)->modelParts[0].frameCount = 48;
    DeleteModelInstance(gone);
    GetModelInstance(leaf)->parts[0].render.material.stepper.currentFrame = 40;
    const KLMaterialTextureStepper before = Stepper(leaf, 1);
    ZWEdgeDesc door = {};
    door.leafCount = 2;
    int32_t handles[6] = {leaf, gone, 0, 0, 0, 0};
    EngineTimeCounter = 5000;
    SetDoorFrames(door, 2, handles);  // opening: play once from 0 to 32
    const KLMaterialTextureStepper& s = Stepper(leaf, 0);
    EXPECT_EQ(s.mode, 3);
    EXPECT_EQ(s.firstFrame, 0);
    EXPECT_EQ(s.lastFrame, 32);
    EXPECT_EQ(s.currentFrame, 32);
    EXPECT_EQ(s.lastStepTime, 5000u);  // the new range plays from now
    EXPECT_EQ(Stepper(leaf, 1).mode, before.mode);
    EXPECT_EQ(Stepper(leaf, 1).lastFrame, before.lastFrame);
    // State 6 resets the frame, then clamps it into 33..64; the map reads back what it stored.
    EngineTimeCounter = 7000;
    SetDoorFrames(door, 6, handles);
    EXPECT_EQ(s.mode, 3);
    EXPECT_EQ(s.firstFrame, 64);
    EXPECT_EQ(s.lastFrame, 33);
    EXPECT_EQ(s.currentFrame, 33);
    ZWModelPartState part = {};
    ASSERT_EQ(g_ZWModelServices.getPart(uint32_t(leaf), 0, part), 1);
    EXPECT_EQ(part.frameCount, 48);
    EXPECT_EQ(part.low, 64);
    EXPECT_EQ(part.current, 33);
    EXPECT_EQ(g_ZWModelServices.getPart(uint32_t(leaf), 2, part), 0);
    EXPECT_EQ(g_ZWModelServices.getPart(uint32_t(gone), 0, part), 0);
}

TEST_F(RegionModelServices, BuiltModelsTakeTheirSphereAndTheNearestEnvironmentMapThatExists) {
    // Two environment-map cameras in the region: the nearer one has no texture.
    std::filesystem::create_directories(folder.Path("textures/EnvMaps"));
    std::ofstream(folder.Path("textures/EnvMaps/abc.dds")) << "cube";
    std::unique_ptr<ZWMap> map(new ZWMap);
    map->SelectArea(0);
    int r = map->AddRegionWithRect(map->AddRect());
    ASSERT_GE(r, 0);
    const int a = map->GetCurrentArea();
    map->m_cameras.count[a] = 2;
    map->m_cameras.GrowToCount(a, 16);
    const uint32_t uids[2] = {0xabc, 0xabc1};
    const float xs[2] = {90, 10};
    for (int i = 0; i < 2; ++i) {
        ZWCameraRecord* c = map->m_cameras.At(a, i);
        *c = {};
        c->uid = uids[i], c->words[0] = 4, c->position = {xs[i], 0, 0, 0};
        map->GetRegion(r)->cameras.PushBack(i);
    }
    map->GetRegion(r)->lightingWord = 0x55;
    // A built model: a reflective dynamic part, one already bound to a probe, and a plain one.
    ModelInstanceHandle h = MakeInstance(3);
    ModelInstanceRecord* m = GetModelInstance(h);
    m->modelParts[0].textures[kPartTexEnvironment] = NamedTexture("dynamic_env_blur01");
    m->modelParts[1].textures[kPartTexEnvironment] = NamedTexture("dynamic_env");
    m->parts[1].render.material.SetProbe(0x77, 2);
    m->modelParts[2].textures[kPartTexEnvironment] = NamedTexture("steel");
    for (int i = 0; i < 3; ++i) m->boxMin[i] = -2.0f, m->boxMax[i] = 2.0f;
    m->sphere = {};
    map->m_services.buildingRegion = r;
    ZWBuildResult b = {};
    b.handle = h, b.kind = 0, b.value = 0x30007;
    map->RegisterBuiltModel(b);
    EXPECT_FLOAT_EQ(m->sphere.w, 2.0f * std::sqrt(3.0f));
    EXPECT_EQ(m->userWord, 0x55u);
    EXPECT_EQ(m->parts[0].probeKey, 0xabcu);
    EXPECT_EQ(m->parts[1].probeKey, 0u);  // bound already: kept
    EXPECT_EQ(m->parts[1].render.material.GetProbeKey(), 0x77u);
    EXPECT_EQ(m->parts[2].probeKey, 0u);
    map->ClearContents();
}

// A region's value word goes to the region and to the user word of every model its items name; region -1, one the
// map lacks and free items change nothing.
TEST_F(RegionModelServices, ARegionsValueWordReachesItsModelsUserWords) {
    ModelInstanceHandle a = MakeInstance(1), b = MakeInstance(1), other = MakeInstance(1);
    ASSERT_TRUE(a && b && other);
    std::unique_ptr<ZWMap> map(new ZWMap);
    map->SelectArea(0);
    const int r = map->AddRegionWithRect(map->AddRect());
    ASSERT_GE(r, 0);
    ZWRegion* region = map->GetRegion(r);
    region->AppendItem(7, int32_t(a), 1);
    region->AppendItem(1, int32_t(b), 2);
    for (ModelInstanceHandle h : {a, b, other}) GetModelInstance(h)->userWord = 5;
    SetRegionModelUserData(r, map.get(), 32);
    EXPECT_EQ(map->GetRegion(r)->lightingWord, 32u);
    EXPECT_EQ(GetModelInstance(a)->userWord, 32u);
    EXPECT_EQ(GetModelInstance(b)->userWord, 32u);
    EXPECT_EQ(GetModelInstance(other)->userWord, 5u) << "no item of the region";
    for (int none : {-1, r + 1}) SetRegionModelUserData(none, map.get(), 7);
    SetRegionModelUserData(r, nullptr, 7);
    EXPECT_EQ(map->GetRegion(r)->lightingWord, 32u);
    EXPECT_EQ(GetModelInstance(a)->userWord, 32u);
    map->ClearContents();
}

TEST_F(RegionModelServices, HalfExtentsComeFromTheModelOfTheAsset) {
    ASSERT_TRUE(WriteDemoModels(folder.Path()));
    g_ModelCentimetreSwitch = 0;
    std::unique_ptr<ZWMap> map(new ZWMap);
    map->Reset();  // the live map, whose assets the seam looks up
    ASSERT_EQ(GetLiveMap(), map.get());
    ASSERT_EQ(ZWBuildDemoAct(*map), 1);
    map->SelectArea(0);
    ZWContent* c = map->GetContent(0);
    ASSERT_NE(c, nullptr);
    const ZWAsset* crate = map->GetAssetOfKind(5, c->assetRef);
    ASSERT_NE(crate, nullptr);
    ZWObjectDescription d = {};
    map->SetupObjectDescription(crate, d);
    EXPECT_EQ(d.half[0], 0.0f);  // no model loaded yet
    ASSERT_GT(CreateContentModels(*map), 0);
    // The crate is 60 units on each side: 0.3 m half extents, from the model list and from variant slot 0.
    map->SetupObjectDescription(crate, d);
    for (float e : d.half) EXPECT_NEAR(e, 0.3f, 1e-6f);
    ZWObjectDescription v = {};
    ComputeObjectHalfExtents(1, crate, v, 1, 0);
    for (float e : v.half) EXPECT_NEAR(e, 0.3f, 1e-6f);
    // An asset's own model entries come first: the last of the list, or the variant's slot, else the first.
    ModelInstanceHandle small = MakeInstance(1), large = MakeInstance(1);
    for (int i = 0; i < 3; ++i) GetModelInstance(large)->boxMin[i] = -100.0f, GetModelInstance(large)->boxMax[i] = 100.0f;
    ZWAssetPart entries[2] = {};
    entries[0].words[0] = uint32_t(small), entries[1].words[0] = uint32_t(large);
    ZWAsset door = *crate;
    door.parts[0] = &entries[0], door.parts[1] = &entries[1];
    ComputeObjectHalfExtents(0, &door, v, 0, -1);
    EXPECT_FLOAT_EQ(v.half[0], 1.0f);
    ComputeObjectHalfExtents(0, &door, v, 1, 0);
    EXPECT_FLOAT_EQ(v.half[0], 0.01f);
    ComputeObjectHalfExtents(0, &door, v, 1, 4);  // an empty slot falls back to the first entry
    EXPECT_FLOAT_EQ(v.half[0], 0.01f);
    ReleaseContentModels(*map);
    map->SetupObjectDescription(crate, d);
    EXPECT_EQ(d.half[0], 0.0f);
    map->ClearContents();
    g_ModelCentimetreSwitch = 1;
}

}  // namespace

// The ray pick's content filter 0x100 reads the state of a content item's model: hidden sets 0x10000; an item whose
// model is gone, or an index the area lacks, has no state.
TEST_F(RegionModelServices, AContentItemsObjectStateIsItsModelsFlagWord) {
    ASSERT_TRUE(WriteDemoModels(folder.Path()));
    g_ModelCentimetreSwitch = 0;
    std::unique_ptr<ZWMap> map(new ZWMap);
    map->Reset();
    ASSERT_EQ(ZWBuildDemoAct(*map), 1);
    map->SelectArea(0);
    ASSERT_GT(CreateContentModels(*map), 0);
    const ZWContent* c = map->GetContent(0);
    ASSERT_NE(c, nullptr);
    const ModelInstanceHandle crate = ModelInstanceHandle(c->modelInstance);
    ASSERT_TRUE(IsModelInstanceAlive(crate));
    auto state = [&](int content) { return g_ZWRayItemServices.contentObjectState(map.get(), content); };
    EXPECT_EQ(state(0) & 0x10000u, 0u);
    EXPECT_NE(state(0) & kModelFlagPublished, 0u);
    SetModelInstanceHidden(crate, 1);
    EXPECT_EQ(state(0) & 0x10000u, 0x10000u);
    SetModelInstanceHidden(crate, 0);
    EXPECT_EQ(state(0) & 0x10000u, 0u);
    EXPECT_EQ(state(100000), 0u);
    EXPECT_EQ(g_ZWRayItemServices.contentObjectState(nullptr, 0), 0u);
    ReleaseContentModels(*map);
    EXPECT_EQ(state(0), 0u);
    map->ClearContents();
    g_ModelCentimetreSwitch = 1;
}
