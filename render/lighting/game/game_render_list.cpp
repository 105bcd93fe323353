#include "render/lighting/effects/glass_panes.h"
#include "render/lighting/game/game_render_list.h"
#include "render/lighting/effects/light_effects.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/core/console_handler.h"
#include "app/core/hash.h"
#include "app/core/timeline.h"
#include "app/engine_frame.h"
#include "app/registry.h"
#include "game/dev_files.h"
#include "game/game_flow.h"
#include "game/game_update.h"
#include "game/menu_background.h"
#include "models/drawing/depth_sorted_sprites.h"
#include "models/drawing/model_shading.h"
#include "models/drawing/model_submission.h"
#include "models/instances/model_instance_table.h"
#include "render/batch/batch_lists.h"
#include "render/batch/scene_submission.h"
#include "render/light_set.h"
#include "render/lighting/caustics.h"
#include "render/lighting/dir_shadows.h"
#include "render/lighting/effects/screen_layers.h"
#include "render/lighting/game/game_hook_calls.h"
#include "render/lighting/game/game_model_compiler.h"
#include "render/lighting/game/game_post_effects.h"
#include "render/lighting/game/game_pre_render.h"
#include "render/lighting/game/game_render_vars.h"
#include "render/lighting/light_editor.h"
#include "render/lighting/object_lights.h"
#include "render/lighting/view_volume.h"
#include "render/renderer_init.h"
#include "render/render_state_cache.h"
#include "render/scene_targets.h"
#include "render/shader/screen_quads.h"
#include "render/texture_table.h"
#include "render/view.h"
#include "world/game_map.h"
#include "world/map.h"
#include "world/streaming/region_light_set.h"
#include "world/streaming/region_visuals.h"
#include "world/streaming/world_decals.h"

QenGameView g_GameViews[2];
QenGameView* CurrentGameView = &g_GameViews[0];
int32_t ModelSubmissionMode = 0;
uint32_t DebugDrawFlags = 0;
uint32_t SceneFlags = 0;
GameRenderServices g_GameRenderServices = {};
GameRenderPassHooks g_GameRenderPassHooks = {};

