#pragma once
// Tactical position searches: one opening edge of the navigation mesh picked as cover for an actor relative to a
// threat point, with one of its two waypoints to walk to. Retreat falls back to cover farther from the threat than the
// start waypoint, advance moves up to cover nearer to it, flank runs the retreat search from a waypoint beside the
// target, cover-near-point takes the usable cover nearest a desired point, and the count tells how many edges of a
// region would serve. They read the mesh, the map and the actors only, on any thread. On failure no out is written;
// on success of retreat, advance and near-point the controller's copy of its cover edge is refreshed.
#include <cstdint>

#include "app/core/maths.h"

class CActor;
struct CoverAskerSnapshot;
struct NavEdge;
struct NavWaypoint;
struct TeamNavInfo;

// An edge of at most 80 with a corner waypoint at either end: too tight to hold as cover.
bool ShortNextToCorner(const NavEdge& e);
// Every tracked actor's recorded position lies on the protected side (normal n) of the spot.
bool FacesTrackedActors(const CActor* actor, const Vec3& spot, const Vec3& n);
// The same over the tracked positions a snapshot of the actor holds.
bool FacesTrackedActors(const CoverAskerSnapshot& asker, const Vec3& spot, const Vec3& n);

// With a snapshot of the actor (TakeCoverAskerSnapshot, a worker's search) the actor's region, place, stand-off,
// tactic and zone volume and the other actors are read from it, not from the live actors.
bool FindRetreatCover(const TeamNavInfo* info, const NavWaypoint* start, const Vec3& threat,
                      const NavWaypoint** outWaypoint, const NavEdge** outEdge, const CActor* actor, float maxFromStart,
                      float minFromThreat, bool sameSide, const CoverAskerSnapshot* asker = nullptr);
// The flag skips the same-side test.
bool FindAdvanceCover(const TeamNavInfo* info, const NavWaypoint* start, const Vec3& threat,
                      const NavWaypoint** outWaypoint, const NavEdge** outEdge, const CActor* actor, float maxFromStart,
                      float minFromThreat, bool skipSameSide, const CoverAskerSnapshot* asker = nullptr);
// Cover off to one side of the target (the flag: the +0.75 radian side, else -0.75).
bool FindFlankCover(const Vec3& actorPosition, const Vec3& target, const TeamNavInfo* info, const CActor* actor,
                    bool side, const NavWaypoint** outWaypoint = nullptr, const NavEdge** outEdge = nullptr);
bool FindCoverNearPoint(const TeamNavInfo* info, const NavWaypoint** outWaypoint, const NavEdge** outEdge,
                        const CActor* actor, float* outDistance, bool requirePeek, const Vec3& desired,
                        const Vec3& threat);
// Boundary edges of the region's mesh (region -1: the actor's) usable as cover against the threat.
int CountCoverEdges(const TeamNavInfo* info, const CActor* actor, int region, const Vec3& threat);

class CTeamManager;
// The console's view of a team that has just become active: its points of interest and, for each member, the cover
// nearest it from the player and the number of edges of its region that are cover from the player.
void ReportTeamTacticalView(const CTeamManager& team);
