#include "gameplay/actor_placement_command.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "ai/actors/actor_manager.h"
#include "app/core/console.h"
#include "app/core/console_handler.h"
#include "game/game_flow.h"
#include "game/game_update.h"

namespace {

struct PendingPlacement {
    int32_t id;
    Vec3 at;
    float when;
    float facing;  // degrees about the vertical from +x towards +y; NaN keeps the actor's
    float stun;    // seconds the actor stays stunned once set down (no shot, no turn); 0 for none
};
std::vector<PendingPlacement> s_placements;
float s_playSeconds = 0.0f;  // the play updates' time since play began

int PlaceActorCommand(const char* args, void*) {
    int id = -1;
    float x = 0.0f, y = 0.0f, z = 0.0f, when = 0.0f, facing = NAN, stun = 0.0f;
    const int n = args ? std::sscanf(args, "%d %f %f %f %f %f %f", &id, &x, &y, &z, &when, &facing, &stun) : 0;
    if (n < 4 || !std::isfinite(x + y + z + when) || (n >= 6 && !std::isfinite(facing)) ||
        (n == 7 && !(std::isfinite(stun) && stun >= 0.0f))) {
        ConsolePrint("qenta.placeactor ID X Y Z [SECONDS [FACING [STUN]]]: sets the actor of that running id down at "
                     "the point once play has run SECONDS (at once without), turned FACING degrees from +x towards "
                     "+y, stunned for STUN seconds\n");
        return 1;
    }
    s_placements.push_back(PendingPlacement{id, MakeVec3(x, y, z), when, n >= 6 ? facing : NAN, n == 7 ? stun : 0.0f});
    return 1;
}

KSLConsoleCallback& PlaceCommand() {
    static KSLConsoleCallback command("qenta.placeactor", PlaceActorCommand);
    return command;
}

void RunPendingPlacements(const GameFrameContext& frame, void*) {
    s_playSeconds += frame.seconds;
    CActorManager* actors = GetActorManager();
    for (size_t i = 0; i < s_placements.size();) {
        const PendingPlacement& p = s_placements[i];
        CActor* a = actors ? actors->FindActorById(p.id) : nullptr;
        // Waits for its time, and for its actor to come into play.
        if (s_playSeconds < p.when || (!a && s_playSeconds < p.when + 30.0f)) {
            ++i;
            continue;
        }
        if (a && !a->IsDead()) {
            if (std::isfinite(p.facing)) {
                const float r = p.facing * 3.14159265f / 180.0f;
                a->SetFacing(MakeVec3(std::cos(r), std::sin(r), 0.0f), true, true);
            }
            a->SetPosition(p.at, true);
            // The stun countdown the actor update runs down: a stunned soldier neither turns nor fires.
            if (p.stun > 0.0f) a->m_fCountdown = p.stun;
            ConsolePrint("AI: actor %d \"%s\" placed at (%.0f, %.0f, %.0f) from the console %.1f s into play, stunned "
                         "for %.1f s\n", int(a->m_iId), a->m_szName, double(p.at.x), double(p.at.y), double(p.at.z),
                         double(s_playSeconds), double(p.stun));
        } else {
            ConsolePrint("AI: qenta.placeactor: no living actor %d\n", int(p.id));
        }
        s_placements.erase(s_placements.begin() + long(i));
    }
}

void ClearPlacements(void*) { s_placements.clear(), s_playSeconds = 0.0f; }
void StartPlacementClock(void*) { s_playSeconds = 0.0f; }

}  // namespace

int PendingActorPlacements() { return int(s_placements.size()); }

void InstallActorPlacementCommand() {
    PlaceCommand();
    // In play only, before the player's update (the play update's own list is full).
    RegisterGamePhaseHook(kPhaseUpdatePlayPlayer, RunPendingPlacements, nullptr);
    RegisterGameFlowStep(kStepsStartOfPlay, StartPlacementClock, nullptr);
    // Given before the act begins (the start-up file), they wait through its play reset; leaving play drops them.
    RegisterGameFlowStep(kStepsReturnToMainMenu, ClearPlacements, nullptr);
    RegisterGameFlowStep(kStepsGameShutdown, ClearPlacements, nullptr);
}