namespace {

// Front-end states of the menu-only list.
bool IsMenuState(int32_t state) { return state == 45 || state == 46 || state == 47; }

bool CaptureMenuImage() { return (ReadSetupFlags() & kSetupFlagCaptureMenuImage) != 0; }

// A marker pushed before its step; a closed one is popped right after it.
struct ClosedMarker {
    explicit ClosedMarker(const char* name) : depth(StatsTimerPush(name)) {}
    ~ClosedMarker() { StatsTimerPop(depth); }
    int depth;
};

void MarkTimeline(const char* name) {
    if (ThreadTimeline::IsOn()) ThreadTimeline::Mark(ThreadTimeline::Main(), name);
}

KSLConsoleFloat& RenderReference() { return GetGameRenderVars().renderRef; }
KSLConsoleFloat& RenderReferenceLow() { return GetGameRenderVars().renderRefLow; }
KSLConsoleFloat& RenderReferenceHigh() { return GetGameRenderVars().renderRefHigh; }
KSLConsoleFloat& GodRaysOverWater() { return GetGameRenderVars().godRaysOverWater; }

// The debug-draw commands set or clear their bit with a non-zero or zero integer.
template <uint32_t Bit>
int DebugDrawCommand(const char* args, void*) {
    int value = 0;
    if (args && std::sscanf(args, "%d", &value) == 1) DebugDrawFlags = value ? (DebugDrawFlags | Bit) : (DebugDrawFlags & ~Bit);
    return 1;
}
KSLConsoleCallback g_debugExplosions("qenta.debugexplosions", DebugDrawCommand<0x01>);
KSLConsoleCallback g_debugParticles("qenta.debugparticles", DebugDrawCommand<0x02>);
KSLConsoleCallback g_debugFireSystems("qenta.debugfiresystems", DebugDrawCommand<0x04>);
KSLConsoleCallback g_debugHazards("qenta.debughazards", DebugDrawCommand<0x10>);
KSLConsoleCallback g_debugTripMines("qenta.debugTripMines", DebugDrawCommand<0x20>);

bool MainDeferredActive() { return MainDeferredRenderer().IsActive() && DeferredLightingOn(); }

// The game's clear colour into the main g-buffer, when the main deferred renderer is active.
void BeginMainGBuffer() {
    if (!MainDeferredActive()) return;
    RenderClearParams clear;
    clear.flags = 3;
    clear.colour[0] = float((RendererClearColour >> 16) & 0xFF) / 255.0f;
    clear.colour[1] = float((RendererClearColour >> 8) & 0xFF) / 255.0f;
    clear.colour[2] = float(RendererClearColour & 0xFF) / 255.0f;
    MainDeferredRenderer().BeginGBuffer(clear);
}

void BeginMainLighting() {
    if (MainDeferredActive()) MainDeferredRenderer().BeginLighting(0.0f);
}

void EndMainLighting() {
    KLDeferredRenderer& main = MainDeferredRenderer();
    if (MainDeferredActive() && main.GetLightTarget().GetColourTexture(0)) main.EndLighting();
}

void RenderListIfAny(KLBatchListKind kind, void (*draw)()) {
    BuildBatchListsFromSubmittedModels();
    if (GetBatchList(kind).count) draw();
}

void RenderPlayerAimOverlays() {
    CallHook(g_GameRenderServices.renderPlayerAimGuide);
    CallHook(g_GameRenderServices.renderWaterPowerTargetRings);
}

bool WaterVisualsExist() { return g_GameRenderServices.waterVisualsExist && g_GameRenderServices.waterVisualsExist(); }

void RenderViewWaterSurface(const QenGameView& view) {
    if (CaptureMenuImage() || !WaterVisualsExist() || !(view.viewFlags & kGameViewWater) || view.regionCount == 0)
        return;
    CallHook(g_GameRenderServices.renderWaterSurface, view);
}

// The character overlay pass of view flag 0x80, then the light shafts.
void RenderGodRays(const QenGameView& view) {
    if (view.viewFlags & kGameViewOverlayPass) {
        const bool above = !(g_GameRenderServices.cameraUnderWater && g_GameRenderServices.cameraUnderWater());
        CallHook(g_GameRenderPassHooks.drawCharacterOverlayPass, above && GodRaysOverWater().value < 0.5f ? 1 : 0);
    }
    CallHook(g_GameRenderPassHooks.renderVolumetricLights);
}

void RenderMenuPath(QenGameView& view) {
    BeginMainGBuffer();
    KLDeferredRenderer& main = MainDeferredRenderer();
    if (MainDeferredActive()) {
        main.EndGBuffer();
        if (MainDeferredActive()) main.BeginLighting(0.0f);
    }
    MarkTimeline("Render_MainMenu2DBackground");
    CallHook(g_GameRenderServices.renderMainMenuBackground);
    MarkTimeline("Render_MainMenu");
    CallHook(g_GameRenderServices.renderMainMenu);
    MarkTimeline("Render_PostProcFx");
    CallHook(g_GameRenderServices.renderGamePostEffects, view);
    DrawBrightnessReference();
    CallHook(g_GameRenderServices.renderActiveFlashMovies);
    EndMainLighting();
    if (GetLiveMap() && (view.viewFlags & kGameViewPrimary)) WaitPhysicsTasksNextUpdate = 1;
}

uint32_t g_editorViewCounter = 0;

// The steps that draw the models the frame's submitter leaves.
bool OwnPassStepsFilled() {
    return g_GameRenderServices.submitPlayerModels != nullptr && g_GameRenderServices.submitViewCharacters != nullptr;
}

// The scene's models: the player's, the characters' and the content's, each drawn once (the draw tally counts it).
// The content's stand-in draws the queue of sorted translucent models last, so the characters go before it.
void SubmitSceneModels(const QenGameView& view) {
    BeginModelDrawTally();
    CallHook(g_GameRenderServices.submitPlayerModels, view);
    CallHook(g_GameRenderServices.submitViewCharacters, view);
    SubmitViewContentModels();
    EndModelDrawTally();
}

}  // namespace

