// Model instances in the frame: submission and culling against a table of views, the statistics counters, each
// part's draw decision, shader key and shader cache, and the cull mode a part's draw takes.
#include <array>
#include <cmath>
#include <functional>
#include <set>

#include "app/engine_frame.h"
#include "models/drawing/depth_sorted_sprites.h"
#include "models/drawing/immediate_draws.h"
#include "models/drawing/model_flares.h"
#include "models/drawing/model_highlight.h"
#include "platform/gfx/gfx_inspection.h"
#include "models/drawing/model_part_drawing.h"
#include "models/drawing/model_shading.h"
#include "models/drawing/model_submission.h"
#include "models/files/model_loading.h"
#include "models/instances/model_hooks.h"
#include "models/instances/model_parts.h"
#include "models/instances/model_transforms.h"
#include "models/instances/vertex_formats.h"
#include "render/batch/batch_services.h"
#include "render/batch/transform_state.h"
#include "render/env_probe.h"
#include "render/light_set.h"
#include "render/shader/material.h"
#include "render/shader/constant_table.h"
#include "render/shader/draw_states.h"
#include "tests/render/batch/batch_fixture.h"
#include "tools/qentara-model/model_shapes.h"
#include "world/map_records.h"
#include "world/streaming/world_decals.h"

namespace {

class ModelDrawing : public BatchPathTest {
protected:
    void SetUp() override {
        BatchPathTest::SetUp();
        // Fragments of their own for the features the tests look for.
        for (const char* name : {"ball_plot2.frg", "omnilight.frg", "geometry_alpha.frg"})
            WriteFragmentFile(name, HalfWriteFragment());
        ForgetModelShading();
        ASSERT_EQ(InitModelInstanceTable(64), 1);
        InitModelVertexDeclarations();
        ModelStats = EngineModelStats();
        for (float x : {-300.0f, 0.0f, 300.0f}) {
            ShapeOptions o;
            o.strip = true;
            const ModelInstanceHandle h = Load(o);
            ASSERT_GT(h, 0);
            SetModelInstancePosition(h, Vec4{x, 0, 0, 0});
            SetModelInstanceOrientation(h, 1, 0, 0, 0, 0, 0, 1, 0);
        }
    }
    void TearDown() override {
        BuildBatchListsFromSubmittedModels();
        EmptyBatchLists();
        for (ModelInstanceHandle h : handles) DeleteModelInstance(h);
        FreeModelInstanceTable();
        ReleaseModelVertexDeclarations();
        ForgetModelShading();
        ModelCullingSwitch = 1;
        FullShaderKeyCompare = 1;
        BatchPathTest::TearDown();
    }
    ModelInstanceHandle Load(const ShapeOptions& o) {
        std::vector<uint8_t> bytes = WritePackedModelFile(MakeBoxModel(o));
        ModelLoadRequest q;
        q.data = bytes.data();
        q.size = bytes.size();
        q.name = "box";
        q.force = 1;
        ModelInstanceHandle h = CreateModelInstanceFromModel(q);
        if (h) handles.push_back(h);
        FlushDeferredQueues(0, kVLNoBudget);
        return h;
    }
    // One frame: submission opened, every instance submitted, the lists drawn.
    void Frame() {
        ModelStats = EngineModelStats();
        m_recording->draws.clear();
        BeginSceneSubmission();
        SubmitFrameModelInstances();
        RenderSubmittedBatchLists();
    }
    KLRenderBatch* Batch(ModelInstanceHandle h, int32_t part) {
        return GetModelPartPassBatch(GetModelInstance(h)->parts[part].render, kModelRenderPass);
    }
    const ModelPartDrawing& Drawing(ModelInstanceHandle h, int32_t part) {
        return GetModelInstance(h)->modelParts[part].drawing;
    }
    bool KeyHas(ModelInstanceHandle h, int32_t part, int32_t fragment) {
        const KLCompiledShader* s = Drawing(h, part).shaders.entries[0];
        return s && ModelFragmentId(fragment) > 0 && s->description.HasFeature(uint32_t(ModelFragmentId(fragment)));
    }
    std::vector<ModelInstanceHandle> handles;
};

// Through the model drawing's own shaders, transform and cull state, as the null device places each triangle on
// screen by the shaders' "g_wvp": from cameras all round, every drawn box keeps exactly the triangles whose
// normal faces the camera and culls the rest. The boxes stand as the act places its content (forward +x, up -z).
TEST_F(ModelDrawing, PartsKeepTheTrianglesFacingTheCameraAndCullTheRest) {
    GfxInspection* inspection = m_inner->GetInspection();
    ASSERT_NE(inspection, nullptr);
    inspection->TestSetClipTransform("g_wvp");
    ShapeOptions o;
    o.strip = true;
    const ModelFileData box = MakeBoxModel(o);
    struct Corner {
        Vec3 p, n;
    };
    std::vector<std::array<Corner, 3>> triangles;  // model space, zero-area strip joins left out
    for (const ModelFilePart& part : box.parts) {
        // A strip part's primitive word counts its indices.
        const uint16_t* ix = box.indices.data() + part.firstIndex;
        for (uint32_t t = 0; t + 2 < part.primitives; ++t) {
            const uint32_t k[3] = {ix[t + (t & 1)], ix[t + 1 - (t & 1)], ix[t + 2]};
            if (k[0] == k[1] || k[1] == k[2] || k[0] == k[2]) continue;
            std::array<Corner, 3> c;
            for (int j = 0; j < 3; ++j) {
                const ModelFileVertex& v = box.vertices[size_t(part.baseVertex) + k[j]];
                c[size_t(j)] = {MakeVec3(v.position[0], v.position[1], v.position[2]),
                                MakeVec3(v.normal[0], v.normal[1], v.normal[2])};
            }
            triangles.push_back(c);
        }
    }
    ASSERT_EQ(triangles.size(), 12u);
    for (ModelInstanceHandle h : handles) SetModelInstanceOrientation(h, 1, 0, 0, 0, 0, 0, -1, 0);
    const Vec3 eyes[] = {MakeVec3(0, -900, -30), MakeVec3(0, 900, -30), MakeVec3(-900, 0, -30), MakeVec3(0, -5, -900),
                         MakeVec3(0, 5, 900),    MakeVec3(500, -600, -400)};
    for (const Vec3& eye : eyes) {
        SCOPED_TRACE(testing::Message() << "eye " << eye.x << "," << eye.y << "," << eye.z);
        SetViewCamera(eye, MakeVec3(0, 0, -30), MakeVec3(0, 0, -1));
        m_inner->Present(nullptr, nullptr, nullptr, nullptr);
        Frame();
        uint32_t facing = 0, drawn = 0;
        for (ModelInstanceHandle h : handles) {
            if (GetModelInstance(h)->viewStamp != ModelViewFrame) continue;
            ++drawn;
            Matrix4 world;
            ASSERT_NE(GetModelInstanceMatrix(h, &world), nullptr);
            for (const auto& c : triangles) {
                const Vec3 p = Vec3TransformPoint(c[0].p, world), n = Vec3TransformNormal(c[0].n, world);
                facing += Vec3Dot(n, Vec3Sub(eye, p)) > 0.0f;
            }
        }
        ASSERT_GT(drawn, 0u);
        uint32_t kept = 0, culled = 0, unplaced = 0;
        for (const GfxDrawRecord& d : inspection->GetFrameLog())
            kept += d.trianglesKept, culled += d.trianglesCulled, unplaced += d.trianglesUnplaced;
        EXPECT_EQ(unplaced, 0u);
        EXPECT_EQ(kept, facing);
        EXPECT_EQ(culled, 12 * drawn - facing);
    }
    inspection->TestSetClipTransform(nullptr);
}

TEST_F(ModelDrawing, AFrameDrawsExactlyTheInstancesInsideTheView) {
    struct View {
        Vec3 eye, target;
        std::set<int> visible;
    };
    const View views[] = {
        {MakeVec3(0, -200, 30), MakeVec3(0, 0, 30), {1}},
        {MakeVec3(0, -1500, 30), MakeVec3(0, 0, 30), {0, 1, 2}},
        {MakeVec3(-300, -200, 30), MakeVec3(-300, 0, 30), {0}},
        {MakeVec3(0, 200, 30), MakeVec3(0, 400, 30), {}},  // looking away
    };
    for (const View& v : views) {
        SetViewCamera(v.eye, v.target, MakeVec3(0, 0, 1));
        Frame();
        const int n = int(v.visible.size());
        EXPECT_EQ(ModelStats.submitted, 3);
        EXPECT_EQ(ModelStats.cullTests, 3);
        EXPECT_EQ(ModelStats.culled, 3 - n);
        EXPECT_EQ(ModelStats.occluded, 0);
        EXPECT_EQ(ModelStats.drawn, n);
        EXPECT_EQ(ModelStats.cullPasses, n);
        EXPECT_EQ(ModelStats.submitted, ModelStats.culled + ModelStats.occluded + ModelStats.drawn);
        // Three strip parts of 8 triangles per drawn instance.
        EXPECT_EQ(DrawnPrimitives(), std::vector<uint32_t>(size_t(3 * n), 8u));
        EXPECT_EQ(ModelStats.primitives, 24 * n);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(GetModelInstance(handles[size_t(i)])->viewStamp == ModelViewFrame, v.visible.count(i) == 1)
                << "instance " << i;
    }
    // Without culling every instance is drawn and nothing is tested.
    ModelCullingSwitch = 0;
    Frame();
    EXPECT_EQ(ModelStats.drawn, 3);
    EXPECT_EQ(ModelStats.cullTests + ModelStats.culled + ModelStats.occluded, 0);
    EXPECT_EQ(DrawnPrimitives().size(), 9u);
}

TEST_F(ModelDrawing, HiddenTransparentStaleAndClearInstancesAreNotDrawn) {
    SetViewCamera(MakeVec3(0, -1500, 30), MakeVec3(0, 0, 30), MakeVec3(0, 0, 1));
    SetModelInstanceHidden(handles[0], 1);       // not handed over by the frame
    SetModelInstanceOpacity(handles[1], 0.0f);   // handed over, not counted
    Frame();
    EXPECT_EQ(ModelStats.submitted, 1);
    EXPECT_EQ(DrawnPrimitives().size(), 3u);
    // Submitted directly, a hidden instance is still drawn.
    ModelStats = EngineModelStats();
    EXPECT_EQ(SubmitModelInstance(handles[0]), 1);
    EXPECT_EQ(ModelStats.drawn, 1);
    // A stale handle: the opacity write is refused and the dummy is never drawn.
    const ModelInstanceHandle stale = handles[2];
    ASSERT_EQ(DeleteModelInstance(stale), 1);
    handles.pop_back();
    EXPECT_EQ(SetModelInstanceOpacity(stale, 1.0f), 0);
    ModelStats = EngineModelStats();
    EXPECT_EQ(SubmitModelInstance(stale), 1);
    EXPECT_EQ(SubmitModelInstance(0), 0);
    EXPECT_EQ(ModelStats.submitted, 0);
}

TEST_F(ModelDrawing, MergedChildrenAreDrawnWithTheirParentUnlessItIsHidden) {
    SetViewCamera(MakeVec3(0, -1500, 30), MakeVec3(0, 0, 30), MakeVec3(0, 0, 1));
    ModelInstanceRecord* parent = GetModelInstance(handles[0]);
    ModelInstanceRecord* child = GetModelInstance(handles[1]);
    parent->children[0] = uint32_t(handles[1]);
    parent->childCount = 1;
    SetModelFlags(child, kModelFlagMerged);
    child->mergeParent = handles[0];
    // The frame hands over the parent and the free instance; the child comes with its parent.
    Frame();
    EXPECT_EQ(ModelStats.submitted, 2);
    EXPECT_EQ(DrawnPrimitives().size(), 9u);
    struct Case {
        bool hidden;
        size_t draws;
    };
    for (const Case& c : {Case{false, 6}, Case{true, 3}}) {
        SetModelInstanceHidden(handles[0], c.hidden ? 1 : 0);
        m_recording->draws.clear();
        BeginSceneSubmission();
        EXPECT_EQ(SubmitModelInstance(handles[0]), 1);
        EXPECT_EQ(SubmitModelInstance(handles[1]), 1);  // merged: not drawn on its own
        RenderSubmittedBatchLists();
        EXPECT_EQ(DrawnPrimitives().size(), c.draws) << "hidden " << c.hidden;
    }
    parent->childCount = 0;
    ClearModelFlags(child, kModelFlagMerged);
}

TEST_F(ModelDrawing, TranslucentInstancesDrawnNowWaitForTheSortedQueue) {
    SetViewCamera(MakeVec3(0, -1500, 30), MakeVec3(0, 0, 30), MakeVec3(0, 0, 1));
    ClearSortedDrawList();
    BeginSceneSubmission();
    SetModelInstanceOpacity(handles[0], 0.999f);
    EXPECT_EQ(DrawModelInstanceNow(handles[0], -1), 1);
    EXPECT_EQ(g_SortedDrawList.count, 1);
    EXPECT_EQ(DrawModelInstanceNow(handles[1], -1), 1);  // opacity 1: at once
    EXPECT_EQ(g_SortedDrawList.count, 1);
    RenderSubmittedBatchLists();
    EXPECT_EQ(DrawnPrimitives().size(), 3u);
    m_recording->draws.clear();
    uint32_t zWriteBefore = 0, alphaTestBefore = 0, alphaRefBefore = 0;
    m_recording->GetRenderState(kGfxRsZWriteEnable, &zWriteBefore);
    m_recording->GetRenderState(kGfxRsAlphaTestEnable, &alphaTestBefore);
    m_recording->GetRenderState(kGfxRsAlphaRef, &alphaRefBefore);
    BeginSceneSubmission();
    DrawSortedModelQueue();
    RenderSubmittedBatchLists();
    EXPECT_EQ(DrawnPrimitives().size(), 3u);
    EXPECT_EQ(g_SortedDrawList.count, 0);
    // The queue draws alpha blended with depth writes on, and sets its states back afterwards.
    for (const RecordingDevice::Draw& d : m_recording->draws) {
        if (!d.primitiveCount) continue;
        EXPECT_EQ(d.zWrite, 1u);
        EXPECT_EQ(d.alphaBlend, 1u);
        EXPECT_EQ(d.srcBlend, uint32_t(kGfxBlendSrcAlpha));
        EXPECT_EQ(d.destBlend, uint32_t(kGfxBlendInvSrcAlpha));
    }
    uint32_t zWriteAfter = 0, alphaTestAfter = 0, alphaRefAfter = 0;
    m_recording->GetRenderState(kGfxRsZWriteEnable, &zWriteAfter);
    m_recording->GetRenderState(kGfxRsAlphaTestEnable, &alphaTestAfter);
    m_recording->GetRenderState(kGfxRsAlphaRef, &alphaRefAfter);
    EXPECT_EQ(zWriteAfter, zWriteBefore);
    EXPECT_EQ(alphaTestAfter, alphaTestBefore);
    EXPECT_EQ(alphaRefAfter, alphaRefBefore);
    EXPECT_EQ(SortedQueueDrawing, 0);
    // The queued draw left the instance's flags as they were.
    EXPECT_EQ(GetModelFlags(GetModelInstance(handles[0])) & kModelFlagSortedDraw, 0u);
}

// Copies of one instance drawn at other places: each is culled and drawn where its pivot is put, alpha-blended,
// and the instance gets its own place, axes and opacity back.
TEST_F(ModelDrawing, CopiesOfAnInstanceAreDrawnWhereTheyArePutAndTheInstanceIsGivenBack) {
    SetViewCamera(MakeVec3(0, -1500, 30), MakeVec3(0, 0, 30), MakeVec3(0, 0, 1));
    ClearSortedDrawList();
    const ModelInstanceHandle h = handles[1];
    ModelInstanceRecord* r = GetModelInstance(h);
    r->pivot = Vec4{0, 0, 10, 0};
    const Vec4 position = r->position, forward = r->forward, up = r->up;
    const Vec4 ahead = {150, 0, 0, 0}, behind = {0, -3000, 0, 0};
    ModelInstanceCopy copies[3];
    copies[0].point = ahead, copies[0].forward = forward, copies[0].up = up, copies[0].opacity = 0.2f;
    copies[1] = copies[0], copies[1].point = behind;
    copies[2] = copies[0], copies[2].opacity = 0.7f;
    m_recording->draws.clear();
    EXPECT_EQ(DrawModelInstanceCopies(h, copies, 3), 2) << "the copy behind the camera is culled";
    EXPECT_EQ(DrawnPrimitives().size(), 6u) << "three faces of each copy in view";
    for (const RecordingDevice::Draw& d : m_recording->draws) {
        EXPECT_EQ(d.alphaBlend, 1u);
        EXPECT_EQ(d.srcBlend, uint32_t(kGfxBlendSrcAlpha));
    }
    const auto same = [](const Vec4& a, const Vec4& b) { return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w; };
    EXPECT_TRUE(same(r->position, position) && same(r->forward, forward) && same(r->up, up));
    EXPECT_EQ(r->opacity, 1.0f);
    EXPECT_EQ(g_SortedDrawList.count, 0);
    // Put behind the camera the instance itself is out of view again: the copies' place did not stay.
    EXPECT_EQ(IsModelInstanceInView(h), 1);
    SetModelInstanceHidden(h, 1);
    EXPECT_EQ(DrawModelInstanceCopies(h, copies, 3), 0) << "a hidden instance has no copies";
}

// A throw's ghosts: one a point turned 60 degrees further about the path's level direction, and a brighter second
// copy where the running highlight passes (its head at 700 units a second, a quarter of the path long, round the
// path's end).
TEST_F(ModelDrawing, GhostsAlongAPathTurnAPointAtATimeAndTheHighlightRunsAlongIt) {
    const ModelInstanceHandle h = handles[1];  // forward +x, up +z
    Vec4 points[4];
    for (int i = 0; i < 4; ++i) points[i] = Vec4{0, 100.0f * float(i), -float(i), 0};
    struct Case { float phase; std::vector<float> opacities; } cases[] = {
        {210.0f / 700.0f, {0.2f, 0.2f, 0.2f, 0.2f + 0.5f * (1.0f - 10.0f / 75.0f), 0.2f}},
        {237.5f / 700.0f, {0.2f, 0.2f, 0.2f, 0.45f, 0.2f}},
        {0.0f, {0.2f, 0.7f, 0.2f, 0.2f, 0.2f, 0.7f}},  // the head at the start: the last point is round the end
    };
    ModelInstanceCopy out[2 * kGhostPathPoints];
    for (const Case& c : cases) {
        const int32_t n = LayOutModelGhostPath(h, points, 4, 300.0f, c.phase, out);
        ASSERT_EQ(size_t(n), c.opacities.size()) << c.phase;
        for (int32_t i = 0; i < n; ++i) EXPECT_NEAR(out[i].opacity, c.opacities[size_t(i)], 1e-5f) << c.phase << " " << i;
    }
    // The second point's ghost: turned 60 degrees about +y (the path's level direction), on its point.
    LayOutModelGhostPath(h, points, 4, 300.0f, 0.0f, out);
    const ModelInstanceCopy& g = out[2];
    const float s = std::sqrt(3.0f) * 0.5f;
    EXPECT_NEAR(g.forward.x, 0.5f, 1e-5f);
    EXPECT_NEAR(g.forward.z, -s, 1e-5f);
    EXPECT_NEAR(g.up.x, s, 1e-5f);
    EXPECT_NEAR(g.up.z, 0.5f, 1e-5f);
    EXPECT_EQ(g.point.y, 100.0f);
    EXPECT_EQ(g.point.z, -1.0f);
    // No path length: no highlight and no division by it.
    EXPECT_EQ(LayOutModelGhostPath(h, points, 4, 0.0f, 0.0f, out), 4);
    EXPECT_EQ(LayOutModelGhostPath(0, points, 4, 300.0f, 0.0f, out), 0);
}

// The highlighted instances are drawn once more over the finished frame, alpha-blended, with their own opacity left
// as it was; the list takes each live instance once, refuses a dead one and empties when drawn.
TEST_F(ModelDrawing, HighlightedInstancesDrawAlphaBlendedOnceAndTheListEmpties) {
    SetViewCamera(MakeVec3(0, -1500, 30), MakeVec3(0, 0, 30), MakeVec3(0, 0, 1));
    ClearSortedDrawList();
    ClearHighlightedModels();
    EXPECT_EQ(AddHighlightedModel(0), 0);
    EXPECT_EQ(AddHighlightedModel(handles[1]), 1);
    EXPECT_EQ(AddHighlightedModel(handles[1]), 1);
    EXPECT_EQ(HighlightedModelCount(), 1) << "listed once";
    m_recording->draws.clear();
    EXPECT_EQ(DrawHighlightedModels(), 1);
    EXPECT_EQ(HighlightedModelCount(), 0);
    EXPECT_EQ(DrawnPrimitives().size(), 3u) << "the box's faces towards the camera";
    for (const RecordingDevice::Draw& d : m_recording->draws) {
        if (!d.primitiveCount) continue;
        EXPECT_EQ(d.alphaBlend, 1u);
        EXPECT_EQ(d.srcBlend, uint32_t(kGfxBlendSrcAlpha));
        EXPECT_EQ(d.destBlend, uint32_t(kGfxBlendInvSrcAlpha));
    }
    EXPECT_EQ(GetModelInstance(handles[1])->opacity, 1.0f);
    EXPECT_EQ(g_SortedDrawList.count, 0);
    // Nothing listed draws nothing; a listed instance deleted before the draw is skipped.
    m_recording->draws.clear();
    EXPECT_EQ(DrawHighlightedModels(), 0);
    EXPECT_TRUE(DrawnPrimitives().empty());
    const ModelInstanceHandle gone = handles.back();
    EXPECT_EQ(AddHighlightedModel(gone), 1);
    DeleteModelInstance(gone);
    handles.pop_back();
    EXPECT_EQ(AddHighlightedModel(gone), 0) << "a dead handle";
    EXPECT_EQ(DrawHighlightedModels(), 0);
}

// The depth-sorted sprites are kept far to near whatever order they come in (an equal distance after the ones
// queued before), drawn back to front without depth writes, additive by their blend mode, and the list empties; the
// 1501st sprite of a frame is dropped and flagged.
TEST_F(ModelDrawing, DepthSortedSpritesDrawFarToNearAndTheFullListDropsTheRest) {
    SetViewCamera(MakeVec3(0, -1500, 30), MakeVec3(0, 0, 30), MakeVec3(0, 0, 1));
    ClearDepthSortedSprites();
    const struct {
        float distance;
        uint32_t blend;
        int32_t texture;
    } queued[] = {{5, 1, 1}, {50, 0, 2}, {20, 1, 3}, {80, 0, 4}, {50, 0, 5}};
    for (const auto& q : queued) {
        DepthSortedSprite sprite{MakeVec3(0, 0, 100), 10.0f, 0, 0xFFFFFFFFu, 0.0f, q.blend, q.distance};
        sprite.texture = q.texture;
        EXPECT_EQ(QueueDepthSortedSprite(sprite), 1);
    }
    const int32_t order[] = {4, 2, 5, 3, 1};
    ASSERT_EQ(DepthSortedSpriteCount(), 5);
    for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(DepthSortedSpriteAt(i)->texture, order[i]) << i;
    EXPECT_EQ(DepthSortedSpriteAt(5), nullptr);
    GfxInspection* inspection = m_inner->GetInspection();
    ASSERT_NE(inspection, nullptr);
    const size_t before = inspection->GetFrameLog().size();
    EXPECT_EQ(DrawDepthSortedSprites(), 5);
    EXPECT_EQ(DepthSortedSpriteCount(), 0);
    std::vector<uint32_t> dest;
    const std::vector<GfxDrawRecord>& log = inspection->GetFrameLog();
    for (size_t i = before; i < log.size(); ++i) {
        if (log[i].kind != GfxDrawRecord::kDrawUp) continue;
        EXPECT_EQ(log[i].zWriteEnable, 0u);
        EXPECT_EQ(log[i].alphaBlendEnable, 1u);
        dest.push_back(log[i].destBlend);
    }
    const uint32_t alpha = kGfxBlendInvSrcAlpha, additive = kGfxBlendOne;
    EXPECT_EQ(dest, (std::vector<uint32_t>{alpha, alpha, alpha, additive, additive}));
    // A full list.
    const DepthSortedSprite far{MakeVec3(0, 0, 100), 10.0f, 0, 0xFFFFFFFFu, 0.0f, 0, 1e6f};
    for (int32_t i = 0; i < kDepthSortedSpriteCapacity; ++i) QueueDepthSortedSprite(far);
    EXPECT_EQ(DepthSortedSpritesOverflowed(), 0);
    DepthSortedSprite nearest = far;
    nearest.distanceSquared = 1.0f;
    EXPECT_EQ(QueueDepthSortedSprite(nearest), 1);
    EXPECT_EQ(DepthSortedSpriteCount(), kDepthSortedSpriteCapacity);
    EXPECT_EQ(DepthSortedSpritesOverflowed(), 1);
    ClearDepthSortedSprites();
    EXPECT_EQ(DepthSortedSpritesOverflowed(), 0);
}

// An instance's sprite reaches the list through the instance sprites' queue at its view-space position.
TEST_F(ModelDrawing, InstanceSpritesReachTheListInViewSpace) {
    SetViewCamera(MakeVec3(0, -1500, 30), MakeVec3(0, 0, 30), MakeVec3(0, 0, 1));
    ClearDepthSortedSprites();
    InstallDepthSortedSprites();
    ASSERT_GT(AddInstanceSprite(uint32_t(handles[1]), MakeVec3(0, -1, 0), MakeVec3(0, 0, 0), 8.0f, 7, 0x80FFFFFFu, 0,
                                0, 0.0f),
              0);
    DrawInstanceSprites(uint32_t(handles[1]));
    QueueDepthSortedSpriteHook = nullptr;
    ASSERT_EQ(DepthSortedSpriteCount(), 1);
    const DepthSortedSprite& s = *DepthSortedSpriteAt(0);
    // The box stands at the origin: its sprite 1500 ahead of the camera and 30 below its eye.
    const Matrix4& v = CurrentView.view;
    EXPECT_NEAR(s.position.x, v.m[3][0], 1e-3f);
    EXPECT_NEAR(s.position.y, v.m[3][1], 1e-3f);
    EXPECT_NEAR(s.position.z, v.m[3][2], 1e-3f);
    EXPECT_NEAR(std::fabs(s.position.z), 1500.0f, 1e-2f);
    EXPECT_NEAR(std::fabs(s.position.y), 30.0f, 1e-2f);
    EXPECT_NEAR(s.distanceSquared, 1500.0f * 1500.0f + 30.0f * 30.0f, 1.0f);
    EXPECT_EQ(s.texture, 7);
    ClearDepthSortedSprites();
    ResetInstanceSprites();
}

// A model of more parts than the mask has bits: the whole-model mask draws every part, a mask of bits only the
// parts it names.
TEST_F(ModelDrawing, TheWholeModelMaskDrawsThePartsPastTheThirtySecond) {
    SetViewCamera(MakeVec3(0, -1500, 30), MakeVec3(0, 0, 30), MakeVec3(0, 0, 1));
    ShapeOptions o;
    o.strip = true;
    o.boneNames = {"Bip01"};
    std::vector<BodyBox> boxes;
    for (int b = 0; b < 12; ++b) boxes.push_back({{float(b) * 10, -5, -10}, {float(b) * 10 + 8, 5, 0}, 0, ""});
    std::vector<uint8_t> bytes = WritePackedModelFile(MakeBodyModel(o, boxes));
    ModelLoadRequest q;
    q.data = bytes.data();
    q.size = bytes.size();
    q.name = "many";
    q.force = 1;
    const ModelInstanceHandle h = CreateModelInstanceFromModel(q);
    ASSERT_GT(h, 0);
    handles.push_back(h);
    FlushDeferredQueues(0, kVLNoBudget);
    ASSERT_EQ(GetModelInstance(h)->partCount, 36);
    BeginSceneSubmission();
    DrawModelInstance(h, h, -1);
    BuildBatchListsFromSubmittedModels();
    for (int32_t p : {0, 31, 32, 35}) EXPECT_EQ(Drawing(h, p).decision & kPartDrawNow, kPartDrawNow) << p;
    BeginSceneSubmission();
    DrawModelInstance(h, h, 0x7FFFFFFF);
    BuildBatchListsFromSubmittedModels();
    EXPECT_EQ(Drawing(h, 30).decision & kPartDrawNow, kPartDrawNow);
    for (int32_t p : {31, 32, 35}) EXPECT_EQ(Drawing(h, p).decision, 0u) << p;
}

TEST_F(ModelDrawing, PartDecisionsFollowTheMaskTintsAndRanges) {
    SetViewCamera(MakeVec3(0, -1500, 30), MakeVec3(0, 0, 30), MakeVec3(0, 0, 1));
    const ModelInstanceHandle h = handles[1];
    // Part mask 5: parts 0 and 2, nothing deferred.
    BeginSceneSubmission();
    DrawModelInstance(h, h, 5);
    BuildBatchListsFromSubmittedModels();
    EXPECT_EQ(Drawing(h, 0).decision, kPartDrawNow);
    EXPECT_EQ(Drawing(h, 1).decision, 0u);
    EXPECT_EQ(Drawing(h, 2).decision, kPartDrawNow);
    EXPECT_NE(Batch(h, 1)->listFlags & kListSkip, 0u);
    EXPECT_EQ(Batch(h, 0)->listFlags & kListSkip, 0u);

    // A tinted part goes to the alpha list, unless the instance never defers; a part of two indices never draws.
    SetModelInstancePartTint(h, 1, 200, 0, 0, 1);
    GetModelInstance(h)->modelParts[2].primitives = 2;
    Frame();
    EXPECT_EQ(Drawing(h, 1).decision, kPartDrawNow | kPartDrawDeferred);
    EXPECT_NE(Batch(h, 1)->listFlags & kListAlpha, 0u);
    EXPECT_EQ(Drawing(h, 2).decision, 0u);
    EXPECT_TRUE(Drawing(h, 1).item.tinted);
    EXPECT_FLOAT_EQ(Drawing(h, 1).item.tint[0], 200.0f / 255.0f);
    EXPECT_FALSE(Drawing(h, 0).item.tinted);
    // Under deferred lighting a skinned instance is lit forward: its tinted part is drawn by the forward list, not
    // by the alpha list, which is drawn into the g-buffer a forward shader does not fill; a translucent part of it
    // stays in the alpha list.
    ModelShading.deferredGBuffer = 1;
    SetModelFlags(GetModelInstance(h), kModelFlagSkinned);
    Frame();
    EXPECT_EQ(Drawing(h, 1).decision, kPartDrawNow | kPartDrawDeferred);
    EXPECT_EQ(Drawing(h, 1).item.forwardLit, 1);
    EXPECT_NE(Batch(h, 1)->listFlags & kListForward, 0u);
    EXPECT_EQ(Batch(h, 1)->listFlags & kListAlpha, 0u);
    const uint8_t kind = GetModelInstance(h)->modelParts[1].materialKind;
    GetModelInstance(h)->modelParts[1].materialKind = 5;
    Frame();
    EXPECT_NE(Batch(h, 1)->listFlags & kListAlpha, 0u);
    EXPECT_EQ(Batch(h, 1)->listFlags & kListForward, 0u);
    GetModelInstance(h)->modelParts[1].materialKind = kind;
    ClearModelFlags(GetModelInstance(h), kModelFlagSkinned);
    ModelShading.deferredGBuffer = 0;
    SetModelFlags(GetModelInstance(h), kModelFlagNeverDefer);
    Frame();
    EXPECT_EQ(Drawing(h, 1).decision, kPartDrawNow);
    // A pending refresh skips the part.
    GetModelInstance(h)->modelParts[0].drawFlags |= kPartDrawRefresh;
    Frame();
    EXPECT_EQ(Drawing(h, 0).decision, 0u);
    // A hidden part is left out until it is shown again; its neighbours and a part out of range are untouched.
    GetModelInstance(h)->modelParts[0].drawFlags &= ~kPartDrawRefresh;
    EXPECT_EQ(SetModelInstancePartHidden(h, 1, 1), 1);
    EXPECT_EQ(SetModelInstancePartHidden(h, 3, 1), 0);
    EXPECT_EQ(SetModelInstancePartHidden(0, 1, 1), 0);
    Frame();
    EXPECT_EQ(Drawing(h, 0).decision, kPartDrawNow);
    EXPECT_EQ(Drawing(h, 1).decision, 0u);
    EXPECT_EQ(IsModelInstancePartHidden(h, 1), 1);
    EXPECT_EQ(IsModelInstancePartHidden(h, 0), 0);
    EXPECT_EQ(SetModelInstancePartHidden(h, 1, 0), 1);
    Frame();
    EXPECT_EQ(Drawing(h, 1).decision, kPartDrawNow);
}

TEST_F(ModelDrawing, EachPartTakesTheShaderOfItsOwnMaterial) {
    SetViewCamera(MakeVec3(0, -1500, 30), MakeVec3(0, 0, 30), MakeVec3(0, 0, 1));
    const ModelInstanceHandle h = handles[0];
    Frame();
    for (int32_t p = 0; p < 3; ++p) {
        EXPECT_TRUE(KeyHas(h, p, kModelFragPositionTransform));
        EXPECT_TRUE(KeyHas(h, p, kModelFragWriteColour));
        EXPECT_FALSE(KeyHas(h, p, kModelFragAttributeMap));
        EXPECT_EQ(Batch(h, p)->shader, Drawing(h, p).shaders.entries[0]);
    }
    // A texture on part 0 and a lower opacity on another instance change only their own keys.
    SetModelInstancePartTexture(h, 0, Texture());
    SetModelInstanceOpacity(handles[1], 0.5f);
    Frame();
    EXPECT_TRUE(KeyHas(h, 0, kModelFragAttributeMap));
    EXPECT_FALSE(KeyHas(h, 1, kModelFragAttributeMap));
    EXPECT_FALSE(KeyHas(h, 0, kModelFragGeometryAlpha));
    EXPECT_TRUE(KeyHas(handles[1], 0, kModelFragGeometryAlpha));
    EXPECT_FALSE(KeyHas(handles[2], 0, kModelFragGeometryAlpha));
    EXPECT_NE(Batch(h, 0)->shader, Batch(h, 1)->shader);
    EXPECT_EQ(Batch(h, 1)->shader, Batch(handles[2], 1)->shader);
    EXPECT_EQ(Drawing(h, 0).shaders.count, 2);
    EXPECT_EQ(Drawing(h, 1).shaders.count, 1);
    // A part's own opacity changes only that part's key; a part draws at the lower of its own and its instance's.
    EXPECT_EQ(SetModelInstancePartOpacity(handles[2], 1, 0.25f), 1);
    SetModelInstancePartOpacity(handles[1], -1, 0.75f);
    EXPECT_EQ(SetModelInstancePartOpacity(h, 7, 0.5f), 0) << "a part out of range";
    Frame();
    EXPECT_FALSE(KeyHas(handles[2], 0, kModelFragGeometryAlpha));
    EXPECT_TRUE(KeyHas(handles[2], 1, kModelFragGeometryAlpha));
    EXPECT_FLOAT_EQ(Drawing(handles[2], 1).item.opacity, 0.25f);
    EXPECT_FLOAT_EQ(GetModelInstancePartOpacity(handles[2], 1), 0.25f);
    EXPECT_FLOAT_EQ(GetModelInstancePartOpacity(handles[1], 2), 0.75f) << "every part";
    EXPECT_FLOAT_EQ(Drawing(handles[1], 2).item.opacity, 0.5f) << "the instance's lower opacity";
}

TEST_F(ModelDrawing, FeatureSelectionFollowsTheInstanceAndTheLights) {
    RegisterModelShading();
    ModelPartRenderItem item;
    ShaderKey key;
    SelectSpecularFeatures(item, key);
    EXPECT_EQ(key.GetParam(ModelKeySlotId(kModelSlotSpecularTransparency)), 1);
    item.instanceFlags = kModelFlagTransparent;
    key.Clear();
    SelectSpecularFeatures(item, key);
    EXPECT_TRUE(key.HasFeature(uint32_t(ModelFragmentId(kModelFragBallPlot2))));
    EXPECT_TRUE(key.IsParamSet(ModelKeySlotId(kModelSlotSpecularTransparency)));
    EXPECT_EQ(key.GetParam(ModelKeySlotId(kModelSlotSpecularTransparency)), 0);

    // Skinning: a skinned part's key starts with the skinning fragment, ahead of the position transform.
    const uint32_t blending = uint32_t(ModelFragmentId(kModelFragBlending));
    ASSERT_GT(blending, 0u);
    item = ModelPartRenderItem();
    BuildMaterialShaderKey(item, key);
    EXPECT_FALSE(key.HasFeature(blending));
    item.skinned = 1;
    BuildMaterialShaderKey(item, key);
    ASSERT_GT(key.featureCount, 1);
    EXPECT_EQ(key.order[0], blending);
    EXPECT_TRUE(key.HasFeature(uint32_t(ModelFragmentId(kModelFragPositionTransform))));

    // Lights: nothing while lighting is off; shadowed omni lights unless the instance refuses omni shadows.
    item = ModelPartRenderItem();
    item.omniLights = 3;
    item.shadowedOmniLights = 2;
    key.Clear();
    SelectLightingFeatures(item, key);
    EXPECT_EQ(key.featureCount, 0);
    item.lightingOn = 1;
    SelectLightingFeatures(item, key);
    EXPECT_TRUE(key.HasFeature(uint32_t(ModelFragmentId(kModelFragOmniLight))));
    EXPECT_EQ(key.GetParam(ModelKeySlotId(kModelSlotNumOmniLights)), 8);
    EXPECT_EQ(key.GetParam(ModelKeySlotId(kModelSlotNumOmniShadows)), 2);
    item.instanceFlags = kModelFlagNoOmniShadows;
    key.Clear();
    SelectLightingFeatures(item, key);
    EXPECT_EQ(key.GetParam(ModelKeySlotId(kModelSlotNumOmniShadows)), 0);

    // Refraction: the refractor for a refracting part, the particle refractor (a transform feature) for a sprite.
    for (const char* name : {"Refractor.frg", "ParticleRefractor.frg"}) WriteFragmentFile(name, HalfWriteFragment());
    ForgetModelShading();
    RegisterModelShading();
    item = ModelPartRenderItem();
    item.refracting = 1;
    key.Clear();
    SelectReflectionFeatures(item, key);
    EXPECT_TRUE(key.HasFeature(uint32_t(ModelFragmentId(kModelFragRefractor))));
    item.sprite = 1;
    key.Clear();
    SelectReflectionFeatures(item, key);
    SelectTransformFeatures(item, key);
    EXPECT_FALSE(key.HasFeature(uint32_t(ModelFragmentId(kModelFragRefractor))));
    EXPECT_TRUE(key.HasFeature(uint32_t(ModelFragmentId(kModelFragParticleRefractor))));
}

TEST_F(ModelDrawing, ThePartCacheKeepsEightShadersNewestFirst) {
    RegisterModelShading();
    ModelPartShaderCache cache;
    std::vector<KLCompiledShader*> made;
    for (int k = 0; k < 9; ++k) {
        ShaderKey key;
        key.AddFeature(uint32_t(ModelFragmentId(kModelFragPositionTransform)));
        key.SetParam(ModelKeySlotId(kModelSlotNumPerturbMaps), k);
        made.push_back(FindPartShader(key, cache));
        EXPECT_EQ(cache.entries[0], made.back());
    }
    EXPECT_EQ(cache.count, 8);
    EXPECT_EQ(std::set<KLCompiledShader*>(made.begin(), made.end()).size(), 9u);
    // A hit moves its entry to the front.
    ResetPartShaderCacheCounts();
    ShaderKey again;
    again.AddFeature(uint32_t(ModelFragmentId(kModelFragPositionTransform)));
    again.SetParam(ModelKeySlotId(kModelSlotNumPerturbMaps), 5);
    EXPECT_EQ(FindPartShader(again, cache), made[5]);
    EXPECT_EQ(cache.entries[0], made[5]);
    EXPECT_EQ(GetPartShaderCacheCounts().hits, 1u);
}

TEST_F(ModelDrawing, KeysWithEqualHashesButOtherParametersDiffer) {
    // Slots 1 and 2 with values (0, 36) and (1, 35) give the same hash.
    ShaderKey a, b;
    a.AddFeature(3);
    b.AddFeature(3);
    a.SetParam(1, 0);
    a.SetParam(2, 36);
    b.SetParam(1, 1);
    b.SetParam(2, 35);
    ASSERT_EQ(a.hash, b.hash);
    ASSERT_TRUE(ShaderKeysMatchFeatures(a, b));
    for (int full : {1, 0}) {
        FullShaderKeyCompare = full;
        EXPECT_FALSE(ShaderKeysEqual(a, b)) << "full compare " << full;
        EXPECT_TRUE(ShaderKeysEqual(a, a));
    }
}

// A blended part draws twice (first with the cull state the part before it left, then its own), a chrome part
// adds the chrome pass to each draw, an additive part and a refracting instance change the blend and depth writes
// for their draws only.
TEST_F(ModelDrawing, ExtraDrawsAndStatesOfBlendedChromeAdditiveAndRefractingParts) {
    SetViewCamera(MakeVec3(0, -1500, 30), MakeVec3(0, 0, 30), MakeVec3(0, 0, 1));
    const ModelInstanceHandle h = handles[1];
    ModelInstanceRecord* r = GetModelInstance(h);
    auto draw = [&] {
        m_recording->draws.clear();
        BeginSceneSubmission();
        DrawModelInstance(h, h, 7);
        RenderSubmittedBatchLists();
        return m_recording->draws;
    };
    const std::vector<RecordingDevice::Draw> plain = draw();
    ASSERT_EQ(plain.size(), 3u);
    ASSERT_NE(plain[0].cullMode, kGfxCullNone);
    ASSERT_NE(plain[0].zWrite, 0u);
    uint32_t zWriteAfter = 0, alphaBlendAfter = 0;
    m_recording->GetRenderState(kGfxRsZWriteEnable, &zWriteAfter);
    m_recording->GetRenderState(kGfxRsAlphaBlendEnable, &alphaBlendAfter);
    struct Case {
        const char* name;
        uint32_t drawFlags;
        uint8_t kind;
        int32_t additive, refraction;
        uint32_t decision;
        // Per draw: its cull mode (0: the part's plain one), depth writes, source and destination blend.
        struct Expected {
            uint32_t cull, zWrite, src, dst;
        };
        std::vector<Expected> draws;  // part 1's draws, then part 2's
    };
    const uint32_t plainCull = plain[1].cullMode, src = plain[1].srcBlend, dst = plain[1].destBlend;
    const Case cases[] = {
        {"blended double-sided", kPartDrawBlended | kPartDrawOptionA, 0, 0, 0, kPartDrawNow | kPartDrawTwice,
         {{plain[0].cullMode, 1, src, dst}, {kGfxCullNone, 1, src, dst}, {0, 1, src, dst}}},
        {"chrome", 0, 10, 0, 0, kPartDrawNow | kPartDrawChrome, {{0, 1, src, dst}, {0, 1, src, dst}, {0, 1, src, dst}}},
        {"blended chrome", kPartDrawBlended, 10, 0, 0, kPartDrawNow | kPartDrawTwice | kPartDrawChrome,
         {{0, 1, src, dst}, {0, 1, src, dst}, {0, 1, src, dst}, {0, 1, src, dst}, {0, 1, src, dst}}},
        {"additive", 0, 0, 1, 0, kPartDrawNow | kPartDrawAdditive,
         {{0, 0, kGfxBlendOne, kGfxBlendOne}, {0, 1, src, dst}}},
        {"refracting", 0, 0, 0, 1, kPartDrawNow | kPartDrawRefraction,
         {{0, 0, kGfxBlendSrcAlpha, kGfxBlendInvSrcAlpha}, {0, 0, kGfxBlendSrcAlpha, kGfxBlendInvSrcAlpha}}},
    };
    for (const Case& c : cases) {
        ModelPart& p = r->modelParts[1];
        const uint32_t flags = p.drawFlags;
        p.drawFlags |= c.drawFlags;
        p.materialKind = c.kind;
        p.additive = c.additive;
        r->refraction = c.refraction;
        const std::vector<RecordingDevice::Draw> got = draw();
        EXPECT_EQ(Drawing(h, 1).decision, c.decision) << c.name;
        ASSERT_EQ(got.size(), 1 + c.draws.size()) << c.name;
        EXPECT_EQ(got[0].zWrite, c.refraction ? 0u : 1u) << c.name;
        for (size_t i = 0; i < c.draws.size(); ++i) {
            const RecordingDevice::Draw& g = got[1 + i];
            EXPECT_EQ(g.cullMode, c.draws[i].cull ? c.draws[i].cull : plainCull) << c.name << " draw " << i;
            EXPECT_EQ(g.zWrite, c.draws[i].zWrite) << c.name << " draw " << i;
            EXPECT_EQ(g.srcBlend, c.draws[i].src) << c.name << " draw " << i;
            EXPECT_EQ(g.destBlend, c.draws[i].dst) << c.name << " draw " << i;
        }
        // Saved states set back, depth writes on again after the refracting instance.
        uint32_t zWrite = 0, alphaBlend = 0;
        m_recording->GetRenderState(kGfxRsZWriteEnable, &zWrite);
        m_recording->GetRenderState(kGfxRsAlphaBlendEnable, &alphaBlend);
        EXPECT_EQ(zWrite, zWriteAfter) << c.name;
        EXPECT_EQ(alphaBlend, alphaBlendAfter) << c.name;
        p.drawFlags = flags;
        p.materialKind = 0;
        p.additive = 0;
        r->refraction = 0;
    }
}

// A pixel stage that declares the given float4 constants (name, rows) and folds them into the colour.
std::vector<uint8_t> ConstantsFragment(const std::vector<std::pair<const char*, const char*>>& constants) {
    static std::deque<std::string> texts;
    std::vector<TestEntry> pixel;
    std::string source = "void Probe( inout float4 c ) {\n";
    for (const auto& [name, rows] : constants) {
        pixel.push_back({kEntryConstant, name, name, "float4", rows, "", "", 0});
        source += std::string("  c += ") + name + (*rows ? "[ 0 ]" : "") + " * 0.0f;\n";
    }
    pixel.push_back({kEntryLocal, "colour", "", "float4", "", " = float4( 1.0f, 1.0f, 1.0f, 1.0f )"});
    source += "}";
    texts.push_back(source);
    return FragmentImage({}, {"Probe", pixel, texts.back().c_str()});
}

// Row r of a pixel constant as the batch holds it; empty when the shader lacks the constant.
std::vector<float> PixelRow(const KLRenderBatch& b, const char* name, int32_t r = 0) {
    if (!b.shader) return {};
    const int32_t reg = b.shader->pixelConstants.GetRegister(GetShaderConstantId(name), nullptr);
    if (reg < 0) return {};
    return {b.pixelConstants[reg + r][0], b.pixelConstants[reg + r][1], b.pixelConstants[reg + r][2],
            b.pixelConstants[reg + r][3]};
}

// Clones made without parts of their own share the source's parts: each still draws at its own place with its
// own opacity, while a change of a shared part's material reaches that part of every sharer and no other part.
TEST_F(ModelDrawing, ClonesOverSharedPartsDrawWithTheirOwnState) {
    SetViewCamera(MakeVec3(0, -1500, 30), MakeVec3(0, 0, 30), MakeVec3(0, 0, 1));
    const ModelInstanceHandle source = handles[1];
    std::vector<ModelInstanceHandle> clones;
    for (float z : {200.0f, 400.0f}) {
        const ModelInstanceHandle c = CloneModelInstance(source, 0);
        ASSERT_GT(c, 0);
        ASSERT_EQ(GetModelInstance(c)->parts, GetModelInstance(source)->parts);
        SetModelInstancePosition(c, Vec4{0, 0, z, 0});
        clones.push_back(c);
    }
    SetModelInstanceOpacity(clones[0], 0.5f);
    Frame();
    EXPECT_EQ(ModelStats.drawn, 5);
    EXPECT_EQ(DrawnPrimitives().size(), 15u);
    const std::vector<ModelInstanceHandle> sharers = {source, clones[0], clones[1]};
    std::set<KLRenderBatch*> batches;
    std::set<float> heights;
    for (ModelInstanceHandle h : sharers) {
        KLRenderBatch* b = GetModelPartPassBatch(*GetModelPartDrawRecord(h, 0), kModelRenderPass);
        ASSERT_NE(b, nullptr);
        batches.insert(b);
        const int32_t reg = b->shader->vertexConstants.GetRegister(GetShaderConstantId("g_wvp"), nullptr);
        ASSERT_GE(reg, 0);
        heights.insert(b->VertexConstants()[4 * (reg + 1) + 3]);  // clip y: the height on the screen
    }
    EXPECT_EQ(batches.size(), 3u);
    EXPECT_EQ(heights.size(), 3u);
    auto has = [&](ModelInstanceHandle h, int32_t part, int32_t fragment) {
        const KLCompiledShader* s = GetModelPartDrawing(h, part)->shaders.entries[0];
        return s && s->description.HasFeature(uint32_t(ModelFragmentId(fragment)));
    };
    EXPECT_TRUE(has(clones[0], 0, kModelFragGeometryAlpha));
    EXPECT_FALSE(has(clones[1], 0, kModelFragGeometryAlpha));
    EXPECT_FALSE(has(source, 0, kModelFragGeometryAlpha));
    // A texture on the shared part 0 through the source.
    SetModelInstancePartTexture(source, 0, Texture());
    Frame();
    for (ModelInstanceHandle h : sharers) {
        EXPECT_TRUE(has(h, 0, kModelFragAttributeMap)) << h;
        EXPECT_FALSE(has(h, 1, kModelFragAttributeMap)) << h;
        EXPECT_EQ(GetModelPartDrawing(h, 0)->item.diffuseTexture, GetModelInstance(source)->modelParts[0].textures[0]);
    }
    for (ModelInstanceHandle c : clones) EXPECT_EQ(DeleteModelInstance(c), 1);
}

TEST_F(ModelDrawing, ThePartCacheForgetsItsShadersWhenTheBuilderRebuilds) {
    RegisterModelShading();
    ModelPartShaderCache cache;
    ShaderKey key;
    key.AddFeature(uint32_t(ModelFragmentId(kModelFragPositionTransform)));
    KLCompiledShader* first = FindPartShader(key, cache);
    ResetPartShaderCacheCounts();
    EXPECT_EQ(FindPartShader(key, cache), first);
    EXPECT_EQ(GetPartShaderCacheCounts().hits, 1u);
    KLShaderBuilder::RebuildShaders(nullptr, nullptr);
    EXPECT_EQ(FindPartShader(key, cache), first);  // records stay; the cache asked the builder again
    EXPECT_EQ(GetPartShaderCacheCounts().misses, 1u);
    EXPECT_EQ(cache.count, 1);
}

// Lights of the block go to the array constant of their kind: plain lights from row 0, projecting ones after
// all plain lights of their kind, omni lights padded to 4 or 8 with zero rows.
TEST_F(ModelDrawing, LightRowsFollowTheKindProjectionAndPadding) {
    // Two shaders: a batch holds 48 pixel registers.
    WriteFragmentFile("circular_rows.frg", ConstantsFragment({{"g_circularLights", "14"}, {"g_ambientColour", ""}}));
    WriteFragmentFile("omni_rows.frg", ConstantsFragment({{"g_omniLights", "40"}, {"g_nrOmnis", ""}}));
    auto shaderOf = [](const char* file) {
        ShaderKey key;
        key.AddFeature(uint32_t(KLShaderBuilder::LoadFragment(file)));
        return KLShaderBuilder::FindOrCreateShader(key);
    };
    KLCompiledShader* circular = shaderOf("circular_rows.frg");
    KLCompiledShader* omni = shaderOf("omni_rows.frg");
    Matrix4 view;
    Matrix4Identity(view);
    auto light = [](int32_t slot, int32_t kind, uint32_t flags, float x) {
        LightRecord& l = g_LightSet.records[slot];
        l.kind = kind;
        l.flags = flags;
        l.position = {x, 0.0f, 0.0f, 1.0f};
        l.shape[0] = 45.0f;
    };
    light(1, kLightCircular, kLightFlagProjecting, 5.0f);
    light(2, kLightCircular, 0, 7.0f);
    for (int32_t i = 0; i < 5; ++i) light(10 + i, kLightOmni, 0, float(20 + i));

    ModelPartRenderItem item;
    item.lightingOn = 1;
    item.lightCount = 2;
    item.lights[0] = 1;  // the projecting light comes first in the block
    item.lights[1] = 2;
    item.ambient = {0.25f, 0.5f, 1.0f, 1.0f};
    ModelShading.ambientOffset[0] = 0.5f;
    KLRenderBatch b;
    b.shader = circular;
    SetModelLightConstants(b, item, view);
    EXPECT_EQ(PixelRow(b, "g_ambientColour"), (std::vector<float>{0.75f, 0.5f, 1.0f, 1.0f}));
    EXPECT_FLOAT_EQ(PixelRow(b, "g_circularLights", 0)[0], 7.0f);
    EXPECT_NEAR(PixelRow(b, "g_circularLights", 3)[0], 1.0f, 1e-5f);  // tan 45 degrees
    EXPECT_FLOAT_EQ(PixelRow(b, "g_circularLights", 7)[0], 5.0f);
    EXPECT_NE(PixelRow(b, "g_circularLights", 11), (std::vector<float>{0, 0, 0, 0}));  // a projection row

    struct Case {
        int32_t omnis;
        int padding;
        float loop;
    };
    for (const Case& c : {Case{3, 1, 4.0f}, Case{5, 1, 8.0f}, Case{3, 0, 3.0f}}) {
        ModelShading.omniPadding = c.padding;
        KLRenderBatch ob;
        ob.shader = omni;
        // Garbage where the padding must write zeros.
        for (auto& row : ob.pixelConstants) row[0] = row[1] = row[2] = row[3] = 9.0f;
        item.lightCount = c.omnis;
        for (int32_t i = 0; i < c.omnis; ++i) item.lights[i] = uint8_t(10 + i);
        SetModelLightConstants(ob, item, view);
        EXPECT_EQ(PixelRow(ob, "g_nrOmnis")[0], c.loop) << c.omnis << " padding " << c.padding;
        EXPECT_FLOAT_EQ(PixelRow(ob, "g_omniLights", 5 * (c.omnis - 1))[0], float(20 + c.omnis - 1));
        EXPECT_EQ(PixelRow(ob, "g_omniLights", 4), (std::vector<float>{0, 0, 0, 0}));  // an omni light's fifth row
        if (c.padding) {
            for (int32_t r = 0; r < 3; ++r)
                EXPECT_EQ(PixelRow(ob, "g_omniLights", 5 * c.omnis + r), (std::vector<float>{0, 0, 0, 0})) << c.omnis;
        }
        EXPECT_EQ(SetModelLightConstants(ob, item, view), -1) << "no omni light with a shadow";
    }
    // The first omni light with a shadow object takes slot 0, where the forward fragment shadows; the others keep
    // their order after it.
    item.lightCount = 4;
    g_LightSet.records[12].shadowObject = 1;
    g_LightSet.records[13].shadowObject = 2;
    KLRenderBatch sb;
    sb.shader = omni;
    EXPECT_EQ(SetModelLightConstants(sb, item, view), 12);
    const float order[4] = {22, 20, 21, 23};
    for (int32_t slot = 0; slot < 4; ++slot) EXPECT_FLOAT_EQ(PixelRow(sb, "g_omniLights", 5 * slot)[0], order[slot]);
    ModelShading = ModelShadingSwitches();
    for (LightRecord& l : g_LightSet.records) l = KLLight();
}

// The render item takes the instance's refraction, wet map, decals and light map, and the part's batch their
// constants; the light pass may take a part over.
TEST_F(ModelDrawing, RefractionWetMapDecalAndLightMapReachTheItemAndItsConstants) {
    WriteFragmentFile("normal_thru.frg", ConstantsFragment({{"g_fDistParams", ""}, {"g_vWetMapInfo", ""},
                                                            {"g_fDisableBetaControl", ""}, {"g_fRefractionStr", ""},
                                                            {"g_CausticWiggleValue", ""}}));
    ForgetModelShading();
    SetViewCamera(MakeVec3(0, -1500, 30), MakeVec3(0, 0, 30), MakeVec3(0, 0, 1));
    const ModelInstanceHandle h = handles[1];
    ModelInstanceRecord* r = GetModelInstance(h);
    RefractionCopies.copies[0] = 11;
    RefractionCopies.copies[1] = 12;
    RefractionCopies.current = 1;
    RefractionCopies.secondScreen = 13;
    RefractionCopies.decalTextures[2][1] = 21;
    r->refraction = 1;
    r->refractionValue = 0.75f;
    r->refractionFadeStart = EngineTickCounter;
    r->refractionFadeTime = 200;
    r->refractionColour = 0xFF8000;
    r->modelParts[0].refraction[2] = 3.0f;
    r->wetMap.texture = Texture();
    r->wetMap.info = {1.0f, 2.0f, 3.0f, 4.0f};
    r->wetMap.time = 6.0f;
    r->decals.set = 1;
    r->decals.table[0] = 2;
    r->decals.table[1] = 1;
    r->decals.vector = {0, 0, -1, 0};
    r->lightMapTexture = Texture();
    ModelShading.caustics = 1;
    ModelShading.causticWiggle = 0.125f;
    EngineTickCounter += 100;
    Frame();
    const ModelPartRenderItem& item = GetModelPartDrawing(h, 0)->item;
    EXPECT_EQ(item.refractionTexture, 12);
    EXPECT_EQ(item.secondScreenTexture, 13);
    EXPECT_EQ(item.refractionValues[2], 40.0f);
    EXPECT_EQ(item.refractionParams[2], 3.0f);
    EXPECT_FLOAT_EQ(item.refractionFade, 0.5f);
    EXPECT_FLOAT_EQ(item.refractionAmbient[1], 128.0f / 255.0f);
    EXPECT_EQ(item.wetTexture, r->wetMap.texture);
    EXPECT_EQ(item.wetTime, 6.0f);
    EXPECT_EQ(item.decalTexture, 21);
    EXPECT_EQ(item.lightMapTexture, r->lightMapTexture);
    EXPECT_FLOAT_EQ(item.lightMapCentre.x, r->position.x + r->sphere.x);
    EXPECT_TRUE(KeyHas(h, 0, kModelFragWetMap) || ModelFragmentId(kModelFragWetMap) == 0);
    const KLRenderBatch& b = *Batch(h, 0);
    EXPECT_EQ(PixelRow(b, "g_vWetMapInfo"), (std::vector<float>{1.0f, 2.0f * float(EngineTickCounter), 3.0f, 4.0f}));
    EXPECT_EQ(PixelRow(b, "g_fDisableBetaControl"), (std::vector<float>{0.5f, 10.0f, 0.0f, 0.0f}));
    EXPECT_EQ(PixelRow(b, "g_fRefractionStr")[0], 0.75f);
    EXPECT_EQ(PixelRow(b, "g_CausticWiggleValue")[0], 0.125f);
    // The camera distance and the radius, per instance.
    const std::vector<float> dist = PixelRow(b, "g_fDistParams");
    ASSERT_EQ(dist.size(), 4u);
    EXPECT_NEAR(dist[0], item.cameraDistance, 1e-3f);
    EXPECT_GT(dist[0], 1000.0f);
    EXPECT_EQ(dist[2], r->sphere.w);
    EXPECT_NE(PixelRow(*Batch(handles[0], 0), "g_fDistParams")[0], dist[0]);
    // Another instance's parts have none of it.
    EXPECT_EQ(PixelRow(*Batch(handles[0], 0), "g_fRefractionStr"), (std::vector<float>{0, 0, 0, 0}));

    // A light pass that draws part 1 itself: the part is not drawn here.
    static ModelInstanceHandle taken;
    taken = h;
    DrawPartForLightPass = [](ModelInstanceHandle i, int32_t part) { return i == taken && part == 1 ? 1 : 0; };
    r->refraction = 0;
    Frame();
    EXPECT_EQ(GetModelPartDrawing(h, 1)->decision, 0u);
    EXPECT_EQ(GetModelPartDrawing(h, 0)->decision, kPartDrawNow);
    EXPECT_EQ(GetModelPartDrawing(handles[0], 1)->decision, kPartDrawNow);
    EXPECT_EQ(DrawnPrimitives().size(), 8u);
    DrawPartForLightPass = nullptr;
    ModelShading = ModelShadingSwitches();
    RefractionCopies = RefractionSceneCopies();
}

// Placements draw their own instances in place of the submitted one (an empty first entry is skipped), an
// attached instance stands at its skeleton position, and flare points go to the sorted queue and its flare draw.
TEST_F(ModelDrawing, PlacementsAttachmentAndFlarePoints) {
    SetViewCamera(MakeVec3(0, -1500, 30), MakeVec3(0, 0, 30), MakeVec3(0, 0, 1));
    ModelInstanceRecord* r = GetModelInstance(handles[1]);
    Frame();  // every part set up
    ModelPlacement placements[3] = {};  // pivots at the origin: the records leave their vectors unset
    for (ModelPlacement& pl : placements) {
        pl.forward = {1, 0, 0, 0};
        pl.up = {0, 0, 1, 0};
    }
    placements[1].instance = handles[0];
    placements[1].position = {0, 0, 100, 1};
    placements[1].uvOffset[0] = 0.25f;
    placements[2].instance = handles[2];
    placements[2].position = {0, 0, 200, 1};
    placements[2].flags = kPlacementKeepOwnLights;
    r->placements = placements;
    r->placementCount = 3;
    r->lights.count = 1;
    GetModelInstance(handles[2])->lights.count = 0;
    ClearSortedDrawList();
    m_recording->draws.clear();
    GetModelPartDrawing(handles[1], 0)->decision = 0;
    BeginSceneSubmission();
    EXPECT_EQ(SubmitModelInstance(handles[1]), 1);
    RenderSubmittedBatchLists();
    EXPECT_EQ(DrawnPrimitives().size(), 6u);
    EXPECT_EQ(GetModelPartDrawing(handles[1], 0)->decision, 0u);  // the submitted instance itself is not drawn
    EXPECT_EQ(GetModelInstance(handles[0])->lights.count, 1);
    EXPECT_EQ(GetModelInstance(handles[2])->lights.count, 0);
    EXPECT_EQ(GetModelInstancePartMaterial(handles[0], 0)->diffuse.uvTransform[0], 0.25f);
    Matrix4 world;
    ComputeModelInstanceMatrix(GetModelInstance(handles[2]), &world);
    Matrix4 expected;
    ComputePlacementMatrix(placements[2], expected, *ComputeModelInstanceMatrix(r, nullptr));
    EXPECT_EQ(std::memcmp(&world, &expected, sizeof world), 0);
    r->placements = nullptr;
    r->placementCount = 0;

    // Attachment: the skeleton's position, then on the ground plane's offset for the draw.
    g_ModelAnimationHooks.attachedSkeletonPosition = [](int32_t, int32_t, Vec4& out) {
        out = {10.0f, 20.0f, 30.0f, 1.0f};
        return 1;
    };
    g_ModelAnimationHooks.kitPoseStamp = [] { return 77u; };
    // A skinned instance is tested by the animation layer's box.
    g_ModelAnimationHooks.currentBox = [](int32_t, Vec4& centre, Vec4& half) {
        centre = {0.0f, 5000.0f, 0.0f, 1.0f};  // far in front
        half = {1.0f, 1.0f, 1.0f, 0.0f};
        return 1;
    };
    SetModelFlags(r, kModelFlagSkinned);
    EXPECT_EQ(IsModelInstanceInView(handles[1]), 1);
    g_ModelAnimationHooks.currentBox = [](int32_t, Vec4& centre, Vec4& half) {
        centre = {0.0f, -5000.0f, 0.0f, 1.0f};  // behind the camera
        half = {1.0f, 1.0f, 1.0f, 0.0f};
        return 1;
    };
    EXPECT_EQ(IsModelInstanceInView(handles[1]), 0);
    ClearModelFlags(r, kModelFlagSkinned);
    g_ModelAnimationHooks.currentBox = nullptr;
    r->attachedTo = handles[0];
    r->animation.skeletonInstance = r;
    BeginSceneSubmission();
    SubmitModelInstance(handles[1]);
    EXPECT_EQ(r->position.x, 10.0f);
    EXPECT_EQ(r->position.y, 20.0f);
    EXPECT_FLOAT_EQ(r->position.z, 0.045f);
    EXPECT_EQ(r->changeStamp, 77u);
    r->attachedTo = 0;
    r->animation.skeletonInstance = nullptr;
    g_ModelAnimationHooks = ModelAnimationHooks();
    RenderSubmittedBatchLists();

    // Flare points: two in view, one far below the view.
    const int32_t free = FreeModelFlareNodes();
    const uint32_t words[3] = {1, 2, 3};
    ASSERT_EQ(AttachModelFlarePoint(handles[2], Vec4{1, 1, 1, 1}, Vec4{0, 0, 10, 1}, 2.0f, 5, words, 0.5f), 1);
    ASSERT_EQ(AttachModelFlarePoint(handles[2], Vec4{1, 1, 1, 1}, Vec4{0, 0, 20, 1}, 2.0f, 5, words, 0.5f), 1);
    ASSERT_EQ(AttachModelFlarePoint(handles[2], Vec4{1, 1, 1, 1}, Vec4{0, 0, -100000, 1}, 2.0f, 5, words, 0.5f), 1);
    EXPECT_EQ(AttachModelFlarePoint(0, Vec4{}, Vec4{}, 1.0f, 0, words, 0.0f), 0);
    EXPECT_EQ(FreeModelFlareNodes(), free - 3);
    ClearSortedDrawList();
    BeginSceneSubmission();
    SubmitModelInstance(handles[2]);
    EXPECT_EQ(g_SortedDrawList.count, 2);
    static int flares;
    flares = 0;
    ModelFlareDrawHook = [](const Vec4&, const uint32_t w[4], float) { flares += w[3] == 5 ? 1 : 0; };
    DrawSortedModelQueue();
    RenderSubmittedBatchLists();
    EXPECT_EQ(flares, 2);
    ModelFlareDrawHook = nullptr;
    // The node table is full at 1024; the instance's release gives its points back.
    int32_t attached = 0;
    while (AttachModelFlarePoint(handles[0], Vec4{}, Vec4{}, 1.0f, 0, words, 0.0f)) ++attached;
    EXPECT_EQ(attached, free - 3);
    ASSERT_EQ(DeleteModelInstance(handles[0]), 1);
    ASSERT_EQ(DeleteModelInstance(handles[2]), 1);
    handles = {handles[1]};
    EXPECT_EQ(FreeModelFlareNodes(), kModelFlareNodes);
}

// A shader whose pixel stage declares the float4 constants (name, rows) and samplers, and whose vertex stage
// declares its own float4 constants.
std::vector<uint8_t> DeclaringFragment(const std::vector<std::pair<const char*, const char*>>& pixel,
                                       const std::vector<const char*>& samplers,
                                       const std::vector<std::pair<const char*, const char*>>& vertex) {
    static std::deque<std::string> texts;
    std::vector<TestEntry> ps, vs;
    std::string psSource = "void ProbePixel( inout float4 c ) {\n", vsSource = "void ProbeVertex( out float4 v ) {\n  v = float4( 0.0f, 0.0f, 0.0f, 0.0f );\n";
    for (const auto& [name, rows] : pixel) {
        ps.push_back({kEntryConstant, name, name, "float4", rows, "", "", 0});
        psSource += std::string("  c += ") + name + (*rows ? "[ 0 ]" : "") + " * 0.0f;\n";
    }
    for (const char* name : samplers) {
        ps.push_back({kEntryConstant, name, name, "sampler2D", "", "", "", 0});
        psSource += std::string("  c += tex2D( ") + name + ", float2( 0.0f, 0.0f ) ) * 0.0f;\n";
    }
    ps.push_back({kEntryLocal, "colour", "", "float4", "", " = float4( 1.0f, 1.0f, 1.0f, 1.0f )"});
    for (const auto& [name, rows] : vertex) {
        vs.push_back({kEntryConstant, name, name, "float4", rows, "", "", 0});
        vsSource += std::string("  v += ") + name + (*rows ? "[ 0 ]" : "") + ";\n";
    }
    vs.push_back({kEntryOutput, "v", "probed", "float4"});
    texts.push_back(psSource + "}");
    const char* psText = texts.back().c_str();
    texts.push_back(vsSource + "}");
    const char* vsText = texts.back().c_str();
    return FragmentImage({"ProbeVertex", vs, vsText}, {"ProbePixel", ps, psText});
}

KLCompiledShader* ShaderOfFragment(const char* file) {
    ShaderKey key;
    key.AddFeature(uint32_t(KLShaderBuilder::LoadFragment(file)));
    return KLShaderBuilder::FindOrCreateShader(key);
}

std::vector<float> VertexRow(const KLRenderBatch& b, const char* name, int32_t r = 0) {
    if (!b.shader) return {};
    const int32_t reg = b.shader->vertexConstants.GetRegister(GetShaderConstantId(name), nullptr);
    if (reg < 0) return {};
    const float* v = b.VertexConstants() + 4 * (reg + r);
    return {v[0], v[1], v[2], v[3]};
}

uint32_t RenderStateOf(const KLRenderBatch& b, uint32_t state) {
    for (uint32_t i = 0; i < b.renderStateCount; ++i)
        if (b.renderStates[i].state == state) return b.renderStates[i].value;
    return ~0u;
}

struct CountingHook : ModelRenderHook {
    void ChooseFeatures(ModelInstanceHandle, ShaderKey&) override { ++features; }
    void SetConstants(ModelInstanceHandle, const Matrix4& world, KLRenderBatch&) override { worldZ = world.m[3][2]; }
    int features = 0;
    float worldZ = 0.0f;
};
struct TexturedExtension : KLMaterialExtension {
    int32_t GetTexture() const override { return 77; }
    void BindConstants(KLRenderBatch&) const override { ++binds; }
    mutable int binds = 0;
};

// The pass constants of a part's batch, one case per concern: fog (plain and waves, with the view-space fog
// plane), the user clip plane (object space, and the device plane), soft items, cube environment maps,
// perturbation without a first map, ball plots from the colour table and by default, the render hook and
// the material extension.
TEST_F(ModelDrawing, PassConstantsFollowFogClipPlanesSoftItemsCubeMapsPerturbationAndBallPlots) {
    WriteFragmentFile("pass_constants.frg", DeclaringFragment(
        {{"g_vFogParams", ""}, {"g_vFogColour", ""}, {"g_vFogWaves", "4"}, {"g_vFogPlane", ""},
         {"g_vUserDefClipPlane", ""}, {"g_vUserDefClipPlaneToAlpha", ""}, {"g_vSoftnessVariables", ""},
         {"g_vCubeMapCentre", ""}, {"g_vReflectVals", ""}, {"g_vPerturbation0", ""}, {"g_vPerturbation1", ""},
         {"g_fTime", ""}, {"g_vBallDiffuse", ""}, {"g_mIWVRot", "3"}},
        {"s_refractionMapSampler", "s_perturbMapSampler1"}, {{"g_vFogParams", ""}}));
    KLCompiledShader* shader = ShaderOfFragment("pass_constants.frg");
    ASSERT_NE(shader, nullptr);
    KLTransformState state;
    Matrix4 world, view, projection;
    Matrix4Identity(world);
    world.m[3][2] = 10.0f;  // the object stands 10 up
    Matrix4Identity(view);
    view.m[3][2] = -20.0f;
    BuildPerspectiveMatrix(projection, 1.0f, 1.0f, 1.0f, 1000.0f);
    state.SetWorld(world);
    state.SetView(view);
    state.SetProjection(projection);
    CountingHook hook;
    TexturedExtension extension;
    const ModelPerturbBlock perturb{{0, 5, 0}, 1.0f, {0.5f, 2.0f, 0.0f, 0.0f}, {3.0f, 0.0f, 0.0f, 0.0f}, 7.0f};
    const uint32_t colours[3] = {0, 0, 0x00FF8040};
    const float tanHalf = 1.0f / projection.m[1][1];
    using Row = std::vector<float>;
    struct Case {
        const char* name;
        std::function<void(ModelPartRenderItem&)> setUp;
        std::vector<std::pair<const char*, Row>> rows;
    };
    const Case cases[] = {
        {"fog", [](ModelPartRenderItem&) {
             ModelShading.fogOn = 1;
             ModelShading.fogColour[0] = 0.5f;
             ModelShading.fogParams[0] = 100.0f;
             ModelShading.fogPoint = {0, 0, 5, 1};
         },
         {{"g_vFogColour", {0.5f, 0, 0, 0}}, {"g_vFogParams", {100.0f, 0, 0, 0}},
          {"g_vFogPlane", {0, 0, 1, 15.0f}}, {"g_vFogWaves", {0, 0, 0, 0}}}},
        {"fog waves", [](ModelPartRenderItem&) {
             ModelShading.fogOn = 1;
             ModelShading.fogMode = 4;
             ModelShading.fogTime = 300.0f;
         },
         {{"g_vFogParams", {0, 1000.0f, 0, 0}}, {"g_vFogWaves", {3.0f, 0.5f, 0.01f, -0.01f}}}},
        {"clip plane", [](ModelPartRenderItem&) { SetUserClipPlane(Vec4{0, 0, 5, 1}, Vec4{0, 0, 1, 0}); },
         {{"g_vUserDefClipPlane", {0, 0, 1, 5.0f}}, {"g_vUserDefClipPlaneToAlpha", {1, 0, 0, 0}}}},
        {"soft", [](ModelPartRenderItem& i) {
             i.softEdge = 1;
             i.softness[0] = 2.0f, i.softness[1] = 4.0f, i.softness[2] = 0.5f;
         },
         {{"g_vSoftnessVariables", {0.5f, 0.25f, 0.5f, 1.0f}}}},
        {"cube map", [](ModelPartRenderItem& i) {
             i.environmentTexture = 9;
             i.cubeMap = 1;
             i.cubeCentre = {1, 2, 3, 1};
             i.cubeReflectValues[0] = 0.25f;
             i.cubeRefraction[0] = 11;
         },
         {{"g_vCubeMapCentre", {1, 2, 3, 1}}, {"g_vReflectVals", {0.25f, 0, 0, 0}}}},
        {"perturbation", [&](ModelPartRenderItem& i) { i.perturb = &perturb; },
         {{"g_vPerturbation0", {0.5f * float(EngineTickCounter), 2.0f, 0, 0}}, {"g_vPerturbation1", {3, 0, 0, 0}},
          {"g_fTime", {7, 0, 0, 0}}}},
        {"ball plot", [&](ModelPartRenderItem& i) {
             i.instanceFlags = kModelFlagTransparent;
             i.ballFill = 2u << 16;
             i.partVector[3] = 6.0f;
             ModelShading.ballColours = colours;
             ModelShading.ballColourCount = 3;
         },
         {{"g_vBallDiffuse", {1.0f, 128.0f * 0.9f / 255.0f, 64.0f * 0.8f / 255.0f, 1.0f / tanHalf}},
          {"g_mIWVRot", {1, 0, 0, 0}}}},
        {"ball plot default", [](ModelPartRenderItem& i) {
             i.instanceFlags = kModelFlagTransparent;
             ModelShading.ballPlotEnabled = 1;
         },
         {{"g_vBallDiffuse", {1.0f, 0.9f, 0.8f, 0.0f}}}},
        {"hook and extension", [&](ModelPartRenderItem& i) {
             i.renderHook = &hook;
             i.extension = &extension;
         },
         {}},
    };
    for (const Case& c : cases) {
        ModelShading = ModelShadingSwitches();
        ClearUserClipPlane();
        ModelPartRenderItem item;
        c.setUp(item);
        KLRenderBatch b;
        b.shader = shader;
        SetModelMaterialConstants(b, item, state.GetWorldView().matrix, view);
        SetModelItemPassConstants(b, item, &state);
        for (const auto& [name, row] : c.rows) {
            const Row got = PixelRow(b, name);
            ASSERT_EQ(got.size(), 4u) << c.name << " " << name;
            for (int k = 0; k < 4; ++k) EXPECT_NEAR(got[k], row[k], 1e-4f) << c.name << " " << name << " " << k;
        }
        const bool clip = std::string(c.name) == "clip plane";
        EXPECT_EQ(RenderStateOf(b, kRsClipPlaneEnable), clip ? 1u : 0u) << c.name;
        EXPECT_EQ((b.flags & kBatchDefaultClipPlane) == 0, clip) << c.name;
        if (clip) {
            // The device plane is in clip space: a point of the world plane (z 5, object z -5) lies on it.
            const Matrix4& wvp = state.GetWorldViewProjection().matrix;
            const float x[4] = {3, 4, -5, 1};
            float cs[4] = {};
            for (int col = 0; col < 4; ++col)
                for (int r = 0; r < 4; ++r) cs[col] += x[r] * wvp.m[r][col];
            float d = 0.0f;
            for (int k = 0; k < 4; ++k) d += cs[k] * b.clipPlane[k];
            EXPECT_NEAR(d, 0.0f, 1e-3f);
        }
        const auto stageOf = [&](const char* sampler) {
            return shader->pixelConstants.GetRegister(GetShaderConstantId(sampler), nullptr);
        };
        if (std::string(c.name) == "perturbation") {
            EXPECT_EQ(b.textures[stageOf("s_perturbMapSampler1")], 5);
        }
        if (std::string(c.name) == "cube map") {
            EXPECT_EQ(b.textures[stageOf("s_refractionMapSampler")], 11);
        }
    }
    EXPECT_EQ(hook.worldZ, 10.0f);
    EXPECT_EQ(extension.binds, 1);
    // The hook has its say in the key too.
    ModelPartRenderItem item;
    item.renderHook = &hook;
    ShaderKey key;
    BuildMaterialShaderKey(item, key);
    EXPECT_EQ(hook.features, 1);
    ModelShading = ModelShadingSwitches();
    ClearUserClipPlane();
}

// The render item's environment map comes from the material table, else the part's probe (a cube map with the
// probe's colour and centre), else its chrome texture; the game extension's texture rides along.
TEST_F(ModelDrawing, TheItemTakesTheMaterialTableProbeOrChromeTextureAndTheExtension) {
    const ModelInstanceHandle h = handles[1];
    ModelInstanceRecord* r = GetModelInstance(h);
    ASSERT_GE(r->partCount, 3);
    Frame();  // parts set up
    // World material 0 of the table, its first texture resolved to 55.
    ClearWorldMaterials();
    ZWMapMaterial record = {};
    ASSERT_EQ(AddWorldMaterial(record), 1);
    GetWorldMaterial(0)->textures[0] = 55;
    r->modelParts[0].materialTableEntry = 0;
    r->modelParts[0].textures[kPartTexEnvironment] = 44;
    auto* probe = new KLEnvProbe;
    probe->textureHandle = 66;
    probe->key = 0x77;
    probe->colour[1] = 0.5f;
    probe->position[0] = 8.0f;
    EnvProbeTable.probes[1] = probe;
    DrawPartsOf(*r)[1].probeKey = 0x77;
    r->modelParts[1].envStrength = 0.75f;
    r->modelParts[2].textures[kPartTexEnvironment] = 44;
    auto* extension = new TexturedExtension;
    GetModelInstancePartMaterial(h, 2)->SetExtension(extension, kExtensionSlotGame);
    ModelPartRenderItem items[3];
    for (int32_t i = 0; i < 3; ++i) BuildPartRenderItem(*r, *r, *r, i, items[i]);
    EXPECT_EQ(items[0].environmentTexture, 55);
    EXPECT_EQ(items[0].cubeMap, 0);
    EXPECT_EQ(items[1].environmentTexture, 66);
    EXPECT_EQ(items[1].cubeMap, 1);
    EXPECT_EQ(items[1].colourMultiplier[1], 0.5f);
    EXPECT_EQ(items[1].cubeCentre.x, 8.0f);
    EXPECT_EQ(items[1].cubeReflectValues[0], 0.75f);
    EXPECT_EQ(items[2].environmentTexture, 44);
    EXPECT_EQ(items[2].colourMultiplier[1], 1.0f);
    EXPECT_EQ(items[2].extension, extension);
    EXPECT_EQ(items[2].extensionTexture, 77);
    EXPECT_EQ(items[0].extension, nullptr);
    GetModelInstancePartMaterial(h, 2)->SetExtension(nullptr, kExtensionSlotGame);
    EnvProbeTable.probes[1] = nullptr;
    delete probe;
    ClearWorldMaterials();
}

// A part with a glass pane draws the pane's composed texture in place of its own normal map; its sibling keeps its
// own, and without the lighting's hook the pane part does too.
TEST_F(ModelDrawing, AGlassPanePartTakesThePanesTextureAsItsNormalMap) {
    ModelInstanceRecord* r = GetModelInstance(handles[1]);
    ASSERT_GE(r->partCount, 2);
    Frame();
    int pane = 0;
    r->modelParts[0].textures[kPartTexNormal] = 31;
    r->modelParts[1].textures[kPartTexNormal] = 32;
    r->modelParts[0].glassPane = &pane;
    ModelPartRenderItem items[2];
    for (int32_t i = 0; i < 2; ++i) BuildPartRenderItem(*r, *r, *r, i, items[i]);
    EXPECT_EQ(items[0].bumpTexture, 31) << "no hook: the part's own";
    ModelGlassPaneTexture = [](const void* p) { return p ? 90 : 0; };
    for (int32_t i = 0; i < 2; ++i) BuildPartRenderItem(*r, *r, *r, i, items[i]);
    EXPECT_EQ(items[0].bumpTexture, 90);
    EXPECT_EQ(items[1].bumpTexture, 32);
    ModelGlassPaneTexture = nullptr;
    r->modelParts[0].glassPane = nullptr;
}

Matrix4 RotationAbout(const Vec3& axis, float radians, const Vec3& centre) {
    // Rodrigues, in row-vector form (x' = x R + t), turning about the centre.
    const Vec3 a = Vec3Normalise(axis);
    const float c = std::cos(radians), s = std::sin(radians), t = 1.0f - c;
    const float col[3][3] = {{t * a.x * a.x + c, t * a.x * a.y - s * a.z, t * a.x * a.z + s * a.y},
                             {t * a.x * a.y + s * a.z, t * a.y * a.y + c, t * a.y * a.z - s * a.x},
                             {t * a.x * a.z - s * a.y, t * a.y * a.z + s * a.x, t * a.z * a.z + c}};
    Matrix4 m;
    Matrix4Identity(m);
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k) m.m[r][k] = col[k][r];
    const Vec3 rc = Vec3TransformNormal(centre, m);
    m.m[3][0] = centre.x - rc.x, m.m[3][1] = centre.y - rc.y, m.m[3][2] = centre.z - rc.z;
    return m;
}

