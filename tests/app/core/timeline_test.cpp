#include "app/core/timeline.h"

#include "app/core/console.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

// Profiling on, every timeline empty; the main thread's timeline back at depth 0.
class TimelineTest : public ::testing::Test {
protected:
    void SetUp() override {
        ThreadTimeline::SetOn(true);
        ThreadTimeline* main = ThreadTimeline::Main();
        main->Pop(0);
        ThreadTimeline::NewFrame();
    }
    void TearDown() override {
        ThreadTimeline::Main()->Pop(0);
        ThreadTimeline::SetOn(false);
        ThreadTimeline::NewFrame();
    }

    static std::vector<std::string> Names(ThreadTimeline* t) {
        std::vector<std::string> out;
        ThreadTimeline::Marker m;
        for (int i = 0; i < t->MarkerCount(); ++i) {
            EXPECT_EQ(t->GetMarker(i, &m), 1);
            out.push_back(std::string(m.name) + " x" + std::to_string(m.count));
        }
        return out;
    }
};

using Strings = std::vector<std::string>;

} // namespace

TEST_F(TimelineTest, RepeatsOfTheLastNameAreCounted) {
    for (const char* name : {"AI Update", "AI Update", "AI Update", "Update2", "AI Update"})
        ThreadTimeline::Mark(name);
    ThreadTimeline* t = ThreadTimeline::Current();
    ASSERT_EQ(t, ThreadTimeline::Main());
    EXPECT_EQ(Names(t), (Strings{"AI Update x3", "Update2 x1", "AI Update x1"}));
    ThreadTimeline::Marker first, second;
    ASSERT_EQ(t->GetMarker(0, &first), 1);
    ASSERT_EQ(t->GetMarker(1, &second), 1);
    EXPECT_LE(first.timeNs, second.timeNs);
    EXPECT_EQ(t->GetMarker(3, &first), 0);
    EXPECT_EQ(t->GetMarker(-1, &first), 0);
}

TEST_F(TimelineTest, MarksOnlyWhileSwitchedOn) {
    ThreadTimeline::SetOn(false);
    ThreadTimeline::Mark("Render_Opaque");
    ThreadTimeline::Mark(ThreadTimeline::Main(), "Render_Opaque");
    EXPECT_EQ(ThreadTimeline::Main()->MarkerCount(), 0);
    ThreadTimeline::SetOn(true);
    ThreadTimeline::Mark(ThreadTimeline::Main(), "Render_Opaque");
    ThreadTimeline::Mark(nullptr, "ignored");
    EXPECT_EQ(Names(ThreadTimeline::Main()), (Strings{"Render_Opaque x1"}));
}

TEST_F(TimelineTest, HoldsAtMost1024MarkersPerFrame) {
    ThreadTimeline* t = ThreadTimeline::Main();
    for (int i = 0; i < ThreadTimeline::kMaxMarkers + 100; ++i) ThreadTimeline::Mark(i % 2 ? "odd" : "even");
    EXPECT_EQ(t->MarkerCount(), ThreadTimeline::kMaxMarkers);
    EXPECT_EQ(t->DroppedCount(), 100);
    ThreadTimeline::Marker last;
    ASSERT_EQ(t->GetMarker(ThreadTimeline::kMaxMarkers - 1, &last), 1);
    EXPECT_STREQ(last.name, "odd");

    ThreadTimeline::NewFrame();
    EXPECT_EQ(t->MarkerCount(), 0);
    EXPECT_EQ(t->DroppedCount(), 0);
    ThreadTimeline::Mark("next frame");
    EXPECT_EQ(t->MarkerCount(), 1);
}

TEST_F(TimelineTest, LongNamesAreCut) {
    const std::string name(100, 'n');
    ThreadTimeline::Mark(name.c_str());
    ThreadTimeline::Marker m;
    ASSERT_EQ(ThreadTimeline::Main()->GetMarker(0, &m), 1);
    EXPECT_EQ(std::string(m.name), name.substr(0, ThreadTimeline::kMaxNameLength));
}

