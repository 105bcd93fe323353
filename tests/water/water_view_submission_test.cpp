// The water views' frame with a model and a live surface on the null device with the demo's fragments: each
// view compiles its models' parts into batches of its own pass (the main view's stay the main view's), and the
// refraction draws the world's material overlays, key 0 into its g-buffer and key 1 onto its lit image.
#include <gtest/gtest.h>

#include <vector>

#include "app/engine_frame.h"
#include "models/drawing/model_part_drawing.h"
#include "models/drawing/model_shading.h"
#include "models/drawing/model_submission.h"
#include "models/files/model_formats.h"
#include "models/files/model_loading.h"
#include "models/instances/model_instance_table.h"
#include "models/instances/model_transforms.h"
#include "models/instances/vertex_formats.h"
#include "render/batch/batch_lists.h"
#include "render/batch/render_batch.h"
#include "render/render_state_cache.h"
#include "render/scene_targets.h"
#include "render/scene/model_part_render_record.h"
#include "tests/render/lighting/lighting_fixture.h"
#include "tests/world/streaming/decal_material.h"
#include "tools/qentara-model/model_shapes.h"
#include "water/water_grid_manager.h"
#include "water/water_visuals.h"
#include "world/streaming/streaming_model_services.h"
#include "world/streaming/world_decals.h"

namespace {

class WaterViewFrame : public LightingTest {
protected:
    void SetUp() override {
        LightingTest::SetUp();
        // The main view lights deferred, so the views light their own g-buffers.
        BeginSceneTarget();
        EndSceneTarget();
        ForgetModelShading();
        ASSERT_EQ(InitModelInstanceTable(16), 1);
        InitModelVertexDeclarations();
        const std::vector<uint8_t> bytes = WritePackedModelFile(MakeBoxModel(ShapeOptions{}));
        ModelLoadRequest q;
        q.data = bytes.data();
        q.size = bytes.size();
        q.name = "box";
        q.force = 1;
        box = CreateModelInstanceFromModel(q);
        ASSERT_GT(box, 0);
        FlushDeferredQueues(0, kVLNoBudget);
        // In front of the camera (at the origin, looking along +x), above the water of a room under it.
        SetModelInstancePosition(box, Vec4{300, 0, -100, 0});
        manager.SetActiveRegions(&visuals, 0, nullptr, nullptr);
        manager.RegionEntry(1).level = 50.0f;
        const WaterRegionShape room{{{100.0f, 500.0f, -200.0f, 200.0f, 0.0f, 300.0f, 0}}, {}, {}, {}};
        ASSERT_EQ(manager.AddRegionRecord(1, 1, room, 0), 1);
        manager.RebuildCellIndex();
        visuals.gridManager = &manager;
        visuals.TakeGridSnapshot(manager);
        visuals.flags |= kWaterVisualsInitialised;
        visuals.reflectionLevel = 50.0f;
        ASSERT_EQ(visuals.HasLiveMesh(), 1);
        // The views draw what the pre-render publishes: the box as a content model.
        visuals.AddViewModel(uint32_t(box), 1);
    }
    void TearDown() override {
        BuildBatchListsFromSubmittedModels();
        EmptyBatchLists();
        manager.Reset();
        visuals.DestroyMeshes();
        DeleteModelInstance(box);
        FreeModelInstanceTable();
        ReleaseModelVertexDeclarations();
        ForgetModelShading();
        FlushDeferredQueues(0, kVLNoBudget);
        LightingTest::TearDown();
    }
    KLRenderBatch* Batch(int32_t pass) { return GetModelPartPassBatch(GetModelInstance(box)->parts[0].render, pass); }
    bool HasFragment(const KLRenderBatch* b, const char* fragment) {
        const int32_t id = KLShaderBuilder::LoadFragment(fragment);
        return b && b->shader && id > 0 && b->shader->description.HasFeature(uint32_t(id));
    }