KLRenderTargetBase* SelectSceneTarget() { return GetSceneTarget(); }

void SubmitGameModel(int32_t handle, int32_t kind) {
    if (ModelSubmissionMode == 0) {
        SubmitModelInstance(handle);
    } else if (ModelSubmissionMode == 1) {
        if (g_GameRenderPassHooks.submitWithGameCompiler) g_GameRenderPassHooks.submitWithGameCompiler(handle, kind);
        else SubmitModelInstance(handle);
    }
}

void SubmitViewContentModels() {
    const QenGameView& view = *CurrentGameView;
    if (!(view.viewFlags & kGameViewContentModels)) return;
    ZWMap* map = GetLiveMap();
    for (int32_t i = 0; map && i < std::min(view.contentCount, kGameViewContent); ++i) {
        const ZWRegionItem* item = map->GetAreaItemByHandle(view.content[i]);
        if (!item || item->value < 1) continue;
        const int32_t handle = int32_t(item->value);
        if (IsModelInstanceInView(handle)) SubmitGameModel(handle, 1);
    }
    // Until the view has content lists of its own, the models the frame's submitter publishes stand in for them;
    // it leaves the player's and the characters' models (kModelFlagOwnPass) to the list's steps for them once
    // those are filled.
    if (view.contentCount == 0) {
        const bool leaveOwnPass = OwnPassStepsFilled();
        if (ModelSubmissionMode == 1) SubmitFrameModelsWithGameCompiler(leaveOwnPass);
        else SubmitFrameModelInstances(leaveOwnPass);
    }
}

void RenderContentRefractors() {
    const QenGameView& view = *CurrentGameView;
    MaxLightsPerObject = 0;
    bool prepared = false;
    if (g_GameRenderServices.isWaterRefractionReady && !g_GameRenderServices.isWaterRefractionReady()) {
        prepared = true;
        CallHook(g_GameRenderServices.prepareWaterRefraction);
    }
    // The eye of the camera bound to the view's camera id; without one nothing is drawn.
    ZWMap* map = GetLiveMap();
    const bool camera = map && map->GetCamera(uint32_t(view.cameraId)) != nullptr;
    struct Entry {
        float distance;
        uint32_t handle;
    } list[kGameViewRefractors];
    int32_t n = 0;
    if (camera) {
        const Matrix4& inv = CurrentView.inverseView;
        const Vec3 eye = MakeVec3(inv.m[3][0], inv.m[3][1], inv.m[3][2]);
        for (int32_t i = 0; i < std::min(view.refractorCount, kGameViewRefractors); ++i) {
            const QenGameViewRefractor& r = view.refractors[i];
            const Vec3 at = MakeVec3(r.position.x, r.position.y, r.position.z);
            const float d = Vec3Length(Vec3Sub(at, eye));
            // Far to near; equal distances keep the earlier entry first.
            int32_t k = 0;
            while (k < n && list[k].distance >= d) ++k;
            for (int32_t j = n; j > k; --j) list[j] = list[j - 1];
            list[k] = {d, r.handle};
            ++n;
        }
    }
    for (int32_t i = 0; i < n; ++i) {
        if (!GetModelInstance(int32_t(list[i].handle))) continue;
        if (prepared) SetRenderStateCached(kGfxRsStencilEnable, 0);
        SubmitModelInstance(int32_t(list[i].handle));
    }
    if (prepared) SetRenderStateCached(kGfxRsStencilEnable, 0);
    MaxLightsPerObject = 8;
}

