#pragma once
// Team zones: the patrol and attack zones of a team's record (lists of map rectangles) keep the team's members in
// place. Membership tests, rectangle counts and the three point pickers: a search spot, a ranged-combat spot on a zone
// rectangle's edge facing the target, and a spot from which a target point can be seen. The team's combat zones are
// its attack zones when it has any, else its patrol zones. Every query answers false (0) for an actor without a
// controller, team or team record.
#include <cstdint>

#include "app/core/maths.h"

class CActor;
struct TeamNavInfo;

bool IsPointInTeamZones(const CActor* actor, const Vec3& p);
bool IsPointInPatrolZones(const CActor* actor, const Vec3& p);
int CountAttackZoneRects(const CActor* actor);
int CountPatrolZoneRects(const CActor* actor);
// A random spot of the team's zone rectangles within 1000 (in the floor plane) of r that no teammate is near.
bool PickSearchPoint(const CActor* actor, const Vec3& r, Vec3* out);
// A firing spot 60 units off the rectangle edge nearest the target, near the actor and away from teammates.
bool PickRangedCombatPoint(const TeamNavInfo* info, const CActor* target, const CActor* actor, Vec3* out);
// The spot of a zone rectangle's edge nearest x from which an eye 180 units up sees x (attack zones preferred when
// the flag is set).
bool FindPointToSeeTarget(const TeamNavInfo* info, const Vec3& x, const CActor* actor, Vec3* out, bool preferAttack);
// The same for the actor in the region given (its copy taken at a worker's request, not the live one).
bool FindPointToSeeTarget(const TeamNavInfo* info, const Vec3& x, const CActor* actor, int region, Vec3* out,
                          bool preferAttack);

// The spot 60 units in front of the middle of the rectangle's wall nearest p, on the rectangle's floor (the wall's
// middle lies halfway up it: a spot to stand at is on the floor); false when the rectangle has no wall at its floor.
class ZWMap;
bool RectEdgeSpot(ZWMap& map, int rect, const Vec3& p, Vec3* out);

// The reference point of a teammate: where it is going, else its ground position (TeammateReferencePoint). Distance
// from p to the nearest teammate of the actor
// other than itself, 1e10 when none.
float NearestTeammateDistance(const CActor* actor, const Vec3& p);
// The candidate choice of the firing-spot pickers: nearest to the actor beyond 20 units among those whose teammate
// distance reaches 500, else 0; -1 when none.
struct ZoneSpotCandidate {
    Vec3 spot;
    float toActor;
    float toTeammate;
};
int ChooseZoneSpot(const ZoneSpotCandidate* c, int n);
// Whether the firing-spot pickers look at zone `zone` of a list of `count` (the attack list or the patrol list): a
// team with as many zones as members gives each member only its assigned zone of that list (its controller's nearest
// zone, found at its first think); a member with none, or a team of another size, looks at every zone.
bool IsZoneConsidered(const CActor* actor, bool attackList, int zone, int count);