    ModelInstanceHandle box = 0;
    QenWaterVisuals visuals;
    QenWaterGridManager manager;
};

// The reflection compiles into pass 1 with its water-plane clip, the refraction into pass 2 with its mask clip;
// the main view's pass 0 batch keeps the main view's compile across the views' frames.
TEST_F(WaterViewFrame, EachViewCompilesItsModelsIntoBatchesOfItsOwnPass) {
    visuals.RenderViews();
    ASSERT_EQ(visuals.reflection.drawnFrames, 1u);
    ASSERT_EQ(visuals.refraction.drawnFrames, 1u);
    EXPECT_EQ(Batch(kModelRenderPass), nullptr) << "the views compile nothing into the main view's pass";
    EXPECT_TRUE(HasFragment(Batch(1), "userDefClip.frg")) << "the reflection's pass";
    EXPECT_TRUE(HasFragment(Batch(2), "zpassclip.frg")) << "the refraction's pass";
    EXPECT_EQ(ModelDrawSubmit.pass, kModelRenderPass) << "the main view's submission values come back";
    EXPECT_EQ(ModelDrawSubmit.flags, kSubmitNoVisibilityTest | kSubmitWithoutChildren);

    BeginSceneSubmission();
    SubmitFrameModelInstances();
    RenderSubmittedBatchLists();
    KLRenderBatch* main = Batch(kModelRenderPass);
    ASSERT_NE(main, nullptr);
    ASSERT_NE(main->shader, nullptr);
    const KLCompiledShader* shader = main->shader;
    const uint32_t keyVersion = main->keyVersion;
    visuals.RenderViews();
    EXPECT_EQ(Batch(kModelRenderPass)->shader, shader);
    EXPECT_EQ(Batch(kModelRenderPass)->keyVersion, keyVersion) << "no view compiled over the main view's batch";
    EXPECT_FALSE(HasFragment(main, "userDefClip.frg"));
    EXPECT_FALSE(HasFragment(main, "zpassclip.frg"));
}

// The content refractors' water stencil of the main view: marked once an engine frame, the states the mark sets
// given back; nothing to mark before the visuals are initialised.
TEST_F(WaterViewFrame, TheRefractorsWaterStencilIsMarkedOnceAFrame) {
    const uint32_t frame = FrameCounter;
    SetRenderStateCached(kGfxRsStencilPass, kGfxStencilOpKeep);
    SetRenderStateCached(kGfxRsColorWriteEnable, 15);
    EXPECT_EQ(visuals.IsRefractionReady(), 0) << "a live surface not marked yet";
    visuals.PrepareRefraction();
    EXPECT_EQ(visuals.IsRefractionReady(), 1);
    EXPECT_EQ(GetRenderStateCache(kGfxRsStencilPass), uint32_t(kGfxStencilOpKeep));
    EXPECT_EQ(GetRenderStateCache(kGfxRsColorWriteEnable), 15u);
    ++FrameCounter;
    EXPECT_EQ(visuals.IsRefractionReady(), 0) << "the next frame marks again";
    FrameCounter = frame;
    visuals.flags &= ~kWaterVisualsInitialised;
    EXPECT_EQ(visuals.IsRefractionReady(), 1) << "nothing to mark";
}

struct OverlayDraw {
    int32_t glass;
    int32_t gBuffer;  // drawn while the view writes its g-buffer
};
std::vector<OverlayDraw> g_overlays;
int Alive(int32_t h) { return h == 1 ? 1 : 0; }
int Matrix(int32_t, Matrix4& m) {
    Matrix4Identity(m);
    return 1;
}
void Draw(const StreamingDecalDraw& d) { g_overlays.push_back({d.glass, ModelShading.deferredGBuffer}); }

// Overlays of key 0 go into the refraction's g-buffer, those of key 1 onto its lit image; the reflection draws
// none, and without a live surface the refraction (and its overlays) is not drawn.
TEST_F(WaterViewFrame, TheRefractionDrawsTheWorldsOverlaysOfBothKeys) {
    const StreamingModelServicesTable saved = g_StreamingModelServices;
    g_StreamingModelServices = {};
    g_StreamingModelServices.isAlive = Alive;
    g_StreamingModelServices.getMatrix = Matrix;
    g_StreamingModelServices.drawDecals = Draw;
    ASSERT_EQ(InitWorldDecals(), 1);
    ClearWorldMaterials();
    for (const char* name : {"blood", "Glass"}) {
        ASSERT_EQ(AddWorldMaterial(DecalTestMaterial(name, 20.0f)), 1);
        WorldMaterial& m = *GetWorldMaterial(WorldMaterialCount() - 1);
        m.vertexCount = 3;
        for (uint16_t i = 0; i < 3; ++i) m.indices[i] = i;
        m.indexCount = 3;
        m.ranges[0] = {1, 0, 3};
        m.rangeCount = 1;
    }
    g_overlays.clear();
    visuals.RenderViews();
    ASSERT_TRUE(visuals.refraction.deferred.IsActive());
    ASSERT_EQ(g_overlays.size(), 2u);
    EXPECT_EQ(g_overlays[0].glass, 0);
    EXPECT_EQ(g_overlays[0].gBuffer, 1) << "key 0 goes into the view's g-buffer";
    EXPECT_EQ(g_overlays[1].glass, 1);
    EXPECT_EQ(g_overlays[1].gBuffer, 0) << "key 1 onto the lit image";
    g_overlays.clear();
    manager.Reset();
    visuals.RenderViews();
    EXPECT_EQ(visuals.reflection.drawnFrames, 2u);
    EXPECT_TRUE(g_overlays.empty()) << "the reflection draws no overlays";
    ClearWorldMaterials();
    FreeDecalScratch();
    g_StreamingModelServices = saved;
}

}  // namespace
