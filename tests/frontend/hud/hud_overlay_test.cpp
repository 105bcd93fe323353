#include "ai/actors/actor_manager.h"
#include "frontend/hud/hud_overlay.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "app/input.h"
#include "game/dev_files.h"
#include "hud_recorder.h"
#include "world/map.h"

namespace {

using namespace hud_test;

class HudOverlayTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_clock = g_HudClock;
        m_camera = g_HudCamera;
        InstallRecorder();
        Now() = 1000;
        g_HudPlayer = {};
        g_HudLevels = {};
        g_bCaptureBuild = 0;
        hud.BindSceneTextures(&FakeHudScene());
        hud.Update(0.0f);
    }
    void TearDown() override {
        ResetHudDrawer();
        g_HudClock = m_clock;
        g_HudCamera = m_camera;
        g_HudPlayer = {};
        g_bCaptureBuild = 0;
        hud.BindSceneTextures(nullptr);
    }
    // Steps the clock to the tick, updates and draws; the recording holds that frame only.
    void FrameAt(uint32_t tick, float seconds = 0.0f) {
        Now() = tick;
        hud.Update(seconds);
        Record().clear();
        hud.Draw();
    }
    uint32_t (*m_clock)() = nullptr;
    int (*m_camera)(HudCameraBasis*) = nullptr;
    HudOverlay hud;
};

TEST_F(HudOverlayTest, StatusLineShowsForSeventyFiveTicksFadingOverTheLastTwentyFive) {
    hud.ShowStatusMessage("Checkpoint save failed!");
    const struct {
        uint32_t age;
        int alpha;  // -1: not drawn
    } cases[] = {{0, 255}, {49, 255}, {60, 153}, {74, 10}, {75, -1}, {90, -1}};
    for (const auto& c : cases) {
        FrameAt(1000 + c.age);
        const auto texts = Of(kText);
        if (c.alpha < 0) {
            EXPECT_TRUE(texts.empty()) << "age " << c.age;
            continue;
        }
        ASSERT_EQ(texts.size(), 2u) << "age " << c.age;
        EXPECT_EQ(texts[0].text, "Checkpoint save failed!");
        EXPECT_EQ(texts[0].colour & 0xFFFFFF, 0x000000u) << "the shadow first";
        EXPECT_EQ(texts[1].colour & 0xFFFFFF, 0x00FF00u);
        EXPECT_FLOAT_EQ(texts[1].x, 32.0f);
        EXPECT_NEAR(int(texts[1].Alpha()), c.alpha, 1) << "age " << c.age;
    }
    EXPECT_EQ(hud.StatusMessage(), nullptr);
}

TEST_F(HudOverlayTest, LetterboxBarsSlideInOverOneSeventyFiveTicksAndOut) {
    const int32_t bar = FakeHudScene().textures[0];
    hud.SetCutsceneMode(1, 0);
    const struct {
        uint32_t tick;
        int mode, noBars;
        float amount;
    } steps[] = {{1100, 1, 0, 100.0f}, {1300, 1, 0, 175.0f}, {1400, 0, 0, 75.0f}, {1600, 0, 0, 0.0f},
                 {1700, 1, 1, 0.0f}};
    for (const auto& s : steps) {
        if (s.mode != hud.CutsceneMode() || s.noBars != hud.NoBars()) hud.SetCutsceneMode(s.mode, s.noBars);
        FrameAt(s.tick);
        EXPECT_FLOAT_EQ(hud.BarAmount(), s.amount) << "tick " << s.tick;
        const auto bars = WithTexture(bar);
        if (s.amount == 0.0f) {
            EXPECT_TRUE(bars.empty()) << "tick " << s.tick;
            continue;
        }
        ASSERT_EQ(bars.size(), 2u);
        const float a = s.amount / 175.0f;
        EXPECT_FLOAT_EQ(bars[0].y, 0.0f);
        EXPECT_FLOAT_EQ(bars[1].y, 432.0f);
        EXPECT_NEAR(bars[0].v0, 1.0f - 2.0f * a, 1e-5f);
        EXPECT_NEAR(bars[1].v0, 2.0f - 2.0f * a, 1e-5f) << "the bottom bar is mirrored";
        EXPECT_EQ(bars[0].flags, 0x400u);
    }
}

TEST_F(HudOverlayTest, BarsAlreadyShownShrinkAwayWhenNoBarsIsSet) {
    hud.SetCutsceneMode(1, 0);
    FrameAt(1175);
    hud.SetCutsceneMode(1, 1);
    FrameAt(1275);
    EXPECT_FLOAT_EQ(hud.BarAmount(), 75.0f);
}

TEST_F(HudOverlayTest, PromptExpiresTwoTicksAfterItsLastSet) {
    ASSERT_EQ(hud.SetContext(66), 1);
    FrameAt(1001);
    EXPECT_EQ(hud.ContextId(), 66);
    FrameAt(1002);
    EXPECT_EQ(hud.ContextId(), -1);
    for (uint32_t t = 1003; t < 1010; ++t) {
        Now() = t;
        hud.SetContext(66);
        FrameAt(t + 1);
        EXPECT_EQ(hud.ContextId(), 66) << "set every tick it stays";
    }
    ASSERT_GE(hud.AddContextMessage("Open the hatch"), 0);
    hud.SetContext(0);
    FrameAt(2000);
    EXPECT_EQ(hud.ContextId(), 0) << "text ids stay until replaced";
}