void DrawDebugDrawFlags() {
    const GameRenderServices& s = g_GameRenderServices;
    if (DebugDrawFlags & 0x04)
        if (const QenMap* map = dynamic_cast<const QenMap*>(GetLiveMap())) map->DrawFireSystemsDebug();
    if (DebugDrawFlags & 0x01) CallHook(s.drawExplosionsDebug);
    if (DebugDrawFlags & 0x10) CallHook(s.drawHazardsDebug);
    if (DebugDrawFlags & 0x20) CallHook(s.drawTripMinesDebug);
    if (DebugDrawFlags & 0x80) CallHook(s.drawDamageableContentDebug);
}

void DrawBrightnessReference() {
    if (RenderReference().value == 0.0f) return;
    auto grey = [](float level) {
        const uint32_t g = uint32_t(std::clamp(level, 0.0f, 255.0f));
        return 0xFF000000u | (g << 16) | (g << 8) | g;
    };
    // The game's small textures; the default texture stands in while one is missing.
    const int32_t black = KLTextureManager::FindByKey(HashFileName("SmallBlack"));
    const int32_t white = KLTextureManager::FindByKey(HashFileName("SmallWhite"));
    DrawScreenQuad(0, 0, 640, 480, 0, black, 0xFFFFFFFFu, 0, 0, 1, 1, 0x4008);
    DrawScreenQuad(280, 200, 80, 80, 0, white, grey(RenderReferenceLow().value), 0, 0, 1, 1, 0x4008);
    if (FrameCounter % 100 > 50)
        DrawScreenQuad(300, 220, 40, 40, 0, white, grey(RenderReferenceHigh().value), 0, 0, 1, 1, 0x4008);
}

void SendEditorCameraView() {
    const GameRenderServices& s = g_GameRenderServices;
    static const int32_t kStates[] = {2, 7, 39, 40, 41, 44, 46, 47, 51, 58, 60};
    if (std::find(std::begin(kStates), std::end(kStates), FrontEndState) == std::end(kStates)) return;
    if (!(CurrentGameView->viewFlags & kGameViewPrimary) || !s.editorWantsCameraView || !s.editorWantsCameraView())
        return;
    if (++g_editorViewCounter % 8 != 0) return;
    // The active camera's eye, up and forward; without a camera bound to the view's id nothing is sent.
    ZWMap* map = GetLiveMap();
    if (!map || !map->GetCamera(uint32_t(CurrentGameView->cameraId))) return;
    const Matrix4& inv = CurrentView.inverseView;
    const Vec3 eye = MakeVec3(inv.m[3][0], inv.m[3][1], inv.m[3][2]);
    const Vec3 up = MakeVec3(inv.m[1][0], inv.m[1][1], inv.m[1][2]);
    const Vec3 forward = MakeVec3(inv.m[2][0], inv.m[2][1], inv.m[2][2]);
    const Vec3 side = Vec3Normalise(Vec3Cross(up, forward));
    static float record[8][16];
    auto put = [](float* at, const Vec3& p, float w) { at[0] = p.x, at[1] = p.y, at[2] = p.z, at[3] = w; };
    put(record[0], eye, 1.0f);
    put(record[0] + 4, Vec3Add(eye, Vec3Add(Vec3Scale(forward, 1000.0f), Vec3Scale(side, 600.0f))), 0.0f);
    put(record[0] + 8, eye, 1.0f);
    put(record[0] + 12, Vec3Add(eye, Vec3Sub(Vec3Scale(forward, 1000.0f), Vec3Scale(side, 600.0f))), 0.0f);
    const int32_t n = std::min(CurrentGameView->regionCount, 8);
    for (int32_t slot = n + 1; slot < 8; ++slot)
        for (int k = 0; k < 4; ++k) record[slot][4 * k] = record[slot][4 * k + 1] = 999.0f, record[slot][4 * k + 2] = record[slot][4 * k + 3] = 0.0f;
    CallHook(s.sendEditorViewRecord, static_cast<const float(*)[16]>(record));
}

