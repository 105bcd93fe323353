// Screen quads, ribbons, circles, fans and instance sprites as the recording device sees them.
#include "tests/render/render_device_fixture.h"

#include "platform/gfx/gfx_inspection.h"
#include "render/render_state_cache.h"
#include "render/shader/screen_quads.h"
#include "render/shader/vertex_format.h"
#include "render/view.h"
#include "tests/render/scene/test_model_table.h"

namespace {

struct QuadVertex {
    float x, y, z, w;
    uint32_t colour;
    float u, v;
};

class ScreenQuadsTest : public RenderDeviceTest {
protected:
    void SetUp() override {
        RenderDeviceTest::SetUp();
        m_savedView = CurrentView;  // the view is process-wide: later tests see it as it was
        ASSERT_EQ(InitStandardVertexFormats(), 1);
        m_inspection = MainDevice.device->GetInspection();
        ASSERT_NE(m_inspection, nullptr);
        NewFrame();
        Matrix4Identity(CurrentView.view);
        Matrix4Identity(CurrentView.projection);
        Matrix4Identity(CurrentView.inverseView);
    }
    void TearDown() override {
        OverlaySuppress = OverlaySuppressSwitches();
        ResetInstanceSprites();
        ReleaseVertexFormats();
        CurrentView = m_savedView;
        RenderDeviceTest::TearDown();
    }
    void NewFrame() { MainDevice.device->Present(nullptr, nullptr, nullptr, nullptr); }
    const std::vector<GfxDrawRecord>& Log() { return m_inspection->GetFrameLog(); }
    GfxInspection* m_inspection = nullptr;
    KLViewState m_savedView;
};

TEST_F(ScreenQuadsTest, ScreenQuadCoversTheVirtualScreenWithItsDepthClamped) {
    EXPECT_EQ(DrawScreenQuad(0, 0, 640, 480, 1.5f, 0, 0xFF102030u, 0, 0, 1, 1, 0), 1);
    ASSERT_EQ(Log().size(), 1u);
    const GfxDrawRecord& d = Log()[0];
    EXPECT_EQ(d.primitiveType, kGfxPtTriangleStrip);
    EXPECT_EQ(d.primitiveCount, 2u);
    ASSERT_EQ(d.upVertices.size(), 4 * sizeof(QuadVertex));
    const QuadVertex* v = reinterpret_cast<const QuadVertex*>(d.upVertices.data());
    EXPECT_FLOAT_EQ(v[0].x, -1.0f);
    EXPECT_FLOAT_EQ(v[0].y, 1.0f);
    EXPECT_NEAR(v[3].x, 1.0f, 1e-5f);
    EXPECT_NEAR(v[3].y, -1.0f, 1e-5f);
    EXPECT_FLOAT_EQ(v[0].z, 1.0f);
    EXPECT_EQ(v[0].colour, 0xFF102030u);
    EXPECT_FLOAT_EQ(v[3].u, 1.0f);
    // The 64 x 64 target is wholly covered.
    EXPECT_EQ(d.pixels, 64u * 64u);
}

TEST_F(ScreenQuadsTest, BlendFlagsChooseTheBlendAndRestoreIt) {
    struct Case {
        uint32_t flags;
        uint32_t blendEnable, op, src, dst;        // during the draw
        uint32_t afterOp, afterSrc, afterDst;      // after it
    } cases[] = {
        {kQuadOpaque, 0, 0, 0, 0, 0, 0, 0},
        {kQuadReverseSubtract, 1, 3, kGfxBlendSrcAlpha, kGfxBlendOne, kGfxBlendOpAdd, kGfxBlendSrcAlpha, kGfxBlendInvSrcAlpha},
        {kQuadAdditive, 1, kGfxBlendOpAdd, kGfxBlendSrcAlpha, kGfxBlendOne, kGfxBlendOpAdd, kGfxBlendSrcAlpha, kGfxBlendInvSrcAlpha},
        {kQuadAddOne, 1, kGfxBlendOpAdd, kGfxBlendOne, kGfxBlendOne, kGfxBlendOpAdd, kGfxBlendOne, kGfxBlendOne},
        {0, 1, kGfxBlendOpAdd, kGfxBlendSrcAlpha, kGfxBlendInvSrcAlpha, kGfxBlendOpAdd, kGfxBlendSrcAlpha, kGfxBlendInvSrcAlpha},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        ResetRenderStateCache();
        DrawScreenQuad(10, 10, 20, 20, 0, 0, 0xFFFFFFFFu, 0, 0, 1, 1, c.flags);
        EXPECT_EQ(GetRenderStateCache(kGfxRsAlphaBlendEnable), c.blendEnable);
        if (!c.blendEnable) {
            EXPECT_EQ(GetRenderStateCache(kGfxRsAlphaTestEnable), 0u);  // the texture's alpha is ignored
            continue;
        }
        EXPECT_EQ(GetRenderStateCache(kGfxRsBlendOp), c.afterOp);
        EXPECT_EQ(GetRenderStateCache(kGfxRsSrcBlend), c.afterSrc);
        EXPECT_EQ(GetRenderStateCache(kGfxRsDestBlend), c.afterDst);
    }
    // Alpha test off for one draw only: the quad's blend leaves it on afterwards.
    ResetRenderStateCache();
    DrawScreenQuad(10, 10, 20, 20, 0, 0, 0xFFFFFFFFu, 0, 0, 1, 1, kQuadNoAlphaTest);
    EXPECT_EQ(GetRenderStateCache(kGfxRsAlphaTestEnable), 1u);
    uint32_t deviceAlphaTest = 0;
    MainDevice.device->GetRenderState(kGfxRsAlphaTestEnable, &deviceAlphaTest);
    EXPECT_EQ(deviceAlphaTest, 1u);
    // Depth and colour writes come back after 0x8000.
    ResetRenderStateCache();
    SetRenderStateCached(kGfxRsZWriteEnable, 1);
    SetRenderStateCached(kGfxRsColorWriteEnable, 0xF);
    DrawScreenQuad(0, 0, 10, 10, 0, 0, 0xFFFFFFFFu, 0, 0, 1, 1, kQuadNoWrites);
    EXPECT_EQ(GetRenderStateCache(kGfxRsZWriteEnable), 1u);
    EXPECT_EQ(GetRenderStateCache(kGfxRsColorWriteEnable), 0xFu);
    // Suppressed overlays draw nothing.
    NewFrame();
    OverlaySuppress.modeWords[0] = 1;
    EXPECT_EQ(DrawScreenQuad(0, 0, 10, 10, 0, 0, 0xFFFFFFFFu, 0, 0, 1, 1, 0), 1);
    OverlaySuppress.modeOverride = 1;
    DrawScreenQuad(0, 0, 10, 10, 0, 0, 0xFFFFFFFFu, 0, 0, 1, 1, 0);
    EXPECT_EQ(Log().size(), 1u);
}

TEST_F(ScreenQuadsTest, LineStripsDrawTheirTrianglesAndLongStripsAreSplit) {
    const Vec3 eye = MakeVec3(0, 0, 1);
    const Vec3 one[1] = {MakeVec3(0, 0, 0)};
    DrawDebugLineStrip(eye, 1, one, 1.0f, 0, 0xFFFFFFFFu, 0);
    EXPECT_TRUE(Log().empty());

    std::vector<Vec3> points;
    for (int i = 0; i < 5; ++i) points.push_back(MakeVec3(float(i), float(i % 2), 0));
    DrawDebugLineStrip(eye, 5, points.data(), 0.5f, 0, 0xFFFFFFFFu, kRibbonClosed);
    ASSERT_EQ(Log().size(), 1u);
    EXPECT_EQ(Log()[0].primitiveCount, 10u);  // 2n triangles for a closed strip of n points
    DrawDebugLineStrip(eye, 5, points.data(), 0.5f, 0, 0xFFFFFFFFu, 0);
    EXPECT_EQ(Log()[1].primitiveCount, 8u);

    // 600 points need 1200 vertices: the strip goes out in buffer-sized draws that share their joins.
    NewFrame();
    points.clear();
    for (int i = 0; i < 600; ++i) points.push_back(MakeVec3(float(i), 0, 0));
    DrawDebugLineStrip(eye, 600, points.data(), 0.5f, 0, 0xFFFFFFFFu, 0);
    uint32_t triangles = 0;
    for (const GfxDrawRecord& d : Log()) {
        EXPECT_LE(d.vertexCount, uint32_t(kRibbonBufferVertices));
        triangles += d.primitiveCount;
    }
    EXPECT_GE(Log().size(), 3u);
    EXPECT_EQ(triangles, 2u * 600 - 2);
}

TEST_F(ScreenQuadsTest, CirclesLieOnTheirRadiiAndFansCloseOnTheFirstPoint) {
    // Width 0: a fan of the centre and the points, the first repeated when closed.
    DrawDebugCircle(MakeVec3(0, 0, 0), MakeVec3(0, 0, 1), 10.0f, 10.0f, 0.0f, 8, 0, 0xFFFFFFFFu, kRibbonClosed);
    ASSERT_EQ(Log().size(), 1u);
    EXPECT_EQ(Log()[0].primitiveType, kGfxPtTriangleFan);
    EXPECT_EQ(Log()[0].primitiveCount, 8u);
    const RibbonVertex* v = reinterpret_cast<const RibbonVertex*>(Log()[0].upVertices.data());
    for (int i = 1; i <= 9; ++i) EXPECT_NEAR(std::hypot(v[i].x, v[i].y), 10.0f, 1e-4f) << i;
    EXPECT_FLOAT_EQ(v[9].x, v[1].x);
    EXPECT_FLOAT_EQ(v[0].u, 0.5f);
    EXPECT_FLOAT_EQ(v[1].v, 1.0f);
    // More segments than the point buffer holds are drawn as a full buffer, never past it.
    NewFrame();
    DrawDebugCircle(MakeVec3(0, 0, 0), MakeVec3(0, 0, 1), 10.0f, 10.0f, 0.0f, 5000, 0, 0xFFFFFFFFu, 0);
    ASSERT_EQ(Log().size(), 1u);
    EXPECT_EQ(Log()[0].vertexCount, uint32_t(kDebugPointBuffer + 1));
}

// An arc lies in the ground plane at the centre's height with the game's up (-z) as every vertex's normal; a
// positive sweep turns from +y towards +x.
TEST_F(ScreenQuadsTest, ArcFansLieInTheGroundPlaneWithTheGamesUp) {
    for (float sweep : {90.0f, -90.0f}) {
        NewFrame();
        DrawDebugArc(MakeVec3(50, 20, -75), 0.0f, sweep, 10.0f, 10.0f, 0.0f, 2, 0, 0xFFFFFFFFu, 0);
        ASSERT_EQ(Log().size(), 1u);
        ASSERT_EQ(Log()[0].primitiveType, kGfxPtTriangleFan);
        ASSERT_EQ(Log()[0].vertexCount, 3u);
        const RibbonVertex* v = reinterpret_cast<const RibbonVertex*>(Log()[0].upVertices.data());
        for (uint32_t i = 0; i < 3; ++i) {
            SCOPED_TRACE(testing::Message() << "sweep " << sweep << " vertex " << i);
            EXPECT_FLOAT_EQ(v[i].z, -75.0f);
            EXPECT_FLOAT_EQ(v[i].nx, 0.0f);
            EXPECT_FLOAT_EQ(v[i].ny, 0.0f);
            EXPECT_FLOAT_EQ(v[i].nz, -1.0f);
        }
        EXPECT_NEAR(v[1].x, 50.0f, 1e-4f);
        EXPECT_NEAR(v[1].y, 30.0f, 1e-4f);
        EXPECT_NEAR(v[2].x, sweep > 0 ? 60.0f : 40.0f, 1e-4f);
        EXPECT_NEAR(v[2].y, 20.0f, 1e-4f);
    }
}

TEST_F(ScreenQuadsTest, InstanceSpritesAreRefusedAfterTheFirst1024OfTheRun) {
    TestModelTable table;
    const uint32_t handle = table.Add({});
    SetModelInstanceTable(&table);
    EXPECT_EQ(AddInstanceSprite(0, MakeVec3(0, 0, 1), MakeVec3(0, 0, 0), 1, 0, 0xFFFFFFFFu, 0, 0, 0), 0);
    int32_t last = 0;
    for (int i = 0; i < kInstanceSpriteNodes; ++i)
        last = AddInstanceSprite(handle, MakeVec3(0, 0, 1), MakeVec3(float(i), 0, 0), 1, 0, 0xFFFFFFFFu, 0, 0, 0);
    EXPECT_EQ(last, kInstanceSpriteNodes);
    EXPECT_EQ(AddInstanceSprite(handle, MakeVec3(0, 0, 1), MakeVec3(0, 0, 0), 1, 0, 0xFFFFFFFFu, 0, 0, 0), 0);

    // Every sprite of the instance reaches the depth-sorted queue with its blend mode and distance.
    static std::vector<DepthSortedSprite> queued;
    queued.clear();
    QueueDepthSortedSpriteHook = [](const DepthSortedSprite& s) { queued.push_back(s); };
    DrawInstanceSprites(handle);
    QueueDepthSortedSpriteHook = nullptr;
    SetModelInstanceTable(nullptr);
    ASSERT_EQ(queued.size(), size_t(kInstanceSpriteNodes));
    EXPECT_FLOAT_EQ(queued.front().distanceSquared, float(kInstanceSpriteNodes - 1) * float(kInstanceSpriteNodes - 1));
}

TEST_F(ScreenQuadsTest, OrthoProjectionAndDepthRange) {
    Matrix4 m;
    MakeOrthoProjection(m, 640, 480, 1, 101);
    EXPECT_FLOAT_EQ(m.m[0][0], 2.0f / 640);
    EXPECT_FLOAT_EQ(m.m[1][1], 2.0f / 480);
    EXPECT_FLOAT_EQ(m.m[2][2], 0.01f);
    EXPECT_FLOAT_EQ(m.m[3][2], -0.01f);
    EXPECT_FLOAT_EQ(m.m[3][3], 1.0f);
    CurrentView.depthScale = 2.0f;
    CurrentView.depthOffset = 3.0f;
    SetDepthRange(0.5f, 0.5f);  // equal ends are moved 1e-5 apart
    EXPECT_NEAR(CurrentView.projection.m[2][2], 1e-5f * 2.0f + 0.5f, 1e-6f);
    EXPECT_NEAR(CurrentView.projection.m[3][2], 1e-5f * 3.0f, 1e-7f);
}

} // namespace
