#pragma once
// The player's feats: each handler raises its counter in the statistics block, raises its combo event and checks
// the achievements and medals it leads to. The end of an act adds the act's rewards, and the game's achievement
// names are the platform achievements of the achievement table. Main thread only.
#include <cstdint>

class CActor;

// The achievements the game unlocks by name (the platform's names, exact text).
extern const char* const kGameAchievementNames[];
extern const int kGameAchievementCount;

namespace QenScore {

// Puts the game's achievement names into the achievement table as platform achievements (those already there
// stay) and takes their unlocked state from the platform. The number added.
int RegisterGameAchievements();

void OnKill();
void OnHeadShotKill(const CActor* victim);
void OnBodyShotKill();
void OnSleepKill();
// A kill by explosion (26), fire (27) or electricity (28) by the player or nobody.
void OnEnvironmentKill(int32_t kind);
// A non-player character drowned (after the drowning code unlocked "Drowned").
void OnDrowned();
// A character swept off its feet by a water takedown; each id once.
void OnCharacterSwept(int32_t actorId);
// A barrel (15), canister (16), gas leak (17), fuse box (18), cable (19), breach (20) or window (21) destroyed.
void OnObjectDestroyed(int32_t kind);
void OnShotFired(int32_t ammunitionType);
void OnShotHit(float value);
// The player's shot statistics on the console ("Shots: the player's statistics: ..."), when she fired or hit: at the
// end of play, and before a checkpoint's block replaces them.
void TellShotStatistics();
void RememberHitCharacter(int32_t actorId);
// The act's rewards when it ends (act 0, 1 or 2; others none), after its record is stored.
void EndActRewards(int32_t act);

}  // namespace QenScore