void RenderGameViewDeferred() {
    QenGameView& view = *CurrentGameView;
    if (!(view.viewFlags & kGameViewRendered)) return;
    LightPassMask = 0xFFFFFFE7u;
    if (IsMenuState(FrontEndState)) {
        RenderMenuPath(view);
        return;
    }
    const GameRenderServices& s = g_GameRenderServices;
    const GameRenderPassHooks& p = g_GameRenderPassHooks;
    const bool capture = CaptureMenuImage();
    ModelSubmissionMode = 1;
    ModelShading.deferredGBuffer = MainDeferredActive() ? 1 : 0;
    BeginMainGBuffer();
    BeginSceneSubmission();
    CallHook(RendererSceneCallbacks[1], 0);
    SubmitSceneModels(view);
    RenderListIfAny(kBatchListOpaque, RenderOpaqueBatches);
    {
        ClosedMarker m("RenderWater");
        RenderViewWaterSurface(view);
    }
    RenderListIfAny(kBatchListAlpha, RenderAlphaDeferredBatches);
    RenderListIfAny(kBatchListAdditive, RenderAdditiveDeferredBatches);
    {
        ClosedMarker m("Decals");
        RenderWorldDecals(0);
    }
    StatsTimerPush("SubViewEffects");
    CallHook(s.renderWaterSubViewEffects);
    StatsTimerPush("MT_End");
    RenderDeferredBatchLists();
    CallHook(s.renderZeptObjectPasses);
    {
        ClosedMarker m("EndGBuff");
        if (MainDeferredActive()) MainDeferredRenderer().EndGBuffer();
    }
    ModelShading.deferredGBuffer = 0;
    if (WaterVisualsExist()) CallHook(s.renderWaterVisualsPass);
    StampFrameTime("Post Processing");
    RenderScreenSpaceAmbientOcclusion();
    StatsTimerPush("Lights");
    CallHook(s.submitActorLightRigs);
    const int32_t viewPass = int32_t(SceneModeMask());
    BeginMainLighting();
    CallHook(RendererSceneCallbacks[0], 0);
    CallHook(s.renderWaterLights);
    StatsTimerPush("Render_Misc");
    CallHook(s.renderZeptEffect);
    RenderPlayerAimOverlays();
    CallHook(s.renderActorLinkedContent);  // the actor table lives as long as the program
    CallHook(p.drawHighlightedModel);
    SendEditorCameraView();
    MainDeferredRenderer().RenderDeferredObjects();
    // Forward-lit models (skinned instances) take their lights through their own lists here.
    ModelShading.deferredGBuffer = 0;
    RenderListIfAny(kBatchListForward, RenderForwardBatches);
    DrawDepthSortedSprites();
    StatsTimerPush("Render_WW");
    const int32_t sprayRequest = s.waterSubViewFade && s.waterSubViewFade() > 0.01f ? 1 : 0;
    const int32_t sprays = s.countActiveWaterSprays ? s.countActiveWaterSprays() : 0;
    CallHook(p.sceneCapture, sprays, sprayRequest);
    if (s.renderWaterWindows) {
        KLRenderTargetBase* scene = GetSceneTarget();
        KLTextureObjectBase* colour = scene ? scene->GetColourTexture(0) : nullptr;
        s.renderWaterWindows(p.sceneCaptureTexture ? p.sceneCaptureTexture() : 0, colour ? colour->GetTextureHandle() : 0);
    }
    StatsTimerPush("Render_SRTObj");
    if (view.viewFlags & kGameViewPrimary) CallHook(s.beginSceneTargetPass, viewPass);
    if (!capture) {
        StatsTimerPush("Render_Particle_Refractors");
        CallHook(p.renderParticleLayer, 5, 0, viewPass, 0);
    }
    StatsTimerPush("Render_Content_Refractors");
    RenderContentRefractors();
    StatsTimerPush("Apply_SRTObj");
    if (view.viewFlags & kGameViewPrimary) CallHook(s.applySceneTargetPass, viewPass);
    if (!capture) {
        StatsTimerPush("Std_Render_Spray");
        CallHook(s.renderWaterSpray);
    }
    StatsTimerPush("Render_VolOmnis");
    g_RegionLightSet.DrawBeams();
    CallHook(s.renderActorLights);
    if (p.renderCausticRays) p.renderCausticRays(view);
    if (!capture) {
        StatsTimerPush("Render_PSysBlends");
        CallHook(p.renderParticleLayer, 1, 0, viewPass, 0);
        CallHook(p.renderParticleLayer, 3, 0, viewPass, 0);
        StatsTimerPush("Render_WaterParticulates");
        CallHook(s.renderWaterParticulates);
    }
    StatsTimerPush("Render_GodRays");
    RenderGodRays(view);
    if (!capture) {
        StatsTimerPush("Render_Lightning");
        CallHook(p.renderArcs);
        StatsTimerPush("Render_Lightning_Glow");
        CallHook(s.renderLightningGlow);
    }
    StatsTimerPush("Render_Transparents");
    StatsTimerPush("Render_DebugDraw");
    DrawDebugDrawFlags();
    CallHook(p.renderProjectorBeams);
    RenderListIfAny(kBatchListGlass, RenderGlassBatches);
    {
        ClosedMarker m("Decals");
        RenderWorldDecals(1);
    }
    CallHook(p.drawSunFlare);
    if (s.renderZeptScan) {
        const KLTextureObjectBase& light = MainDeferredRenderer().OutputTexture();
        s.renderZeptScan(MainDeferredActive() ? const_cast<KLTextureObjectBase&>(light).GetTextureHandle() : 0,
                         GetSceneTarget(), 6);
    }
    // The strong outline draw over the lit scene comes first, with the list the last frame's step left; drawn
    // here, after the glass, because an outline submission empties the batch lists the frame still draws.
    CallHook(p.renderStrongNpcOutlines);
    CallHook(p.updateAndRenderNpcOutlines);
    CallHook(s.renderWaterScreenEffects);
    StatsTimerPush("Render_MainMenu2DBackground");
    if (!capture) CallHook(s.renderMainMenuBackground);
    if (!MenuHdrSwitch) {
        StatsTimerPush("Render_MainMenu");
        CallHook(s.renderMainMenu);
    }
    StatsTimerPush("MLAA/RSXWait");
    CallHook(p.renderMlaa);
    StatsTimerPush("Render_PostProcFx");
    CallHook(s.renderGamePostEffects, view);
    DrawBrightnessReference();
    StatsTimerPush("Render_MiscPost");
    SetRenderStateCached(kGfxRsAlphaBlendEnable, 1);
    CallHook(p.drawDirShadowDebug);
    CallHook(s.drawDebugOverlay, view);
    CallHook(s.placeWaterParticleSystems);
    EndMainLighting();
    ClosedMarker endMarker("EndGBuff");
}