// The palette rebuild (bone scale with zeros counting as one, root offset, load offset and scale), the
// rotation centres of bone groups through the least-squares solve, and their upload.
TEST_F(ModelDrawing, SkinningPaletteRebuildAndRotationCentres) {
    Matrix4 bone = RotationAbout(MakeVec3(0, 0, 1), 0.5f, MakeVec3(0, 0, 0));
    bone.m[3][0] = 1.0f, bone.m[3][1] = 2.0f, bone.m[3][2] = 3.0f;
    struct Case {
        Vec4 scale, root, load;
        bool rebuild;
    };
    const Case cases[] = {
        {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 1}, false},
        {{1, 1, 1, 0}, {0, 0, 0, 0}, {0, 0, 0, 1}, true},
        {{2, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 1}, true},
        {{0, 0, 0, 0}, {1, 0, 0, 0}, {0, 0, 0, 1}, true},
        {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 5, 2}, true},
    };
    for (const Case& c : cases) {
        ModelPartRenderItem item;
        item.boneScale = c.scale, item.rootOffset = c.root, item.loadOffsetScale = c.load;
        EXPECT_EQ(ModelPaletteNeedsRebuild(item), c.rebuild);
        Matrix4 m = bone;
        AdjustBoneMatrix(item, m);
        const float sx = c.scale.x != 0.0f ? c.scale.x : 1.0f;
        EXPECT_FLOAT_EQ(m.m[0][0], bone.m[0][0] * sx);
        EXPECT_FLOAT_EQ(m.m[1][1], bone.m[1][1]);
        // t' = s (t + o R) + p - p R
        const Vec3 oR = Vec3TransformNormal(MakeVec3(c.root.x, c.root.y, c.root.z), bone);
        const Vec3 pR = Vec3TransformNormal(MakeVec3(c.load.x, c.load.y, c.load.z), m);
        EXPECT_NEAR(m.m[3][0], c.load.w * (1.0f + oR.x) + c.load.x - pR.x, 1e-5f);
        EXPECT_NEAR(m.m[3][2], c.load.w * (3.0f + oR.z) + c.load.z - pR.z, 1e-5f);
    }
    ModelPartRenderItem fullItem;
    fullItem.fullSkinning = 1;
    EXPECT_TRUE(ModelPaletteNeedsRebuild(fullItem));

    // Rotation centres: bones turning about one point give that point; equal bones and single bones the origin.
    const Vec3 centre = MakeVec3(1, 2, 3);
    const Matrix4 bones[4] = {RotationAbout(MakeVec3(0, 0, 1), 0.4f, centre),
                              RotationAbout(MakeVec3(1, 0, 0), -0.7f, centre),
                              RotationAbout(MakeVec3(0, 1, 1), 1.1f, centre), bones[0]};
    const uint32_t three[3] = {0, 1, 2}, equal[2] = {0, 3}, one[1] = {2};
    const Vec3 x = SolveRotationCentre(bones, three, 3);
    EXPECT_NEAR(x.x, 1.0f, 1e-3f);
    EXPECT_NEAR(x.y, 2.0f, 1e-3f);
    EXPECT_NEAR(x.z, 3.0f, 1e-3f);
    const Vec3 zero = SolveRotationCentre(bones, equal, 2);
    EXPECT_EQ(Vec3Length(zero), 0.0f);
    EXPECT_EQ(Vec3Length(SolveRotationCentre(bones, one, 1)), 0.0f);
    // Two bones about the z axis: the centre's height is left open, and the smallest answer keeps it 0.
    const uint32_t two[2] = {0, 3};
    Matrix4 z2[4] = {bones[0], bones[1], bones[2], RotationAbout(MakeVec3(0, 0, 1), -0.9f, centre)};
    const Vec3 flat = SolveRotationCentre(z2, two, 2);
    EXPECT_NEAR(flat.x, 1.0f, 1e-3f);
    EXPECT_NEAR(flat.y, 2.0f, 1e-3f);
    EXPECT_NEAR(flat.z, 0.0f, 1e-3f);
    const Vec4 q = BoneRotationQuaternion(RotationAbout(MakeVec3(0, 0, 1), 1.0f, MakeVec3(0, 0, 0)));
    EXPECT_NEAR(q.z, std::sin(0.5f), 1e-5f);
    EXPECT_NEAR(q.w, std::cos(0.5f), 1e-5f);

    // The upload: three rows a bone, the rebuilt matrices; one quaternion a bone and one centre a group.
    WriteFragmentFile("skin_constants.frg", DeclaringFragment({{"g_fTime", ""}}, {},
                                                              {{"g_bones", "12"}, {"g_vBoneRotQuats", "4"},
                                                               {"g_vBoneRotCentres", "2"}}));
    KLCompiledShader* shader = ShaderOfFragment("skin_constants.frg");
    ASSERT_NE(shader, nullptr);
    ModelShading.rotationCentreSkinning = 1;
    ModelPartRenderItem item;
    item.vertexFlags = 0x200;
    item.boneScale = {2, 0, 0, 0};
    const uint32_t groups[2] = {0x020100u, 0xFFFFFF03u};
    item.boneGroups = groups;
    item.boneGroupCount = 2;
    KLRenderBatch b;
    b.shader = shader;
    SetModelSkinningConstants(b, item, bones, 4, false);
    EXPECT_NEAR(VertexRow(b, "g_bones", 3 * 1)[0], 2.0f * bones[1].m[0][0], 1e-5f);  // column 0 of bone 1, row 0
    EXPECT_NEAR(VertexRow(b, "g_bones", 3 * 1)[3], bones[1].m[3][0], 1e-5f);
    const std::vector<float> c0 = VertexRow(b, "g_vBoneRotCentres", 0);
    // Scaling the bones' first axes moves the centre off; what counts is the rows of the solve of the
    // uploaded bones.
    Matrix4 scaled[4];
    for (int i = 0; i < 4; ++i) {
        scaled[i] = bones[i];
        AdjustBoneMatrix(item, scaled[i]);
    }
    const Vec3 expected = SolveRotationCentre(scaled, three, 3);
    EXPECT_NEAR(c0[0], expected.x, 1e-4f);
    EXPECT_NEAR(c0[2], expected.z, 1e-4f);
    EXPECT_EQ(VertexRow(b, "g_vBoneRotCentres", 1), (std::vector<float>{0, 0, 0, 1}));  // a group of one
    EXPECT_NE(VertexRow(b, "g_vBoneRotQuats", 2), (std::vector<float>{0, 0, 0, 0}));
    // A kit skeleton's matrices go up as given.
    KLRenderBatch kit;
    kit.shader = shader;
    SetModelSkinningConstants(kit, item, bones, 4, true);
    EXPECT_NEAR(VertexRow(kit, "g_bones", 3)[0], bones[1].m[0][0], 1e-5f);
    EXPECT_EQ(VertexRow(kit, "g_vBoneRotQuats", 2), (std::vector<float>{0, 0, 0, 0}));
    ModelShading = ModelShadingSwitches();
}