TEST_F(HudOverlayTest, SetContextRefusesIdsNamingNoMessageAndAboveSeventy) {
    ASSERT_EQ(hud.AddContextMessage("one"), 0);
    ASSERT_EQ(hud.AddContextMessage("two"), 1);
    const struct {
        int32_t id;
        int accepted;
    } cases[] = {{-1, 1}, {0, 1}, {1, 1}, {2, 0}, {63, 0}, {64, 1}, {70, 1}, {71, 0}, {1000, 0}};
    for (const auto& c : cases) {
        hud.SetContext(-1);
        EXPECT_EQ(hud.SetContext(c.id), c.accepted) << c.id;
        EXPECT_EQ(hud.ContextId(), c.accepted ? c.id : -1) << c.id;
    }
}

TEST_F(HudOverlayTest, ContextMessageTableCutsTextsAndRefusesWhenFull) {
    EXPECT_EQ(hud.AddContextMessage(nullptr), -1);
    EXPECT_EQ(hud.AddContextMessage(""), -1);
    const std::string longText(300, 'x');
    const int i = hud.AddContextMessage(longText.c_str());
    ASSERT_EQ(i, 0);
    EXPECT_EQ(std::strlen(hud.GetContextMessage(i)), 127u);
    for (int k = 1; k < 64; ++k) ASSERT_EQ(hud.AddContextMessage(("m" + std::to_string(k)).c_str()), k);
    EXPECT_EQ(hud.AddContextMessage("one more"), -1);
    EXPECT_EQ(hud.FindContextMessage("m7"), 7);
    EXPECT_EQ(hud.FindContextMessage("M7"), -1) << "case counts";
}

class ContextMessageIds : public HudOverlayTest {
protected:
    void SetUp() override {
        HudOverlayTest::SetUp();
        m_saved = InputActionSets;
        const InputActionDef actions[] = {{"Jump", {kSourceFirstPadButton + 0, SourceForKey(0x39)}},
                                          {"Unbound", {kSourceNone, kSourceNone}}};
        m_set = g_InputActionMap.CreateActionSet("HudTestSet", actions, 2);
        ASSERT_GT(m_set, 0);
        InputActionSets.activeSets[1] = m_set;
        g_InputActionMap.controlScheme = 1;
    }
    void TearDown() override {
        InputActionSets = m_saved;
        if (InputActionSet* set = g_InputActionMap.Set(m_set)) set->inUse = 0;
        HudOverlayTest::TearDown();
    }
    InputActionSetNumbers m_saved{};
    int m_set = 0;
};

TEST_F(ContextMessageIds, RewritesPhrasesAndBoundActionsIntoGlyphs) {
    const std::string glyph(1, InputSourceGlyph(SourceForKey(0x39)));
    const struct {
        const char* text;
        std::string stored;
    } cases[] = {
        {"Hold Jump", "Press and hold " + glyph},
        {"Ho  Jump to climb", "Press and hold  " + glyph + " to climb"},
        {"Tap Unbound", "Tap Unbound"},
        {"Jumping", "Jumping"},
    };
    for (const auto& c : cases) {
        const int id = hud.GetContextMessageId("HudTestSet", c.text);
        ASSERT_GE(id, 0) << c.text;
        EXPECT_EQ(hud.GetContextMessage(id), c.stored) << c.text;
        EXPECT_EQ(hud.GetContextMessageId("HudTestSet", c.text), id) << "found again, not added";
    }
    EXPECT_EQ(hud.GetContextMessageId("HudTestSet", "_Insp"), 64);
    EXPECT_EQ(hud.GetContextMessageId("HudTestSet", "_Act"), 65);
    EXPECT_EQ(hud.GetContextMessageId("OtherSet", "Hold Jump"), -1) << "a set not in use";
}

// Every "Hold" grows into three words: the rebuilt text stays within a message, never past its buffer.
TEST_F(ContextMessageIds, ARebuiltTextThatGrowsIsCutToAMessage) {
    std::string text;
    for (int i = 0; i < 200; ++i) text += "Hold ";
    const int id = hud.GetContextMessageId("HudTestSet", text.c_str());
    ASSERT_GE(id, 0);
    const std::string stored = hud.GetContextMessage(id);
    EXPECT_EQ(stored.size(), 127u);
    EXPECT_EQ(stored.rfind("Press and hold Press and hold", 0), 0u);
}

TEST_F(HudOverlayTest, CrosshairPiecesFollowTheWeaponKind) {
    const int32_t runA2 = 103, pieces = 301;
    static int32_t s_kind = 0;
    const struct {
        int32_t kind;  // -1: no player
        int32_t texture;
        int quads, rotated;
    } cases[] = {{-1, runA2, 4, 0}, {0, runA2, 4, 0}, {1, pieces + 1, 2, 1}, {2, pieces + 2, 2, 0},
                 {3, pieces + 3, 2, 1}, {4, pieces + 4, 4, 0}, {5, pieces + 5, 1, 2}, {6, 0, 0, 0},
                 {8, pieces + 4, 4, 0}, {9, 0, 0, 0}};
    for (const auto& c : cases) {
        s_kind = c.kind;
        g_HudPlayer = {};
        if (c.kind >= 0) {
            g_HudPlayer.present = [] { return 1; };
            g_HudPlayer.weaponKind = [] { return s_kind; };
        }
        FrameAt(Now() + 1);
        const auto centre = WithTexture(pieces + 6);
        ASSERT_EQ(centre.size(), 1u) << "kind " << c.kind;
        EXPECT_FLOAT_EQ(centre[0].x, 312.0f);
        EXPECT_EQ(WithTexture(pieces).size(), 1u) << "kind " << c.kind;
        if (!c.texture) {
            int pieces = 0;
            for (const Drawn& d : Record()) pieces += (d.texture >= 301 && d.texture <= 307) || d.texture == runA2;
            EXPECT_EQ(pieces, 2) << "kind " << c.kind << ": the centre alone";
            continue;
        }
        int quads = 0, rotated = 0;
        for (const Drawn& d : WithTexture(c.texture)) (d.kind == kRotated ? rotated : quads) += 1;
        EXPECT_EQ(quads, c.quads) << "kind " << c.kind;
        EXPECT_EQ(rotated, c.rotated) << "kind " << c.kind;
    }
}

