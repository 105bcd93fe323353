// The game render list on the null device: a view that is not rendered draws nothing, the menu states take the
// menu path, the capture-menu-image flag drops the water, particle, spray and arc passes, a secondary view takes
// the simple list, the simple list draws into the scene target, and the markers come in the list's order.
#include "tests/render/lighting/lighting_fixture.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "app/core/timeline.h"
#include "game/dev_files.h"
#include "game/game_flow.h"
#include "game/game_update.h"
#include "render/lighting/game/game_pre_render.h"
#include "render/lighting/game/game_render_list.h"
#include "render/lighting/game/npc_outline_render.h"
#include "render/lighting/game/npc_outlines.h"
#include "render/lighting/omni_lights.h"
#include "world/map.h"

extern ZWMap* g_ZWLiveMap;

namespace {

std::vector<std::string> g_gameRenderListCalls;

class GameRenderList : public LightingTest {
protected:
    void SetUp() override {
        LightingTest::SetUp();
        g_gameRenderListCalls.clear();
        GameRenderServices& s = g_GameRenderServices;
        s.waterVisualsExist = [] { return 1; };
        s.renderWaterSurface = [](const QenGameView&) { g_gameRenderListCalls.push_back("water"); };
        s.renderWaterSpray = [] { g_gameRenderListCalls.push_back("spray"); };
        s.renderWaterParticulates = [] { g_gameRenderListCalls.push_back("particulates"); };
        s.renderLightningGlow = [] { g_gameRenderListCalls.push_back("glow"); };
        s.renderMainMenuBackground = [] { g_gameRenderListCalls.push_back("menu background"); };
        s.renderMainMenu = [] { g_gameRenderListCalls.push_back("menu"); };
        s.renderGamePostEffects = [](const QenGameView&) { g_gameRenderListCalls.push_back("post"); };
        s.renderActiveFlashMovies = [] { g_gameRenderListCalls.push_back("flash"); };
        s.renderPlayerViewExtras = [](const QenGameView&) { g_gameRenderListCalls.push_back("extras"); };
        GameRenderPassHooks& p = g_GameRenderPassHooks;
        p.renderParticleLayer = [](int32_t layer, int32_t, int32_t, int32_t) {
            g_gameRenderListCalls.push_back("particles " + std::to_string(layer));
        };
        p.renderArcs = [] { g_gameRenderListCalls.push_back("arcs"); };
        p.renderVolumetricLights = [] { g_gameRenderListCalls.push_back("god rays"); };
        QenGameView& view = g_GameViews[0];
        view = QenGameView();
        view.viewFlags = kMainGameViewFlags | kGameViewWater;
        view.regionCount = 1;
        CurrentGameView = &view;
        FrontEndState = kStatePlay;
        SetupFlagsWord = 0;
        BeginSceneTarget();
    }
    void TearDown() override {
        EndSceneTarget();
        g_GameRenderServices = GameRenderServices();
        g_GameRenderPassHooks = GameRenderPassHooks();
        SetupFlagsWord = 0;
        FrontEndState = 0;
        LightingTest::TearDown();
    }
    static bool Called(const char* name) {
        for (const std::string& c : g_gameRenderListCalls)
            if (c == name) return true;
        return false;
    }
};

TEST_F(GameRenderList, AViewThatIsNotRenderedDrawsNothingAndKeepsThePassMask) {
    g_GameViews[0].viewFlags = kMainGameViewFlags & ~kGameViewRendered;
    LightPassMask = 0x55u;
    const uint32_t before = Inspection()->GetFrameStateChanges();
    RenderGameViewDeferred();
    EXPECT_EQ(LightPassMask, 0x55u);
    EXPECT_TRUE(g_gameRenderListCalls.empty());
    EXPECT_EQ(Inspection()->GetFrameStateChanges(), before);
    EXPECT_TRUE(Inspection()->GetFrameLog().empty());
}

TEST_F(GameRenderList, TheMenuStatesDrawOnlyTheMenuPath) {
    for (int32_t state : {45, 46, 47}) {
        g_gameRenderListCalls.clear();
        FrontEndState = state;
        RenderGameViewDeferred();
        EXPECT_EQ(g_gameRenderListCalls, (std::vector<std::string>{"menu background", "menu", "post", "flash"})) << state;
        EXPECT_EQ(MainDeferredRenderer().GetGBufferTarget().GetNesting(), 0u) << "begun and at once ended";
        EXPECT_EQ(MainDeferredRenderer().GetLightTarget().GetNesting(), 0u);
    }
    EXPECT_EQ(WaitPhysicsTasksNextUpdate, 0) << "no map loaded: the next update waits for nothing";
    ZWMap map;
    g_ZWLiveMap = &map;
    RenderGameViewDeferred();
    g_ZWLiveMap = nullptr;
    EXPECT_EQ(WaitPhysicsTasksNextUpdate, 1) << "with a map, the next update waits for the physics tasks";
    WaitPhysicsTasksNextUpdate = 0;
}

TEST_F(GameRenderList, CaptureMenuImageDropsTheWaterParticleSprayAndArcPasses) {
    RenderGameViewDeferred();
    for (const char* pass : {"water", "spray", "particulates", "glow", "particles 5", "particles 1", "arcs"})
        EXPECT_TRUE(Called(pass)) << pass;
    g_gameRenderListCalls.clear();
    SetupFlagsWord = kSetupFlagCaptureMenuImage;
    RenderGameViewDeferred();
    for (const char* pass : {"water", "spray", "particulates", "glow", "particles 5", "particles 1", "arcs"})
        EXPECT_FALSE(Called(pass)) << pass;
    EXPECT_TRUE(Called("god rays"));
    EXPECT_TRUE(Called("post"));
}

// The water's passes: the visuals pass (the droplets' build) after the g-buffer, before the spray that draws its
// strips; "Render_WW"'s scene copy takes the water's active sources and the request of a fading sub-view, so the
// copy exists whenever the water window pass draws.
struct WaterCopyCase {
    float fade;
    int32_t sources;
    std::pair<int32_t, int32_t> capture;  // sprays, request
};
WaterCopyCase g_waterCopyCase;
std::vector<std::pair<int32_t, int32_t>> g_waterCopies;

TEST_F(GameRenderList, TheWaterVisualsPassPrecedesTheSprayAndTheSceneCopyTakesTheWatersCounts) {
    GameRenderServices& s = g_GameRenderServices;
    s.renderWaterVisualsPass = [] { g_gameRenderListCalls.push_back("visuals"); };
    s.waterSubViewFade = [] { return g_waterCopyCase.fade; };
    s.countActiveWaterSprays = [] { return g_waterCopyCase.sources; };
    g_GameRenderPassHooks.sceneCapture = [](int32_t sprays, int32_t request) { g_waterCopies.push_back({sprays, request}); };
    const WaterCopyCase cases[] = {{0.0f, 0, {0, 0}}, {0.0f, 2, {2, 0}}, {0.5f, 0, {0, 1}}, {0.01f, 0, {0, 0}}, {0.5f, 1, {1, 1}}};
    for (const WaterCopyCase& c : cases) {
        g_waterCopyCase = c;
        g_waterCopies.clear();
        g_gameRenderListCalls.clear();
        RenderGameViewDeferred();
        ASSERT_EQ(g_waterCopies.size(), 1u);
        EXPECT_EQ(g_waterCopies[0], c.capture) << "fade " << c.fade << ", sources " << c.sources;
        const auto visuals = std::find(g_gameRenderListCalls.begin(), g_gameRenderListCalls.end(), "visuals");
        const auto spray = std::find(g_gameRenderListCalls.begin(), g_gameRenderListCalls.end(), "spray");
        EXPECT_TRUE(visuals < spray && spray != g_gameRenderListCalls.end()) << "the droplets are built before they are drawn";
    }
}

TEST_F(GameRenderList, ASecondaryViewTakesTheSimpleListWithTheStandardPath) {
    QenGameView& second = g_GameViews[1];
    second = QenGameView();
    second.viewFlags = kGameViewRendered | kGameViewContentModels;
    ModelSubmissionMode = 1;
    RenderGameViewEntry(second);
    EXPECT_EQ(ModelSubmissionMode, 0);
    EXPECT_FALSE(Called("extras")) << "player-view extras are the primary view's";
    EXPECT_TRUE(Called("post"));
    RenderGameViewEntry(g_GameViews[0]);
    EXPECT_EQ(ModelSubmissionMode, 1) << "the primary view with deferred lighting takes the full list";
    CurrentGameView = &g_GameViews[0];
}

TEST_F(GameRenderList, TheMarkersComeInTheListsOrder) {
    ThreadTimeline::SetOn(true);
    ThreadTimeline::NewFrame();
    RenderGameViewDeferred();
    std::vector<std::string> names;
    ThreadTimeline* main = ThreadTimeline::Main();
    ThreadTimeline::Marker m;
    for (int i = 0; main && main->GetMarker(i, &m); ++i)
        if (names.empty() || names.back() != m.name) names.push_back(m.name);
    ThreadTimeline::SetOn(false);
    const std::vector<std::string> expected = {
        "RenderWater", "Decals", "SubViewEffects", "MT_End", "EndGBuff", "Lights", "BeginLighting", "Render_Misc",
        "Render_WW", "Render_SRTObj", "Render_Particle_Refractors", "Render_Content_Refractors", "Apply_SRTObj",
        "Std_Render_Spray", "Render_VolOmnis", "Render_PSysBlends", "Render_WaterParticulates", "Render_GodRays",
        "Render_Lightning", "Render_Lightning_Glow", "Render_Transparents", "Render_DebugDraw", "Decals",
        "Render_MainMenu2DBackground", "Render_MainMenu", "MLAA/RSXWait", "Render_PostProcFx", "Render_MiscPost",
        "LightingEnd", "EndGBuff"};
    // The names in order, each after the one before (the popped markers re-mark their enclosing ones between).
    size_t at = 0;
    for (const std::string& name : names)
        if (at < expected.size() && name == expected[at]) ++at;
    EXPECT_EQ(at, expected.size()) << "missing from the order: " << (at < expected.size() ? expected[at] : "");
    // The frame-time ring takes the post-processing stamp once per deferred list.
    int posts = 0;
    for (int32_t back = 0; GetFrameTimeStamp(back).name; ++back)
        posts += std::string(GetFrameTimeStamp(back).name) == "Post Processing";
    EXPECT_GE(posts, 1);
}

// Without deferred lighting the primary view takes the simple list and draws into the frame's scene target, though
// a pre-render pass left its own target bound: the models, the post effects (which end the scene target for their
// capture, draw through targets of their own and begin it again for their last pass) and the player-view extras.
TEST_F(GameRenderList, WithoutDeferredLightingThePrimaryViewDrawsIntoTheSceneTarget) {
    static std::vector<std::string> bound;
    bound.clear();
    static const auto record = [](const char* pass) {
        GfxSurface* surface = nullptr;
        MainDevice.device->GetRenderTarget(0, &surface);
        const bool scene = surface && surface == MainRenderTarget.GetColourSurface(0);
        if (surface) surface->Release();
        bound.push_back(std::string(pass) + (scene ? " scene" : " other"));
    };
    const uint32_t flags = MainViewFlags;
    MainViewFlags &= ~uint32_t(kMainViewDeferredLighting);
    ASSERT_EQ(GetSceneTarget(), &MainRenderTarget);
    ASSERT_NE(MainRenderTarget.GetColourSurface(0), nullptr);
    // A target of another shape, for a pre-render pass and the post effects' own passes.
    KLTextureDescription d;
    SetTextureDescription(&d, kTexSourceParameters, 32, 16, int32_t(kGfxFmtA8R8G8B8), 1, 0);
    KLTextureObject texture(d);
    KLRenderTarget pass;
    pass.SetColourTexture(0, &texture, 0);
    static KLRenderTarget* other = nullptr;
    other = &pass;
    ASSERT_EQ(other->Begin(KLClearRecord{}), kGfxOk);
    other->End(0);
    g_GameRenderPassHooks.drawHighlightedModel = [] { record("models"); };
    g_GameRenderServices.renderGamePostEffects = [](const QenGameView&) {
        KLRenderTargetBase* scene = GetSceneTarget();
        scene->End(kEndNoResolve);
        other->Begin(KLClearRecord{});
        other->End(0);
        scene->Begin(KLClearRecord{});
        record("post");
    };
    g_GameRenderServices.renderPlayerViewExtras = [](const QenGameView&) { record("extras"); };
    RenderGameViewEntry(g_GameViews[0]);
    MainViewFlags = flags;
    EXPECT_EQ(ModelSubmissionMode, 0) << "the simple list";
    EXPECT_EQ(bound, (std::vector<std::string>{"models scene", "post scene", "extras scene"}));
    EXPECT_EQ(MainRenderTarget.GetNesting(), 1u) << "left at the frame's own begin";
}

// Without a camera bound to the view's camera id the editor's camera-view update sends nothing and the content
// refractors are not drawn (both read the camera's eye).
TEST_F(GameRenderList, NoCameraBoundSkipsTheEditorViewAndTheRefractors) {
    static int sent = 0;
    sent = 0;
    g_GameRenderServices.editorWantsCameraView = [] { return 1; };
    g_GameRenderServices.sendEditorViewRecord = [](const float (*)[16]) { ++sent; };
    FrontEndState = kStatePlay;
    for (int i = 0; i < 16; ++i) SendEditorCameraView();
    EXPECT_EQ(sent, 0);
    QenGameView& view = g_GameViews[0];
    view.refractorCount = 2;
    view.refractors[0].handle = 5;
    view.refractors[1].handle = 6;
    const size_t before = Inspection()->GetFrameLog().size();
    RenderContentRefractors();
    EXPECT_EQ(Inspection()->GetFrameLog().size(), before);
    EXPECT_EQ(MaxLightsPerObject, 8) << "the pass ends with the budget 8";
}

// The outlines are drawn twice a frame: the strong draw over the lit scene with the list the last frame's step
// left, then the outline step (the list brought up to date, drawn plain). The strong draw takes the front end's
// strong compiler and, without one, draws nothing, while the plain draw falls back on the least form.
TEST_F(GameRenderList, TheStrongOutlineDrawPrecedesThePlainOneThroughTheStrongCompiler) {
    g_GameRenderPassHooks.renderStrongNpcOutlines = [] { g_gameRenderListCalls.push_back("strong outlines"); };
    g_GameRenderPassHooks.updateAndRenderNpcOutlines = [] { g_gameRenderListCalls.push_back("outlines"); };
    RenderGameViewDeferred();
    size_t strong = g_gameRenderListCalls.size(), plain = g_gameRenderListCalls.size();
    for (size_t i = 0; i < g_gameRenderListCalls.size(); ++i) {
        if (g_gameRenderListCalls[i] == "strong outlines") strong = i;
        if (g_gameRenderListCalls[i] == "outlines") plain = i;
    }
    ASSERT_LT(plain, g_gameRenderListCalls.size());
    EXPECT_EQ(strong + 1, plain);

    static std::vector<int32_t> asked;
    asked.clear();
    static NpcOutlineLeastRender stand(1.0f);
    NpcOutlineList list;
    AddNpcOutlineEntry(list, 5, nullptr, 1, 0);
    EXPECT_EQ(RenderNpcOutlines(list, 1.0f, 1), 0) << "no strong compiler: no strong draw";
    EXPECT_EQ(RenderNpcOutlines(list, 1.0f, 0), 1) << "the least form draws the plain one";
    NpcOutlineCompiler = [](int32_t strongDraw) -> KLModelRenderCompiler* {
        asked.push_back(strongDraw);
        return &stand;
    };
    EXPECT_EQ(RenderNpcOutlines(list, 1.0f, 1), 1);
    EXPECT_EQ(RenderNpcOutlines(list, 1.0f, 0), 1);
    NpcOutlineCompiler = nullptr;
    EXPECT_EQ(asked, (std::vector<int32_t>{1, 0}));
}

}  // namespace