TEST_F(TimelineTest, EachThreadHasItsOwnTimeline) {
    ThreadTimeline::Mark("main");
    int index = -1;
    std::thread worker([&] {
        ThreadTimeline::Mark("sleep:WaitForMeshes");
        ThreadTimeline::Mark("sleep:WaitForMeshes");
        index = ThreadTimeline::Current()->Index();
    });
    worker.join();
    ASSERT_GT(index, 0);
    EXPECT_EQ(Names(ThreadTimeline::ForThread(index)), (Strings{"sleep:WaitForMeshes x2"}));
    EXPECT_EQ(Names(ThreadTimeline::Main()), (Strings{"main x1"}));
    EXPECT_EQ(ThreadTimeline::ForThread(0), ThreadTimeline::Main());
    EXPECT_EQ(ThreadTimeline::ForThread(-1), nullptr);
    EXPECT_EQ(ThreadTimeline::ForThread(ThreadTimeline::kMaxTimelines), nullptr);

    // An ended thread's slot goes to the next thread, emptied.
    int reused = -1;
    int countSeen = -1;
    std::thread next([&] {
        ThreadTimeline* t = ThreadTimeline::Current();
        reused = t->Index();
        countSeen = t->MarkerCount();
    });
    next.join();
    EXPECT_EQ(reused, index);
    EXPECT_EQ(countSeen, 0);
}

TEST_F(TimelineTest, DepthAndNameAtDepthLetTheEnclosingMarkerResume) {
    ThreadTimeline* t = ThreadTimeline::Main();
    ThreadTimeline::Mark("Render");
    EXPECT_EQ(t->Depth(), 0);
    EXPECT_STREQ(t->NameAtDepth(0), "Render");

    const int outer = StatsTimerPush("PR:Reflection");
    EXPECT_EQ(outer, 0);
    EXPECT_EQ(t->Depth(), 1);
    EXPECT_STREQ(t->NameAtDepth(1), "PR:Reflection");
    const int inner = StatsTimerPush("sleep:WaitForAll");
    EXPECT_EQ(inner, 1);
    ThreadTimeline::Mark("LightingEnd");  // renames the current level
    EXPECT_STREQ(t->NameAtDepth(2), "LightingEnd");
    EXPECT_STREQ(t->NameAtDepth(3), "");
    EXPECT_STREQ(t->NameAtDepth(-1), "");

    EXPECT_EQ(StatsTimerPop(inner), 1);
    EXPECT_EQ(StatsTimerPop(outer), 0);
    EXPECT_EQ(t->Depth(), 0);
    EXPECT_EQ(Names(t), (Strings{"Render x1", "PR:Reflection x1", "sleep:WaitForAll x1", "LightingEnd x1",
                                 "PR:Reflection x1", "Render x1"}));

    // A depth above the current one changes nothing.
    EXPECT_EQ(t->Pop(5), 5);
    EXPECT_EQ(t->Depth(), 0);
    EXPECT_EQ(t->MarkerCount(), 6);
}

TEST_F(TimelineTest, StatsTimersDoNothingWhileOff) {
    ThreadTimeline::SetOn(false);
    ThreadTimeline* t = ThreadTimeline::Main();
    EXPECT_EQ(StatsTimerPush("Update3"), 0);
    EXPECT_EQ(t->Depth(), 0);
    EXPECT_EQ(StatsTimerPop(7), 7);
    EXPECT_EQ(t->MarkerCount(), 0);
}

TEST_F(TimelineTest, DeepPushesStayInsideTheStack) {
    ThreadTimeline* t = ThreadTimeline::Main();
    for (int i = 0; i < ThreadTimeline::kMaxDepth + 10; ++i) StatsTimerPush(i % 2 ? "a" : "b");
    EXPECT_EQ(t->Depth(), ThreadTimeline::kMaxDepth);
    EXPECT_EQ(StatsTimerPop(0), 0);
    EXPECT_EQ(t->Depth(), 0);
}

namespace {
std::string g_dump;
void CaptureDump(int, const char* text, int) { g_dump += text; }
} // namespace

TEST_F(TimelineTest, DumpPrintsEachThreadsMarkers) {
    ThreadTimeline::Main()->SetName("main");
    ThreadTimeline::Mark("Update2");
    ThreadTimeline::Mark("Update2");
    std::thread worker([] {
        ThreadTimeline::Current()->SetName("worker");
        ThreadTimeline::Mark("UpdateTasks");
    });
    worker.join();
    g_dump.clear();
    ConsoleForwardHook previous = SetConsoleForwardHook(CaptureDump);
    ThreadTimeline::DumpAll();
    SetConsoleForwardHook(previous);
    EXPECT_NE(g_dump.find("Timeline 0 main: 1 markers"), std::string::npos) << g_dump;
    EXPECT_NE(g_dump.find("Update2 x2"), std::string::npos) << g_dump;
    EXPECT_NE(g_dump.find("worker: 1 markers"), std::string::npos) << g_dump;
    EXPECT_NE(g_dump.find("UpdateTasks x1"), std::string::npos) << g_dump;
}
