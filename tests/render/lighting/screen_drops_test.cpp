// Screen water drops (their steps, layers, vertices and draws) and the scene capture.
#include "tests/render/lighting/lighting_fixture.h"

#include <cstring>
#include <new>

#include "render/lighting/effects/scene_capture.h"
#include "render/lighting/effects/screen_drops.h"
#include "render/render_state_cache.h"
#include "tests/support/recording_device.h"

namespace {

class ScreenDropSteps : public ::testing::Test {
protected:
    void SetUp() override { ResetScreenDrops(); }
    void TearDown() override { ResetScreenDrops(); }
    static void Step(uint32_t ticks) {
        ScreenDropLayers.elapsed = ticks;
        StepScreenDrops();
        BuildScreenDropVertices();
    }
    static ScreenDrop Drop(float x) {
        ScreenDrop d;
        d.x = x, d.y = 0.5f, d.width = 0.2f, d.height = 0.1f, d.lifetime = 500, d.colour = 0xFFE0FFF0u;
        return d;
    }
};

TEST_F(ScreenDropSteps, ADropFadesOverItsLifetimeAndGoesAtTheStepAfterItsLifeEnds) {
    ASSERT_EQ(AddScreenDropLayer(7), 0);
    AddScreenDrop(Drop(0.5f));
    ScreenDropLayer& l = ScreenDropLayers.layers[0];
    const uint32_t expected[5] = {204, 153, 102, 51, 0};
    for (int s = 0; s < 5; ++s) {
        Step(100);  // one second at 100 ticks a second
        EXPECT_NEAR(double(l.drops[0].colour >> 24), double(expected[s]), 1.0) << s;
        EXPECT_EQ(l.drops[0].colour & 0xFFFFFFu, 0xE0FFF0u);
    }
    EXPECT_EQ(l.count, 1) << "life 0 is still a drop";
    ScreenDropVertex kept[6];
    std::memcpy(kept, l.vertices, sizeof kept);
    Step(100);
    ASSERT_EQ(l.count, 1);
    EXPECT_LT(l.drops[0].life, 0.0f);
    EXPECT_EQ(l.drops[0].colour >> 24, 0u) << "a negative life does not wrap into a high alpha";
    EXPECT_EQ(std::memcmp(kept, l.vertices, sizeof kept), 0) << "not rebuilt in the step that ends it";
    Step(100);
    EXPECT_EQ(l.count, 0);
    EXPECT_EQ(AnyScreenDrops(), 0);
}

TEST_F(ScreenDropSteps, MotionTurnsTheDropButStraightLeftKeepsItsAngle) {
    AddScreenDropLayer(1);
    struct Case { float vx, vy, angle; };
    for (const Case& c : {Case{-1, 0, 33}, Case{0, 1, 90}, Case{1, 0, 0}, Case{0, -1, 33}, Case{1, -1, 315}}) {
        SCOPED_TRACE(::testing::Message() << c.vx << ", " << c.vy);
        ClearScreenDrops();
        ScreenDrop d = Drop(0.5f);
        d.vx = c.vx, d.vy = c.vy, d.angle = 33;
        AddScreenDrop(d);
        Step(1);
        EXPECT_NEAR(ScreenDropLayers.layers[0].drops[0].angle, c.angle, 1e-3);
    }
}

TEST_F(ScreenDropSteps, RemovingTheMiddleDropKeepsTheOrder) {
    AddScreenDropLayer(1);
    for (float x : {0.1f, 0.2f, 0.3f}) AddScreenDrop(Drop(x));
    ScreenDropLayers.layers[0].drops[1].life = -0.5f;
    Step(1);
    ASSERT_EQ(ScreenDropLayers.layers[0].count, 2);
    EXPECT_FLOAT_EQ(ScreenDropLayers.layers[0].drops[0].x, 0.1f);
    EXPECT_FLOAT_EQ(ScreenDropLayers.layers[0].drops[1].x, 0.3f);
}

TEST_F(ScreenDropSteps, LayersAndDropsAreRefusedPastTheirRoom) {
    AddScreenDrop(Drop(0.5f));
    EXPECT_EQ(AnyScreenDrops(), 0) << "no layers: refused";
    for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(AddScreenDropLayer(10 + i), i);
    EXPECT_EQ(AddScreenDropLayer(99), -1);
    ScreenDrop d = Drop(0.5f);
    d.layer = -1;
    AddScreenDrop(d);
    d.layer = 4;
    AddScreenDrop(d);
    EXPECT_EQ(AnyScreenDrops(), 0);
    d.layer = 2;
    for (int i = 0; i < 130; ++i) AddScreenDrop(d);
    EXPECT_EQ(ScreenDropLayers.layers[2].count, kScreenDropsPerLayer);
    // A lifetime of 0 ends the drop at its first step instead of dividing by zero.
    ClearScreenDrops();
    d.lifetime = 0;
    AddScreenDrop(d);
    Step(1);
    Step(1);
    EXPECT_EQ(AnyScreenDrops(), 0);
}

TEST_F(ScreenDropSteps, TheQuadIsCentredAndTurnedWithTheAspect) {
    AddScreenDropLayer(1);
    ScreenDropLayers.aspect = 2;
    ScreenDrop d = Drop(0.75f);
    d.y = 0.25f, d.width = 0.4f, d.height = 0.2f, d.angle = 90, d.lifetime = 1000000;
    AddScreenDrop(d);
    Step(0);
    const ScreenDropVertex* v = ScreenDropLayers.layers[0].vertices;
    // a = -90 degrees: U = (-0.2, 0), V = (0, -0.2); the centre (0.5, 0.5).
    EXPECT_NEAR(v[0].x, 0.5f - 0.2f, 1e-5);
    EXPECT_NEAR(v[0].y, 0.5f - 0.2f, 1e-5);
    EXPECT_EQ(std::memcmp(&v[0], &v[1], sizeof v[0]), 0);
    EXPECT_NEAR(v[4].x, 0.5f + 0.2f, 1e-5);
    EXPECT_NEAR(v[4].y, 0.5f + 0.2f, 1e-5);
    EXPECT_EQ(v[2].u, 1.0f);
    EXPECT_EQ(v[3].v, 1.0f);
    EXPECT_EQ(v[0].z, 1.0f);
}

class ScreenDropDraws : public LightingTest {
protected:
    void TearDown() override {
        ResetScreenDrops();
        LightingTest::TearDown();
    }
};

TEST_F(ScreenDropDraws, OneStripALayerWithoutDestinationAlpha) {
    ASSERT_EQ(KLShaderBuilder::Initialise(), 1);
    ResetScreenDrops();
    InitScreenDrops(4.0f / 3.0f);
    ASSERT_NE(ScreenDropLayers.shader, nullptr);
    ASSERT_NE(ScreenDropLayers.shader->VertexShader(), nullptr) << "ripple_texcoord with sprite builds";
    AddScreenDropLayer(0);
    AddScreenDropLayer(0);
    AddScreenDropLayer(0);
    ScreenDrop d;
    d.lifetime = 500;
    for (int i = 0; i < 3; ++i) AddScreenDrop(d);
    d.layer = 2;
    AddScreenDrop(d);
    MainDevice.device->Present(nullptr, nullptr, nullptr, nullptr);
    BuildScreenDropVertices();
    RenderScreenDrops(0);
    const std::vector<GfxDrawRecord>& log = Inspection()->GetFrameLog();
    ASSERT_EQ(log.size(), 2u) << "layers 0 and 2";
    EXPECT_EQ(log[0].primitiveCount, 16u);
    EXPECT_EQ(log[1].primitiveCount, 4u);
    EXPECT_EQ(log[0].colourWriteEnable[0], 7u);
    EXPECT_EQ(log[0].alphaBlendEnable, 1u);
    EXPECT_EQ(log[0].srcBlend, kGfxBlendSrcAlpha);
    EXPECT_EQ(log[0].destBlend, kGfxBlendInvSrcAlpha);
    EXPECT_EQ(log[0].zEnable, 0u);
    EXPECT_EQ(GetRenderStateCache(kGfxRsZEnable), 1u);
}

// A second game's device made where the first one's stood gets a declaration of its own: the drops keep theirs by
// the device's serial, not its address (the first game's was the freed device's).
TEST_F(ScreenDropDraws, ADeviceAtAFreedDevicesAddressGetsItsOwnDeclaration) {
    ASSERT_EQ(KLShaderBuilder::Initialise(), 1);
    ResetScreenDrops();
    InitScreenDrops(4.0f / 3.0f);
    AddScreenDropLayer(0);
    ScreenDrop d;
    d.lifetime = 500;
    AddScreenDrop(d);
    GfxDevice* const inner = MainDevice.device;
    alignas(DrawLogDevice) unsigned char place[sizeof(DrawLogDevice)];
    const void* drawnWith[2] = {};
    uint64_t serials[2] = {};
    size_t draws[2] = {};
    GfxVertexDeclaration* first = nullptr;
    for (int game = 0; game < 2; ++game) {
        DrawLogDevice* device = new (place) DrawLogDevice(inner);
        serials[game] = device->Serial();
        MainDevice.device = device;
        inner->Present(nullptr, nullptr, nullptr, nullptr);
        BuildScreenDropVertices();
        RenderScreenDrops(0);
        draws[game] = device->draws.size();
        const std::vector<GfxDrawRecord>& log = inner->GetInspection()->GetFrameLog();
        if (!log.empty()) drawnWith[game] = log.back().declaration;
        if (game == 0) inner->GetVertexDeclaration(&first);
        MainDevice.device = inner;
        device->~DrawLogDevice();
    }
    EXPECT_NE(serials[0], serials[1]);
    EXPECT_EQ(draws[0], 1u);
    EXPECT_EQ(draws[1], 1u);
    ASSERT_NE(drawnWith[0], nullptr);
    ASSERT_NE(drawnWith[1], nullptr);
    EXPECT_NE(drawnWith[1], drawnWith[0]) << "the second device drew with the first one's declaration";
    // The first device would have taken its declaration with it: here the one device under both holds it.
    if (first) {
        if (drawnWith[1] != drawnWith[0]) first->Release();
        first->Release();
    }
}

// On OpenGL: the capture copies the scene only when asked and keeps its first shape.
class SceneCaptureGl : public LightingTest {};

TEST_F(SceneCaptureGl, WithoutARequestTheCaptureKeepsThePreviousImage) {
    StopRenderer();
    GfxSystem* gl = GfxCreateGlSystem(nullptr);
    if (!gl) {
        StartRenderer(nullptr);
        GTEST_SKIP() << "no OpenGL context";
    }
    StartRenderer(gl);
    KLRenderTargetBase* scene = GetSceneTarget();
    ASSERT_NE(scene->GetColourTexture(0), nullptr);
    QenSceneCapture capture;
    auto centre = [&]() {
        GfxSurface* s = nullptr;
        uint32_t p = 0;
        if (capture.texture.GetSurface(0, &s) != kGfxOk) return p;
        GfxSurface* copy = nullptr;
        MainDevice.device->CreateOffscreenPlainSurface(kWidth, kHeight, kGfxFmtA8R8G8B8, kGfxPoolSystemMem, &copy);
        if (copy && MainDevice.device->GetRenderTargetData(s, copy) == kGfxOk) {
            GfxLockedRect r;
            if (copy->LockRect(&r, nullptr, kGfxLockReadOnly) == kGfxOk) {
                p = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(r.bits) + (kHeight / 2) * r.pitch)[kWidth / 2];
                copy->UnlockRect();
            }
        }
        if (copy) copy->Release();
        s->Release();
        return p & 0xFFFFFFu;
    };
    scene->Begin(KLClearRecord{});
    MainDevice.device->ColorFill(scene->GetColourSurface(0), nullptr, 0xFFFF0000u);
    capture.Capture(0, 1);
    EXPECT_EQ(capture.created, 1);
    EXPECT_EQ(centre(), 0xFF0000u);
    MainDevice.device->ColorFill(scene->GetColourSurface(0), nullptr, 0xFF0000FFu);
    capture.Capture(0, 0);
    EXPECT_EQ(centre(), 0xFF0000u) << "both requests 0: the last image stays";
    capture.Capture(2, 0);
    EXPECT_EQ(centre(), 0x0000FFu) << "sprays ask for it";
    scene->End(0);
    // The scene target changes shape: the capture keeps the shape it was made with.
    KLTextureObjectBase* own = scene->GetColourTexture(0);
    KLTextureDescription d;
    SetTextureDescription(&d, kTexSourceParameters, 32, 24, int32_t(kGfxFmtA8R8G8B8), 1, 0);
    KLTextureObject smaller(d);
    scene->SetColourTexture(0, &smaller, 0);
    capture.CreateTexture();
    EXPECT_EQ(capture.texture.GetDescription().width, kWidth);
    scene->SetColourTexture(0, own, 0);
}

}  // namespace