// The aim marker's pulse draws the crosshair's centre larger, closing in to its size as the pulse runs; a pulse out
// of its range is held to it.
TEST_F(HudOverlayTest, TheMarkersPulseDrawsTheCentreClosingIn) {
    const int32_t pieces = 301;
    static float s_pulse = 0.0f;
    const struct {
        float pulse;
        float size;
    } cases[] = {{0.0f, 16.0f}, {1.0f, 32.0f}, {0.5f, 24.0f}, {2.0f, 32.0f}, {-1.0f, 16.0f}, {NAN, 16.0f}};
    g_HudPlayer = {};
    g_HudPlayer.present = [] { return 1; };
    g_HudPlayer.crosshair = [](HudCrosshairState* c) {
        c->markerPulse = s_pulse;
        return 1;
    };
    for (const auto& c : cases) {
        s_pulse = c.pulse;
        FrameAt(Now() + 1);
        for (const int32_t texture : {pieces + 6, pieces}) {
            const auto centre = WithTexture(texture);
            ASSERT_EQ(centre.size(), 1u) << c.pulse;
            EXPECT_FLOAT_EQ(centre[0].w, c.size) << c.pulse;
            EXPECT_FLOAT_EQ(centre[0].x, 320.0f - 0.5f * c.size) << c.pulse << ": about the aim point";
            EXPECT_FLOAT_EQ(centre[0].y, 240.0f - 0.5f * c.size) << c.pulse;
        }
    }
}

TEST_F(HudOverlayTest, LowOxygenDrawsTwoCutCapsBlinkingRed) {
    g_HudPlayer.present = [] { return 1; };
    g_HudPlayer.oxygen = [] { return 0.05f; };
    g_HudLevels.oxygenAlpha = 255;
    FrameAt(1012);
    std::vector<Drawn> fill;
    for (const Drawn& d : Of(kQuad))
        if (std::fabs(d.y - 446.45f) < 1e-3f) fill.push_back(d);
    ASSERT_EQ(fill.size(), 2u);
    const float length = 0.05f * 122.8f;
    EXPECT_FLOAT_EQ(fill[0].w, length / 2.0f);
    EXPECT_NEAR(fill[0].u1, length / 10.4f, 1e-4f);
    EXPECT_NEAR(fill[1].u0, 1.0f - length / 10.4f, 1e-4f);
    EXPECT_EQ(fill[0].colour & 0xFFFFFF, 0xFF0000u);
    EXPECT_NEAR(int(fill[0].Alpha()), int(std::sin(12 * 0.02f * 3.14159265f) * 255.0f), 1);
}

// The vitals step: the mask's bar and the weapon panel fade in and out by 3 a frame towards their targets (the
// panel's 128), the low-health level is the health kept within 0..1, and without a player every level is reset.
namespace vitals {
int g_vitalsMask = 0, g_vitalsHolds = 0;
float g_vitalsHealth = 1.0f;
}  // namespace vitals

TEST_F(HudOverlayTest, TheVitalsStepFadesTheMaskBarAndTheWeaponPanelAndFollowTheHealth) {
    using namespace vitals;
    g_HudPlayer.present = [] { return 1; };
    g_HudPlayer.wearsMask = [] { return g_vitalsMask; };
    g_HudPlayer.weaponKind = [] { return g_vitalsHolds ? 2 : 0; };
    g_HudPlayer.weaponItem = [](int32_t kind, int32_t*) { return g_vitalsHolds && kind == 2 ? 1 : 0; };
    g_HudPlayer.health = [] { return g_vitalsHealth; };
    const struct {
        int mask, holds, frames;
        float health;
        int32_t oxygenAlpha, weaponAlpha;
        float lowHealth;
    } cases[] = {
        {1, 0, 1, 1.0f, 3, 0, 1.0f},       // the mask goes on: one step of 3
        {1, 1, 42, 0.25f, 129, 126, 0.25f}, // 43 frames: the panel a step short of its 128
        {1, 1, 5, 0.25f, 144, 128, 0.25f},  // and held there
        {1, 1, 100, 1.5f, 255, 128, 1.0f},  // the bar at 255; a health above 1 counts as 1
        {0, 0, 2, -0.5f, 249, 122, 0.0f},   // both fade out; below 0 is 0
        {0, 0, 100, std::nanf(""), 0, 0, 0.0f},
    };
    for (const auto& c : cases) {
        g_vitalsMask = c.mask, g_vitalsHolds = c.holds, g_vitalsHealth = c.health;
        for (int i = 0; i < c.frames; ++i) UpdateHudLevels();
        EXPECT_EQ(g_HudLevels.oxygenAlpha, c.oxygenAlpha) << &c - cases;
        EXPECT_EQ(g_HudLevels.weaponAlpha, c.weaponAlpha) << &c - cases;
        EXPECT_FLOAT_EQ(g_HudLevels.lowHealth, c.lowHealth) << &c - cases;
        EXPECT_EQ(g_HudLevels.infectionAlpha, 0);
        EXPECT_FLOAT_EQ(g_HudLevels.fade, 1.0f);
    }
    g_vitalsMask = g_vitalsHolds = 1;
    UpdateHudLevels();
    g_HudPlayer.present = [] { return 0; };
    UpdateHudLevels();
    EXPECT_EQ(g_HudLevels.oxygenAlpha, 0) << "no player";
    EXPECT_EQ(g_HudLevels.weaponAlpha, 0);
    EXPECT_FLOAT_EQ(g_HudLevels.lowHealth, 1.0f);
}

