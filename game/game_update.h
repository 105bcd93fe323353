#pragma once
// The game update: fixed phases in a fixed order, each begun by its timeline marker, with
// hooks the game systems register per phase. Also the game initialisation, the game
// pre-render and render hooks, and the engine-frame entry that pumps the platform first.
#include <cstdint>

enum GamePhase {
    kPhasePhysicsSafeWindow,      // "Havok Safe Window & Water Updates"
    kPhaseCalcBatchMem,         // "Update:CalcBatchMem"
    kPhasePhysicsTransforms,      // "HavokTransforms"
    kPhaseStuffAndFixups,       // "UpdateStuffAndFixups"
    kPhaseUpdate2,              // "Update2", inside the fix-ups
    kPhaseWaitForWater,         // "Update:WaitForWater"
    kPhaseCycleSprayBuffers,    // "Update:CycleSprayBfrs"
    kPhaseResetRegionWater,     // "Update:ResetRgnWtrH"
    kPhaseConstructWaterGrid,   // "Update:ConstructWG"
    kPhaseStartWater,           // "Update:StartWater"
    kPhaseAIUpdate,             // "AI Update"
    kPhaseMainUpdate,           // "Main Update & UpdatePlay" (runs UpdatePlay in play)
    kPhaseUpdatePlay,           // in play only, inside the main update
    kPhaseUpdatePlayPlayer,     // "UpdatePlay_Player"
    kPhaseUpdatePlayGraphs,     // "UP:GS", after the sequences
    kPhaseUpdateTasks,          // "UpdateTasks"
    kPhaseUpdateSoundTasks,     // "UpdateSoundTasks"
    kPhaseUpdatePreloadTasks,   // "UpdatePreloadTasks"
    kPhaseUpdate3,              // "Update3"
    kPhaseUpdate3_3,            // "Update3.3"
    kPhaseUpdate3_6,            // "Update3.6"
    kPhaseUpdate4,              // "Update4": the front-end/game state machine
    kPhaseUpdate4_1,            // "Update4_1"
    kPhaseUpdate5,              // "Update5"
    kPhaseUpdate6,              // "Update6"
    kPhaseFireUpdate,           // "FireUpdate"
    kPhaseUpdateHazards,        // "UpdateHazards"
    kPhaseUpdateRegions,        // "Update Regions"
    kPhaseUpdateAlways,         // "Update Always"
    kPhaseUpdate7,              // "Update7": editor-link sync
    kPhaseUpdate8,              // "Update8": leaderboards
    kPhaseUpdate9,              // "Update9": video textures
    kGamePhaseCount,
};

// The marker name of a phase; "" outside the table.
const char* GamePhaseName(int phase);

// The frame as the phases see it.
struct GameFrameContext {
    float ticks;        // elapsed 1/30 s steps of this frame
    float scaledTicks;  // ticks times the game's time scale
    float seconds;      // ticks / 30
    uint32_t updateCount;
};

using GamePhaseHook = void (*)(const GameFrameContext& frame, void* user);
constexpr int kMaxPhaseHooks = 16;

// Hooks of one phase run in registration order; a hook registered again with the same user stays one
// registration. 1, or 0 with a message for a bad phase, a null hook or a full phase.
int RegisterGamePhaseHook(int phase, GamePhaseHook hook, void* user);
int UnregisterGamePhaseHook(int phase, GamePhaseHook hook, void* user);
void ClearGamePhaseHooks();

// Render-side hooks: pre-render (caustics, water particles, lightmaps, water windows) and the
// render list.
using GameRenderHook = void (*)(void* user);
int RegisterGamePreRenderHook(GameRenderHook hook, void* user);
int RegisterGameRenderHook(GameRenderHook hook, void* user);

// Game initialisation: developer files, the platform (skipped in editor mode), the flow
// state, then the init steps of the systems. 1 on success.
int QentaGameInit();
void QentaGameShutdown();
// One game update with the frame's elapsed 1/30 s ticks, under MapLock.
void QentaGameUpdate(float ticks);
void QentaGamePreRender();
void QentaGameRender();
// The engine frame's game hook: the platform callbacks under GameFlowLock, then the update
// with the frame's animation ticks.
void QentaGameFrameHook();
// Fills the engine's hooks with the game's (init, shut-down, update, pre-render, render).
void InstallGameHooks();

// Editor mode: set by the editor host before initialisation; the platform is then not used.
extern int32_t EditorModeSwitch;
// Updates run since initialisation.
extern uint32_t GameUpdateCount;
// Set by the menu path's render while a map is loaded: the next game update first waits for the physics task list
// (the physics' first phase hook waits and clears it).
extern int32_t WaitPhysicsTasksNextUpdate;
// The region override an editor host sets while it drives the camera: a region number (-1 none), a second word and
// a countdown that each game update lowers by one until it reaches 0.
struct GameRegionOverrideState {
    int32_t region = -1;
    int32_t second = 0;
    int32_t count = 0;
};
extern GameRegionOverrideState GameRegionOverride;
// Video clocks: the main one advances by the scaled frame time and stands still while game
// time is stopped; the alternative one advances by 1/30 s per update always.
extern float VideoClocks[2];
