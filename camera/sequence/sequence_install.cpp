#include "camera/sequence/sequence_install.h"

#include "camera/sequence/family_handlers.h"
#include "camera/sequence/game_keys.h"
#include "camera/sequence/graph_runner.h"
#include "camera/sequence/object_keys.h"
#include "camera/sequence/sequence_keys.h"
#include "camera/sequence/sequence_player.h"
#include "game/front_end_states.h"
#include "game/game_flow.h"
#include "game/game_update.h"
#include "world/map.h"
#include "world/regions/region_services.h"
#include "world/regions/sequence_hooks.h"

namespace {

void Advance(ZWSequence* sequence, ZWMap* map, float dt) { AdvanceSequence(sequence, map, dt); }
void Prepare(ZWMap* map, ZWSequence* sequence) { PrepareSequence(map, sequence); }

// State 22: while play stands still only the registered pause sequence moves on, by the frame's unscaled
// steps; once it is gone or has stopped play resumes (its own zero "Register Pause Sequence" key resumes
// play as it ends the registration).
int StepPauseSequence(const GameFrameContext& frame, void*) {
    ZWMap* map = GetLiveMap();
    ZWSequence* s = g_PauseSequence;
    if (!map || !s || s->state.rate == 0.0f) {
        g_PauseSequence = nullptr;
        return 0;
    }
    AdvanceSequence(s, map, frame.ticks);
    return 1;
}

// The game's initialisation resets the state machine's handlers first.
void OnGameInit(void*) {
    RegisterSequenceHandlers();
    SetPauseSequence(StepPauseSequence, nullptr);
}
void OnShutdown(void*) { GSResetGraphs(); }
// The sequence cameras' bookkeeping follows the game's cameras, made at game initialisation; the keys' state of
// the previous play (inventories, the pause sequence of a map that may be gone) is dropped.
void OnStartOfPlay(void*) {
    ZWMap* map = GetLiveMap();
    if (map) SetUpSequenceCameraEntries(*map);
    ResetContentKeyState(map);
    g_PauseSequence = nullptr;
}

// After the cameras' update in the same phase: the sequences hand on the view the cameras made. While play is
// paused they stand still (in state 22 the pause sequence moves on by itself).
void UpdateSequencesPhase(const GameFrameContext& frame, void*) {
    if (IsPauseState(GameStateNumber)) return;
    if (ZWMap* map = GetLiveMap()) map->UpdateSequences(frame.scaledTicks);
}

void RunGraphsPhase(const GameFrameContext&, void*) {
    if (ZWMap* map = GetLiveMap()) RunAreaGraphs(map);
}

}  // namespace

int InstallSequencePlayer() {
    g_ZWSequenceHooks.advance = Advance;
    g_ZWRegionHooks.linkSequenceTracks = Prepare;
    g_ZWRegionHooks.addSequenceResources = SequenceCollectRegionAssets;
    g_ZWRegionHooks.linkGraphElements = GSLinkGraph;
    g_ZWRegionHooks.addGraphResources = GSCollectRegionGraphAssets;
    g_ZWRegionHooks.graphElementRect = GSElementRect;
    int ok = RegisterGameFlowStep(kStepsGameInit, OnGameInit, nullptr);
    ok &= RegisterGameFlowStep(kStepsGameShutdown, OnShutdown, nullptr);
    ok &= RegisterGameFlowStep(kStepsStartOfPlay, OnStartOfPlay, nullptr);
    ok &= RegisterGamePhaseHook(kPhaseUpdate3, UpdateSequencesPhase, nullptr);
    ok &= RegisterGamePhaseHook(kPhaseUpdatePlayGraphs, RunGraphsPhase, nullptr);
    return ok;
}
