#pragma once
// Engagement and standing positions: a point 300 units from a target from which to engage it at close range, a firing
// spot inside the team's zones, a free standing spot near a desired point, and whether an actor stands on a line of
// fire. Main thread. Each has an answer when nothing qualifies: the actor's own position, false, its ground position.
#include <cstdint>

#include "app/core/maths.h"

class CActor;
struct TeamNavInfo;

Vec3 FindEngagePoint(const CActor* actor, const CActor* target);
bool PickZoneFiringPoint(const TeamNavInfo* info, const CActor* target, const CActor* actor, Vec3* out,
                         bool preferAttack);
// Region -1: the region under p.
Vec3 FindFreeSpotNear(const CActor* actor, const Vec3& p, int region);
// The living actor's ground position lies within 0.131 radians of the ray from p along d.
bool IsActorNearRay(const CActor* actor, const Vec3& p, const Vec3& d);
// A physics ray (layer 11) from the actor's weapon point to p hits nothing before it and, with the facing check, p
// lies within 0.84 radians of the actor's facing.
bool IsLineOfFireClear(const CActor* actor, bool facingCheck, const Vec3& p);

// The developer's probe list of the last FindFreeSpotNear (position, valid).
struct FreeSpotProbe {
    Vec3 position;
    bool valid;
};
int FreeSpotProbes(const FreeSpotProbe** out);
