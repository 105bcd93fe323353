// The grab points in the running game: the physics step's pool set-up and per-step driver, the
// regions seen from the view, the characters after the player, the built regions' climb boxes and the
// run's summary line.
#include "app/core/console.h"
#include "character/character_loader.h"
#include "climb/climb_boxes.h"
#include "climb/grab_points.h"
#include "game/game_flow.h"
#include "physics/body_records.h"
#include "physics/physics_characters.h"
#include "physics/physics_world.h"
#include "world/regions/region_services.h"
#include "world/regions/region_view.h"

namespace {

int ViewRegions(ZWMap* map, int32_t* out, int max) {
    if (!map || !g_ZWViewSource || max <= 0) return 0;
    ZWViewPoint view{};
    if (!g_ZWViewSource(*map, view)) return 0;
    return ZWCollectRegionsSeenFrom(*map, view.eye, out, max);
}

void PoolSetup() { CreateGrabBodyPool(GetPhysicsWorld()); }

void StartOfPlay(void*) { ResetGrabPointStats(); }

// The boxes go with the play session's regions; the count they reached is the session's summary.
void ReleaseClimbBoxes(void*) {
    if (ClimbBoxCount() > 0 || DroppedClimbBoxCount() > 0)
        ConsolePrint("Climb boxes: %d held when play ended, %d dropped (table full)\n", ClimbBoxCount(),
                     DroppedClimbBoxCount());
    ClearClimbBoxes();
}

void PrintSummary(void*) {
    const GrabPointStats& s = GetGrabPointStats();
    if (s.steps == 0) return;
    ConsolePrint("Grab points: at most %d held at once (ladder rungs %d, edge points %d, hang points %d), %d placed, "
                 "%d dropped (pool full)\n",
                 s.maxHeld, s.maxRungs, s.maxEdges, s.maxHangs, s.placed, s.dropped);
}

}  // namespace

int InstallGrabPoints() {
    g_PhysicsStepHooks.grabPointPoolSetup = PoolSetup;
    g_PhysicsStepHooks.updateGrabPoints = UpdateGrabPoints;
    g_BodyReleaseHooks.releaseGrabSlots = [](PhysRigidBody* body) { ReleaseGrabSlotsOf(body); };
    g_GrabViewpointRegions = ViewRegions;
    g_GrabCharacterCount = LoadedCharacterCount;
    g_GrabCharacterAt = LoadedCharacterAt;
    g_ZWRegionHooks.registerClimbBox = RegisterClimbBox;
    int ok = RegisterGameFlowStep(kStepsStartOfPlay, StartOfPlay, nullptr);
    // The region lists go with the play session; the regions built again register their boxes again.
    ok &= RegisterGameFlowStep(kStepsResetPlaySession, ReleaseClimbBoxes, nullptr);
    ok &= RegisterGameFlowStep(kStepsReturnToMainMenu, ReleaseClimbBoxes, nullptr);
    ok &= RegisterGameFlowStep(kStepsGameShutdown, ReleaseClimbBoxes, nullptr);
    ok &= RegisterGameFlowStep(kStepsGameShutdown, PrintSummary, nullptr);
    return ok;
}
