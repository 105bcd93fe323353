#include "player_fixture.h"

#include <string>
#include <vector>

using namespace player_test;

namespace {

class SpriteTimeline : public PlayerFixture {};

EntrySnapshot At(int32_t depth, int32_t id, const char* name, float x, float y) {
    return EntrySnapshot{depth, id, name, CMatrix::Translation(x * 20.0f, y * 20.0f), CCxform{}, 0, 0};
}

// The movie line and two empty sprites, 1 and 2, for the timelines below.
const std::string kTwoSprites = "movie 100 100\nsprite 1\nend\nsprite 2\nend\n";

// Places, moves (with and without a matrix), replaces, removes and places again over seven frames.
const std::string kTimeline = kTwoSprites + R"(
place 1 depth 1 name a at 1 1
place 2 depth 5 at 5 5 clip 6
show
move depth 1 at 2 2 alpha 0.5
place 1 depth 2 name b at 9 9
show
move depth 1 ratio 3
replace 2 depth 5 at 7 7
remove depth 2
show
move depth 1 at 4 4
place 2 depth 2 name c
show
remove depth 1
replace 1 depth 5
show
place 1 depth 1 name a at 6 6
move depth 2 scale 2 2
show
show
)";

// A movie with a four-frame sprite 1, for the tests to add their timeline to.
std::string WithFourFrameSprite(const char* timeline) {
    return std::string("movie 100 100\nsprite 1 frames 4\nshow\nshow\nshow\nshow\nend\n") + timeline;
}

}  // namespace

TEST_F(SpriteTimeline, PlacesMovesReplacesAndRemovesAtDepths) {
    CSpriteInstance* s = Play(kTwoSprites + R"(
place 1 depth 1 name a at 1 1
place 2 depth 3 at 3 3
show
move depth 1 at 2 2
place 1 depth 2 name b
show
replace 2 depth 1
remove depth 3
show
show
)");
    ASSERT_NE(s, nullptr);
    const std::vector<std::vector<EntrySnapshot>> expected = {
        {At(1, 1, "a", 1, 1), At(3, 2, "", 3, 3)},
        {At(1, 1, "a", 2, 2), At(2, 1, "b", 0, 0), At(3, 2, "", 3, 3)},
        {At(1, 2, "", 0, 0), At(2, 1, "b", 0, 0)},
        {At(1, 2, "", 0, 0), At(2, 1, "b", 0, 0)},
        // The timeline wraps: what frame 0 does not place again is gone.
        {At(1, 1, "a", 1, 1), At(3, 2, "", 3, 3)},
    };
    for (size_t f = 0; f < expected.size(); ++f) {
        if (f > 0) Step();
        EXPECT_EQ(PresentEntries(s), expected[f]) << "frame " << f;
    }
    EXPECT_TRUE(s->HasLooped());
}

TEST_F(SpriteTimeline, GotoEitherWayBuildsTheListThatPlayingBuilds) {
    constexpr int kFrames = 7;
    for (int from = 0; from < kFrames; ++from) {
        for (int to = 0; to < kFrames; ++to) {
            CSpriteInstance* played = Play(kTimeline, to + 1);
            ASSERT_NE(played, nullptr);
            ASSERT_EQ(played->GetCurrentFrame(), to);
            const std::vector<EntrySnapshot> expected = PresentEntries(played);
            CSpriteInstance* jumped = Play(kTimeline, from + 1);
            root->GotoFrame(to, false);
            EXPECT_EQ(jumped->GetCurrentFrame(), to);
            EXPECT_EQ(jumped->GetPlayState(), kStopped);
            EXPECT_EQ(PresentEntries(jumped), expected) << "from " << from << " to " << to;
        }
    }
}

