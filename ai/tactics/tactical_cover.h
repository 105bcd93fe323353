#pragma once
// Cover on the navigation mesh: an opening edge (a boundary edge whose map edge carries a low wall, a window or a door
// frame, its normal into the walkable side) is cover against a threat when the threat cannot be seen from just in
// front of it. These tests judge an edge as cover, look for a corner at either end around which a character can peek,
// and test straight lines against the physics world; they read the mesh, the map, the water and the physics world
// only and run on any thread. Also here: what the tactical queries share about the asking actor (its mesh, its
// stand-off, its cover edge, whether a spot is free and allowed).
#include <cstdint>
#include <vector>

#include "app/core/maths.h"
#include "world/map_records.h"

class CActor;
class CAIController;
class CNavMesh;
struct NavEdge;
struct TeamNavInfo;

constexpr float kCoverFacing = 0.45f;      // the least cosine between an edge's normal and the threat's direction
constexpr float kLowOpeningHeight = 120.0f;
constexpr int kCoverCandidateSlots = 128;

// True when the edge is cover against the threat point t (the zero flag lowers the facing threshold to 0).
bool IsCoverEdgeAgainst(const NavEdge* e, const CNavMesh* mesh, const Vec3& t, int region, bool zeroThreshold);
// The opening edges of the region's mesh (region -1: the actor's) that are cover against t inside the actor's team
// zones, in table order; count holds the capacity on entry and the number kept on return.
void CollectCoverEdges(int region, const TeamNavInfo* info, const Vec3& t, const NavEdge** out, int* count,
                       const CActor* actor);
// A corner at the edge's end (start) around which a character can look at x. Without the clear flag and without an
// out flag, true as soon as the corner exists; otherwise the peek line is cast and its answer goes to clearOut.
bool TestEndCornerPeek(const TeamNavInfo* info, const NavEdge* e, const Vec3& x, const CActor* actor,
                       bool requireClear, bool* clearOut);
bool TestStartCornerPeek(const TeamNavInfo* info, const NavEdge* e, const Vec3& x, const CActor* actor,
                         bool requireClear, bool* clearOut);
// The same for an actor in the region (its copy, off the main thread).
bool TestCornerPeekInRegion(const TeamNavInfo* info, const NavEdge* e, const Vec3& x, int region, bool requireClear,
                            bool* clearOut, bool atEnd);
// The same toward another actor's stored position, without the doorway and mesh tests (the combat update's).
bool TestEndCornerPeekForActor(const CActor* observer, const NavEdge* e, const CActor* target, bool requireClear,
                               bool* clearOut);
bool TestStartCornerPeekForActor(const CActor* observer, const NavEdge* e, const CActor* target, bool requireClear,
                                 bool* clearOut);
// Nothing of the physics world (layer 16) lies on the segment before b. Two identical points: clear.
bool IsLineClear(const Vec3& a, const Vec3& b);
// The point lies under (or within 0.05 above) the water surface of the live map.
bool IsPointBelowWaterSurface(const Vec3& p);

// --- The asking actor -----------------------------------------------------------------------------------------------
// The mesh for a query in the region: the navigation-mesh manager's current mesh of it, else the team's mesh.
CNavMesh* QueryMesh(const TeamNavInfo* info, int region);
// The actor's team info (its controller's team while active), null without one.
TeamNavInfo* ActorTeamNavInfo(const CActor* actor);
// The stand-off distance of the actor's NPC record in units (440 when unset).
float StandOffDistance(const CActor* actor);
// The cover tasks' threat range of the actor: the same record distance in units (400 when unset), so a cover the
// nearest-cover search keeps far enough from a threat does not count as too close the moment it is held.
float CoverThreatRange(const CActor* actor);
// The cover edge the controller uses now, read under its lock; null none.
const NavEdge* CurrentCoverEdge(CAIController* c);
// Copies the current cover edge's ends into the controller's cached copy (cleared without one), under its lock.
void RefreshCoverEdgeCopy(CAIController* c);
// False when another living actor stands within 150 of the edge's start, end or middle, uses an edge with the
// same ends (within 10) as its cover, or holds a Task_MoveToCover or Task_TakeCover whose next path point lies
// within 150 of them.
bool IsCoverEdgeFree(const NavEdge* e, const CActor* actor);
// The actor's zone volume holds p (`CActor::IsInSameZoneVolume`): false only when it stands in an AI confinement
// trigger and p lies outside it.
bool IsPointAllowed(const CActor* actor, const Vec3& p);

// Another living character actor as a cover search sees it: its region, its ground point, the cover it holds and
// where its walk to a cover ends.
struct CoverHolder {
    int region = -1;
    Vec3 ground = {};
    const NavEdge* edge = nullptr;
    bool walking = false;
    Vec3 walkPoint = {};
};
// What a cover search asks of its actor and of the others, copied on the main thread (which moves them) when the
// search is asked, for a search that runs on a worker: the asker's region, place, stand-off and combat tactic, the
// confinement trigger it stands in (its copy), its tracked actors' seen positions, and the other holders.
struct CoverAskerSnapshot {
    bool hasTeam = false;
    int region = -1;
    Vec3 position = {};
    float standOff = 0.0f;
    bool combat = false;
    bool confined = false;
    AreaTrigger confinement = {};
    std::vector<Vec3> tracked;
    std::vector<CoverHolder> others;
};
// Main thread.
void TakeCoverAskerSnapshot(const CActor* actor, CoverAskerSnapshot* out);
// IsCoverEdgeFree and IsPointAllowed as the snapshot has them.
bool IsCoverEdgeFree(const NavEdge* e, const CoverAskerSnapshot& asker);
bool IsPointAllowed(const CoverAskerSnapshot& asker, const Vec3& p);
// The edge's usable length with physics rays (layer 16) where one of its waypoints has no links.
float UsableEdgeLength(const NavEdge* e);
// The actor's position on the floor of the rectangle below it (its position when none); reads only.
Vec3 GroundPositionOf(const CActor* actor);
// Where the tactics count a teammate: the goal of its controller's path while it has one (where it is going), else
// its ground position. Main thread (the path is the controller's).
Vec3 TeammateReferencePoint(const CActor* actor);
// The tactic of the actor's controller is one of the combat tactics.
bool ActorInCombatTactic(const CActor* actor);

Vec3 EdgeMidpoint(const NavEdge& e);
