// The counts the game's shut-down lines tell, after the shared idle run has ended: each line told a count the game
// made (not 0), and the count it read is 0 again, so that a second game in this process tells only its own. (The
// level end's weapon-object and respawn line tells the counts since its last line: ActorUpdate's level-end test.)
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "ai/los_cache.h"
#include "ai/tactics/service_manager.h"
#include "ai/tactics/tactic_guard.h"
#include "ai/tactics/tactic_manager.h"
#include "audio/game/qen_sound_system.h"
#include "models/instances/model_update.h"
#include "render/lighting/particles/psys_game.h"
#include "script/game/game_function_owners.h"
#include "tests/main/shared_play/shared_play.h"
#include "water/water_arcs.h"
#include "water/water_construction.h"
#include "water/water_game.h"
#include "water/water_grid_manager.h"
#include "water/water_particles.h"

namespace game_end_counts_block {

// The count `format` reads from the last line of the log that starts with `head`; -1 when no line reads.
long LastCount(const std::string& log, const char* head, const char* format) {
    long last = -1;
    for (size_t at = 0; at < log.size();) {
        const size_t end = std::min(log.find('\n', at), log.size());
        long n = -1;
        if (log.compare(at, std::strlen(head), head) == 0 &&
            std::sscanf(log.c_str() + at + std::strlen(head), format, &n) == 1)
            last = n;
        at = end + 1;
    }
    return last;
}

bool Install() { return true; }

void Check(const SharedPlayRun& run) {
    const struct {
        const char* head;    // the shut-down line's start
        const char* format;  // its count
        long now;            // a count of the same line's after the game
    } counts[] = {
        {"Sound: ", "%ld footsteps", GameSoundSystem().StepCount()},
        {"Particle systems: ", "%ld created", g_PSysRunStats.created},
        {"AI: services: ", "%ld queries served", long(GetAIServiceManager().Counters().served)},
        {"AI: tactics: ", "%*u made, %ld cleaned up", long(CTacticManager::CleanedUpCount())},
        {"AI: guard tactics: ", "%ld posts taken", long(CTacticGuard::s_counts.postsTaken)},
        {"AI: line-of-sight cache: ", "%ld frame jobs", long(GetRaycastCache().GetCounters().frames)},
        {"Water particles: ", "spray peak %*d, droplets peak %ld", GetWaterParticles().PeakLive()},
        {"Water particles: ", "spray peak %*d, droplets peak %*d, specks peak %*d, bolts %ld", GetWaterArcs().boltsStarted},
        {"Water droplets drawn: ", "%ld by the spray pass", GetWaterDropletDrawCounts().spray},
        {"Water droplets drawn: ", "%*d by the spray pass, %ld over the scene", GetWaterDropletDrawCounts().overScene},
        {"Water droplets drawn: ", "%*d by the spray pass, %*d over the scene (passes that drew), %ld ranges",
         GetWaterDropletDrawCounts().materialRanges},
        {"Models: ", "%ld updates reset", long(g_ModelUpdateCounts.updates)},
        {"Models: ", "%*u updates reset the material extensions, %*u released; last counts: %ld instance slots",
         long(g_ModelCountSnapshot.instanceBound)},
        {"Models: ", "%*u updates reset the material extensions, %*u released; last counts: %*d instance slots, %ld "
                     "textures", long(g_ModelCountSnapshot.textures)},
    };
    for (const auto& c : counts) {
        SCOPED_TRACE(std::string(c.head) + c.format);
        EXPECT_GT(LastCount(run.log, c.head, c.format), 0) << "the game counted";
        EXPECT_EQ(c.now, 0) << "and its end cleared the count";
    }
    // Every extension on the game's models is kept by its owner: the updates' resets released none.
    EXPECT_EQ(LastCount(run.log, "Models: ", "%*u updates reset the material extensions, %ld released"), 0);
    // The water's look-ups of a region's level read no map of this game's (it is freed).
    EXPECT_EQ(GetWaterGridManager().map, nullptr);
    // Each game makes the player's landing drops in the first free slot and tells it (a second game in the process
    // took the last game's freed map for its own, and its system came late in another slot, untold).
    EXPECT_NE(run.log.find("Water: the player's landing drops stir the ripples (system 1)\n"), std::string::npos);
    // The water's one-time lines are told once a game: this one's was, and its end forgot it for the next.
    EXPECT_NE(run.log.find(" surface meshes drawn\n"), std::string::npos);
    EXPECT_FALSE(WaterLineTold(kToldSurfacesDrawn));
    // The scripts' per-game values start again (the front end's buttons the game's menus set).
    const ScriptGameFunctionState& script = g_ScriptGameFunctionState;
    EXPECT_EQ(script.buttonMask, 0u);
    EXPECT_EQ(script.buttonBarState, 3);
}

}  // namespace game_end_counts_block

extern const SharedPlayBlock kGameEndCountsBlock = {"DemoGameEnd.TheShutDownCountsStartAgainForTheNextGame",
                                                    game_end_counts_block::Install, game_end_counts_block::Check};