TEST_F(SpriteTimeline, GotoForwardRunsTheFramesBetweenWithoutTheirActions) {
    CSpriteInstance* s = Play(R"(
movie 100 100
action 00
show
action 01
show
action 02
show
action 03
show
action 04
show
action 05
show
action 06
show
)", 2);
    ASSERT_NE(s, nullptr);
    Trace().clear();
    s->GotoFrame(6, false);
    ProcessActionQueue();
    EXPECT_EQ(Trace(), (std::vector<std::string>{"actions 06 @_level0"}));
    // Back from 6 to 2: frame 2 runs in full, the frames stepped over run nothing.
    Trace().clear();
    s->GotoFrame(2, false);
    ProcessActionQueue();
    EXPECT_EQ(Trace(), (std::vector<std::string>{"actions 02 @_level0"}));
    // To the frame it is on: no tags run, and it stops.
    Trace().clear();
    s->SetPlayState(kPlaying);
    s->GotoFrame(2, false);
    ProcessActionQueue();
    EXPECT_TRUE(Trace().empty());
    EXPECT_EQ(s->GetPlayState(), kStopped);
    // The root always runs the target frame in full.
    root->GotoFrame(4, true);
    ProcessActionQueue();
    EXPECT_EQ(Trace(), (std::vector<std::string>{"actions 04 @_level0"}));
    EXPECT_FALSE(root->GotoLabel(CPooledString("nowhere")));
    EXPECT_EQ(s->GetCurrentFrame(), 4);
}

TEST_F(SpriteTimeline, EventsAndActionsRunInTheirOrder) {
    CSpriteInstance* s = Play(R"(
movie 100 100
sprite 1 frames 2
  action A1
  show
  action A2
  show
end
place 1 depth 1 name kid
  on load 0B
  on enterFrame 0C
  on unload 0D
action B1
show
action B2
show
)", 0);
    ASSERT_NE(s, nullptr);
    Step(3);
    const std::vector<std::string> expected = {
        "onLoad 0B @_level0.kid",        "actions A1 @_level0.kid",  "actions B1 @_level0",
        // Children advance first; a frame's enter-frame handler runs before its actions.
        "onEnterFrame 0C @_level0.kid",  "actions A2 @_level0.kid",  "actions B2 @_level0",
        // Both wrap to their first frame.
        "onEnterFrame 0C @_level0.kid",  "actions A1 @_level0.kid",  "actions B1 @_level0",
    };
    EXPECT_EQ(Trace(), expected);
    Trace().clear();
    root->Restart();
    ProcessActionQueue();
    EXPECT_EQ(Trace().front(), "onUnload 0D @_level0.kid");
}

