#pragma once
// The game render list: the ordered passes that turn one game view into a finished image. The game's render hook
// draws the main view through RenderGameViewDeferred (a primary view with the main deferred renderer active) or
// RenderGameViewSimple (secondary views, deferred lighting off), each step bracketed by its profiler marker. Passes
// of higher subsystems are entries of the services table below, null until their owner fills it at start-up; a
// null entry's step is skipped. Main thread, inside the frame lock.
#include <cstdint>

#include "render/lighting/deferred_renderer.h"

constexpr int32_t kGameViewRegions = 63;
constexpr int32_t kGameViewContent = 2048;
constexpr int32_t kGameViewRefractors = 16;

// View flags.
constexpr uint32_t kGameViewPrimary = 0x1, kGameViewWater = 0x2, kGameViewCharacters = 0x4,
                   kGameViewOverlayPass = 0x80, kGameViewContentModels = 0x400, kGameViewPostEffects = 0x800,
                   kGameViewRendered = 0x2000;
// The main view while play runs.
constexpr uint32_t kMainGameViewFlags = kGameViewRendered | kGameViewPrimary | kGameViewWater | kGameViewCharacters |
                                        kGameViewContentModels | kGameViewPostEffects;

struct QenGameViewRefractor {
    uint32_t handle;  // model instance
    uint32_t kindWord;
    Vec4 position, second;
};

struct QenGameView {
    int32_t regionCount = 0;
    int32_t regions[kGameViewRegions] = {};
    int32_t contentCount = 0;
    uint32_t content[kGameViewContent] = {};  // packed area-item handles
    int32_t refractorCount = 0;
    QenGameViewRefractor refractors[kGameViewRefractors] = {};
    uint32_t viewFlags = 0;
    int32_t cameraId = -1;
};
// The main view, then the second view.
extern QenGameView g_GameViews[2];
extern QenGameView* CurrentGameView;

// How SubmitGameModel hands a model over: 0 the standard path, 1 the game model compiler with the kind, other
// values not at all.
extern int32_t ModelSubmissionMode;
// Debug-draw flags: 0x01 explosions, 0x02 particles, 0x04 fire systems, 0x10 hazards, 0x20 trip mines, 0x80
// damageable content.
extern uint32_t DebugDrawFlags;
// The scene's flags, set as each game view begins: bit 1 (kSceneFlagSecondMode) while its camera is under water
// switches the lighting pass to its second mode and the particle passes to mode mask 2; hazards pick their mode
// mask from it.
extern uint32_t SceneFlags;
constexpr uint32_t kSceneFlagSecondMode = 0x2;
// The mode mask of the scene's particle passes and hazards: 2 in the second mode, else 1.
inline uint32_t SceneModeMask() { return (SceneFlags & kSceneFlagSecondMode) ? 2u : 1u; }

struct GameRenderServices {
    // Water (12).
    int (*waterVisualsExist)();
    int (*cameraUnderWater)();
    void (*waitForWaterMeshes)();
    void (*renderWaterSurface)(const QenGameView& view);
    void (*renderWaterSurfaceSimple)(const QenGameView& view);
    void (*renderWaterSubViewEffects)();
    void (*renderWaterVisualsPass)();
    void (*renderWaterLights)();
    float (*waterSubViewFade)();
    int32_t (*countActiveWaterSprays)();
    void (*renderWaterWindows)(int32_t captureTexture, int32_t sceneTexture);
    void (*renderWaterSpray)();
    // The droplets drawn over the scene by particle layer 0's draw, after its particle layers.
    void (*renderWaterParticlesOverScene)();
    void (*renderWaterParticulates)();
    void (*renderLightningGlow)();
    void (*renderWaterScreenEffects)();
    void (*placeWaterParticleSystems)();
    int (*isWaterRefractionReady)();
    void (*prepareWaterRefraction)();
    // The ZEPT device (23).
    void (*renderZeptObjectPasses)();
    void (*renderZeptEffect)();
    void (*renderZeptScan)(int32_t lightTexture, KLRenderTargetBase* sceneTarget, int32_t pass);
    // The player (11), actors (15) and their content.
    void (*renderPlayerAimGuide)();
    void (*renderWaterPowerTargetRings)();
    void (*renderActorLinkedContent)();
    void (*renderActorLights)();
    // Before the lights are drawn: the actors' light rigs into the active-light list (or out of it).
    void (*submitActorLightRigs)();
    void (*submitViewCharacters)(const QenGameView& view);
    void (*submitPlayerModels)(const QenGameView& view);
    // The front end (23) and the game flow (2).
    void (*renderMainMenuBackground)();
    void (*renderMainMenu)();
    void (*renderActiveFlashMovies)();
    void (*renderGamePostEffects)(const QenGameView& view);
    void (*beginSceneTargetPass)(int32_t viewPass);
    void (*applySceneTargetPass)(int32_t viewPass);
    void (*renderPlayerViewExtras)(const QenGameView& view);
    void (*drawDebugOverlay)(const QenGameView& view);
    // The editor link (25): the camera's view triangle every eighth frame while the editor asks for it.
    int (*editorWantsCameraView)();
    void (*sendEditorViewRecord)(const float record[8][16]);
    // Debug drawing of gameplay (24).
    void (*drawExplosionsDebug)();
    void (*drawHazardsDebug)();
    void (*drawTripMinesDebug)();
    void (*drawDamageableContentDebug)();
};
extern GameRenderServices g_GameRenderServices;

// The passes of lighting and effects that land with later Parts: shadows, particles, light effects, post effects,
// anti-aliasing, outlines, scene capture and the game model compiler.
struct GameRenderPassHooks {
    void (*renderParticleLayer)(int32_t layer, int32_t a, int32_t viewPass, int32_t b);
    void (*renderVolumetricLights)();
    void (*renderArcs)();
    void (*renderProjectorBeams)();
    void (*drawSunFlare)();
    void (*updateAndRenderNpcOutlines)();
    // The strong outline draw (the lighting's own, over the lit scene), before the outline step.
    void (*renderStrongNpcOutlines)();
    void (*renderMlaa)();
    void (*sceneCapture)(int32_t sprays, int32_t sprayRequest);
    int32_t (*sceneCaptureTexture)();
    void (*drawDirShadowDebug)();
    void (*drawCharacterOverlayPass)(int32_t mode);
    void (*drawHighlightedModel)();
    // The game model compiler: submits one model with a submission kind (mode 1).
    void (*submitWithGameCompiler)(int32_t handle, int32_t kind);
    // The under-water light rays of the view's regions, soft against the scene depth, beside the glow volumes.
    void (*renderCausticRays)(const struct QenGameView& view);
};
extern GameRenderPassHooks g_GameRenderPassHooks;

void RenderGameViewDeferred();
void RenderGameViewSimple();
// The game's render hook: the main view through RenderGameViewEntry.
void RenderGameHook(void* user);
void RenderGameViewEntry(QenGameView& view);
void SubmitGameModel(int32_t handle, int32_t kind);
void SubmitViewContentModels();
void RenderContentRefractors();
void DrawDebugDrawFlags();
void DrawBrightnessReference();
void SendEditorCameraView();
// The main view's record for this frame: its regions (those the start camera's query saw), camera and flags.
void UpdateMainGameView();
// Makes the main deferred renderer's light target (or the back-buffer target) the current scene target.
KLRenderTargetBase* SelectSceneTarget();

// The list as the game's render hook, its game-start and start-of-play steps, the per-frame light work and the
// renderer's lighting seams.
void InstallGameRenderList();
