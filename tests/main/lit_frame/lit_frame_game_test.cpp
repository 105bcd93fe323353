// A frame of the demo act in play on the recording null device, with the whole game started in this process: the
// game's render list fills the g-buffer (draws into four targets and the depth texture), draws the room's ambient
// occlusion from the depth (a quad and its blur), then draws one additive volume per omni light in view and the
// ambient-and-emissive quad into the light target; the figure is lit forward afterwards through its own light list.
// In the same run, the controller debug display's panel is drawn over that lit image, and the player's models are
// drawn once in that frame, by the list's player step (the frame's submitter leaves them to it).
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "ai/actors/actor_manager.h"
#include "ai/ai_debug_draw.h"
#include "ai/ai_manager.h"
#include "app/core/console_handler.h"
#include "app/startup.h"
#include "game/debug_keys.h"
#include "game/game_update.h"
#include "main/game_root.h"
#include "models/characters/player_models.h"
#include "models/drawing/model_submission.h"
#include "models/instances/model_instance_table.h"
#include "render/lighting/game/game_render_list.h"
#include "platform/gfx/gfx_inspection.h"
#include "render/deferred_objects.h"
#include "render/lighting/deferred_renderer.h"
#include "render/lighting/omni_lights.h"
#include "render/scene_targets.h"
#include "render/shader/vertex_format.h"
#include "tests/main/demo_game_start.h"