void RenderGameViewSimple() {
    QenGameView& view = *CurrentGameView;
    const GameRenderServices& s = g_GameRenderServices;
    ModelSubmissionMode = 0;
    ModelShading.deferredGBuffer = 0;
    // The pre-render passes (shadow maps, water views, movies) leave their own targets bound: the primary view
    // draws into the frame's scene target (colour and depth, no clear), as the full list does into its g-buffer.
    if (view.viewFlags & kGameViewPrimary)
        if (KLRenderTargetBase* scene = GetSceneTarget()) scene->Bind(KLBindRecord{});
    SendEditorCameraView();
    if (WaterVisualsExist() && (view.viewFlags & kGameViewWater) && view.regionCount)
        CallHook(s.renderWaterSurfaceSimple, view);
    // The player's step too: the frame's submitter leaves her models to it here as in the full list; the models are
    // lit as they are submitted, so the actors' light rigs go in first.
    CallHook(s.submitActorLightRigs);
    SubmitSceneModels(view);
    // The queued models are drawn here, under what the rest of the frame draws over them; the sprites after them.
    RenderSubmittedBatchLists();
    DrawDepthSortedSprites();
    RenderPlayerAimOverlays();
    CallHook(s.renderActorLinkedContent);  // the actor table lives as long as the program
    CallHook(g_GameRenderPassHooks.drawHighlightedModel);
    if (WaterVisualsExist()) CallHook(s.renderWaterVisualsPass);
    // The frame's scene target is ended (its image copied into its texture) and begun again, no clear, so that it
    // stays at the frame's own nesting: the post effects end it for their capture and bind it again by beginning it.
    KLRenderTargetBase* scene = nullptr;
    bool framed = false;
    if (view.viewFlags & kGameViewPrimary) {
        scene = SelectSceneTarget();
        framed = scene->GetNesting() > 0;
        if (framed) scene->End(0);
        KLClearRecord clear;
        scene->Begin(clear);
    }
    RenderGodRays(view);
    CallHook(s.renderGamePostEffects, view);
    SetRenderStateCached(kGfxRsAlphaBlendEnable, 1);
    if (view.viewFlags & kGameViewPrimary) CallHook(s.renderPlayerViewExtras, view);
    if (IsLightEditorOpen()) ApplyLightEditorView();
    else if (ZWMap* map = GetLiveMap()) map->ApplyCamera(uint32_t(view.cameraId));
    CallHook(s.drawDebugOverlay, view);
    // Begun here only when the frame had not begun it.
    if (scene && !framed) scene->End(0);
}

