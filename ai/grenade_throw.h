#pragma once
// A thrower's grenade: planned from the start to the target (SolveGrenadeThrow), a grenade actor made in the first
// free live slot, placed at the start facing along the thrower's view, its item launched and the thrower kept.
// Null when no arc is found or the table is full (nothing is thrown).
#include <cstdint>

#include "ai/actors/actor.h"
#include "ai/grenade_solver.h"

CGrenade* ThrowGrenadeItem(CActor& thrower, uint32_t itemUid, const Vec3& start, const Vec3& target, bool flatOnly,
                           GrenadeRectAt rectAt = nullptr, void* user = nullptr);
// The same launch on a plan already made: null when the table is full.
CGrenade* LaunchGrenadeItem(CActor& thrower, uint32_t itemUid, const Vec3& start, const GrenadeThrow& plan);

// Where the thrower's hand lets the item go toward the target: his grip, or, when the grip lies behind his middle
// along the throw and his body stands across its way, that point carried forward past his body.
Vec3 GrenadeReleasePoint(const CActor& thrower, const Vec3& target);

// Whether the planned flight from the start stays clear of the world until it comes down near the target: the arc
// in eight chords, each cast through the world (characters and the ignored body do not block; the first hit within
// 100 units of the target over the ground is the landing).
bool GrenadeArcIsClear(const Vec3& start, const GrenadeThrow& plan, const Vec3& target, const void* ignoreBody);

// The grenade wish's counts over the level (reset with the level's weapon counts).
struct GrenadeTaskCounts {
    int32_t tasks;     // grenade tasks the wish gave
    int32_t thrown;    // grenades thrown
    int32_t refused;   // tasks that ended without a throw
    int32_t blocked;   // wishes held back: the arc met a wall or the ceiling
    int32_t ordered;   // grenades thrown by the tasks a tactic gave (its grenade and peek-and-throw orders)
};
extern GrenadeTaskCounts g_GrenadeTaskCounts;

// "qenta.ai_grenade ID [SECONDS]": the order's console command, registered by its caller.
int RegisterGrenadeOrderCommand();
// Runs the orders whose time has come (each AI update): the actor takes the act's throwables and, once it carries
// one, gets a grenade task at the player's position.
void RunConsoleGrenadeOrders();
