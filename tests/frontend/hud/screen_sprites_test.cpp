#include "frontend/hud/screen_sprites.h"

#include <gtest/gtest.h>

#include <cmath>

#include "app/core/byte_io.h"
#include "camera/sequence/sequence_game_services.h"
#include "camera/sequence/sequence_keys.h"
#include "camera/sequence/sequence_player.h"
#include "world/map_records.h"
#include "hud_recorder.h"

namespace {

using namespace hud_test;

// The sequence key: left, top at the start and end, width, height at the start and end, curve, view, alphas.
std::vector<uint8_t> Key(float left0, float top0, float left1, float top1, float w0, float h0, float w1, float h1,
                         int32_t curve, int32_t view, float a0, float a1) {
    ByteWriter w;
    for (float f : {left0, top0, left1, top1, w0, h0, w1, h1}) w.F32(f);
    w.I32(curve);
    w.I32(view);
    w.F32(a0);
    w.F32(a1);
    return std::move(w.Bytes());
}

class ScreenSprites : public ::testing::Test {
protected:
    void SetUp() override { ResetScreenSprites(table); }
    // Seconds in 1/30 s frames.
    void Run(float seconds) {
        for (int i = 0; i < int(std::lround(seconds * 30.0f)); ++i) UpdateScreenSprites(table, 1.0f);
    }
    const ScreenSprite& First() { return table.sprites[0]; }
    ScreenSpriteTable table{};
};

TEST_F(ScreenSprites, ALinearKeySlidesGrowsAndFadesThenStaysShown) {
    const auto key = Key(0.1f, 0.1f, 0.6f, 0.6f, 0.2f, 0.2f, 0.3f, 0.3f, 0, 1, 0.0f, 1.0f);
    ASSERT_EQ(StartScreenSpriteKey(table, key.data(), uint32_t(key.size()), 2.0f), 1);
    Run(1.0f);
    EXPECT_NEAR(First().topLeft.x, 0.35f, 1e-4f);
    EXPECT_NEAR(First().topLeft.y, 0.35f, 1e-4f);
    EXPECT_NEAR(First().bottomRight.x, 0.6f, 1e-4f);
    EXPECT_NEAR(First().bottomRight.y, 0.6f, 1e-4f);
    EXPECT_NEAR(First().alpha, 0.5f, 1e-4f);
    Run(1.5f);
    EXPECT_EQ(First().state, kSpriteFinished);
    EXPECT_NEAR(First().topLeft.x, 0.6f, 1e-5f);
    EXPECT_NEAR(First().bottomRight.y, 0.9f, 1e-5f);
    EXPECT_FLOAT_EQ(First().alpha, 1.0f);
    EXPECT_EQ(IsScreenSpriteShowing(table, 1), 1);
}

TEST_F(ScreenSprites, ASpriteThatEndsInvisibleOrOffScreenIsFreed) {
    const struct {
        const char* name;
        std::vector<uint8_t> key;
    } cases[] = {{"end alpha 0", Key(0.1f, 0.1f, 0.6f, 0.6f, 0.2f, 0.2f, 0.3f, 0.3f, 0, 0, 1.0f, 0.0f)},
                 {"right of the screen", Key(0.1f, 0.1f, 1.2f, 0.6f, 0.2f, 0.2f, 0.3f, 0.3f, 0, 0, 1.0f, 1.0f)},
                 {"no area", Key(0.1f, 0.1f, 0.5f, 0.5f, 0.2f, 0.2f, 0.05f, 0.05f, 1, 0, 1.0f, 1.0f)}};
    for (const auto& c : cases) {
        ResetScreenSprites(table);
        ASSERT_EQ(StartScreenSpriteKey(table, c.key.data(), uint32_t(c.key.size()), 2.0f), 1) << c.name;
        Run(2.5f);
        EXPECT_EQ(First().state, kSpriteFree) << c.name;
        EXPECT_EQ(First().viewId, -1) << c.name;
        EXPECT_EQ(IsScreenSpriteShowing(table, 0), 0) << c.name;
    }
}

TEST_F(ScreenSprites, AnEasedKeyIsAboutSixtyNinePercentOfItsWayAtHalfTime) {
    const auto key = Key(0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1, 0, 0.0f, 1.0f);
    ASSERT_EQ(StartScreenSpriteKey(table, key.data(), uint32_t(key.size()), 2.0f), 1);
    Run(1.0f);
    EXPECT_EQ(First().curve, kSpriteEased);
    EXPECT_NEAR(First().topLeft.x, 0.5f / (std::exp(-1.5f) + 0.5f), 1e-3f);
    EXPECT_NEAR(First().topLeft.x, 0.69f, 0.01f);
    EXPECT_NEAR(First().alpha, 0.5f, 1e-4f) << "alpha stays linear";
}

// The key's payload comes from the sequence data: a view id other than the two views, a curve other than 0 and 1
// or a short payload start nothing.
TEST_F(ScreenSprites, KeysNamingNoViewOrCurveStartNothing) {
    const std::vector<uint8_t> bad[] = {Key(0, 0, 1, 1, 0.1f, 0.1f, 0.1f, 0.1f, 0, 2, 1, 1),
                                        Key(0, 0, 1, 1, 0.1f, 0.1f, 0.1f, 0.1f, 0, -1, 1, 1),
                                        Key(0, 0, 1, 1, 0.1f, 0.1f, 0.1f, 0.1f, 0, 0x7FFFFFFF, 1, 1),
                                        Key(0, 0, 1, 1, 0.1f, 0.1f, 0.1f, 0.1f, 2, 0, 1, 1)};
    for (const auto& key : bad) EXPECT_EQ(StartScreenSpriteKey(table, key.data(), uint32_t(key.size()), 1.0f), 0);
    const auto good = Key(0, 0, 1, 1, 0.1f, 0.1f, 0.1f, 0.1f, 0, 0, 1, 1);
    EXPECT_EQ(StartScreenSpriteKey(table, good.data(), 47, 1.0f), 0);
    const float rect[4] = {0, 0, 1, 1};
    StartScreenSpriteFromKey(table, rect, rect, 5, 1.0f, 1, 1, kSpriteLinear);
    for (const ScreenSprite& s : table.sprites) EXPECT_EQ(s.viewId, -1);
}

TEST_F(ScreenSprites, NineViewsAskForEightSpritesAndTheNinthDoesNothing) {
    const float p[2] = {0.1f, 0.1f}, q[2] = {0.5f, 0.5f};
    for (int32_t v = 0; v < 9; ++v) AddScreenSprite(table, 1.0f, v, nullptr, p, p, q, q, 1, 1, kSpriteLinear);
    for (int i = 0; i < kScreenSprites; ++i) EXPECT_EQ(table.sprites[i].viewId, i);
    EXPECT_EQ(IsScreenSpriteShowing(table, 8), 0);
    const float r[2] = {0.2f, 0.2f};
    AddScreenSprite(table, 1.0f, 3, nullptr, r, r, q, q, 1, 1, kSpriteLinear);
    EXPECT_FLOAT_EQ(table.sprites[3].topLeftStart.x, 0.2f) << "the sprite of a view shown is restarted";
}

TEST_F(ScreenSprites, ASpriteDrawsItsViewTextureAndAViewWithoutOneDrawsNothing) {
    InstallRecorder();
    const auto key = Key(0.1f, 0.1f, 0.1f, 0.1f, 0.5f, 0.5f, 0.5f, 0.5f, 0, 0, 0.5f, 0.5f);
    ASSERT_EQ(StartScreenSpriteKey(table, key.data(), uint32_t(key.size()), 1.0f), 1);
    Run(0.5f);
    g_SecondaryViews[0].texture = 0;
    DrawScreenSprites(table);
    EXPECT_TRUE(Record().empty());
    g_SecondaryViews[0].texture = 42;
    DrawScreenSprites(table);
    ASSERT_EQ(Record().size(), 1u);
    EXPECT_EQ(Record()[0].texture, 42);
    EXPECT_FLOAT_EQ(Record()[0].x, 64.0f);
    EXPECT_FLOAT_EQ(Record()[0].w, 320.0f);
    EXPECT_FLOAT_EQ(Record()[0].h, 240.0f);
    EXPECT_EQ(Record()[0].Alpha(), 127u);
    g_SecondaryViews[0].texture = 0;
    ResetHudDrawer();
}

}  // namespace

