#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "app/core/task.h"
#include "models/instances/vertex_formats.h"
#include "platform/gfx/gfx_inspection.h"
#include "render/deferred_objects.h"
#include "render/device_user.h"
#include "render/render_state_cache.h"
#include "render/scene_targets.h"
#include "render/shader/shader_builder.h"
#include "render/shader/vertex_format.h"
#include "water/spray_pool.h"
#include "water/water_frame.h"
#include "water/water_grid_manager.h"
#include "water/water_mesh.h"
#include "water/water_visuals.h"
#include "world/map.h"
#include "world/sections/demo_act.h"
#include "world/streaming/streaming_model_services.h"
#include "tests/render/small_renderer_settings.h"
#include "tests/water/water_room.h"

namespace {

std::map<void*, int> g_released;
std::map<void*, int> g_forgotten;
// Counted, and released as the model runtime's service does: a ring's device buffers must not outlive the test.
void Release(void* ring) {
    ++g_released[ring];
    ReleaseDynamicBuffers(static_cast<ModelDynamicMesh*>(ring));
}
void Forget(void* ring, int32_t, int32_t) { ++g_forgotten[ring]; }


// The buffer services stubbed for the test's scope.
struct StubRings {
    StubRings() : saved(g_StreamingModelServices) {
        g_StreamingModelServices.releaseDynamicRing = Release;
        g_StreamingModelServices.forgetDynamicRing = Forget;
        g_released.clear(), g_forgotten.clear();
    }
    ~StubRings() { g_StreamingModelServices = saved; }
    StreamingModelServicesTable saved;
};

TEST(WaterVisuals, MeshCountsOfGrids) {
    struct Case {
        int rows, columns, vertices, indices, primitives;
    };
    for (const Case& c : {Case{8, 4, 45, 96, 94}, Case{7, 4, 40, 72, 70}, Case{1, 1, 4, 6, 4}}) {
        int32_t v, i, p;
        WaterMeshCounts(c.rows, c.columns, v, i, p);
        EXPECT_EQ(v, c.vertices);
        EXPECT_EQ(i, c.indices);
        EXPECT_EQ(p, c.primitives);
    }
}

TEST(WaterVisuals, GridsGetMeshesThatOutliveThemForThreeFrames) {
    StubRings stub;
    QenWaterVisuals visuals;
    QenWaterGridManager m;
    m.RegionEntry(1).level = 50.0f;
    m.SetActiveRegions(&visuals, 0, nullptr, nullptr);
    ASSERT_EQ(m.AddRegionRecord(1, 1, Room(0, 400, 0, 200), 0), 1);
    ASSERT_EQ(visuals.MeshCount(), 1);
    WaterMeshNode* node = visuals.meshes;
    EXPECT_EQ(m.Grid(0)->visualHandle, node);
    EXPECT_EQ(node->grid, m.Grid(0));
    EXPECT_EQ(node->indexRebuildCount, 3);
    EXPECT_EQ(node->geometry->vertexCount, (m.Grid(0)->rows + 1) * (m.Grid(0)->cols + 1));
    EXPECT_EQ(node->geometry->primitiveCount, node->geometry->indexCount - 2);
    // A flat grid gets no mesh.
    m.RegionEntry(2).level = 50.0f;
    WaterRegionShape flooded = Room(1000, 1200, 0, 200);
    flooded.items.push_back({1100, 100, 0, kWaterLevelMarkerFlag, kWaterFloodedMarker});
    ASSERT_EQ(m.AddRegionRecord(2, 2, flooded, 0), 1);
    EXPECT_EQ(visuals.MeshCount(), 1);

    // Released and made again in one frame: two nodes, the dying one with its countdown and no grid.
    m.Reset();
    ASSERT_EQ(m.AddRegionRecord(1, 1, Room(0, 400, 0, 200), 0), 1);
    ASSERT_EQ(visuals.MeshCount(), 2);
    EXPECT_EQ(node->removalCountdown, 3);
    EXPECT_EQ(node->grid, nullptr);
    // A device reset keeps the dying node dying (its grid is gone) and rebuilds the live one's indices.
    NotifyDeviceUsersLost();
    EXPECT_EQ(g_released[node->geometry->ring], 1);
    NotifyDeviceUsersReset();
    EXPECT_EQ(node->removalCountdown, 3) << "a reset must not bring back a released grid's mesh";
    EXPECT_EQ(g_forgotten[node->geometry->ring], 1);
    EXPECT_EQ(visuals.meshes->indexRebuildCount, 3);
    EXPECT_EQ(visuals.meshes->removalCountdown, 0);
    for (int frame = 0; frame < 2; ++frame) {
        visuals.AgeMeshes();
        EXPECT_EQ(visuals.MeshCount(), 2);
    }
    visuals.AgeMeshes();
    EXPECT_EQ(visuals.MeshCount(), 1) << "freed on the third frame";
    EXPECT_EQ(visuals.meshes->grid, m.Grid(0));
    m.Reset();
    visuals.DestroyMeshes();
    EXPECT_EQ(visuals.MeshCount(), 0);
}

TEST(WaterVisuals, TheReflectionLevelFollowsTheVisibleWater) {
    QenWaterVisuals visuals;
    QenWaterGridManager m;
    m.RegionEntry(1).level = 100.0f;
    ASSERT_EQ(m.AddRegionRecord(1, 1, Room(0, 400, 0, 400), 0), 1);
    WaterGrid& g = *m.Grid(0);
    const Vec3 eye = MakeVec3(200, 200, -500);
    // No grid with a wet cell: the level stays unset.
    g.meanSurface = kWaterNoSurface;
    visuals.TakeGridSnapshot(m);
    EXPECT_EQ(visuals.UpdateReflectionLevel(eye, 100.0f, nullptr, 0, 0.0f), 0);
    EXPECT_EQ(visuals.reflectionLevel, kWaterNoReflectionLevel);
    // The first estimate becomes the level; later ones move it by a fifth.
    g.meanSurface = 100.0f;
    visuals.TakeGridSnapshot(m);
    EXPECT_EQ(visuals.UpdateReflectionLevel(eye, 100.0f, nullptr, 0, 0.0f), 1);
    EXPECT_FLOAT_EQ(visuals.reflectionLevel, 100.0f);
    g.meanSurface = 200.0f;
    visuals.TakeGridSnapshot(m);
    visuals.UpdateReflectionLevel(eye, 100.0f, nullptr, 0, 0.0f);
    EXPECT_FLOAT_EQ(visuals.reflectionLevel, 120.0f);
    // Out of view, or with the player's head under that surface while the eye is above: unchanged.
    visuals.UpdateReflectionLevel(eye, 100.0f, [](const Vec3&, const Vec3&) { return 0; }, 0, 0.0f);
    visuals.UpdateReflectionLevel(eye, 100.0f, nullptr, 1, -150.0f);
    EXPECT_FLOAT_EQ(visuals.reflectionLevel, 120.0f);
    visuals.UpdateReflectionLevel(eye, 100.0f, nullptr, 1, -250.0f);
    EXPECT_FLOAT_EQ(visuals.reflectionLevel, 136.0f);
    // A grid of another region value does not count.
    g.regionValue = 3;
    visuals.TakeGridSnapshot(m);
    EXPECT_EQ(visuals.UpdateReflectionLevel(eye, 100.0f, nullptr, 0, 0.0f), 0);
}

TEST(WaterVisuals, TheCausticFactorIsTheMeanDepthOfTheGridsNearby) {
    QenWaterVisuals visuals;
    QenWaterGridManager m;
    m.RegionEntry(1).level = 100.0f;
    m.RegionEntry(2).level = 40.0f;
    ASSERT_EQ(m.AddRegionRecord(1, 1, Room(0, 400, 0, 400), 0), 1);
    ASSERT_EQ(m.AddRegionRecord(2, 2, Room(400, 600, 0, 400), 0), 1);
    for (int i = 0; i < 2; ++i) {
        WaterGrid* g = m.Grid(i);
        ASSERT_NE(g, nullptr);
        g->enabled = 1;
        g->meanSurface = g->meanDepth = i == 0 ? 100.0f : 40.0f;
    }
    visuals.TakeGridSnapshot(m);
    struct Case {
        float x, radius, expected;
    };
    // Near the first only; near both (areas 160000 and 80000); near none.
    for (const Case& c : {Case{200, 50, 100.0f}, Case{400, 1000, 80.0f}, Case{5000, 10, 0.0f}})
        EXPECT_FLOAT_EQ(visuals.CausticFactor(c.x, 200, -100.0f, c.radius), c.expected) << c.x;
    m.Grid(1)->enabled = 0;
    visuals.TakeGridSnapshot(m);
    EXPECT_FLOAT_EQ(visuals.CausticFactor(400, 200, -100.0f, 1000), 100.0f) << "a sleeping grid is left out";
}

// The demo act's flooded rooms carry its water look; the surface and the fogs take it from the live record, and
// outside every room the map's default (no fall-off: no fog) comes in.
TEST(WaterVisuals, TheLevelsWaterRecordGivesTheSurfaceAndTheFogs) {
    std::unique_ptr<ZWMap> map(new ZWMap);
    ASSERT_TRUE(ZWBuildDemoAct(*map));
    map->RebuildEdges();
    QenWaterVisuals visuals;
    const struct {
        const char* where;
        Vec3 point;
        float fog[4], falloff[2];
    } cases[] = {
        {"room 1", MakeVec3(200, 120, -10), {0.09f, 0.2f, 0.24f, 1}, {0.15f, 0.0015f}},
        {"room 2", MakeVec3(600, 200, -10), {0.09f, 0.2f, 0.24f, 1}, {0.15f, 0.0015f}},
        {"room 3", MakeVec3(1000, 200, -10), {0.09f, 0.2f, 0.24f, 1}, {0.15f, 0.0015f}},
        {"outside", MakeVec3(-5000, -5000, -10), {0.1f, 0.2f, 0.2f, 1}, {0.0f, 0.0f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        // A fresh map's first update starts at the region's values.
        map->m_liveRegion = ZWMap::kNoLiveRegion;
        map->UpdateLiveEnvironmentSettings(map->GetRegionAtFocus(c.point));
        visuals.SetLevelWaterSettings(map->GetLiveWaterParams());
        const float surface[4] = {0.85f, 160.0f, 0.7f, 0.25f};
        for (int i = 0; i < 4; ++i) {
            EXPECT_NEAR(visuals.surfaceParams[i], surface[i], 1e-4f) << i;
            EXPECT_NEAR(visuals.fogColour[i], c.fog[i], 1e-4f) << i;
        }
        EXPECT_NEAR(visuals.fogFalloff[0], c.falloff[0], 1e-5f);
        EXPECT_NEAR(visuals.fogFalloff[1], c.falloff[1], 1e-6f);
    }
}

TEST(WaterVisuals, NothingIsPreRenderedBeforeInit) {
    QenWaterVisuals visuals;
    QenWaterGridManager m;
    visuals.gridManager = &m;
    visuals.flags = kWaterVisualsUnderwater;
    visuals.PreRender(3, nullptr);
    EXPECT_EQ(visuals.flags, kWaterVisualsUnderwater);
    EXPECT_EQ(visuals.viewIndex, 0);
}

// The chain with its mesh stage: the meshes and particles are done before the step, all-done after it; a
// paused frame ends after the meshes. Frames run back to back while readers wait on the events (once under
// ThreadSanitizer too), with the meshes built in the frame's start and by tasks (a task a mesh), which the
// waiters run beside the workers when no worker has taken them; both builds write the same vertices.
TEST(WaterFrame, TheMeshStageRunsFirstAndWaitsNeverBlock) {
    struct Build {
        const char* name;
        int64_t parallelFrom, pointsPerTask;
    };
    std::vector<WaterMeshVertex> built[2];
    int b = 0;
    for (const Build& build : {Build{"in the frame's start", kWaterMeshParallelFrom, kWaterMeshPointsPerTask},
                               Build{"a task a mesh", 0, 0}}) {
        SCOPED_TRACE(build.name);
        StubRings stub;
        QenWaterVisuals visuals;
        visuals.meshTasks = new KSLTaskList("QenWaterVisualsMesh", 256, 0, 0);
        visuals.meshParallelFrom = build.parallelFrom;
        visuals.meshPointsPerTask = build.pointsPerTask;
        QenWaterGridManager m;
        m.SetActiveRegions(&visuals, 0, nullptr, nullptr);
        m.RegionEntry(1).level = 60.0f;
        m.RegionEntry(2).level = 70.0f;
        ASSERT_EQ(m.AddRegionRecord(1, 1, Room(0, 400, 0, 200), 0), 1);
        ASSERT_EQ(m.AddRegionRecord(2, 2, Room(1000, 1300, 0, 300), 0), 1);
        m.Grid(0)->SetDepth(5, 5, 90.0f);
        m.StartJobs(&visuals, 0.0f);
        WaitForWaterAll();
        EXPECT_FLOAT_EQ(m.Grid(0)->GetCellValue(5, 5), 90.0f) << "paused: no step after the meshes";
        std::atomic<bool> stop{false};
        std::thread waiter([&] {
            while (!stop.load()) {
                WaitForWaterMeshes();
                WaitForWaterParticles();
            }
        });
        for (int f = 0; f < 200; ++f) {
            m.StartJobs(&visuals, (f % 7) ? 1.0f / 30.0f : 0.0f);
            if (f % 3 == 0) WaitForWaterMeshes();
            WaitForWaterAll();
            ASSERT_TRUE(IsWaterFrameDone());
        }
        stop = true;
        waiter.join();
        EXPECT_LT(m.Grid(0)->GetCellValue(5, 5), 90.0f);
        EXPECT_EQ(visuals.MeshCount(), 2);
        EXPECT_EQ(visuals.meshRuns.size(), build.parallelFrom > 0 ? 0u : 2u);
        // The focus point follows the manager's view point.
        m.viewPoint = {150.0f, 60.0f, -20.0f, 0.0f};
        m.StartJobs(&visuals, 1.0f / 30.0f);
        WaitForWaterAll();
        EXPECT_EQ(visuals.focusPoint[0], 150.0f);
        EXPECT_EQ(visuals.focusPoint[1], 60.0f);
        // The last frame's vertices of every mesh, as the builds wrote them into their rings.
        for (WaterMeshNode* n = visuals.meshes; n; n = n->next) {
            ASSERT_NE(n->geometry, nullptr);
            ModelDynamicMesh* ring = n->geometry->ring;
            ASSERT_TRUE(ring && ring->vertexBuffer) << "no vertices were written";
            void* data = nullptr;
            ASSERT_EQ(ring->vertexBuffer->Lock(&data, 0), kGfxOk);
            const auto* v = static_cast<const WaterMeshVertex*>(data);
            built[b].insert(built[b].end(), v, v + n->geometry->vertexCount);
            ring->vertexBuffer->Unlock();
        }
        m.Reset();
        visuals.DestroyMeshes();
        ++b;
    }
    ASSERT_FALSE(built[0].empty());
    ASSERT_EQ(built[0].size(), built[1].size());
    EXPECT_EQ(std::memcmp(built[0].data(), built[1].data(), built[0].size() * sizeof(WaterMeshVertex)), 0);
}

// The splash map is 1024 texels a side and the reflection view 256 x 144; while the scene is scaled (the low render
// preset) the map is a quarter that each way and the reflection half; the refraction view stays 320 x 180; both
// views leave their point lights out.
TEST(WaterVisuals, TheSplashMapAndTheReflectionAreSmallerWhileTheSceneIsScaled) {
    StubRings stub;
    for (const float scale : {1.0f, 0.5f}) {
        SCOPED_TRACE(scale);
        SceneRenderScale = scale;
        ASSERT_EQ(InitRenderer(SmallRendererSettings()), 1);
        {
            const int32_t part = scale < 1.0f ? 2 : 1;
            QenWaterVisuals visuals;
            visuals.Init(nullptr);
            ASSERT_NE(visuals.splashTexture, nullptr);
            // The splash map at a quarter each way while scaled (was half: its draw was a tenth of the low preset's frame
            // on a software rasteriser).
            EXPECT_EQ(visuals.splashTexture->GetDescription().width, 1024u / uint32_t(part * part));
            EXPECT_EQ(visuals.splashTexture->GetDescription().height, 1024u / uint32_t(part * part));
            ASSERT_EQ(visuals.CreateViewTargets(), 1);
            EXPECT_EQ(visuals.reflection.width, 256 / part);
            EXPECT_EQ(visuals.reflection.height, 144 / part);
            EXPECT_EQ(visuals.reflection.texture.GetDescription().width, uint32_t(256 / part));
            EXPECT_EQ(visuals.refraction.width, 320);
            EXPECT_EQ(visuals.refraction.height, 180);
            // Scaled, the reflection is lit by its ambient pass alone; the refraction keeps its point lights (it was
            // ambient-lit too, which left a flooded room's floor and a wading soldier's legs black under its lamps).
            EXPECT_EQ(visuals.refraction.deferred.lightListEnabled, 1);
            EXPECT_EQ(visuals.reflection.deferred.lightListEnabled, scale < 1.0f ? 0 : 1);
            visuals.DestroyMeshes();
        }
        ShutdownRenderer();
    }
    SceneRenderScale = 1.0f;
}

// The splash job writes its strip into the next of two buffers, and the map adds each quad's alpha to the map's
// alpha alone (colour writes alpha only, a separate alpha blend of one and one) as one strip drawn from that
// buffer, even after a draw that left another separate alpha blend on; the shared states are put back. Without
// spray the map is only cleared.
TEST(WaterVisuals, TheSplashMapAddsAlphaAloneWhateverAlphaBlendWasLeftOn) {
    StubRings stub;
    ASSERT_EQ(InitRenderer(SmallRendererSettings()), 1);
    ASSERT_EQ(InitStandardVertexFormats(), 1);
    {
        ASSERT_EQ(KLShaderBuilder::Initialise(), 1);
        ASSERT_NE(SpriteShader, nullptr) << "the screen quads' shader draws the strip";
        QenWaterVisuals visuals;
        visuals.Init(nullptr);
        ASSERT_NE(visuals.splashTarget, nullptr);
        QenWaterGridManager m;
        m.SetActiveRegions(&visuals, 0, nullptr, nullptr);
        m.RegionEntry(1).level = 60.0f;
        ASSERT_EQ(m.AddRegionRecord(1, 1, Room(0, 400, 0, 200), 0), 1);
        visuals.gridManager = &m;
        SprayParticlePool& pool = *m.SprayPool();
        SprayParticle& p = pool.particles[0];
        p = {};
        p.next = -1;
        p.scale = 1.0f, p.life = 40.0f, p.depth = 20.0f;
        p.basis[0][0] = 1.0f, p.basis[0][5] = 1.0f;
        pool.liveHead = 0;
        GfxInspection* inspection = MainDevice.device->GetInspection();
        ASSERT_NE(inspection, nullptr);
        VLVertexBuffer* written[2] = {};
        for (VLVertexBuffer*& buffer : written) {
            visuals.BuildSplashGeometry();
            ASSERT_EQ(visuals.splashVertexCount, 6);
            buffer = visuals.splashGeometry.ring->vertexBuffer;
            FlushDeferredQueues(0, kVLNoBudget);
            // As a HUD quad leaves them.
            SetRenderStateCached(kGfxRsSeparateAlphaBlendEnable, 1);
            SetRenderStateCached(kGfxRsSrcBlendAlpha, 8);  // inverse destination alpha
            const size_t before = inspection->GetFrameLog().size();
            visuals.RenderSplashMap();
            const std::vector<GfxDrawRecord>& log = inspection->GetFrameLog();
            ASSERT_EQ(log.size(), before + 1);
            const GfxDrawRecord& d = log.back();
            EXPECT_EQ(d.kind, uint32_t(GfxDrawRecord::kDraw));
            EXPECT_EQ(d.primitiveType, uint32_t(kGfxPtTriangleStrip));
            EXPECT_EQ(d.primitiveCount, 4u) << "the quad's six vertices, its joins degenerate";
            EXPECT_EQ(d.colourWriteEnable[0], 8u);
            EXPECT_EQ(d.alphaBlendEnable, 1u);
            EXPECT_EQ(d.srcBlend, kGfxBlendSrcAlpha);
            EXPECT_EQ(d.destBlend, kGfxBlendOne);
            EXPECT_EQ(d.separateAlphaBlend, 1u);
            EXPECT_EQ(d.srcBlendAlpha, kGfxBlendOne);
            EXPECT_EQ(d.destBlendAlpha, kGfxBlendOne);
            EXPECT_EQ(d.blendOpAlpha, kGfxBlendOpAdd);
            EXPECT_EQ(GetRenderStateCache(kGfxRsColorWriteEnable), 15u);
            EXPECT_EQ(GetRenderStateCache(kGfxRsSeparateAlphaBlendEnable), 0u);
            EXPECT_EQ(GetRenderStateCache(kGfxRsDestBlend), kGfxBlendInvSrcAlpha);
        }
        EXPECT_NE(written[0], written[1]) << "two buffers in rotation";
        pool.liveHead = -1;
        visuals.BuildSplashGeometry();
        const size_t before = inspection->GetFrameLog().size();
        visuals.RenderSplashMap();
        EXPECT_EQ(inspection->GetFrameLog().size(), before) << "no spray: cleared, nothing drawn";
        // A device loss releases the strip's buffers; the next build sets them up again.
        NotifyDeviceUsersLost();
        EXPECT_EQ(visuals.splashSetUp, 0);
        NotifyDeviceUsersReset();
        visuals.gridManager = nullptr;
        m.Reset();
        visuals.DestroyMeshes();
        ReleaseDynamicBuffers(visuals.splashGeometry.ring);  // the stub released nothing
    }
    KLShaderBuilder::Shutdown();
    ReleaseVertexFormats();
    ShutdownRenderer();
}

TEST(WaterVisuals, DestroyedVisualsLeaveTheDeviceUserList) {
    StubRings stub;
    {
        QenWaterVisuals visuals;
        EXPECT_LT(visuals.GetDeviceUserId(), visuals.reflection.target.GetDeviceUserId());
        NotifyDeviceUsersLost();
        EXPECT_EQ(visuals.splashSetUp, 0);
    }
    g_released.clear();
    NotifyDeviceUsersLost();
    EXPECT_TRUE(g_released.empty());
    NotifyDeviceUsersReset();
}

}  // namespace
