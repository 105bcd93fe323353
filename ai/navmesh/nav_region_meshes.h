#pragma once
// The meshes kept for the AI over the live map, until the manager that rebuilds them region by
// region exists: one per region of the current area, and the AI's own mesh over the area's regions
// (at most 32), on which paths cross regions through doors.
//
// A build makes the whole set in one task of the list "QenAI::NavMeshManager" on a task worker,
// each mesh under the game-state lock (MapLock) as the game update takes it; the set becomes
// current only once it is complete, when the main thread publishes it in the AI update. Until then
// the last set (or none) stays current, so no reader ever sees a mesh being built.
//
// Threads: the main thread reads the current meshes without a lock (it alone publishes and
// releases them); other threads read them only inside a NavMeshReadScope.
#include "ai/navmesh/nav_mesh.h"
#include "app/core/sync.h"

// The current mesh of the region, or def when it has none.
CNavMesh* GetRegionNavMesh(int region, CNavMesh* def = nullptr);
// The AI's own current mesh; null before the first set is published.
CNavMesh* GetAINavMesh();

// Keeps the current meshes for the scope: a set published meanwhile replaces them after it.
class NavMeshReadScope {
public:
    NavMeshReadScope();
    ~NavMeshReadScope();
    NavMeshReadScope(const NavMeshReadScope&) = delete;
    NavMeshReadScope& operator=(const NavMeshReadScope&) = delete;
};

// Asks for a set over the map's current area, built on a worker; it supersedes a request still
// building (that build is dropped when it next looks, or starts over). Any thread; returns at once.
// The map outlives the build: ReleaseNavMeshes and WaitNavMeshBuild come before it goes.
void RequestNavMeshBuild(ZWMap& map);
// Main thread: makes a set completed since the last call current and frees the set it replaces.
// 1 when a set was published.
int PublishNavMeshes();
// Waits until no build is queued or running. Never with MapLock held: a build on a worker may be
// waiting for it.
void WaitNavMeshBuild();
// Main thread: drops the current meshes and the set of any build in flight (which then stops).
// Returns at once, also with MapLock held.
void ReleaseNavMeshes();
// Requests, waits for and publishes a set of the map's current area (without MapLock held).
// Returns the number of region meshes.
int BuildNavMeshes(ZWMap& map);

// Prints the path on the AI's mesh from the first room of the current area to each other room
// (at most seven); returns the number of paths found.
int ReportRoomPaths(ZWMap& map);

// Asks for the meshes when play starts after an act loads and publishes them in the AI update,
// drops them when play is reset and at shut-down, and draws the AI's mesh while
// "qenta.AIDebugNavMesh" is set. 1 on success.
int InstallNavMeshHooks();