// The main menu's background: the view from the main-menu camera along its direction, with a field of view of its
// own (the stored one is the free camera's); the frames it has been drawn count the fade-in.
void SetMainMenuBackgroundView() {
    const MainMenuCameraRecord& c = MainMenuCamera;
    const Vec3 eye = MakeVec3(c.position[0], c.position[1], c.position[2]);
    const Vec3 d = MakeVec3(c.direction[0], c.direction[1], c.direction[2]);
    const Vec3 up = Vec3Cross(d, Vec3Cross(MakeVec3(0.0f, 0.0f, -1.0f), d));
    if (!Vec3IsFinite(eye) || !Vec3IsFinite(d) || !(Vec3Length(up) > 1e-6f)) return;
    CurrentView.fieldOfView = 0.7853982f;
    SetViewCamera(eye, Vec3Add(eye, Vec3Scale(d, 1000.0f)), Vec3Normalise(up));
    if (MenuBackgroundTask.viewFrames < kMenuBackgroundFadeFrames) ++MenuBackgroundTask.viewFrames;
}

void RenderGameViewEntry(QenGameView& view) {
    CurrentGameView = &view;
    // The light editor flies a camera of its own over the game's.
    if (IsLightEditorOpen()) ApplyLightEditorView();
    else if (ZWMap* map = GetLiveMap(); map && view.cameraId >= 0) map->ApplyCamera(uint32_t(view.cameraId));
    if (!IsLightEditorOpen() && MenuBackgroundShown() && !CaptureMenuImage()) SetMainMenuBackgroundView();
    const bool under = g_GameRenderServices.cameraUnderWater && g_GameRenderServices.cameraUnderWater();
    SceneFlags = under ? (SceneFlags | kSceneFlagSecondMode) : (SceneFlags & ~kSceneFlagSecondMode);
    if (WaterVisualsExist()) CallHook(g_GameRenderServices.waitForWaterMeshes);
    if ((view.viewFlags & kGameViewPrimary) && MainDeferredActive()) RenderGameViewDeferred();
    else RenderGameViewSimple();
}

