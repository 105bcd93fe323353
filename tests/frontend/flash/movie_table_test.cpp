#include "flash_fixture.h"

#include "frontend/flash/movie_table.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

using namespace flash_test;

namespace {

class FlashTable : public FlashFixture {
protected:
    void SetUp() override {
        FlashFixture::SetUp();
        WriteMovie("flash\\mainmenu", kCallMovie);
        WriteMovie("flash\\hud_fullscreen", kCallMovie);
        table.ring = &ring;
    }
    void TearDown() override {
        Release();
        ring.Stop();
        ClearFlashMovieTable(table);
        FlashFixture::TearDown();
    }
    // The loader thread waits until Release.
    void Block() {
        gate.store(false);
        ASSERT_EQ(ring.Push([](void* g) {
            while (!static_cast<std::atomic<bool>*>(g)->load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }, &gate), 1);
    }
    // Lets the loader run everything it holds, and waits for it.
    void Release() {
        gate.store(true);
        for (int i = 0; i < 5000 && ring.PendingCount() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    void RunLoader() { Release(); }
    std::atomic<bool> gate{true};
    LoaderTaskQueue ring{"FlashTestLoader"};
    FlashMovieTable table;
};

}  // namespace

TEST_F(FlashTable, OpensFindAndHideByName) {
    const int menu = OpenFlashMovie(table, "x360 visualiser\\flash\\mainmenu", 0, 0, 0, 0);
    ASSERT_GE(menu, 0) << Joined();
    EXPECT_STREQ(table.slots[menu].name, "flash\\mainmenu");
    EXPECT_EQ(table.slots[menu].State(), kFlashSlotHidden);
    EXPECT_EQ(FindFlashMovie(table, "FLASH\\MainMenu", 0), menu);
    EXPECT_EQ(FindFlashMovie(table, "flash\\mainmenu", 1), -1) << "another layer";
    ShowFlashMovie(nullptr, table.slots[menu], 0.0f);
    UpdateFlashMovies(table, 1.0f);
    EXPECT_EQ(table.slots[menu].State(), kFlashSlotPlaying);
    // Opening a playing movie gives it back hidden and stopped.
    EXPECT_EQ(OpenFlashMovie(table, "flash\\mainmenu", 0, 0, 0, 0), menu);
    EXPECT_EQ(table.slots[menu].State(), kFlashSlotHidden);
    UpdateFlashMovies(table, 1.0f);
    EXPECT_EQ(table.slots[menu].movie.GetRoot()->GetPlayState(), kStopped);
    // A missing pack is no slot (not a free slot reported as opened).
    EXPECT_EQ(OpenFlashMovie(table, "flash\\nothing", 0, 0, 0, 0), -1);
    EXPECT_EQ(table.slots[menu + 1].State(), kFlashSlotFree);
}

TEST_F(FlashTable, StatesAnswerOnlyTheOperationsTheyHandle) {
    const int i = OpenFlashMovie(table, "flash\\mainmenu", 0, 0, 0, 0);
    ASSERT_GE(i, 0);
    FlashMovieSlot& s = table.slots[i];
    const struct {
        int32_t from;
        void (*op)(FlashMovieSlot&);
        int32_t to;
    } cases[] = {
        {kFlashSlotHidden, [](FlashMovieSlot& x) { ShowFlashMovie(nullptr, x, 0); }, kFlashSlotPlaying},
        {kFlashSlotFrozen, [](FlashMovieSlot& x) { ShowFlashMovie(nullptr, x, 0); }, kFlashSlotPlaying},
        {kFlashSlotPaused, [](FlashMovieSlot& x) { ShowFlashMovie(nullptr, x, 0); }, kFlashSlotPaused},
        {kFlashSlotPlaying, [](FlashMovieSlot& x) { HideFlashMovie(x); }, kFlashSlotHidden},
        {kFlashSlotPaused, [](FlashMovieSlot& x) { HideFlashMovie(x); }, kFlashSlotPaused},
        {kFlashSlotPlaying, [](FlashMovieSlot& x) { PauseFlashMovie(x); }, kFlashSlotPaused},
        {kFlashSlotHidden, [](FlashMovieSlot& x) { PauseFlashMovie(x); }, kFlashSlotHidden},
        {kFlashSlotPaused, [](FlashMovieSlot& x) { ResumeFlashMovie(x); }, kFlashSlotPlaying},
        {kFlashSlotHidden, [](FlashMovieSlot& x) { ResumeFlashMovie(x); }, kFlashSlotPlaying},
        {kFlashSlotPlaying, [](FlashMovieSlot& x) { FreezeFlashMovie(x); }, kFlashSlotFrozen},
        {kFlashSlotPaused, [](FlashMovieSlot& x) { FreezeFlashMovie(x); }, kFlashSlotPaused},
    };
    for (const auto& c : cases) {
        s.state.store(c.from);
        c.op(s);
        EXPECT_EQ(s.State(), c.to) << "from " << c.from;
    }
    // A paused movie resumes from where it stopped.
    s.state.store(kFlashSlotHidden);
    ShowFlashMovie(nullptr, s, 0);
    UpdateFlashMovies(table, 2.0f);
    PauseFlashMovie(s);
    const float at = s.movie.GetRoot()->GetElapsedTime();
    UpdateFlashMovies(table, 3.0f);
    EXPECT_EQ(s.movie.GetRoot()->GetElapsedTime(), at);
    HideFlashMovie(s);
    ResumeFlashMovie(s);
    UpdateFlashMovies(table, 1.0f);
    EXPECT_NEAR(s.movie.GetRoot()->GetElapsedTime(), at + kFlashFrameSeconds, 1e-4f);
}

TEST_F(FlashTable, AFrozenMovieIsDrawnOnItsFrameWhileItsCallsRun) {
    const int i = OpenFlashMovie(table, "flash\\mainmenu", 0, 0, 0, 0);
    ASSERT_GE(i, 0);
    FlashMovieSlot& s = table.slots[i];
    ShowFlashMovie(nullptr, s, 0);
    UpdateFlashMovies(table, 2.0f);
    FreezeFlashMovie(s);
    const int32_t frame = s.movie.GetRoot()->GetCurrentFrame();
    ScriptValueBlock args;
    args.Clear();
    args.AddString("while frozen");
    s.movie.CallFunction(nullptr, "s", nullptr, "f", &args, nullptr);
    Messages().clear();
    UpdateFlashMovies(table, 1.0f);
    DrawFlashMovies(table);
    EXPECT_EQ(s.movie.GetRoot()->GetCurrentFrame(), frame);
    EXPECT_NE(Joined().find("f: while frozen"), std::string::npos) << Joined();
    EXPECT_EQ(s.draws, 1u);
    PauseFlashMovie(s);
    DrawFlashMovies(table);
    EXPECT_EQ(s.draws, 1u) << "paused movies are not drawn";
}

TEST_F(FlashTable, DrawOrderFollowsPriorities) {
    const int32_t priorities[4] = {3, 1, 1, 0};
    for (int i = 0; i < 4; ++i) table.slots[i].priority = priorities[i];
    SortFlashMovieSlots(table);
    // The free slots and slot 3 (priority 0) in index order, then 1 and 2, then 0.
    const int32_t expected[12] = {3, 4, 5, 6, 7, 8, 9, 10, 11, 1, 2, 0};
    std::vector<int32_t> order(table.drawOrder, table.drawOrder + 12);
    std::sort(order.begin(), order.begin() + 9);
    EXPECT_EQ(order, std::vector<int32_t>(expected, expected + 12));
    EXPECT_EQ(table.drawOrder[9], 1);
    EXPECT_EQ(table.drawOrder[10], 2);
    EXPECT_EQ(table.drawOrder[11], 0);
}

TEST_F(FlashTable, BackgroundOpensLoadAtTheNextUpdateAndStartAsLateAsAsked) {
    Block();
    const int i = OpenFlashMovieAsync(table, "flash\\hud_fullscreen");
    ASSERT_GE(i, 0);
    FlashMovieSlot& s = table.slots[i];
    EXPECT_EQ(s.State(), kFlashSlotReading);
    EXPECT_EQ(IsFlashMovieLoading(s), 1);
    ShowFlashMovie(nullptr, s, 0.0f);  // asked for while loading
    for (int f = 0; f < 15; ++f) UpdateFlashMovies(table, 1.0f);  // half a second passes
    RunLoader();
    EXPECT_EQ(s.State(), kFlashSlotRead);
    UpdateFlashMovies(table, 1.0f);
    EXPECT_EQ(s.State(), kFlashSlotPlaying);
    UpdateFlashMovies(table, 0.0f);  // the show's queued restart and advance
    EXPECT_NEAR(s.movie.GetRoot()->GetElapsedTime(), 0.5f, 0.04f) << "it starts about 0.5 s in";
    EXPECT_EQ(GetHudMovie(table), &s);
    EXPECT_EQ(GetZeptMovie(table), nullptr);
    // A missing pack frees its slot at the next update.
    const int j = OpenFlashMovieAsync(table, "flash\\nothing");
    RunLoader();
    EXPECT_EQ(table.slots[j].State(), kFlashSlotMissing);
    UpdateFlashMovies(table, 1.0f);
    EXPECT_EQ(table.slots[j].State(), kFlashSlotFree);
}

TEST_F(FlashTable, ARefusedBackgroundReadFreesTheSlot) {
    // A full ring refuses the read: the slot is not left waiting for ever.
    Block();
    int filled = 0;
    while (ring.Push([](void*) {}, nullptr)) ++filled;
    ASSERT_GT(filled, 0);
    Messages().clear();
    const int i = OpenFlashMovieAsync(table, "flash\\hud_fullscreen");
    ASSERT_GE(i, 0);
    EXPECT_EQ(table.slots[i].State(), kFlashSlotMissing);
    EXPECT_NE(Joined().find("background loader is full"), std::string::npos) << Joined();
    UpdateFlashMovies(table, 1.0f);
    EXPECT_EQ(table.slots[i].State(), kFlashSlotFree);
    RunLoader();
}

TEST_F(FlashTable, AFullTableWithNothingHiddenOpensNothing) {
    for (int i = 0; i < kFlashMovieSlots; ++i) {
        const std::string name = "flash\\m" + std::to_string(i);
        WriteMovie(name, kCallMovie);
        const int slot = OpenFlashMovie(table, name.c_str(), 0, 0, 0, 0);
        ASSERT_EQ(slot, i);
        ShowFlashMovie(nullptr, table.slots[slot], 0);
    }
    EXPECT_EQ(OpenFlashMovie(table, "flash\\mainmenu", 0, 0, 0, 0), -1);
    EXPECT_EQ(OpenFlashMovieAsync(table, "flash\\mainmenu"), -1);
    HideFlashMovie(table.slots[5]);
    EXPECT_EQ(OpenFlashMovie(table, "flash\\mainmenu", 0, 0, 0, 0), 5) << "a hidden slot is taken over";
}

TEST_F(FlashTable, TheCurrentSlotNamesTheMovieBeingUpdated) {
    const int i = OpenFlashMovie(table, "flash\\mainmenu", 0, 0, 0, 0);
    ASSERT_GE(i, 0);
    EXPECT_EQ(table.currentSlot, -1);
    UpdateFlashMovies(table, 1.0f);
    EXPECT_EQ(table.currentSlot, -1);
    EXPECT_EQ(FlashSlotIndex(table, &table.slots[i]), i);
    EXPECT_EQ(FlashSlotIndex(table, nullptr), -1);
}