TEST_F(HudOverlayTest, NothingIsDrawnInACaptureBuild) {
    hud.ShowStatusMessage("status");
    hud.SetCutsceneMode(1, 0);
    hud.AddOrRefreshMarker(0.0f, -1.0f, 5.0f, 0, nullptr);
    g_HudLevels.fade = 0.5f;
    g_bCaptureBuild = 1;
    FrameAt(1100);
    EXPECT_TRUE(Record().empty());
    g_bCaptureBuild = 0;
    FrameAt(1101);
    EXPECT_FALSE(Record().empty());
}

TEST_F(HudOverlayTest, FadeSetsTheAlphaReferenceForItsQuadAndPutsItBack) {
    g_HudLevels.fade = 0.25f;
    States()[kGfxRsAlphaRef] = 77;
    FrameAt(1001);
    const auto fade = WithTexture(111);
    ASSERT_EQ(fade.size(), 1u);
    EXPECT_EQ(fade[0].Alpha(), 191u);
    EXPECT_EQ(States()[kGfxRsAlphaRef], 77u);
}

// The sequences' fade word of the live map covers the screen in its own colour and alpha; alpha 0 draws nothing.
TEST_F(HudOverlayTest, TheMapsScreenFadeCoversTheScreenInItsColour) {
    ZWMap map;
    map.Reset();
    ASSERT_EQ(GetLiveMap(), &map);
    for (auto [word, quads] : {std::pair{0x00FF0000u, 0u}, {0x80336699u, 1u}}) {
        map.m_screenFade = word;
        FrameAt(1001);
        const auto fade = WithTexture(111);
        ASSERT_EQ(fade.size(), quads) << std::hex << word;
        if (quads) {
            EXPECT_EQ(fade[0].colour, word);
            EXPECT_EQ(fade[0].w * fade[0].h, 640.0f * 480.0f);
        }
    }
}

// At info levels 1 and 2 the read-out shows the nano count and the power bars from the player's water-power
// state: green and red by capacity and charges, then the further level's bar, blue from a width of 0.25 on.
TEST_F(HudOverlayTest, TheDebugReadOutShowsTheNanoCountAndThePowerBars) {
    struct WidthCase {
        HudWaterPowerState state;
        float green, red;
    } widths[] = {
        {{5, 10, 10, 5, 5, 10, 0, 0}, 0, 0},    {{1, 10, 30, 5, 15, 10, 0, 0}, 16, 48},
        {{1, 0, 20, 5, 10, 5, 0, 0}, 0, 64},    {{1, 10, 0, 10, 5, 5, 0, 0}, 64, 0},
        {{1, 10, 10, NAN, 5, 5, 0, 0}, 0, 32},  {{1, -5, -5, 5, 5, 5, 0, 0}, 0, 0},
    };
    for (const WidthCase& c : widths) {
        float green, red;
        HudPowerBarWidths(c.state, &green, &red);
        EXPECT_FLOAT_EQ(green, c.green) << c.state.capacity1 << " " << c.state.capacity2;
        EXPECT_FLOAT_EQ(red, c.red) << c.state.capacity1 << " " << c.state.capacity2;
    }

    static HudWaterPowerState s_state;
    const auto bars = [](float y) {
        std::vector<Drawn> out;
        for (const Drawn& d : Of(kQuad))
            if (d.y == y && d.x >= 32.0f && d.x < 200.0f) out.push_back(d);
        return out;
    };
    const auto hasText = [](const std::string& t) {
        for (const Drawn& d : Of(kText))
            if (d.text == t) return true;
        return false;
    };
    g_HudInfoLevel = 1;
    FrameAt(1001);
    EXPECT_TRUE(hasText("Nano Count: 0%")) << "no water-power state";
    ASSERT_EQ(bars(225.0f).size(), 3u);
    EXPECT_EQ(bars(225.0f)[0].w, 128.0f);
    EXPECT_EQ(bars(225.0f)[0].colour, 0xFF000000u);
    EXPECT_EQ(bars(225.0f)[1].w + bars(225.0f)[2].w, 0.0f);

    s_state = {1, 10, 30, 5, 15, 10, 0.42f, 0.5f};
    g_HudWaterPowerState = [](HudWaterPowerState* out) {
        *out = s_state;
        return 1;
    };
    FrameAt(1002);
    EXPECT_TRUE(hasText("Nano Count: 42%"));
    const auto power = bars(225.0f);
    ASSERT_EQ(power.size(), 3u);
    EXPECT_EQ(power[1].colour, 0xFF00FF00u);
    EXPECT_FLOAT_EQ(power[1].w, 16.0f);
    EXPECT_EQ(power[2].colour, 0xFFFF0000u);
    EXPECT_FLOAT_EQ(power[2].x, 48.0f);
    EXPECT_FLOAT_EQ(power[2].w, 48.0f);
    ASSERT_EQ(bars(239.0f).size(), 1u);
    EXPECT_FLOAT_EQ(bars(239.0f)[0].w, 64.0f);
    EXPECT_EQ(bars(239.0f)[0].colour, 0xFF0000FFu);
    s_state.level = 0.001f;
    FrameAt(1003);
    EXPECT_EQ(bars(239.0f)[0].colour, 0xFFFF0000u) << "below a width of 0.25";

    g_HudInfoLevel = 0;
    FrameAt(1004);
    EXPECT_FALSE(hasText("Nano Count: 42%"));
    EXPECT_TRUE(bars(225.0f).empty());
    g_HudWaterPowerState = nullptr;
}