namespace {

// The sequences' "Window Transition" key (game track, kind 26) reaches the game's sprite table through the game
// flow's window transition: the same payload gives the same sprite; a mode the key refuses or a window that is
// not a secondary view starts none.
TEST(ScreenSpriteTrack, AWindowTransitionKeyStartsASpriteOfTheGameTable) {
    ClearSequenceHandlerTables();
    InstallEngineSequenceHandlers();
    RegisterSequenceHandlers();
    const SequenceGameServicesTable saved = g_SequenceGameServices;
    g_SequenceGameServices.startWindowTransition = StartWindowTransitionSprite;
    struct Case {
        int32_t mode, window;
        bool starts;
    };
    for (const Case& c : {Case{0, 0, true}, Case{1, 1, true}, Case{2, 0, false}, Case{0, 2, false}, Case{0, -1, false}}) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " window " << c.window);
        ScreenSpriteTable& table = GameScreenSprites();
        ResetScreenSprites(table);
        const auto payload = Key(0.1f, 0.1f, 0.6f, 0.6f, 0.2f, 0.2f, 0.3f, 0.3f, c.mode, c.window, 0.0f, 1.0f);
        ZWSequenceKey key{};
        key.kind = 26;
        key.start = 0.0f;
        key.end = 2.0f;
        ASSERT_EQ(key.SetData(10, payload.data(), uint32_t(payload.size())), 1);
        SequenceKeyHandler handler = GetSequenceKeyHandler(10, 26);
        ASSERT_NE(handler, nullptr);
        handler(kKeyStart, nullptr, nullptr, nullptr, &key, 0.0f);
        key.FreeData();
        EXPECT_EQ(IsScreenSpriteShowing(table, c.window), c.starts ? 1 : 0);
        if (!c.starts) continue;
        for (int i = 0; i < 30; ++i) UpdateScreenSprites(table, 1.0f);
        const ScreenSprite& s = table.sprites[0];
        EXPECT_EQ(s.curve, c.mode + 1);
        if (c.mode == 0) {
            EXPECT_NEAR(s.topLeft.x, 0.35f, 1e-4f);
            EXPECT_NEAR(s.bottomRight.y, 0.6f, 1e-4f);
        }
        EXPECT_NEAR(s.alpha, 0.5f, 1e-4f);
    }
    ResetScreenSprites(GameScreenSprites());
    g_SequenceGameServices = saved;
    ClearSequenceHandlerTables();
}

}  // namespace
