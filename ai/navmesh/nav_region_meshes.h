#pragma once
// The AI's own mesh over the live map's current area (at most 32 regions), on which paths cross
// regions through doors: the least form of an AI team's private mesh until the team code makes
// its own. It is built at the start of play as a task of the list "AI" on a task worker, under
// the game-state lock (MapLock) as the game update takes it, and becomes current in the AI update
// once complete, so no reader ever sees it being built. The meshes of the regions are the
// navigation-mesh manager's (nav_manager.h).
//
// Threads: the main thread reads the current mesh without a lock (it alone publishes and releases
// it); other threads read it only inside a NavMeshReadScope.
#include "ai/navmesh/nav_mesh.h"
#include "app/core/sync.h"

// The AI's own current mesh; null before the first one is published.
CNavMesh* GetAINavMesh();

// Keeps the current mesh for the scope: one published meanwhile replaces it after it.
class NavMeshReadScope {
public:
    NavMeshReadScope();
    ~NavMeshReadScope();
    NavMeshReadScope(const NavMeshReadScope&) = delete;
    NavMeshReadScope& operator=(const NavMeshReadScope&) = delete;
};

// Asks for the AI's mesh of the map's current area, built on a worker; it supersedes a request
// still building (that build is dropped when it next looks, or starts over). Any thread; returns
// at once. The map outlives the build: ReleaseNavMeshes and WaitNavMeshBuild come before it goes.
void RequestNavMeshBuild(ZWMap& map);
// Main thread: makes a mesh completed since the last call current and frees the one it replaces.
// 1 when a mesh was published. Where results are taken at fixed frames (FixedFrameResults) the
// latest request not yet current is built on this thread at this call, the worker's build of it
// dropped, so the first call after a request always publishes it.
int PublishNavMeshes();
// Waits until no build is queued or running. Never with MapLock held: a build on a worker may be
// waiting for it.
void WaitNavMeshBuild();
// Main thread: drops the current mesh and the one of any build in flight (which then stops).
// Returns at once, also with MapLock held.
void ReleaseNavMeshes();
// Requests, waits for and publishes the AI's mesh of the map's current area (without MapLock held).
// Returns the number of regions it covers.
int BuildNavMeshes(ZWMap& map);

// Prints the path on the AI's mesh from the first room of the current area to each other room
// (at most seven); returns the number of paths found.
int ReportRoomPaths(ZWMap& map);

// The game's wiring: the build stages; at the start of play the manager's map and the request of
// the AI's mesh; as the AI update's last pass (g_AINavMeshPass) the active regions, the AI's mesh
// published (with the room-path report) and last the manager's update; at the end of play (reset, return to the menu,
// shut-down) the manager's end of play and the AI's mesh dropped; and the AI's mesh drawn while
// "qenta.AIDebugNavMesh" is set. 1 on success.
int InstallNavMeshHooks();
// The known-object sets' view of a team's mesh (g_AIObjectSetSources).
void InstallNavObjectSetSource();
