// The game pre-render on the null device: its markers and frame-time stamps in order, the reflection step only in
// its eight states and only with a view that shows regions, the editor mode keeping the map's camera away, and the
// device screen rectangle falling back to the full screen for a corner at or behind the camera.
#include "render/lighting/game/game_pre_render.h"

#include <cmath>
#include <string>
#include <vector>

#include "app/core/timeline.h"
#include "game/game_flow.h"
#include "models/instances/model_instance_table.h"
#include "models/instances/model_parts.h"
#include "render/lighting/game/game_render_list.h"
#include "tests/render/lighting/lighting_fixture.h"

namespace {

std::vector<std::string> g_calls;

class GamePreRenderTest : public LightingTest {
protected:
    void SetUp() override {
        LightingTest::SetUp();
        g_calls.clear();
        GamePreRenderServices& s = g_GamePreRenderServices;
        s.waterVisualsExist = [] { return 1; };
        s.publishReflectionCandidates = [](const ReflectionCandidate*, int32_t) { g_calls.push_back("publish"); };
        s.renderWaterReflection = [] { g_calls.push_back("reflection"); };
        s.preRenderGlassOverlay = [] { g_calls.push_back("glass"); };
        s.preRenderSigns = [](const QenGameView&) { g_calls.push_back("signs"); };
        s.renderMiniMap = [] { g_calls.push_back("minimap"); };
        s.uploadWaterBumpMap = [] { g_calls.push_back("bump"); };
        g_GameViews[0] = QenGameView();
        g_GameViews[0].regionCount = 1;
    }
    void TearDown() override {
        g_GamePreRenderServices = GamePreRenderServices();
        FrontEndState = 0;
        WetMapRequestFlag = 0;
        LightingTest::TearDown();
    }
};

TEST_F(GamePreRenderTest, MarkersAndStampsComeInOrder) {
    ThreadTimeline::SetOn(true);
    ThreadTimeline::NewFrame();
    FrontEndState = 2;
    WetMapRequestFlag = 1;
    GamePreRender(nullptr);
    ThreadTimeline* main = ThreadTimeline::Main();
    std::vector<std::string> marks;
    ThreadTimeline::Marker m;
    for (int i = 0; main && main->GetMarker(i, &m); ++i) marks.push_back(m.name);
    ThreadTimeline::SetOn(false);
    const std::vector<std::string> expected = {"PreRender", "PR:Caustics", "PR:WPart", "PR:LightMaps", "PR:WWin",
                                               "PR:WPartlts", "PR:WRef", "PR:Ref", "PR:Glass", "PR:WetMaps",
                                               "PR:WBumpMap", "PR:Views", "PR:Zept", "PR:Signs", "PR:Flash",
                                               "PR:MiniMap", "sleep"};
    EXPECT_EQ(marks, expected);
    EXPECT_STREQ(GetFrameTimeStamp(0).name, "PreRender Finish");
    EXPECT_STREQ(GetFrameTimeStamp(1).name, "Rest of PreRender");
    EXPECT_STREQ(GetFrameTimeStamp(2).name, "Pre Render");
    EXPECT_EQ(g_calls, (std::vector<std::string>{"publish", "reflection", "glass", "bump", "signs", "minimap"}));
    EXPECT_EQ(WetMapRequestFlag, 0) << "the one flag the pre-render clears";
}

TEST_F(GamePreRenderTest, TheReflectionRunsOnlyInItsStatesAndWithRegionsShown) {
    for (int32_t state = 0; state < kFrontEndStateCount; ++state) {
        g_calls.clear();
        FrontEndState = state;
        GamePreRender(nullptr);
        const bool reflected = !g_calls.empty() && g_calls[0] == "publish";
        EXPECT_EQ(reflected, ReflectionStepRuns(state)) << state;
        EXPECT_EQ(g_calls.back(), "minimap") << "every other step runs";
    }
    FrontEndState = 2;
    g_ReflectionCandidates.count = 5;
    g_GameViews[0].regionCount = 0;
    g_calls.clear();
    GamePreRender(nullptr);
    EXPECT_EQ(g_ReflectionCandidates.count, 5) << "a view without regions keeps the list";
    EXPECT_EQ(g_calls.front(), "glass");
}

// A candidate needs a live, shown instance and room in the list: a zero handle, a freed instance and a hidden one
// are left out, and a full list stops growing.
TEST(ReflectionCandidates, OnlyLiveShownInstancesJoinAListWithRoom) {
    ASSERT_EQ(InitModelInstanceTable(8), 1);
    const ModelInstanceHandle shown = CreateModelInstance(), hidden = CreateModelInstance(), freed = CreateModelInstance();
    SetModelInstanceHidden(hidden, 1);
    DeleteModelInstance(freed);
    ReflectionCandidateList& list = g_ReflectionCandidates;
    list.count = 0;
    EXPECT_TRUE(AddReflectionCandidate(list, int32_t(shown), 16));
    for (ModelInstanceHandle h : {ModelInstanceHandle(0), hidden, freed})
        EXPECT_FALSE(AddReflectionCandidate(list, int32_t(h), 1)) << h;
    ASSERT_EQ(list.count, 1);
    EXPECT_EQ(list.entries[0].handle, int32_t(shown));
    EXPECT_EQ(list.entries[0].kind, 16);
    list.count = kReflectionCandidates;
    EXPECT_FALSE(AddReflectionCandidate(list, int32_t(shown), 1)) << "a full list";
    EXPECT_EQ(list.count, kReflectionCandidates);
    list.count = 0;
    DeleteModelInstance(shown);
    DeleteModelInstance(hidden);
    FreeModelInstanceTable();
}

TEST(ZeptScreenRectangle, ACornerAtOrBehindTheCameraKeepsTheFullScreen) {
    // A projection whose w is the point's depth z.
    Matrix4 vp = {};
    vp.m[0][0] = vp.m[1][1] = vp.m[2][2] = 1.0f;
    vp.m[2][3] = 1.0f;
    const Vec4 inside[2] = {{-0.25f, -0.25f, 0.5f, 1.0f}, {0.25f, 0.25f, 0.5f, 1.0f}};
    const ZeptScreenRect r = ComputeZeptScreenRect(inside, vp, 640, 480);
    EXPECT_EQ(r.left, 160);
    EXPECT_EQ(r.right, 480);
    EXPECT_EQ(r.bottom, 118);
    EXPECT_EQ(r.top, 362);
    for (float z : {0.0f, -1.0f, 1e-9f, std::nanf("")}) {
        const Vec4 behind[2] = {{0.1f, 0.1f, z, 1.0f}, {0.25f, 0.25f, 0.5f, 1.0f}};
        const ZeptScreenRect full = ComputeZeptScreenRect(behind, vp, 640, 480);
        EXPECT_EQ(full.left, 0) << z;
        EXPECT_EQ(full.top, 0);
        EXPECT_EQ(full.right, 640);
        EXPECT_EQ(full.bottom, 480);
    }
}

}  // namespace