// --- Damage markers ----------------------------------------------------------------------------------------

// The camera at the origin looking along +x, up towards -z (game up).
int TestCamera(HudCameraBasis* out) {
    out->position = MakeVec3(0, 0, 0);
    out->forward = MakeVec3(1, 0, 0);
    out->up = MakeVec3(0, 0, -1);
    return 1;
}

class DamageMarkers : public HudOverlayTest {
protected:
    void SetUp() override {
        HudOverlayTest::SetUp();
        g_HudCamera = TestCamera;
    }
};

TEST(DamageMarkerEdges, ScreenEdgePointFollowsTheLargerComponent) {
    const struct {
        float x, y, ex, ey;
    } cases[] = {{0, -1, 320, 0}, {0, 1, 320, 480}, {-1, 0, 0, 240}, {1, 0, 640, 240}, {0.5f, 0.5f, 640, 360},
                 {-0.6f, 0.8f, 128, 480}};
    for (const auto& c : cases) {
        const HudPoint p = GetScreenEdgePoint(c.x, c.y);
        EXPECT_FLOAT_EQ(p.x, c.ex) << c.x << "," << c.y;
        EXPECT_FLOAT_EQ(p.y, c.ey) << c.x << "," << c.y;
    }
}

TEST_F(DamageMarkers, APointHitGivesTwoSplashesAtTheBorderTowardsIt) {
    const struct {
        const char* name;
        Vec3 from;
        float angle, centreX, centreY;  // centre -1: along the border near the middle
    } cases[] = {{"front", MakeVec3(500, 0, 0), 0.0f, -1.0f, 80.0f},
                 {"behind", MakeVec3(-500, 0, 0), 180.0f, -1.0f, 400.0f},
                 {"left", MakeVec3(0, 500, 0), -90.0f, 80.0f, -1.0f},
                 {"right", MakeVec3(0, -500, 0), 90.0f, 560.0f, -1.0f}};
    for (const auto& c : cases) {
        hud.ClearMarkers();
        hud.AddHitFromPosition(c.from);
        ASSERT_EQ(hud.Markers().size(), 2u) << c.name;
        EXPECT_NE(hud.Markers()[0].turn, hud.Markers()[1].turn) << c.name;
        for (const DamageMarker& m : hud.Markers()) {
            EXPECT_GE(m.turn, -5.0f);
            EXPECT_LT(m.turn, 0.0f);
            EXPECT_FLOAT_EQ(m.life, 5.0f);
        }
        FrameAt(Now() + 1);
        const auto splashes = WithTexture(109);
        ASSERT_EQ(splashes.size(), 2u) << c.name;
        for (const Drawn& s : splashes) {
            EXPECT_EQ(s.kind, kRotated);
            EXPECT_FLOAT_EQ(s.angle, c.angle) << c.name;
            const float cx = s.x + 80.0f, cy = s.y + 192.0f;
            if (c.centreX >= 0) EXPECT_FLOAT_EQ(cx, c.centreX) << c.name;
            else EXPECT_NEAR(cx, 320.0f, 30.0f) << c.name;
            if (c.centreY >= 0) EXPECT_FLOAT_EQ(cy, c.centreY) << c.name;
            else EXPECT_NEAR(cy, 240.0f, 30.0f) << c.name;
            EXPECT_EQ(s.Alpha(), 192u);
        }
    }
}

// A splash holds its alpha for three and a half seconds, then fades out over the last one and a half, frame by
// frame of the HUD's updates, and is gone after five: none stays on the screen once its hit is old.
TEST_F(DamageMarkers, ASplashFadesOverItsLastSecondAndAHalfAndGoes) {
    hud.AddOrRefreshMarker(0, -1, 5.0f, 0, nullptr);
    const struct {
        float age;
        int alpha;  // -1: not drawn
    } steps[] = {{0.5f, 192}, {3.5f, 192}, {4.0f, 128}, {4.5f, 64}, {4.75f, 32}, {5.25f, -1}};
    float age = 0.0f;
    for (const auto& s : steps) {
        // The frames in between at a quarter of a second each.
        while (age + 0.25f < s.age - 1e-4f) FrameAt(Now() + 25, 0.25f), age += 0.25f;
        FrameAt(Now() + 1, s.age - age);
        age = s.age;
        const auto splashes = WithTexture(109);
        if (s.alpha < 0) {
            EXPECT_TRUE(splashes.empty()) << "age " << s.age;
            EXPECT_TRUE(hud.Markers().empty()) << "age " << s.age;
            continue;
        }
        ASSERT_EQ(splashes.size(), 1u) << "age " << s.age;
        EXPECT_NEAR(int(splashes[0].Alpha()), s.alpha, 1) << "age " << s.age;
    }
}

TEST_F(DamageMarkers, ASplashNearACornerDrawsTheCornerTextureMirroredToFitIt) {
    const struct {
        float dx, dy, x, y, u0, v0;
    } cases[] = {{0.9f, -0.95f, 448, 0, 0, 0}, {-0.9f, -0.95f, 0, 0, 1, 0}, {0.9f, 0.95f, 448, 288, 0, 1},
                 {-0.9f, 0.95f, 0, 288, 1, 1}};
    for (const auto& c : cases) {
        hud.ClearMarkers();
        hud.AddOrRefreshMarker(c.dx, c.dy, 5.0f, 0, nullptr);
        FrameAt(Now() + 1);
        const auto corner = WithTexture(104);
        ASSERT_EQ(corner.size(), 1u) << c.dx << "," << c.dy;
        EXPECT_FLOAT_EQ(corner[0].x, c.x);
        EXPECT_FLOAT_EQ(corner[0].y, c.y);
        EXPECT_FLOAT_EQ(corner[0].u0, c.u0);
        EXPECT_FLOAT_EQ(corner[0].v0, c.v0);
        EXPECT_EQ(corner[0].Alpha(), 128u);
    }
}

