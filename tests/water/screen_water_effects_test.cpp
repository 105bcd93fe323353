// The water on the lens: what the frame's camera state spawns into the four layers, the sprites' values, the
// layers' drift from the camera's motion, and when the layers are drawn.
#include <gtest/gtest.h>

#include <cmath>

#include "app/core/random.h"
#include "game/game_flow.h"
#include "platform/gfx/gfx_inspection.h"
#include "render/device_user.h"
#include "render/lighting/effects/screen_drops.h"
#include "tests/render/lighting/lighting_fixture.h"
#include "water/screen_water_effects.h"
#include "water/water_windows.h"

namespace {

constexpr int32_t kTextures[4] = {11, 12, 13, 14};

// A level camera at x: right +x, up -z (game up), forward +y.
Matrix4 LevelCamera(float x = 0.0f) {
    Matrix4 m{};
    m.m[0][0] = 1.0f;
    m.m[1][2] = -1.0f;
    m.m[2][1] = 1.0f;
    m.m[3][0] = x;
    m.m[3][3] = 1.0f;
    return m;
}

class ScreenWaterEffectsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetScreenDrops();
        e = ScreenWaterEffects{};
        InitScreenWaterEffects(e, 4.0f / 3.0f, kTextures, LevelCamera(), 1000);
        clock = 1000;
    }
    void TearDown() override { ResetScreenDrops(); }
    int32_t Count(int32_t layer) const { return layer >= 0 ? ScreenDropLayers.layers[layer].count : 0; }
    // One frame of three engine ticks with the camera window in the given state.
    void Frame(int submerged, int clear, float x = 0.0f, uint32_t ticks = 3) {
        ScreenWaterCamera c;
        c.submerged = submerged;
        c.clearOfWater = clear;
        c.placement = LevelCamera(x);
        clock += ticks;
        UpdateScreenWaterEffects(e, c, clock);
    }
    ScreenWaterEffects e;
    uint32_t clock = 0;
};

TEST_F(ScreenWaterEffectsTest, TheLayersAreMadeOnceInTheirOrderAndAFullStoreDropsTheirSprites) {
    EXPECT_EQ(ScreenDropLayers.layerCount, 4);
    const int32_t layers[4] = {e.washLayer, e.splatLayer, e.dropLayer, e.rippleLayer};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(layers[i], i);
        EXPECT_EQ(ScreenDropLayers.layers[i].texture, kTextures[i]);
    }
    InitScreenWaterEffects(e, 4.0f / 3.0f, kTextures, LevelCamera(), clock);
    EXPECT_EQ(ScreenDropLayers.layerCount, 4) << "a second initialisation keeps the layers";
    EXPECT_EQ(e.rippleLayer, 3);

    // Two layers taken before the water's: the ripple and the drops do not fit and their sprites go nowhere.
    ResetScreenDrops();
    AddScreenDropLayer(90);
    AddScreenDropLayer(91);
    ScreenWaterEffects late;
    InitScreenWaterEffects(late, 1.0f, kTextures, LevelCamera(), clock);
    EXPECT_EQ(late.washLayer, 2);
    EXPECT_EQ(late.splatLayer, 3);
    EXPECT_EQ(late.dropLayer, -1);
    EXPECT_EQ(late.rippleLayer, -1);
    StartScreenRipple(late, 0.5f, 0.5f);
    EXPECT_EQ(late.ripples, 0u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(ScreenDropLayers.layers[i].count, 0);
}

