#pragma once
// The non-player characters' trigger, shots and reloads (members of CAIController, ai/weapon_handling.cpp) and the
// weapon fire of a sequence key.
#include <cstdint>

#include "app/core/maths.h"

class CActor;

// True when actor a stands in the shooter's line of fire (its aim cone narrows with distance and a settled aim) and
// the shooter's head reaches a's head.
bool BlocksLineOfFire(const CActor& shooter, const CActor& a);
// One trigger pull of the actor's controller along direction, without a target's aim (a sequence's "Fire Weapon").
void FireActorWeapon(CActor& actor, const Vec3& direction);

// The player's muzzle flash at point noticed by viewer: not when it saw the shooter within the last 3 s; else when
// it sees the point in its widened view cone (the actor table's muzzle-flash event).
int SeesMuzzleFlash(CActor& viewer, const CActor& shooter, const Vec3& point);

// What the game's controllers fired this level: trigger pulls, bullets, pulls refused for a missing ammunition
// item, reloads done, line-of-fire tests answered from the line-of-sight cache, magazines dropped, shots aimed at
// damageable content.
struct WeaponHandlingCounts {
    int32_t pulls, bullets, refused, reloads, logged, cachedLines, magazines, contentShots;
    int32_t bonePushes, bonePushesTaken;  // rounds that met a ragdoll body, and those its hit reactions took
};
extern WeaponHandlingCounts g_WeaponHandlingCounts;
void ResetWeaponHandlingCounts();

// What the fire executors decided this level: frames they wished for shots, and frames a fire task's wish was held
// because the line-of-sight cache had no clear line to the target; and the fire tasks the least-form wish gave and
// took back.
struct FireExecutorCounts {
    int32_t wishes, noClearLine, given, withdrawn;
    int32_t retreatSteps;  // frames a retreat walked back or aside
};
extern FireExecutorCounts g_FireExecutorCounts;