TEST_F(DamageMarkers, ATrackedArrowPointsAtTheBorderAndFollowsItsAttacker) {
    CActor* attacker = GetActorManager()->CreateActor(ActorType_Cindral, "attacker");
    ASSERT_NE(attacker, nullptr);
    attacker->m_vPosition = MakeVec3(500, 0, 0);
    g_HudPlayer.position = [](Vec3* p) { return *p = MakeVec3(0, 0, 0), 1; };
    hud.AddHitFromDirection(MakeVec3(-1, 0, 0), attacker);
    ASSERT_EQ(hud.Markers().size(), 2u) << "a splash and an arrow";
    EXPECT_EQ(hud.Markers()[1].tracked, 1);
    EXPECT_FLOAT_EQ(hud.Markers()[1].life, 1.0f);
    FrameAt(Now() + 1, 0.1f);
    const auto arrows = Of(kParallelogram);
    ASSERT_EQ(arrows.size(), 1u);
    EXPECT_EQ(arrows[0].texture, 110);
    // Towards the top border: tip 88 beyond it, base 312 back, 96 to each side.
    const float expected[6] = {416, 224, 224, 224, 320, -88};
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(arrows[0].p[i], expected[i], 1e-3f) << i;
    attacker->m_vPosition = MakeVec3(0, 500, 0);
    FrameAt(Now() + 1, 0.1f);
    const auto turned = Of(kParallelogram);
    ASSERT_EQ(turned.size(), 1u);
    EXPECT_NEAR(turned[0].p[4], -88.0f, 1e-3f) << "now at the left border";
    GetActorManager()->RemoveActor(attacker);
    FrameAt(Now() + 1, 0.1f);
    const auto kept = Of(kParallelogram);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_NEAR(kept[0].p[4], -88.0f, 1e-3f) << "a removed attacker leaves the arrow where it was";
}

TEST_F(DamageMarkers, MarkersExpireAndTheArrowIsRenewedWithinHalfASecond) {
    const int attacker = 0;
    hud.AddOrRefreshMarker(0, -1, 1.0f, 1, &attacker);
    hud.Update(0.4f);
    hud.AddOrRefreshMarker(1, 0, 1.0f, 1, &attacker);
    ASSERT_EQ(hud.Markers().size(), 1u) << "renewed, not added";
    EXPECT_FLOAT_EQ(hud.Markers()[0].life, 1.0f);
    EXPECT_FLOAT_EQ(hud.Markers()[0].dx, 1.0f);
    hud.Update(0.6f);
    hud.AddOrRefreshMarker(0, 1, 1.0f, 1, &attacker);
    EXPECT_EQ(hud.Markers().size(), 2u) << "below half a second of life a second arrow is added";
    hud.AddOrRefreshMarker(0, 1, 5.0f, 0, nullptr);
    hud.Update(1.01f);
    ASSERT_EQ(hud.Markers().size(), 1u) << "arrows live a second";
    hud.Update(4.0f);
    EXPECT_TRUE(hud.Markers().empty()) << "splashes five";
}

TEST_F(DamageMarkers, AtSixtyFourMarkersNewHitsAddNothing) {
    for (int i = 0; i < 63; ++i) ASSERT_EQ(hud.AddOrRefreshMarker(0, -1, 5.0f, 0, nullptr), 1);
    const int attacker = 0;
    hud.AddHitFromDirection(MakeVec3(-1, 0, 0), &attacker);
    ASSERT_EQ(hud.Markers().size(), 64u);
    EXPECT_EQ(hud.Markers().back().tracked, 0) << "with 63 live markers only the splash is added";
    EXPECT_EQ(hud.AddOrRefreshMarker(0, -1, 5.0f, 0, nullptr), 0);
    hud.AddHitFromPosition(MakeVec3(500, 0, 0));
    EXPECT_EQ(hud.Markers().size(), 64u);
}

TEST_F(DamageMarkers, TheMaskPassWritesAlphaOnlyThenPaintsThroughItAndRestoresStates) {
    States()[kGfxRsZWriteEnable] = 1;
    States()[kGfxRsZFunc] = 4;
    hud.AddOrRefreshMarker(0, -1, 5.0f, 0, nullptr);
    FrameAt(1001);
    std::vector<uint32_t> writes;
    size_t maskAt = 0, paintAt = 0;
    for (size_t i = 0; i < Record().size(); ++i) {
        const Drawn& d = Record()[i];
        if (d.kind == kState && d.state == kGfxRsColorWriteEnable) writes.push_back(d.value);
        if (d.kind == kQuad && d.flags == 0x200) maskAt = i;
        if (d.kind == kQuad && d.flags == 0x20000) {
            paintAt = i;
            EXPECT_EQ(d.texture, 108) << "the red damage image";
        }
    }
    EXPECT_EQ(writes, (std::vector<uint32_t>{0x8, 0xF}));
    EXPECT_LT(maskAt, paintAt);
    EXPECT_EQ(States()[kGfxRsZWriteEnable], 1u);
    EXPECT_EQ(States()[kGfxRsZFunc], 4u);
    EXPECT_EQ(States()[kGfxRsAlphaRef], kRenderStateUnset) << "a state never set is left alone";
}