// The view transform's choices, the decal pass's fragments, and motion vectors carrying last frame's transform.
TEST_F(ModelDrawing, ViewTransformChoicesDecalPassAndMotionVectors) {
    KLTransformState state;
    Matrix4 world, view, projection, product;
    Matrix4Identity(world);
    world.m[3][0] = 4.0f;
    Matrix4Identity(view);
    view.m[3][2] = 30.0f;
    BuildPerspectiveMatrix(projection, 1.0f, 1.0f, 1.0f, 1000.0f);
    state.SetWorld(world);
    state.SetProjection(projection);
    struct Case {
        int32_t viewChoice, projectionChoice, worldChoice;
        Matrix4 expected;
    };
    Matrix4 viewProjection;
    Matrix4Multiply(viewProjection, view, projection);
    const Case cases[] = {{0, 2, 0, world}, {2, 2, 1, world}, {3, 1, 2, viewProjection}};
    for (const Case& c : cases) {
        KLTransformState local = state;
        ModelViewTransform t;
        SetViewTransform(local, view, c.viewChoice, c.projectionChoice, c.worldChoice, t);
        for (int r = 0; r < 4; ++r)
            for (int k = 0; k < 4; ++k)
                EXPECT_NEAR(t.worldViewProjection.m[r][k], c.expected.m[r][k], 1e-5f) << c.viewChoice << r << k;
        Matrix4Multiply(product, t.view, t.inverseView);
        for (int r = 0; r < 4; ++r) EXPECT_NEAR(product.m[r][r], 1.0f, 1e-5f);
    }

    WriteFragmentFile("decal_generic.frg", HalfWriteFragment());
    ForgetModelShading();
    RegisterModelShading();
    ModelPartRenderItem item;
    item.decalTexture = 5;
    ShaderKey key;
    BuildMaterialShaderKey(item, key);
    const auto has = [&](int32_t f) { return key.HasFeature(uint32_t(ModelFragmentId(f))); };
    EXPECT_FALSE(has(kModelFragDecalGeneric));
    EXPECT_TRUE(has(kModelFragPositionTransform));
    ModelShading.decalPass = 1;
    BuildMaterialShaderKey(item, key);
    EXPECT_TRUE(has(kModelFragDecalGeneric));
    EXPECT_TRUE(has(kModelFragDsWriteColourPc));
    EXPECT_FALSE(has(kModelFragPositionTransform));
    EXPECT_FALSE(has(kModelFragWriteColour));
    ModelShading.decalPass = 0;

    // Two frames from two cameras: the second frame's "g_mVPLast" is the first frame's "g_wvp".
    WriteFragmentFile("normal_thru.frg", DeclaringFragment({}, {}, {{"g_mVPLast", "4"}}));
    ForgetModelShading();
    ModelShading.motionVectors = 1;
    SetViewCamera(MakeVec3(0, -1500, 30), MakeVec3(0, 0, 30), MakeVec3(0, 0, 1));
    Frame();
    const KLRenderBatch& b = *Batch(handles[1], 0);
    std::vector<float> first;
    for (int r = 0; r < 4; ++r)
        for (float v : VertexRow(b, "g_wvp", r)) first.push_back(v);
    ASSERT_EQ(first.size(), 16u);
    SetViewCamera(MakeVec3(0, -1400, 60), MakeVec3(0, 0, 30), MakeVec3(0, 0, 1));
    Frame();
    std::vector<float> last, now;
    for (int r = 0; r < 4; ++r) {
        for (float v : VertexRow(*Batch(handles[1], 0), "g_mVPLast", r)) last.push_back(v);
        for (float v : VertexRow(*Batch(handles[1], 0), "g_wvp", r)) now.push_back(v);
    }
    EXPECT_EQ(last, first);
    EXPECT_NE(now, first);
    ModelShading = ModelShadingSwitches();
}

