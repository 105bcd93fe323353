#pragma once
// What a controller's path following and movement tasks ask of the navigation mesh and the services above the AI:
// edge probes, the mesh's inside test and straight-line test, the team mesh's doors and their nav links, and the
// path, reachability and see-target queries with their status. Filled at start-up by InstallPathServices
// (ai/tactics/path_services.cpp); while an entry is null the caller answers "none" (no edge, no door, no path).
//
// Also here: the door operation for an actor, the console's move orders and the movement tasks' counters.
// Main thread.
#include <cstdint>

#include "app/core/maths.h"

class CActor;
class CAIController;
struct ZWEdgeDesc;

// The nearest mesh edge from a point along one axis: its end points and its normal into the walkable side;
// onEdge when the point lies on it (squared distance below 0.01).
struct AIEdgeProbe {
    Vec3 start, end, normal;
    uint8_t onEdge;
};
// Probe directions, in the order the edge tests run them.
enum AIProbeAxis : int { AIProbe_NegX, AIProbe_PosX, AIProbe_NegY, AIProbe_PosY, AIProbe_Count };

// A door record of a team's mesh: its centre, the two regions it joins (-1 none) and the map's door.
struct AIPathDoor {
    Vec3 position;
    int32_t regionA, regionB;
    ZWEdgeDesc* door;
    int32_t doorIndex;  // in the map's door table
};
constexpr int kAIPathDoorsMax = 32;

struct AIPathHooks {
    // The probe on the region's own mesh (-1: the region under the point lowered by 10), the controller's team's
    // mesh when the region has none; false when no edge lies that way or there is no mesh.
    bool (*probeEdge)(const CAIController& c, int region, const Vec3& p, int axis, AIEdgeProbe* out);
    // Whether a mesh to probe exists for the region as above.
    bool (*hasMesh)(const CAIController& c, int region);
    // The point lies inside the walkable area of the region's mesh (the team's as fallback).
    bool (*onMesh)(const CAIController& c, int region, const Vec3& p);
    // The team mesh's straight-line test between two points: true clear.
    bool (*straightLine)(const CAIController& c, const Vec3& from, const Vec3& to);
    // The door records of the controller's team mesh; their number (at most max).
    int (*doors)(const CAIController& c, AIPathDoor* out, int max);
    // Whether the region and the regions its doors join are loaded and clear (the game flow's test).
    bool (*regionClear)(int region);
    // Stamps the nav links of the door in the live meshes with the time and the user.
    void (*stampDoorLink)(const ZWEdgeDesc* door, const CActor* user, uint32_t tick);
    // The queries (ids as the service manager's; -1 when the table is full). take*: false while the query runs;
    // once finished the status (3 found) and the result; the id is not released.
    int32_t (*requestPath)(CAIController& c, const Vec3& from, const Vec3& to, uint8_t option);
    bool (*takePath)(CAIController& c, int32_t id, int32_t* status);
    int32_t (*requestReachable)(CAIController& c, const Vec3& from, const Vec3& to);
    bool (*takeReachable)(int32_t id, int32_t* status, uint8_t* reachable);
    int32_t (*requestSeeTarget)(CAIController& c, const Vec3& from, const Vec3& target);
    bool (*takeSeeTarget)(int32_t id, int32_t* status, Vec3* point);
    // Whether the id names a live query.
    bool (*exists)(int32_t id);
    // The navigation layer's edge test of a team-zone rectangle: the point lies within 40 units of one of its edges
    // that leads out of the rectangle's region (IsPointInTeamZone's edge mark).
    bool (*nearZoneEdge)(int rect, const Vec3& p);
};
extern AIPathHooks g_AIPathHooks;

// The stance resets of the idle and movement tasks: AN_Stand (AN_CrouchIdle while crouching), or with target
// AN_StandTarget (AN_CrouchTarget), refused for the player, the boss's head, a dead pawn, a roll, a death and a
// running grenade throw; nothing when the pawn already has the standing form.
void ApplyStanceReset(CAIController& c, bool target);

// Opens (flag 0) or closes (flag 1) the map's door for the actor: the leaves' target, the nav links stamped, and
// a hearing event of the door (radius 5000) from its centre. False for no door or no map.
bool OperateDoor(ZWEdgeDesc* door, int closeFlag, CActor* actor);

// The movement tasks over the level (reset at level set-up): ended by result, doors opened and closed for NPCs.
struct MoveTaskCounters {
    uint32_t ended[4];  // by TaskResult
    uint32_t doorsOpened, doorsClosed;
    uint32_t consoleOrders;
    uint32_t blockedStops;  // walks stopped because a moving body crossed the path
    uint32_t stepsAside, waitsForWalker;  // walks that met another walker head-on: gave way, or waited for him
};
MoveTaskCounters& GetMoveTaskCounters();
void ResetMoveTaskCounters();

// "qenta.ai_goto ID X Y Z [SECONDS]": a Task_MoveTo for the actor's controller once the AI clock reaches SECONDS.
// "qenta.ai_investigate ID MODE X Y Z [SECONDS]": likewise one of the five investigations (mode 0..4) of the point;
// the first 16 investigations of a level that end say how and where.
// The AI update runs the due orders before the controllers; the command is registered by InstallActorUpdate's
// caller through RegisterMoveOrderCommand.
void RunConsoleMoveOrders();
int RegisterMoveOrderCommand();