// With a layer the shapes draw into it (half the size each way) instead of the frame's alpha, and the layer's
// alpha is copied into the frame's over the box the paint then covers, the layer placed as over the whole screen.
TEST_F(DamageMarkers, WithALayerTheShapesDrawIntoItAndItsAlphaBecomesTheFramesOverTheBox) {
    LayersOn() = true;
    hud.AddHitFromPosition(MakeVec3(500, 0, 0));  // two splashes at the top
    FrameAt(1001);
    std::vector<std::string> order;
    const Drawn* copy = nullptr;
    const Drawn* paint = nullptr;
    uint32_t writes = 0xF, divisor = 0;
    for (const Drawn& d : Record()) {
        if (d.kind == kState && d.state == kGfxRsColorWriteEnable) writes = d.value;
        if (d.kind == kLayerBegin) order.push_back("begin"), divisor = d.value;
        else if (d.kind == kLayerEnd) order.push_back("end");
        else if (d.kind == kRotated) order.push_back(writes == 0x8 ? "shape" : "shape, colour written");
        else if (d.kind == kQuad && d.texture == kRecordedLayerTexture && d.flags == 0x200 && writes == 0x8)
            order.push_back("copy"), copy = &d;
        else if (d.kind == kQuad && d.flags == 0x20000 && writes == 0xF) order.push_back("paint"), paint = &d;
        else if (d.kind == kQuad && d.flags == 0x200) order.push_back("other opaque quad");
    }
    EXPECT_EQ(order, (std::vector<std::string>{"begin", "shape", "shape", "end", "copy", "paint"}));
    EXPECT_EQ(divisor, 2u);
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(paint, nullptr);
    EXPECT_EQ(copy->x, paint->x);
    EXPECT_EQ(copy->y, paint->y);
    EXPECT_EQ(copy->w, paint->w);
    EXPECT_EQ(copy->h, paint->h);
    EXPECT_EQ(copy->colour, 0xFFFFFFFFu);
    EXPECT_FLOAT_EQ(copy->u0, copy->x / 640.0f);
    EXPECT_FLOAT_EQ(copy->v0, copy->y / 480.0f);
    EXPECT_FLOAT_EQ(copy->u1, (copy->x + copy->w) / 640.0f);
    EXPECT_FLOAT_EQ(copy->v1, (copy->y + copy->h) / 480.0f);
}

// The mask's clear and the red paint cover the box of the markers' shapes (a splash turned to its border, a
// corner, a tracked arrow's parallelogram) and no more than the screen, the red image placed in it as over the
// whole screen (-1 to 641 by -1 to 481).
TEST_F(DamageMarkers, TheMaskAndThePaintCoverTheBoxOfTheShapesAlone) {
    CActor* attacker = GetActorManager()->CreateActor(ActorType_Cindral, "attacker");
    ASSERT_NE(attacker, nullptr);
    attacker->m_vPosition = MakeVec3(500, 0, 0);
    g_HudPlayer.position = [](Vec3* p) { return *p = MakeVec3(0, 0, 0), 1; };
    struct Case {
        const char* what;
        void (*add)(HudOverlay&, CActor*);
        size_t shapes;
    } cases[] = {
        {"a splash at the top", [](HudOverlay& h, CActor*) { h.AddOrRefreshMarker(0, -1, 5.0f, 0, nullptr); }, 1},
        {"a corner", [](HudOverlay& h, CActor*) { h.AddOrRefreshMarker(0.9f, 0.95f, 5.0f, 0, nullptr); }, 1},
        {"a splash and an arrow", [](HudOverlay& h, CActor* a) { h.AddHitFromDirection(MakeVec3(-1, 0, 0), a); }, 2},
    };
    for (const Case& c : cases) {
        hud.ClearMarkers();
        c.add(hud, attacker);
        FrameAt(Now() + 1, 0.1f);
        std::vector<Drawn> mask, paint;
        // Every corner of the shapes drawn between the mask and the paint.
        std::vector<std::pair<float, float>> corners;
        size_t shapes = 0;
        for (const Drawn& d : Record()) {
            if (d.kind == kQuad && d.flags == 0x200) mask.push_back(d);
            else if (d.kind == kQuad && d.flags == 0x20000) paint.push_back(d);
            else if (mask.size() == 1 && paint.empty() && d.kind == kRotated) {
                const float a = (d.angle - 90.0f) * 0.017453292f, cx = d.x + d.w * 0.5f, cy = d.y + d.h * 0.5f;
                for (const float hx : {-0.5f * d.w, 0.5f * d.w})
                    for (const float hy : {-0.5f * d.h, 0.5f * d.h})
                        corners.emplace_back(cx + hx * std::cos(a) - hy * std::sin(a),
                                             cy + hx * std::sin(a) + hy * std::cos(a));
                ++shapes;
            } else if (mask.size() == 1 && paint.empty() && d.kind == kQuad) {
                corners.emplace_back(d.x, d.y), corners.emplace_back(d.x + d.w, d.y + d.h);
                ++shapes;
            } else if (mask.size() == 1 && paint.empty() && d.kind == kParallelogram) {
                for (int k = 0; k < 3; ++k) corners.emplace_back(d.p[2 * k], d.p[2 * k + 1]);
                corners.emplace_back(d.p[2] + d.p[4] - d.p[0], d.p[3] + d.p[5] - d.p[1]);
                ++shapes;
            }
        }
        ASSERT_EQ(mask.size(), 1u) << c.what;
        ASSERT_EQ(paint.size(), 1u) << c.what;
        EXPECT_EQ(shapes, c.shapes) << c.what;
        const Drawn& p = paint[0];
        EXPECT_EQ(mask[0].x, p.x) << c.what;
        EXPECT_EQ(mask[0].y, p.y) << c.what;
        EXPECT_EQ(mask[0].w, p.w) << c.what;
        EXPECT_EQ(mask[0].h, p.h) << c.what;
        for (const auto& [x, y] : corners) {
            EXPECT_LE(p.x, std::max(x, -1.0f)) << c.what;
            EXPECT_LE(p.y, std::max(y, -1.0f)) << c.what;
            EXPECT_GE(p.x + p.w, std::min(x, 641.0f)) << c.what;
            EXPECT_GE(p.y + p.h, std::min(y, 481.0f)) << c.what;
        }
        EXPECT_GE(p.x, -1.0f) << c.what;
        EXPECT_GE(p.y, -1.0f) << c.what;
        EXPECT_LE(p.x + p.w, 641.0f) << c.what;
        EXPECT_LE(p.y + p.h, 481.0f) << c.what;
        EXPECT_LT(p.w * p.h, 0.5f * 642.0f * 482.0f) << c.what << ": half the screen or less";
        EXPECT_FLOAT_EQ(p.u0, (p.x + 1.0f) / 642.0f) << c.what;
        EXPECT_FLOAT_EQ(p.v0, (p.y + 1.0f) / 482.0f) << c.what;
        EXPECT_FLOAT_EQ(p.u1, (p.x + p.w + 1.0f) / 642.0f) << c.what;
        EXPECT_FLOAT_EQ(p.v1, (p.y + p.h + 1.0f) / 482.0f) << c.what;
    }
    GetActorManager()->RemoveActor(attacker);
}