TEST(ModelCullMode, TheModeFrontFaceMirrorAndDoubleSidedRequestChooseIt) {
    struct Case {
        uint32_t mode, front, mirror;
        int doubleSided;
        uint32_t expected;
    };
    const Case cases[] = {
        {0, 0, 0, 0, kCullClockwise},        {0, 0, 1, 0, kCullCounterClockwise},
        {1, 0, 0, 0, kCullCounterClockwise}, {1, 0, 1, 0, kCullClockwise},
        {1, 1, 0, 0, kCullClockwise},        {0, 1, 0, 0, kCullCounterClockwise},
        {2, 0, 0, 0, kCullNone},             {0, 0, 0, 1, kCullNone},
    };
    for (const Case& c : cases) {
        SetCullModeInput(c.mode);
        SetCullFrontFace(c.front);
        SetMirroredDraw(c.mirror);
        EXPECT_EQ(SetCullModeForPass(c.doubleSided), c.expected) << c.mode << c.front << c.mirror << c.doubleSided;
    }
    SetCullModeInput(0);
    SetCullFrontFace(0);
    SetMirroredDraw(0);
}

// A part drawn straight to the device is its own strip or list over its range, counted as drawn; a part of too few
// indices draws nothing, an instance without its buffers binds nothing, and a user-pointer draw (which unbinds
// stream 0) leaves no stream-0 buffer recorded as current.
TEST_F(ModelDrawing, APartDrawnStraightToTheDeviceIsItsOwnStripOrList) {
    GfxInspection* inspection = m_inner->GetInspection();
    ASSERT_NE(inspection, nullptr);
    for (bool strip : {true, false}) {
        ShapeOptions o;
        o.strip = strip;
        const ModelInstanceHandle h = Load(o);
        ASSERT_GT(h, 0);
        ModelInstanceRecord* r = GetModelInstance(h);
        const ModelPart& p = r->modelParts[0];
        ASSERT_EQ(SetVertexDeclarationForFormat(r->formatFlags), 1);
        ASSERT_EQ(BindModelInstanceVertexStream(*r), 1);
        ModelStats = EngineModelStats();
        const size_t before = inspection->GetFrameLog().size();
        ASSERT_EQ(DrawModelPart(p, PartFirstVertex(p)), 1) << strip;
        const std::vector<GfxDrawRecord>& log = inspection->GetFrameLog();
        ASSERT_EQ(log.size(), before + 1);
        const uint32_t triangles = strip ? p.primitives - 2 : p.primitives;
        EXPECT_EQ(log.back().kind, uint32_t(GfxDrawRecord::kDrawIndexed));
        EXPECT_EQ(log.back().primitiveType, strip ? kGfxPtTriangleStrip : kGfxPtTriangleList);
        EXPECT_EQ(log.back().primitiveCount, triangles);
        EXPECT_EQ(ModelStats.drawnPrimitives, int32_t(triangles));
        ModelPart shortPart = p;
        shortPart.drawFlags |= kPartDrawStrip;
        shortPart.primitives = 2;
        EXPECT_EQ(DrawModelPart(shortPart, 0), 0);
        EXPECT_EQ(inspection->GetFrameLog().size(), before + 1) << "two strip indices are no triangle";
    }
    ModelInstanceRecord bare;
    EXPECT_EQ(BindModelInstanceVertexStream(bare), 0);
    ModelInstanceRecord* r = GetModelInstance(handles.back());
    SetVertexStream0(r->vertexBuffer, r->stride);
    ASSERT_EQ(BoundStream0.current, r->vertexBuffer);
    const float quad[4][6] = {};
    DeviceDrawPrimitiveUP(kGfxPtTriangleStrip, 2, quad, 24);
    EXPECT_EQ(BoundStream0.current, nullptr);
}

}  // namespace
