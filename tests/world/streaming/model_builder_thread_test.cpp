#include "tests/world/streaming/streaming_fixture.h"

#include "app/core/engine_locks.h"

using namespace streaming_test;

namespace {

using ModelBuilderThread = StreamingFixture;

std::atomic<int> g_callbackRuns{0};
int AlwaysAgain(const char*, uint32_t) {
    ++g_callbackRuns;
    return -1;
}

template <class Done>
bool WaitFor(Done done, int ms = 5000) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done())
        if (std::chrono::steady_clock::now() > until) return false;
        else std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
}

}  // namespace

TEST_F(ModelBuilderThread, PassesRunCallbacksCharacterBuildsAndLoadsUntilStopped) {
    static std::atomic<int> builds;
    builds = 0;
    g_ZWStreamingHooks.processCharacterBuild = [](void*) { ++builds; };
    int build = 0;
    ASSERT_EQ(map->RegisterCharacterBuild(&build), 1);
    g_callbackRuns = 0;
    ASSERT_EQ(map->AddNamedCallback("again", AlwaysAgain, 0), 1);
    const std::vector<int> wanted = {0};
    map->UpdatePackfiles(1, wanted.data());
    map->m_modelBuilder.passDelayMs = 5;
    StartBuilder();
    EXPECT_EQ(map->StartModelBuilder(), 1);  // one builder per map
    ASSERT_TRUE(WaitFor([&] { return map->m_modelBuilder.passes.load() >= 20; }));
    // A callback that asks again runs once per pass.
    const int passes = int(map->m_modelBuilder.passes.load());
    EXPECT_GE(g_callbackRuns.load(), passes - 1);
    EXPECT_LE(g_callbackRuns.load(), passes + 1);
    EXPECT_GE(builds.load(), passes - 1);
    EXPECT_EQ(LoadedKeys(), PackfilesOf(wanted));
    map->UnregisterCharacterBuild(&build);
    const int buildsAfter = builds.load();
    ASSERT_TRUE(WaitFor([&] { return map->m_modelBuilder.passes.load() >= uint32_t(passes + 3); }));
    EXPECT_EQ(builds.load(), buildsAfter);
    map->StopModelBuilder();
    EXPECT_EQ(map->m_modelBuilder.thread, nullptr);
    const uint32_t stopped = map->m_modelBuilder.passes.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(map->m_modelBuilder.passes.load(), stopped);
    map->RemoveNamedCallbacks("again", nullptr);
}

TEST_F(ModelBuilderThread, TheFirstPassWaitsTwoSecondsAndAStopDoesNotWaitForIt) {
    map->m_modelBuilder.firstPassDelayMs = 2000;
    const auto started = std::chrono::steady_clock::now();
    StartBuilder();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(map->m_modelBuilder.passes.load(), 0u);
    map->StopModelBuilder();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1500));
    EXPECT_EQ(map->m_modelBuilder.passes.load(), 0u);
}

std::atomic<int> g_onceRuns{0};
int Once(const char*, uint32_t) {
    ++g_onceRuns;
    return 1;
}

// The wait between frames of a replay: a pass that started after the call has run whatever was queued before it,
// without waiting out the builder's timer; without a builder it returns at once.
TEST_F(ModelBuilderThread, AWaitedPassRunsWhatWasQueuedBeforeItAtOnce) {
    EXPECT_EQ(map->WaitBuilderPass(10), 1) << "no builder thread";
    map->m_modelBuilder.firstPassDelayMs = 60000;
    map->m_modelBuilder.passDelayMs = 60000;
    StartBuilder();
    g_onceRuns = 0;
    for (int round = 1; round <= 3; ++round) {
        ASSERT_EQ(map->AddNamedCallback("once", Once, 0), 1);
        const auto asked = std::chrono::steady_clock::now();
        ASSERT_EQ(map->WaitBuilderPass(5000), 1);
        EXPECT_EQ(g_onceRuns.load(), round) << "its own pass ran the callback";
        EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(2)) << "the timer was not waited out";
    }
    EXPECT_EQ(map->m_modelBuilder.inPass.load(), 0);
    map->StopModelBuilder();
}

TEST_F(ModelBuilderThread, TheQuitFlagEndsTheLoopAfterAPass) {
    StartBuilder();
    ASSERT_TRUE(WaitFor([&] { return map->m_modelBuilder.passes.load() >= 1; }));
    QuitFlag.store(1);
    const uint32_t at = map->m_modelBuilder.passes.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_LE(map->m_modelBuilder.passes.load(), at + 1);
    map->StopModelBuilder();
    QuitFlag.store(0);
}