TEST_F(SpriteTimeline, WrappingResetsTheChildrenThatFrameZeroPlacesAgain) {
    CSpriteInstance* s = Play(WithFourFrameSprite(R"(
sprite 2
end
place 1 depth 1 name kid
show
place 2 depth 2
show
show
)"), 3);
    ASSERT_NE(s, nullptr);
    CCHARACTER* kid = s->GetDisplayList().FindByName(CPooledString("kid"));
    ASSERT_NE(kid, nullptr);
    EXPECT_EQ(kid->GetCurrentFrame(), 1);
    Step();  // the root wraps
    EXPECT_EQ(s->GetCurrentFrame(), 0);
    EXPECT_EQ(s->GetDisplayList().FindByName(CPooledString("kid")), kid);  // the same instance, reset
    EXPECT_EQ(kid->GetCurrentFrame(), 0);
    EXPECT_EQ(kid->GetPlayState(), kPlaying);
    EXPECT_EQ(PresentEntries(s).size(), 1u);  // depth 2 is not drawn
}

TEST_F(SpriteTimeline, ASingleFrameSpriteRunsItsTagsOnlyWhenPlaced) {
    CSpriteInstance* s = Play(R"(
movie 100 100
sprite 1
  action 0A
  show
end
place 1 depth 1 name once
action 0B
show
)", 5);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(Trace(), (std::vector<std::string>{"actions 0A @_level0.once", "actions 0B @_level0"}));
}

TEST_F(SpriteTimeline, PlacingTheSameCharacterAgainKeepsTheInstance) {
    CSpriteInstance* s = Play(WithFourFrameSprite("place 1 depth 1 name kid\nshow\n"), 4);
    ASSERT_NE(s, nullptr);
    CCHARACTER* kid = s->GetDisplayList().FindAtDepth(1);
    EXPECT_EQ(kid->GetCurrentFrame(), 2);
    s->RemoveDisplayObject(1, false);
    EXPECT_EQ(s->PlaceCharacter(1, CPooledString("kid"), nullptr, 1, CCxform{}, CMatrix::Translation(40, 0), 0, 0), kid);
    EXPECT_EQ(kid->GetCurrentFrame(), 2);  // moved only
    EXPECT_EQ(kid->GetMatrix().tx, 40.0f);
    s->RemoveDisplayObject(1, true);
    EXPECT_EQ(s->PlaceCharacter(1, CPooledString("kid"), nullptr, 1, CCxform{}, CMatrix{}, 0, 0), kid);
    EXPECT_EQ(kid->GetCurrentFrame(), 0);  // reset first
    EXPECT_EQ(kid->GetPlayState(), kPlaying);
    EXPECT_EQ(s->PlaceCharacter(99, CPooledString("x"), nullptr, 3, CCxform{}, CMatrix{}, 0, 0), nullptr);
}

TEST_F(SpriteTimeline, AFrameOutsideTheTimelinePrintsTheTargetPath) {
    CSpriteInstance* s = Play(R"(
movie 100 100
sprite 1
  show
end
place 1 depth 1 name menu
show
)");
    ASSERT_NE(s, nullptr);
    const bool verbose = g_bDebugOutputVerbose;
    g_bDebugOutputVerbose = true;
    s->GetDisplayList().FindByName(CPooledString("menu"))->ExecuteFrameTags(1, false);
    g_bDebugOutputVerbose = verbose;
    EXPECT_NE(Joined().find("FLASH ERROR: (vantalib::CSpriteInstance::ExecuteFrameTags) nFrame is 1, max is 1 -> "
                            "_level0.menu\n"),
              std::string::npos)
        << Joined();
}

TEST_F(SpriteTimeline, InitActionsRunOnceForTheFirstInstance) {
    CSpriteInstance* s = Play(R"(
movie 100 100
sprite 1
end
initaction 1 42
place 1 depth 1 name first
place 1 depth 2 name second
show
)");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(Trace(), (std::vector<std::string>{"actions 42 @_level0.first"}));
}

TEST_F(SpriteTimeline, InitActionsOfAnUndefinedSpriteAreSkipped) {
    CSpriteInstance* s = Play(R"(
movie 100 100
initaction 4 07
sprite 1
end
initaction 1 42
place 1 depth 1 name first
show
)");
    ASSERT_NE(s, nullptr) << "the movie loads";
    EXPECT_EQ(Trace(), (std::vector<std::string>{"actions 42 @_level0.first"}));
}

TEST_F(SpriteTimeline, MouseEventsFollowTheButtonAndTheHit) {
    CSpriteInstance* s = Play(R"(
movie 100 100
shape 50 bounds 0 0 200 200
sprite 1
  show
end
place 1 depth 1 name button
  on rollOver 01
  on rollOut 02
  on press 03
  on release 04
  on mouseDown 05
  on mouseUp 06
show
)");
    ASSERT_NE(s, nullptr);
    auto* button = static_cast<CSpriteInstance*>(s->GetDisplayList().FindByName(CPooledString("button")));
    button->PlaceCharacter(50, CPooledString(), nullptr, 1, CCxform{}, CMatrix::Translation(200, 200), 0, 0);
    Trace().clear();
    const struct {
        int32_t x, y, buttons;
        std::vector<std::string> events;
    } steps[] = {
        {0, 0, 0, {}},
        {15, 15, 0, {"onRollOver 01 @_level0.button"}},
        {15, 15, 1, {"onMouseDown 05 @_level0.button", "onPress 03 @_level0.button"}},
        {15, 15, 0, {"onMouseUp 06 @_level0.button", "onRelease 04 @_level0.button"}},
        {40, 40, 0, {"onRollOut 02 @_level0.button"}},
    };
    for (const auto& step : steps) {
        Trace().clear();
        root->NotifyMouseState(step.x, step.y, step.buttons);
        Step();
        EXPECT_EQ(Trace(), step.events) << step.x << "," << step.y << " " << step.buttons;
    }
    // Another character holding the mouse keeps the events from the button.
    root->SetMouseCapture(77);
    Trace().clear();
    root->NotifyMouseState(15, 15, 0);
    Step();
    EXPECT_TRUE(Trace().empty());
}

TEST_F(SpriteTimeline, DraggingMovesTheCentreOnlyWhenItIsLocked) {
    CSpriteInstance* s = Play(R"(
movie 100 100
sprite 1
  show
end
place 1 depth 1 name knob at 1 1
show
)");
    ASSERT_NE(s, nullptr);
    CCHARACTER* knob = s->GetDisplayList().FindByName(CPooledString("knob"));
    CDragState drag;
    drag.character = knob;
    root->SetDragState(drag);
    root->NotifyMouseState(10, 20, 0);
    Step();
    EXPECT_EQ(knob->GetMatrix().tx, 20.0f);  // without lock-centre it stays
    drag.lockCentre = true;
    drag.bounded = true;
    drag.left = 0;
    drag.right = 100;
    drag.top = 0;
    drag.bottom = 1000;
    root->SetDragState(drag);
    Step();
    EXPECT_EQ(knob->GetMatrix().tx, 100.0f);  // clamped to the bounds
    EXPECT_EQ(knob->GetMatrix().ty, 400.0f);
    s->StopDrag();
    CDragState after;
    root->GetDragState(after);
    EXPECT_EQ(after.character.Get(), nullptr);
}

TEST_F(SpriteTimeline, RootStateBackgroundAndViewport) {
    CSpriteInstance* s = Play("movie 640 480\nbackground 10 20 30\nshow\n", 0);
    ASSERT_NE(s, nullptr);
    root->SetBackgroundAlpha(1.5f);
    EXPECT_EQ(root->GetBackgroundAlpha(), 1.0f);
    root->SetBackgroundAlpha(-1.0f);
    EXPECT_EQ(root->GetBackgroundAlpha(), 0.0f);
    Step();
    // The record keeps the alpha the host set.
    EXPECT_EQ(root->GetBackgroundColour(), (CRGBA{10, 20, 30, 0}));
    root->SetViewport(0, 0, 1280, 720);
    EXPECT_EQ(root->GetViewScale(), 1.5f);
    root->SetVariable("score", "10");
    EXPECT_TRUE(root->GetVariable("score").Equals("10"));
    EXPECT_FALSE(root->GetVariable("none").HasString());
    EXPECT_EQ(s->FindTarget(CPooledString("_root")), s);
    EXPECT_EQ(s->FindTarget(CPooledString("this")), s);
}

TEST_F(SpriteTimeline, RestartEmptiesTheMoviesGlobalObject) {
    ASSERT_NE(Play("movie 100 100\nshow\nshow\n", 1), nullptr);
    CASObject* global = root->GetScriptGlobal();
    global->PutMember("lives", CASValue(3.0f));
    global->SetPrototype(new CASObject);
    root->Restart();
    CASValue value;
    EXPECT_FALSE(global->GetMember(CPooledString("lives"), value, true));
    EXPECT_EQ(global->GetPrototype(), nullptr);
    EXPECT_EQ(root->GetCurrentFrame(), 0);
}

TEST(MovieRootClock, AdvancesOneFramePerPeriodOfTheMoviesRate) {
    const struct {
        const char* movie;
        std::vector<float> steps;
        int32_t frame;
    } cases[] = {
        // The first period loads the movie (frame 0); each further one moves a frame.
        {"movie 10 10 rate 30 frames 20\n", {0.05f, 0.02f}, 1},
        {"movie 10 10 rate 30 frames 20\n", {0.05f}, 0},
        {"movie 10 10 rate 12 frames 20\n", std::vector<float>(11, 1.0f / 30.0f), 3},
        {"movie 10 10 rate 12 frames 20\n", {0.55f}, 5},
        {"movie 10 10 rate 0 frames 20\n", {10.0f}, 0},
    };
    RecordingRenderer renderer;
    SetCurrentRenderer(&renderer);
    for (const auto& c : cases) {
        std::vector<uint8_t> bytes;
        std::string error;
        ASSERT_TRUE(qentara_movie::CompileMovieDescription(c.movie, bytes, error)) << error;
        CRAMStream stream(bytes.data(), uint32_t(bytes.size()));
        CRef<CMovieDefinitionImpl> d(CreateMovieDefinition(stream));
        d->DropRef();
        CRef<CMovieRoot> r(d->CreateInstance());
        r->DropRef();
        float total = 0;
        for (float step : c.steps) {
            r->Advance(step);
            total += step;
        }
        EXPECT_EQ(r->GetCurrentFrame(), c.frame) << c.movie << c.steps.size();
        EXPECT_FLOAT_EQ(r->GetRootSprite()->GetTimer(), total);
    }
    SetCurrentRenderer(nullptr);
}

TEST(DisplayCharacter, WorldTransformsComposeWithTheParent) {
    CCHARACTER parent(nullptr, 1);
    CCxform pc;
    pc.rm = 0.5f;
    pc.ra = 10.0f;
    parent.SetCxform(pc);
    parent.SetMatrix(CMatrix{2, 0, 100, 0, 2, 50});
    parent.SetCounted(false);
    CCHARACTER child(&parent, 2);
    child.SetCounted(false);
    CCxform cc;
    cc.rm = 2.0f;
    cc.ra = 20.0f;
    child.SetCxform(cc);
    child.SetMatrix(CMatrix::Translation(10, 20));
    CCxform world;
    child.GetWorldCxform(world);
    EXPECT_EQ(world.rm, 1.0f);
    EXPECT_EQ(world.ra, 20.0f);
    EXPECT_EQ(ApplyColourTransform(world, CRGBA{100, 0, 0, 255}).r, 120);
    CMatrix m;
    child.GetWorldMatrix(m);
    EXPECT_EQ(m, (CMatrix{2, 0, 120, 0, 2, 90}));
    parent.GetWorldMatrix(m);
    EXPECT_EQ(m, parent.GetMatrix());  // the top of the tree has its own matrix
    float x, y;
    CMatrix{0, 0, 5, 0, 0, 7}.TransformInverse(10, 10, x, y);  // singular: translation only
    EXPECT_EQ(x, 5.0f);
    EXPECT_EQ(y, 3.0f);
}

TEST(DisplayCharacter, HandlersReplaceByEventAndTheTableGrows) {
    CCHARACTER c(nullptr, 1);
    c.SetCounted(false);
    AddEventHandler(&c, CASValue(1), 12);
    AddEventHandler(&c, CASValue(2), 12);
    CASValue v;
    ASSERT_TRUE(c.GetEventHandlers().Get(CEventKey{12, 0}, v));
    EXPECT_EQ(v.ToNumber(), 2.0f);
    EXPECT_EQ(c.GetEventHandlers().Count(), 1);
    CEventHandlerTable table;
    for (int i = 0; i < 65; ++i) table.Insert(CEventKey{uint8_t(i), uint8_t(i >> 3)}, CASValue(i));
    EXPECT_EQ(table.BucketCount(), 128);
}
