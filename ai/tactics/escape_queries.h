#pragma once
// The small questions a flooding ship puts to the AI: which door of the team's mesh leads out toward drier water,
// the point beyond a door, the stairs above a character, whether a character stands clear of the floor, and how
// deep the water is. Main thread. Water heights here are surface heights measured upwards (a surface height s lies
// at map height -s); map z grows downwards.
#include "app/core/maths.h"

class CActor;
class CNavMesh;
struct NavDoor;
struct NavWaypoint;

// The mesh the actor's team searches on (its controller's team's own mesh, once built); null when it has none.
CNavMesh* GetActorTeamMesh(const CActor& actor);

// The door of the team's mesh joining the actor's region whose far side is not flooded higher than the near side,
// at least minimum from p, nearest to the actor's ground point. False (out untouched) when there is none.
bool FindEscapeDoor(CActor& actor, const Vec3& p, float minimum, const NavDoor** out);
// The point 200 units through the door on the side away from the actor. False for no door or no actor.
bool GetPointBeyondDoor(const NavDoor* door, CActor& actor, Vec3* out);
// The lowest stair waypoint of the team's mesh in the actor's region that lies above the actor and at least 200
// units from p (the first of equal heights). False when there is none.
bool FindStairWaypointAbove(CActor& actor, const Vec3& p, const NavWaypoint** out);
// The actor's feet are more than 100 units above or below its ground point and it is not on the floor: true
// without a character, else whether its character's proxy stood on something this step.
bool IsActorStandingOffFloor(CActor& actor);
// The water surface height at the point; the no-water height (-1e8) where there is none.
float GetWaterLevelAt(const Vec3& point);
// The water over the actor's ground point is at least 1 unit high and above the ground.
bool IsGroundUnderWater(CActor& actor);
// The water above the floor under p is deeper than -negatedDepth (the callers pass -80 and -50).
bool IsWaterDeeperThan(const Vec3& p, float negatedDepth);
