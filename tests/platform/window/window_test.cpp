#include "platform/window/window.h"

#include <SDL2/SDL_scancode.h>
#include <gtest/gtest.h>

#include <atomic>

// Runs on SDL's dummy video driver: no display is needed.
class PlatformWindow : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "dummy", 0);
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        ASSERT_EQ(PlatformInit(), 1) << PlatformLastError();
        ASSERT_EQ(PlatformCreateWindow("test", 320, 240, 0, -1, -1), 1) << PlatformLastError();
    }
    void TearDown() override { PlatformShutdown(); }
};

TEST_F(PlatformWindow, PushedEventsComeBackTranslated) {
    PlatformEvent e;
    while (PlatformPollEvent(&e)) {}
    PlatformEvent key;
    key.kind = PlatformEvent::KeyDown;
    key.scancode = SDL_SCANCODE_W;
    ASSERT_EQ(PlatformPushEvent(key), 1);
    PlatformEvent click;
    click.kind = PlatformEvent::MouseButtonDown;
    click.button = 2;
    ASSERT_EQ(PlatformPushEvent(click), 1);
    PlatformEvent quit;
    quit.kind = PlatformEvent::Quit;
    ASSERT_EQ(PlatformPushEvent(quit), 1);

    int seen = 0;
    while (PlatformPollEvent(&e)) {
        if (e.kind == PlatformEvent::KeyDown) { EXPECT_EQ(e.scancode, SDL_SCANCODE_W); seen |= 1; }
        if (e.kind == PlatformEvent::MouseButtonDown) { EXPECT_EQ(e.button, 2); seen |= 2; }
        if (e.kind == PlatformEvent::Quit) seen |= 4;
    }
    EXPECT_EQ(seen, 7);
}

TEST_F(PlatformWindow, HeadlessAndPadlessCallsFailQuietly) {
    EXPECT_TRUE(PlatformIsHeadless());
    PlatformPadRaw raw;
    EXPECT_EQ(PlatformReadPad(0, &raw), 0);
    EXPECT_EQ(raw.attached, 0);
    EXPECT_EQ(PlatformReadPad(-1, &raw), 0);
    EXPECT_EQ(PlatformReadPad(kPlatformPadSlots, &raw), 0);
    EXPECT_EQ(PlatformPadRumble(0, 1000, 1000, 10), 0);
    char name[32];
    EXPECT_EQ(PlatformGetScancodeName(0, name, sizeof name), 0);
    EXPECT_EQ(PlatformGetScancodeName(SDL_SCANCODE_A, name, sizeof name), 1);
    EXPECT_STREQ(name, "A");
}

TEST_F(PlatformWindow, TimerCallsBackUntilStopped) {
    static std::atomic<int> ticks{0};
    ticks = 0;
    ASSERT_EQ(PlatformStartTimer(1, [](void*) { ticks.fetch_add(1); }, nullptr), 1);
    EXPECT_EQ(PlatformStartTimer(1, [](void*) {}, nullptr), 0) << "one timer at a time";
    while (ticks.load() < 3) PlatformSleep(1);
    PlatformStopTimer();
    int after = ticks.load();
    PlatformSleep(20);
    EXPECT_LE(ticks.load(), after + 1);
}