namespace {

// The lights gathered for each drawn instance from the list's player step to the list's end: one gathering a draw.
struct PlayerDraws {
    bool counting = false;
    std::vector<std::pair<int32_t, int>> drawn;  // her models: handle, draws
    int stepCalls = 0;
    void (*step)(const QenGameView&) = nullptr;
    void (*gather)(int32_t) = nullptr;
};
PlayerDraws g_player;

void CountedPlayerStep(const QenGameView& view) {
    ++g_player.stepCalls;
    g_player.drawn.clear();
    g_player.counting = true;
    g_player.step(view);
}
void CountedGather(int32_t handle) {
    if (g_player.counting && (PlayerModelHandle() == handle || IsPlayerAttachmentModel(handle) ||
                              (GetModelInstance(handle) && (GetModelFlags(GetModelInstance(handle)) & kModelFlagOwnPass)))) {
        auto it = std::find_if(g_player.drawn.begin(), g_player.drawn.end(), [&](const auto& d) { return d.first == handle; });
        if (it == g_player.drawn.end()) g_player.drawn.push_back({handle, 1});
        else ++it->second;
    }
    g_player.gather(handle);
}

struct LitFrame {
    std::vector<GfxDrawRecord> log;
    std::vector<std::pair<int32_t, int>> playerDraws;
    int lights = 0;
    int occlusion = 0;  // the light passes' ambient-occlusion word
    int warmedUp = 0;   // instances the shader warm-up had drawn by then
};
LitFrame g_frame;

bool IsGBufferDraw(const GfxDrawRecord& d) { return d.renderTargets[0] && d.renderTargets[1] && d.renderTargets[2]; }
bool IsVolumeDraw(const GfxDrawRecord& d) {
    return d.kind == GfxDrawRecord::kDrawIndexedUp && d.primitiveType == kGfxPtTriangleStrip &&
           d.alphaBlendEnable && d.srcBlend == kGfxBlendOne && d.destBlend == kGfxBlendOne;
}

// The main view's g-buffer draws are the frame's last run of them: the water's two views draw and light their
// own before it. The run's first draw, or the log's size without one.
size_t MainGBufferStart(const std::vector<GfxDrawRecord>& log) {
    for (size_t k = log.size(); k-- > 0;)
        if (IsGBufferDraw(log[k]) && (k == 0 || !IsGBufferDraw(log[k - 1]))) return k;
    return log.size();
}

// After the render list: the first frame whose g-buffer holds the rooms and whose light list holds a light.
void TakeFrame(void*) {
    const bool counted = g_player.counting;
    g_player.counting = false;
    if (!g_frame.log.empty() || !GameRenderListActive || !MainDevice.device) return;
    GfxInspection* inspection = MainDevice.device->GetInspection();
    if (!inspection) return;
    const std::vector<GfxDrawRecord>& log = inspection->GetFrameLog();
    int gbuffer = 0, volumes = 0;
    for (size_t k = MainGBufferStart(log); k < log.size() && IsGBufferDraw(log[k]); ++k) ++gbuffer;
    for (const GfxDrawRecord& d : log) volumes += IsVolumeDraw(d);
    if (gbuffer < 10 || volumes == 0) return;
    g_frame.log = log;
    g_frame.lights = MainDeferredRenderer().LightState().lightCount;
    g_frame.occlusion = MainDeferredRenderer().LightState().occlusion;
    g_frame.warmedUp = WarmedUpModelCount();
    if (counted) g_frame.playerDraws = g_player.drawn;
}

// Once that frame is taken: the controller debug display turned on (mode 2) with a soldier of an active team
// selected, and the log of the next frame, which draws the display.
struct DebugFrame {
    std::vector<GfxDrawRecord> log;
    const void* textDeclaration = nullptr;  // the screen vertex format's, while the game runs
    int selected = -1;
    AIDebugRecord drawn;  // what the display submitted in that frame
};
DebugFrame g_debugFrame;

int ActiveTeamSoldier() {
    CActorManager* actors = GetActorManager();
    for (int i = 0; actors && i < actors->LiveCount(); ++i) {
        const CActor* a = actors->LiveActorAt(i);
        const CTeamManager* team = a && a->m_pController ? a->m_pController->m_pTeam : nullptr;
        if (team && team->Activation() == CTeamManager::kTeamActive && a->m_eType != ActorType_Player) return i;
    }
    return -1;
}

void TakeDebugFrame(void*) {
    if (g_frame.log.empty() || !g_debugFrame.log.empty() || !MainDevice.device) return;
    if (g_debugFrame.selected < 0) {
        if ((g_debugFrame.selected = ActiveTeamSoldier()) < 0) return;
        RunConsoleLine(0, "qenta.debugai 1");
        GetAIDebugDisplay() = AIDebugDisplay{2, g_debugFrame.selected};
        AIDebugRecordInto(&g_debugFrame.drawn);
        return;
    }
    AIDebugRecordInto(nullptr);
    if (GfxInspection* inspection = MainDevice.device->GetInspection()) g_debugFrame.log = inspection->GetFrameLog();
    g_debugFrame.textDeclaration = ScreenVertexFormat ? ScreenVertexFormat->declaration : nullptr;
    RunConsoleLine(0, "qenta.debugai 0");
    GetAIDebugDisplay() = AIDebugDisplay{};
}

bool IsScreenTextDraw(const GfxDrawRecord& d) {
    return d.kind == GfxDrawRecord::kDrawIndexedUp && d.declaration && d.declaration == g_debugFrame.textDeclaration;
}

TEST(LitFrame, TheGBufferThenTheOcclusionThenOneVolumePerLightThenTheAmbientQuadThenTheForwardFigure) {
    g_frame = LitFrame{};  // a repeated run looks at its own game
    g_debugFrame = DebugFrame{};
    TempFolder folder("qentara_lit_frame");
    ASSERT_TRUE(PrepareDemoGameFolder(folder, QENTARA_DEMO_DIR));
    InstallGameSubsystems();
    g_player = PlayerDraws{};
    g_player.step = g_GameRenderServices.submitPlayerModels;
    g_player.gather = ModelLightGatherHook;
    ASSERT_TRUE(g_player.step && g_player.gather) << "the player fills the list's player step";
    g_GameRenderServices.submitPlayerModels = CountedPlayerStep;
    ModelLightGatherHook = CountedGather;
    ASSERT_TRUE(RegisterGameRenderHook(TakeFrame, nullptr));
    ASSERT_TRUE(RegisterGameRenderHook(TakeDebugFrame, nullptr));
    const char* argv[] = {"qentara", "-nodialog", "-frames:400"};
    const int result = RunDemoGame(3, argv);
    g_GameRenderServices.submitPlayerModels = g_player.step;
    ModelLightGatherHook = g_player.gather;
    ASSERT_EQ(result, 0);
    ASSERT_FALSE(g_frame.log.empty()) << "no frame with the rooms in the g-buffer and a light in view";
    // Her body, head and arms: each drawn once in the frame, after the list's player step began (her pistol is the
    // act's placed "LP5" item in her hand, drawn with the content, no longer a fourth model of hers).
    EXPECT_GT(g_player.stepCalls, 0);
    EXPECT_EQ(g_frame.playerDraws.size(), 3u) << "her three models drawn";
    for (const auto& [handle, draws] : g_frame.playerDraws) EXPECT_EQ(draws, 1) << "model " << handle;
    const std::vector<GfxDrawRecord>& log = g_frame.log;
    // The order: g-buffer draws, the light volumes, the ambient quad, then forward draws into the light target.
    size_t i = MainGBufferStart(log);
    ASSERT_LT(i, log.size());
    const void* depth = log[i].depthStencil;
    EXPECT_NE(depth, nullptr);
    size_t gbuffer = 0, refracting = 0;
    for (; i < log.size() && IsGBufferDraw(log[i]); ++i, ++gbuffer) {
        EXPECT_EQ(log[i].depthStencil, depth) << "g-buffer draw " << gbuffer;
        // Opaque parts write depth; a refracting glass part (the hall's window pane) blends and leaves the depth to
        // what lies behind it.
        if (!log[i].zWriteEnable) {
            ++refracting;
            EXPECT_EQ(log[i].alphaBlendEnable, 1u) << "g-buffer draw " << gbuffer << " writes no depth and blends not";
        }
    }
    EXPECT_LE(refracting, 2u) << "only the window's glass leaves the depth in the g-buffer";
    EXPECT_GE(gbuffer, 10u) << "the rooms' walls, floors, ceilings and the crates";
    // The room's ambient occlusion: the occlusion quad and its blur from the scene depth, then the light passes
    // read it. New instances had their shaders warmed up in the g-buffer passes before.
    EXPECT_EQ(g_frame.occlusion, 1);
    EXPECT_GT(g_frame.warmedUp, 0);
    for (int pass = 0; pass < 2; ++pass, ++i) {
        ASSERT_LT(i, log.size());
        EXPECT_EQ(log[i].kind, uint32_t(GfxDrawRecord::kDrawUp)) << "occlusion pass " << pass;
        EXPECT_EQ(log[i].primitiveCount, 2u) << "occlusion pass " << pass;
        EXPECT_EQ(log[i].alphaBlendEnable, 0u) << "occlusion pass " << pass;
    }
    int volumes = 0;
    const void* light = i < log.size() ? log[i].renderTarget0 : nullptr;
    for (; i < log.size() && IsVolumeDraw(log[i]); ++i, ++volumes) {
        EXPECT_EQ(log[i].renderTarget0, light);
        EXPECT_EQ(log[i].renderTargets[0], nullptr) << "the light target has one colour target";
        EXPECT_EQ(log[i].depthStencil, depth) << "volumes are tested against the scene depth";
    }
    EXPECT_EQ(volumes, g_frame.lights) << "one volume per light in view";
    ASSERT_LT(i, log.size());
    EXPECT_EQ(log[i].kind, uint32_t(GfxDrawRecord::kDrawUp)) << "the ambient-and-emissive quad";
    EXPECT_EQ(log[i].primitiveCount, 2u);
    EXPECT_EQ(log[i].renderTarget0, light);
    EXPECT_EQ(log[i].srcBlend, kGfxBlendOne);
    EXPECT_EQ(log[i].destBlend, kGfxBlendOne);
    // The figure, lit forward, into the light target with depth against the g-buffer's.
    bool forward = false;
    for (++i; i < log.size(); ++i)
        forward |= log[i].renderTarget0 == light && log[i].depthStencil == depth && log[i].zEnable &&
                   log[i].kind == GfxDrawRecord::kDrawIndexed;
    EXPECT_TRUE(forward) << "a forward model draw after the lighting";

    // The debug display's panel (about 30 lines of screen text) draws after the main view's g-buffer and lights:
    // over the lit image, not under it.
    ASSERT_GE(g_debugFrame.selected, 0) << "no soldier of an active team";
    ASSERT_FALSE(g_debugFrame.log.empty()) << "no frame with the debug display on";
    const std::vector<GfxDrawRecord>& shown = g_debugFrame.log;
    size_t lit = 0, texts = 0, firstText = shown.size();
    for (size_t k = 0; k < shown.size(); ++k) {
        if (IsGBufferDraw(shown[k]) || IsVolumeDraw(shown[k])) lit = k;
        if (IsScreenTextDraw(shown[k])) firstText = std::min(firstText, k), ++texts;
    }
    EXPECT_GE(texts, 20u) << "the panel's lines";
    EXPECT_GT(firstText, lit) << "the panel's text drawn before the lit scene";
    // Beside the panel, the selected soldier's visibility score of his first tracked actor (else her) in its five
    // factors, the score last.
    bool lighting = false, score = false;
    for (const AIDebugRecord::Text& t : g_debugFrame.drawn.texts) {
        lighting = lighting || (!t.world && t.y == 110.0f && t.text.rfind("Lighting: ", 0) == 0);
        score = score || (!t.world && t.y == 155.0f && t.text.rfind("Visibility: ", 0) == 0);
    }
    EXPECT_TRUE(lighting && score) << "the visibility overlay";
}

}  // namespace