// The wash, the splats and the drops over a table of camera-window states, frame by frame.
TEST_F(ScreenWaterEffectsTest, WhatTheCameraWindowSpawnsFrameByFrame) {
    struct State {
        int submerged, clear;
    };
    constexpr State kUnder{1, 0}, kCrossing{0, 0}, kDry{0, 1};
    struct Case {
        const char* what;
        int enabled;
        std::vector<State> frames;
        uint32_t washes, splats;
        bool drops;
        float levelAfter;  // wash level after the last frame
    } cases[] = {
        {"under water throughout", 1, {kUnder, kUnder, kUnder, kUnder}, 0, 0, false, 0.0f},
        {"dry throughout", 1, {kDry, kDry, kDry}, 0, 0, false, 0.0f},
        {"surfacing: the wash in the frame after", 1, {kUnder, kUnder, kCrossing, kDry}, 1, 1, true, -1.0f},
        {"straight from under to dry", 1, {kUnder, kDry, kDry}, 0, 0, false, 0.0f},
        {"a wet window above the water", 1, {kCrossing, kCrossing, kCrossing, kCrossing, kCrossing}, 0, 5, true,
         80.0f - 53.333332f * 0.03f},
        {"disabled", 0, {kUnder, kCrossing, kCrossing, kDry}, 0, 0, false, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResetScreenDrops();
        e = ScreenWaterEffects{};
        InitScreenWaterEffects(e, 4.0f / 3.0f, kTextures, LevelCamera(), clock);
        e.enabled = c.enabled;
        for (const State& f : c.frames) Frame(f.submerged, f.clear);
        EXPECT_EQ(e.washes, c.washes);
        EXPECT_EQ(uint32_t(Count(e.washLayer)), c.washes);
        EXPECT_EQ(e.splats, c.splats);
        EXPECT_EQ(e.drops > 0, c.drops);
        if (c.levelAfter >= 0.0f) { EXPECT_FLOAT_EQ(e.washLevel, c.levelAfter); }
        EXPECT_EQ(e.ripples, 0u);
    }
}

// After surfacing the level decays at 53.33 a second and lets fall its integral in drops: 80 x 80 / (2 x 53.33) = 60
// over 1.5 s, whatever the frames' length; then nothing more.
TEST_F(ScreenWaterEffectsTest, TheWashLevelDecaysAndItsDropsFallUntilItReachesZero) {
    for (uint32_t ticks : {1u, 3u, 7u}) {
        SCOPED_TRACE(ticks);
        ResetScreenDrops();
        e = ScreenWaterEffects{};
        InitScreenWaterEffects(e, 4.0f / 3.0f, kTextures, LevelCamera(), clock);
        Frame(1, 0, 0.0f, ticks);
        Frame(0, 0, 0.0f, ticks);
        int frames = 0;
        while (e.washLevel > 0.0f && frames < 1000) Frame(0, 1, 0.0f, ticks), ++frames;
        EXPECT_NEAR(float((frames + 1) * ticks) * 0.01f, 1.5f, float(ticks) * 0.01f + 0.005f) << "the level's life";
        EXPECT_NEAR(float(e.drops), 60.0f, 4.0f);
        const uint32_t drops = e.drops;
        for (int i = 0; i < 10; ++i) Frame(0, 1, 0.0f, ticks);
        EXPECT_EQ(e.drops, drops);
        EXPECT_LE(Count(e.dropLayer), kScreenDropsPerLayer);
    }
}

// The sprites carry the layer's values; the random ones keep to their ranges, drawn from the effects' own
// generator, never from the shared one that gameplay draws.
TEST_F(ScreenWaterEffectsTest, SpritesCarryTheirValuesAndLeaveTheSharedGeneratorAlone) {
    const ScreenDrop wash = ScreenWashSprite(0), ripple = ScreenRippleSprite(3, 0.25f, 0.75f);
    EXPECT_EQ(wash.x, 0.5f);
    EXPECT_EQ(wash.y, 0.2f);
    EXPECT_EQ(wash.width, 2.0f);
    EXPECT_EQ(wash.height, 1.0f);
    EXPECT_EQ(wash.colour, 0xFFE0FFF0u);
    EXPECT_EQ(wash.lifetime, 500u);
    EXPECT_EQ(wash.forceFactor, 0.2f);
    EXPECT_EQ(wash.drag, 1.5f);
    EXPECT_EQ(ripple.x, 0.25f);
    EXPECT_EQ(ripple.y, 0.75f);
    EXPECT_EQ(ripple.width, 0.0f);
    EXPECT_EQ(ripple.widthGrowth, 1.0f);
    EXPECT_EQ(ripple.colour, 0xFFA0FFD0u);
    EXPECT_EQ(ripple.lifetime, 50u);
    EXPECT_EQ(ripple.layer, 3);

    RandomState = 0xC0FFEEu;
    RandomGenerator r;
    r.state = 7u;
    for (int i = 0; i < 500; ++i) {
        const ScreenDrop d = ScreenDropSprite(2, r), s = ScreenSplatSprite(1, r);
        ASSERT_GE(d.x, 0.0f);
        ASSERT_LT(d.x, 1.0f);
        ASSERT_GE(d.width, 0.025f);
        ASSERT_LT(d.width, 0.075f);
        ASSERT_FLOAT_EQ(d.height, d.width * 1.5f);
        ASSERT_GE(d.lifetime, 150u);
        ASSERT_LT(d.lifetime, 300u);
        ASSERT_EQ(d.radialPush, 0.4f);
        ASSERT_EQ(d.forceFactor, 0.4f);
        ASSERT_EQ(d.heightGrowth, 0.5f);
        ASSERT_GE(s.angle, 0.0f);
        ASSERT_LT(s.angle, 360.0f);
        ASSERT_GE(s.lifetime, 15u);
        ASSERT_LT(s.lifetime, 30u);
        ASSERT_EQ(s.width, s.height);
        ASSERT_GE(s.width, 0.15f);
        ASSERT_LT(s.width, 0.45f);
        ASSERT_EQ(s.alphaScale, 0.5f);
        ASSERT_EQ(s.widthGrowth, 5.0f);
    }
    Frame(1, 0);
    Frame(0, 0);
    for (int i = 0; i < 20; ++i) Frame(0, 1);
    EXPECT_GT(e.drops, 0u);
    EXPECT_EQ(RandomState.load(), 0xC0FFEEu) << "the lens water drew the shared generator";
}

// The drift: drops run down the screen as the camera's up is the world's, sideways against its motion and out from
// the middle as it looks up; a frame without clock time gives no speed, not an infinite one.
TEST_F(ScreenWaterEffectsTest, TheLayersDriftWithTheCamerasMotionAndAFrameWithoutTimeStaysFinite) {
    Frame(0, 1, 10.0f, 4);
    EXPECT_FLOAT_EQ(ScreenDropLayers.forceX, 10.0f / 0.04f * -0.001f);
    EXPECT_FLOAT_EQ(ScreenDropLayers.forceY, 4.0f);
    EXPECT_FLOAT_EQ(ScreenDropLayers.radialFactor, 0.0f);
    Frame(0, 1, 30.0f, 0);
    EXPECT_EQ(ScreenDropLayers.forceX, 0.0f) << "no clock time: no speed";
    EXPECT_TRUE(std::isfinite(ScreenDropLayers.radialFactor));
    // Looking 30 degrees up (forward leans towards -z): out from the middle by 4 sin 30.
    ScreenWaterCamera c;
    c.clearOfWater = 1;
    c.placement = LevelCamera(30.0f);
    c.placement.m[2][1] = std::cos(0.5235988f);
    c.placement.m[2][2] = -std::sin(0.5235988f);
    clock += 3;
    UpdateScreenWaterEffects(e, c, clock);
    EXPECT_NEAR(ScreenDropLayers.radialFactor, 2.0f, 1e-5f);
    // A non-finite camera gives no drift at all.
    c.placement.m[3][0] = NAN;
    c.placement.m[1][2] = NAN;
    clock += 3;
    UpdateScreenWaterEffects(e, c, clock);
    EXPECT_EQ(ScreenDropLayers.forceX, 0.0f);
    EXPECT_EQ(ScreenDropLayers.forceY, 0.0f);
}

// The draw on the recording null device with deferred lighting: nothing while the camera is under the water, disabled
// or without sprites; the wash's strip over the scene when the window is clear, after the window's stencil strip
// while it crosses.
class ScreenWaterDraws : public LightingTest {
protected:
    void SetUp() override {
        LightingTest::SetUp();
        ASSERT_EQ(KLShaderBuilder::Initialise(), 1);
        ResetScreenDrops();
        ResetWaterWindows();
        inspection = Inspection();
        ASSERT_NE(inspection, nullptr);
    }
    void TearDown() override {
        GetScreenWaterEffects() = ScreenWaterEffects{};
        ResetScreenDrops();
        FreeWaterWindows();
        LightingTest::TearDown();
    }
    GfxInspection* inspection = nullptr;
};

TEST_F(ScreenWaterDraws, TheLayersAreDrawnOnlyAboveTheWaterWhileEnabled) {
    ScreenWaterEffects& e = GetScreenWaterEffects();
    InitScreenWaterEffects(e, 4.0f / 3.0f, kTextures, LevelCamera(), 0);
    WaterWindow& w = *FindWaterWindow(kCameraWaterWindow);
    // A window whose strip of four vertices shows water.
    w.mesh->vertexCount = 4;
    const float p[4][3] = {{0, 0, 0}, {0, 0, -10}, {10, 0, -10}, {10, 0, 0}};
    for (int i = 0; i < 4; ++i) {
        std::copy(p[i], p[i] + 3, w.mesh->vertices[i].position);
        w.mesh->indices[i + 1] = uint16_t(i);
    }
    w.mesh->indices[5] = 3;
    struct Case {
        const char* what;
        int enabled, sprites, submerged, clear;
        size_t draws;
    } cases[] = {
        {"no sprites", 1, 0, 0, 1, 0},   {"under water", 1, 1, 1, 0, 0}, {"disabled", 0, 1, 0, 1, 0},
        {"clear of water", 1, 1, 0, 1, 1}, {"across the waterline", 1, 1, 0, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClearScreenDrops();
        e.enabled = 1;
        if (c.sprites) StartScreenWash(e);
        BuildScreenDropVertices();
        e.enabled = c.enabled;
        w.submerged = c.submerged;
        w.clearOfWater = c.clear;
        const size_t before = inspection->GetFrameLog().size();
        RenderScreenWaterEffects();
        EXPECT_EQ(inspection->GetFrameLog().size() - before, c.draws);
    }
}

}  // namespace

namespace {

// A cut-scene switches the lens water off through the game flow's steps, and its end on again.
TEST(ScreenWaterCutscenes, ACutsceneSwitchesTheLensWaterOffUntilItEnds) {
    ResetScreenDrops();
    ScreenWaterEffects& e = GetScreenWaterEffects();
    e = ScreenWaterEffects{};
    InitScreenWaterEffects(e, 1.0f, kTextures, LevelCamera(), 0);
    ASSERT_EQ(InstallScreenWaterEffects(), 1);
    SetCutsceneState(1, 0);
    EXPECT_EQ(e.enabled, 0);
    StartScreenWash();
    StartScreenRipple(0.5f, 0.5f);
    EXPECT_EQ(AnyScreenDrops(), 0) << "nothing starts during the cut-scene";
    SetCutsceneState(0, 0);
    EXPECT_EQ(e.enabled, 1);
    StartScreenWash();
    EXPECT_EQ(ScreenDropLayers.layers[e.washLayer].count, 1);
    e = ScreenWaterEffects{};
    ResetScreenDrops();
}

}  // namespace
