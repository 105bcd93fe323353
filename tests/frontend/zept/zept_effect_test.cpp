// The device effect's rules that need no device: the highlight colours by use, the edge colour's drift to the
// console colour, the door list's bound and the image pass's render states and constants by mode.
#include <gtest/gtest.h>

#include <cmath>

#include "app/core/console_handler.h"
#include "frontend/zept/zept_effect.h"
#include "frontend/zept/zept_state.h"
#include "platform/gfx/gfx_types.h"

namespace {

TEST(ZeptEffect, HighlightColoursAndFadesFollowTheUse) {
    const struct {
        int32_t use;
        float colour[4];
        float fade;
    } cases[] = {
        {kZeptHighlightHostile, {1, 0, 0, 1}, 5000},         {kZeptHighlightFriendly, {0, 1, 1, 1}, 5000},
        {kZeptHighlightCamera, {0.5f, 0.5f, 0, 1}, 5000},     {kZeptHighlightArmedMine, {0.7f, 0, 0, 1}, 1234},
        {kZeptHighlightDisarmedMine, {0, 0.7f, 0, 1}, 1234},  {99, {0, 0, 0, 0}, 0},
    };
    for (const auto& c : cases) {
        const ZeptHighlightColour h = ZeptHighlightFor(c.use, 1234.0f);
        for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(h.colour[i], c.colour[i]) << c.use << " " << i;
        EXPECT_FLOAT_EQ(h.fade, c.fade) << c.use;
    }
}

TEST(ZeptEffect, TheEdgeColourDriftsATenthAFrameToAChangedConsoleColour) {
    QenZeptEffect effect;
    g_ZeptState.Reset();
    const float* start = effect.StepEdgeColour();
    EXPECT_FLOAT_EQ(start[0], 0.0f) << "the first frame starts at the site-scan colour";
    EXPECT_FLOAT_EQ(start[1], 1.0f);
    EXPECT_FLOAT_EQ(start[2], 1.0f);
    ASSERT_EQ(RunConsoleLine(0, "qenta.zept_edgedetect_sitescan_r 1"), 1);
    EXPECT_NEAR(effect.StepEdgeColour()[0], 0.1f, 1e-6f);
    EXPECT_NEAR(effect.StepEdgeColour()[0], 0.19f, 1e-6f);
    int frames = 2;
    while (effect.EdgeColour()[0] < 0.9f && frames < 100) effect.StepEdgeColour(), ++frames;
    EXPECT_GE(frames, 20);
    EXPECT_LE(frames, 23) << "about twenty frames to come within a tenth";
    // Bio scan drifts towards the bio colour (red) instead.
    g_ZeptState.scanMode = kZeptBioScan;
    const float g = effect.EdgeColour()[1];
    EXPECT_NEAR(effect.StepEdgeColour()[1], g * 0.9f, 1e-6f);
    g_ZeptState.scanMode = kZeptSiteScan;
    g_ZeptState.viewingCamera = 1;  // through a camera the site colour holds whatever the mode
    g_ZeptState.scanMode = kZeptBioScan;
    const float g2 = effect.EdgeColour()[1];
    EXPECT_GT(effect.StepEdgeColour()[1], g2);
    g_ZeptState.viewingCamera = 0;
    g_ZeptState.Reset();
    RunConsoleLine(0, "qenta.zept_edgedetect_sitescan_r 0");
}

TEST(ZeptEffect, TheDoorListKeepsSixteenDoorsAFrame) {
    QenZeptEffect effect;
    for (int32_t i = 0; i < 20; ++i) effect.AddDoorHighlight(100 + i);
    EXPECT_EQ(effect.DoorCount(), kZeptMaxDoors);
    EXPECT_EQ(effect.Door(15), 115);
    EXPECT_EQ(effect.Door(16), -1);
    effect.ClearDoors();
    EXPECT_EQ(effect.DoorCount(), 0);
}

// A door along y at x = 0, 100 wide and 200 high (up is -z), as the placement gives its corners: start top, end
// top, start bottom, end bottom. The mark's two triangles cover the whole door, moved towards the eye.
TEST(ZeptEffect, TheDoorMarksTwoTrianglesCoverTheDoorOnTheViewersSide) {
    const Vec3 c[4] = {MakeVec3(0, 0, -200), MakeVec3(0, 100, -200), MakeVec3(0, 0, 0), MakeVec3(0, 100, 0)};
    for (const float eyeX : {-500.0f, 500.0f}) {
        Vec3 q[6];
        ASSERT_EQ(ZeptDoorQuad(c, MakeVec3(eyeX, 50, -100), q), 1);
        // Points all over the door (in y and z) lie in one of the two triangles.
        auto inside = [&](int t, float y, float z) {
            auto side = [&](const Vec3& a, const Vec3& b) { return (b.y - a.y) * (z - a.z) - (b.z - a.z) * (y - a.y); };
            const float s0 = side(q[3 * t], q[3 * t + 1]), s1 = side(q[3 * t + 1], q[3 * t + 2]),
                        s2 = side(q[3 * t + 2], q[3 * t]);
            return (s0 >= 0 && s1 >= 0 && s2 >= 0) || (s0 <= 0 && s1 <= 0 && s2 <= 0);
        };
        for (float y = 5.0f; y < 100.0f; y += 10.0f)
            for (float z = -195.0f; z < 0.0f; z += 10.0f)
                EXPECT_TRUE(inside(0, y, z) || inside(1, y, z)) << "open at y " << y << " z " << z;
        for (const Vec3& p : q) EXPECT_FLOAT_EQ(p.x, eyeX < 0 ? -10.0f : 10.0f);
    }
    const Vec3 flat[4] = {};
    Vec3 q[6];
    EXPECT_EQ(ZeptDoorQuad(flat, MakeVec3(0, 0, 0), q), 0);
}

TEST(ZeptEffect, TheImagePassWritesOnlyTheFourthTargetsAlphaForDoorMarks) {
    auto value = [](int32_t mode, uint32_t state) {
        ZeptStatePair s[16];
        const int32_t n = ZeptImagePassStates(mode, s, 16);
        for (int32_t i = 0; i < n; ++i)
            if (s[i].state == state) return int64_t(s[i].value);
        return int64_t(-1);
    };
    const struct {
        uint32_t state;
        int64_t door, beam;
    } table[] = {
        {kGfxRsColorWriteEnable, 0, 15},  {kGfxRsColorWriteEnable1, 0, -1}, {kGfxRsColorWriteEnable2, 0, -1},
        {kGfxRsColorWriteEnable3, 8, -1}, {kGfxRsAlphaBlendEnable, 0, 1},   {kGfxRsSrcBlend, kGfxBlendOne, kGfxBlendSrcAlpha},
        {kGfxRsDestBlend, kGfxBlendZero, kGfxBlendInvSrcAlpha},              {kGfxRsZWriteEnable, 0, 0},
        {kGfxRsCullMode, kGfxCullNone, kGfxCullNone},                       {kGfxRsAlphaTestEnable, 0, -1},
    };
    for (const auto& row : table) {
        EXPECT_EQ(value(2, row.state), row.door) << row.state;
        EXPECT_EQ(value(1, row.state), row.beam) << row.state;
        EXPECT_EQ(value(0, row.state), row.beam) << row.state;
    }
    ZeptStatePair few[3];
    EXPECT_EQ(ZeptImagePassStates(2, few, 3), 3) << "a short list takes what fits";
    float t[12];
    ZeptImagePassTime(0, 2.5f, 5000.0f, t);
    const float mode0[12] = {2.5f, -0.01f, 5, 5000, 1, 1, 0.7f, 1, 0, 0, 0, 0};
    for (int i = 0; i < 12; ++i) EXPECT_FLOAT_EQ(t[i], mode0[i]) << i;
    ZeptImagePassTime(2, 2.5f, 100.0f, t);
    EXPECT_FLOAT_EQ(t[3], 100.0f);
    EXPECT_FLOAT_EQ(t[5], 0.2f);
    EXPECT_FLOAT_EQ(t[6], 0.7f);
}

TEST(ZeptEffect, TheLayersAreWantedWhileTheDeviceIsOpenACameraIsViewedOrTheyAreForced) {
    g_ZeptState.Reset();
    QenZeptEffect& e = GameZeptEffect();
    e.forceLayers = 0;
    EXPECT_EQ(ZeptViewWanted(), 0);
    g_ZeptState.deviceOpen = 1;
    EXPECT_EQ(ZeptViewWanted(), 1);
    g_ZeptState.deviceOpen = 0;
    g_ZeptState.viewingCamera = 1;
    EXPECT_EQ(ZeptViewWanted(), 1);
    EXPECT_FALSE(ZeptBioView());
    g_ZeptState.viewingCamera = 0;
    e.forceLayers = 1;
    EXPECT_EQ(ZeptViewWanted(), 1);
    e.forceLayers = 0;
    g_ZeptState.scanMode = kZeptBioScan;
    EXPECT_TRUE(ZeptBioView());
    g_ZeptState.hackRunning = 1;
    EXPECT_FALSE(ZeptBioView()) << "a hack game is not the bio view";
    g_ZeptState.Reset();
    Vec4 corners[4];
    EXPECT_EQ(e.GetScreenCorners(corners), 0) << "no held device: no screen corners";
}

}  // namespace
