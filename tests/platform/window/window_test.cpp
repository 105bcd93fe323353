#include "platform/window/window.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_scancode.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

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

namespace {

std::atomic<int> g_outputCallbacks{0};
void CountOutput(void*, Uint8* stream, int bytes) {
    SDL_memset(stream, 0, size_t(bytes));
    ++g_outputCallbacks;
}

// The callbacks of an open output go on growing within two seconds.
bool OutputRuns() {
    const int before = g_outputCallbacks.load();
    for (int i = 0; i < 200; ++i) {
        if (g_outputCallbacks.load() > before + 1) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

}  // namespace

// The platform's end quits only what its start began: a sound output another holder opened (the sound engine's,
// which lives for the process) keeps playing through it and through the next start and end, and with no other
// holder nothing of the library is left running.
TEST(PlatformShutdown, ASoundOutputOpenedBesideThePlatformOutlivesItsEnd) {
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    for (const bool openedFirst : {true, false}) {
        SCOPED_TRACE(openedFirst ? "output opened before the platform starts" : "output opened while it runs");
        if (!openedFirst) { ASSERT_EQ(PlatformInit(), 1) << PlatformLastError(); }
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            PlatformShutdown();
            GTEST_SKIP() << "no audio driver: " << SDL_GetError();
        }
        SDL_AudioSpec want{}, have{};
        want.freq = 48000;
        want.format = AUDIO_S16SYS;
        want.channels = 2;
        want.samples = 512;
        want.callback = CountOutput;
        const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        ASSERT_NE(device, 0u) << SDL_GetError();
        SDL_PauseAudioDevice(device, 0);
        if (openedFirst) { ASSERT_EQ(PlatformInit(), 1) << PlatformLastError(); }
        ASSERT_TRUE(OutputRuns());
        PlatformShutdown();
        EXPECT_NE(SDL_WasInit(SDL_INIT_AUDIO), 0u);
        EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u) << "the platform's own part ends";
        EXPECT_TRUE(OutputRuns()) << "the other holder's output plays on after the platform's end";
        ASSERT_EQ(PlatformInit(), 1) << PlatformLastError();
        PlatformShutdown();
        EXPECT_TRUE(OutputRuns()) << "and after the next start and end";
        SDL_CloseAudioDevice(device);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        EXPECT_EQ(SDL_WasInit(SDL_INIT_EVERYTHING), 0u);
    }
}