TEST_F(DamageMarkers, MarkersAreSteppedButNotDrawnInCutsceneMode) {
    hud.AddOrRefreshMarker(0, -1, 5.0f, 0, nullptr);
    hud.SetCutsceneMode(1, 0);
    FrameAt(1001, 1.0f);
    EXPECT_TRUE(WithTexture(109).empty());
    EXPECT_FLOAT_EQ(hud.Markers()[0].life, 4.0f);
}

}  // namespace

// A bullet's hit on the player: its flight direction puts the arrow towards the shooter, for shots from the front,
// behind, the left and the right of the camera.
TEST_F(DamageMarkers, ABulletHitPointsTheArrowBackAlongItsFlight) {
    const struct {
        const char* name;
        Vec3 flight;
        float dx, dy;
    } cases[] = {{"front", MakeVec3(-1, 0, 0), 0.0f, -1.0f},
                 {"behind", MakeVec3(1, 0, 0), 0.0f, 1.0f},
                 {"left", MakeVec3(0, -1, 0), -1.0f, 0.0f},
                 {"right", MakeVec3(0, 1, 0), 1.0f, 0.0f}};
    const int shooter = 0;
    for (const auto& c : cases) {
        hud.ClearMarkers();
        hud.AddHitFromDirection(c.flight, &shooter);
        ASSERT_EQ(hud.Markers().size(), 2u) << c.name;
        for (const DamageMarker& m : hud.Markers()) {
            EXPECT_NEAR(m.dx, c.dx, 1e-5f) << c.name;
            EXPECT_NEAR(m.dy, c.dy, 1e-5f) << c.name;
        }
        EXPECT_EQ(hud.Markers()[1].tracked, 1) << c.name;
    }
}

// The hit flash: a full-screen quad of the red image whose alpha is the strongest recent hit's zone weight, fading
// out over 0.6 s at full strength; a weaker hit during the flash leaves it, a stronger one raises it; no player, no
// flash; a hit of no strength (or not a number) shows nothing.
TEST_F(DamageMarkers, AHitOnThePlayerFlashesRedByTheZonesWeightAndFades) {
    g_HudPlayer.present = [] { return 1; };
    const struct {
        const char* name;
        float hit;      // < 0: no hit this step
        float seconds;  // then the frame's step
        int alpha;      // -1: not drawn
    } steps[] = {{"a body hit", 0.5f, 0.0f, 55},     {"fading", -1.0f, 0.15f, 27},
                 {"a weaker hit leaves it", 0.1f, 0.0f, 27}, {"a head hit raises it", 1.0f, 0.0f, 110},
                 {"halfway", -1.0f, 0.3f, 55},         {"gone", -1.0f, 0.4f, -1},
                 {"no strength", 0.0f, 0.0f, -1},      {"not a number", std::nanf(""), 0.0f, -1}};
    uint32_t tick = 1001;
    for (const auto& s : steps) {
        if (s.hit >= 0.0f || std::isnan(s.hit)) hud.ShowHitEffect(s.hit);
        FrameAt(tick++, s.seconds);
        std::vector<Drawn> flash;
        for (const Drawn& d : WithTexture(108))
            if (d.kind == kQuad && d.w == 640.0f && d.h == 480.0f) flash.push_back(d);
        if (s.alpha < 0) {
            EXPECT_TRUE(flash.empty()) << s.name;
            continue;
        }
        ASSERT_EQ(flash.size(), 1u) << s.name;
        EXPECT_NEAR(int(flash[0].Alpha()), s.alpha, 1) << s.name;
    }
    EXPECT_EQ(hud.HitEffectsShown(), 3);
    hud.ShowHitEffect(1.0f);
    g_HudPlayer.present = nullptr;
    FrameAt(tick++);
    EXPECT_TRUE(WithTexture(108).empty()) << "no player, no flash";
}