void UpdateMainGameView() {
    QenGameView& view = g_GameViews[0];
    ZWMap* map = GetLiveMap();
    // Play's view, or the main menu's over the act the background start-up task read.
    if (!map || !(GameFlags.play || MenuBackgroundShown())) {
        view.viewFlags = 0;
        view.regionCount = 0;
        return;
    }
    view.regionCount = GetRegionsSeen(view.regions, kGameViewRegions);
    view.cameraId = int32_t(map->m_defaultCameraId);
    view.viewFlags = kMainGameViewFlags;
}

void RenderGameHook(void*) {
    MarkTimeline("Render");
    UpdateMainGameView();
    QenGameView& view = g_GameViews[0];
    // Frames drawn by the list leave the model submission of the next frame's scene begin to it.
    GameRenderListActive = (view.viewFlags & kGameViewRendered) ? 1 : 0;
    if (GameRenderListActive) RenderGameViewEntry(view);
    MarkTimeline("sleep");
}

namespace {

void RenderListInitStep(void*) {
    ResetLightSet();
    const float none[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    SetAmbientColour(none);
    PrepareCausticSet(g_CausticSet);
    LoadGameModelCompilerData();
    LoadGlassTextures();
}

// The act's ambient colour: the map-wide parameter block "AmbientLight" (red, green, blue in its first words).
void StartOfPlayStep(void*) {
    SceneFlags = 0;  // until the first view of the act begins
    ZWMap* map = GetLiveMap();
    if (!map) return;
    for (int i = 0; i < map->m_paramBlocks.Count(); ++i) {
        const ZWParamBlock* b = map->m_paramBlocks.At(i);
        if (!b || std::strncmp(b->name, "AmbientLight", sizeof b->name) != 0) continue;
        float rgba[4] = {};
        std::memcpy(rgba, b->data, 12);
        SetAmbientColour(rgba);
        break;
    }
}

void UpdateLighting() {
    // The ambient occlusion of the region the player stands in, while the start-up settings allow it.
    const ZWMap* map = GetLiveMap();
    SetAreaAmbientOcclusion(map && GameFlags.play && g_StartupSettings.AMBIENTOCC ? map->m_liveAmbientOcclusion : 0);
    AdvanceCausticTime(g_CausticSet, FrameTime);
    UpdateLightEditor();
}

// The light editor's panels and gizmos over the main view.
void DrawDebugOverlay(const QenGameView& view) {
    if (view.viewFlags & kGameViewPrimary) DrawLightEditorOverlay();
}

// Ctrl+L opens the light editor.
void LightEditorKeyHook(const GameFrameContext&, void*) { CheckLightEditorKey(); }

}  // namespace

void InstallGameRenderList() {
    InstallDeferredRendererHooks();
    InstallDirShadows();
    InstallSceneTargetPasses();
    InstallGamePostEffects();
    ModelLightGatherHook = GatherModelInstanceLights;
    // "dedevirud.bbtest": submitted boxes are tested against the submission's frustum.
    BatchServiceHooks.occluderBoxTest = IsBoxInSubmissionFrustum;
    RegisterGameFlowStep(kStepsGameInit, RenderListInitStep, nullptr);
    RegisterGameFlowStep(kStepsStartOfPlay, StartOfPlayStep, nullptr);
    RegisterGameFlowStep(kStepsMenuBackground, StartOfPlayStep, nullptr);
    RegisterGameRenderHook(RenderGameHook, nullptr);
    EngineHooks.updateLighting = UpdateLighting;
    if (!g_GameRenderServices.drawDebugOverlay) g_GameRenderServices.drawDebugOverlay = DrawDebugOverlay;
    RegisterGamePhaseHook(kPhaseMainUpdate, LightEditorKeyHook, nullptr);
    InstallGameModelCompiler();
    InstallGamePreRender();
    InstallGlassPanes();
    InstallLightEffects();
}
