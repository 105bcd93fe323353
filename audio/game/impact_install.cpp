// The impact sounds in the running game: the listener on the bodies the physics integration makes, the loose
// bodies' hit sounds, and the request consumer between the physics phase and the transforms phase.
#include "audio/game/impact_install.h"

#include "audio/game/collision_listener.h"
#include "audio/game/sound_requests.h"
#include "game/game_flow.h"
#include "game/game_update.h"
#include "physics/physics_characters.h"

namespace {

// After the step was waited for: the sounds, then what the characters' contacts do to actors, items and decals.
void RequestsPhase(const GameFrameContext&, void*) {
    RunSoundRequests();
    RunCharacterContactEffects();
}

void EndImpactSoundsStep(void*) { EndImpactSoundsGame(); }

}  // namespace

void EndImpactSoundsGame() {
    ClearSoundRequests();
    ClearCharacterContactEffects();
}

int InstallImpactSounds() {
    g_PhysicsStepHooks.attachImpactSound = AttachImpactSoundListener;
    g_PhysicsStepHooks.bodyImpactSound = QueueBodyImpactSound;
    const int ok = RegisterGameFlowStep(kStepsGameShutdown, EndImpactSoundsStep, nullptr);
    return ok & RegisterGamePhaseHook(kPhaseCalcBatchMem, RequestsPhase, nullptr);
}
