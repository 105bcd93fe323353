#pragma once
// The cover, peek, cover-entry, combat-position and surfacing executors behind the controller's cover hooks
// (ai/cover_tasks.h), with the cover helpers they share. Main thread, during the AI update.
#include <cstdint>
#include <vector>

#include "app/core/maths.h"

class CActor;
class CAIController;
class CNavMesh;
struct AITask;
struct NavEdge;

int32_t TakeCoverTask(CAIController& c, AITask& task, int32_t state);
int32_t MoveToCoverTask(CAIController& c, AITask& task, int32_t state);
int32_t PeekTask(CAIController& c, AITask& task, int32_t state, int32_t kind);
int32_t TakeWaterCoverTask(CAIController& c, AITask& task, int32_t state);
int32_t EnterCoverTask(CAIController& c, AITask& task, int32_t state);
int32_t EvaluateCombatTask(CAIController& c, AITask& task, int32_t state);
int32_t SurfaceTask(CAIController& c, AITask& task, int32_t state);

// A cover edge's shape: tall from 120 units of opening up, its centre and width in the floor plane.
// The living actors with a controller in the pawn's region that its controller counts as friends.
int CountFriendsInRegion(const CAIController& c);
// A reload's one-in-four draw for its call to the mates ("CombatTeamReload"), told on the console with what came of
// it (said: handed to the speech hook), so a run can check the line follows the draw whichever way it fell.
void TellReloadCall(const CActor& member, const char* tactic, bool won, bool said);

bool IsTallCover(const NavEdge& e);
Vec3 CoverCentre(const NavEdge& e);
float CoverWidth(const NavEdge& e);
// PeekDirection_Left or _Right: the side a corner lies on for a character facing the threat.
int32_t CoverPeekSideOf(const NavEdge& e, const Vec3& corner);
// Where a member peeking from a cover edge shows itself: the corner on its peek side (CoverPeekSideOf), 5 units out
// along the normal of the wall edge that meets it there, at the corner's height. False for no edge, no peek side
// or no wall edge at that corner.
bool CoverPeekPoint(const void* cover, int32_t peekDirection, Vec3& point);
// Low cover: the point of the segment shortened by 90 at both ends (its centre when shorter than 180) nearest
// `from`, 3 units out along the protected direction. Tall cover: the centre 10 units out, moved half the width
// less 90 toward the open corner (the start's with startSide).
Vec3 LowCoverStandPoint(const NavEdge& e, const Vec3& from);
Vec3 TallCoverStandPoint(const NavEdge& e, bool startSide);
// The box copied into the controller (a null cover clears the edge, the cover word, the in-cover flag and the box),
// under its lock; the opening edge of the mesh whose ends are the box's (within 1 unit), null none.
void CopyCoverBox(CAIController& c, const NavEdge* e);
const NavEdge* FindCoverByBox(const CNavMesh* mesh, const Vec3& a, const Vec3& b);
const NavEdge* FindControllerCoverByBox(CAIController& c);
// The key of a mesh's cover data: its opening edges' ends, heights and normals, to the unit. A rebuilt mesh with the
// same cover edges has the same key (0 for no mesh).
uint64_t CoverDataKey(const CNavMesh* mesh);
// A listed target stands where the cover does not protect from (its direction to the cover's centre against the
// protected direction below 0.45).
bool IsCoverCompromised(CAIController& c);
// The held cover protects from every living listed target where it was seen (the cover search's test against its
// seen position): false without a cover, true with no targets.
bool IsCoverSafe(CAIController& c);
// Within 400 of a path segment (the path's points run goal first).
bool PathPassesNear(const CAIController& c, const Vec3& point);
// The path following's steering (CAIController::GetSteerPoint) as a unit floor direction from the pawn; zero
// without a path.
Vec3 SteerDirection(CAIController& c);
int32_t RequestCoverPath(CAIController& c, const Vec3& to);
int TakeCoverPath(CAIController& c, int32_t& id);

// Prepares a Task_EnterCover into the cover against the threat: the box copied, the peek side from the corners open
// toward the threat, the ends into m_vCoverEdgeA/B and the entry point (the centre 10 out, moved half the width less
// 90 toward the open corner) into m_vCoverEntry. Zero without a cover or threat.
Vec3 PrepareCoverEntry(CAIController& c, const NavEdge* cover, const Vec3* threat);

// What the cover executors did in play since the counters were last reset (the game's shut-down line).
struct CoverTaskCounters {
    int32_t entries;   // covers taken (a stand point and path)
    int32_t settled;   // Task_TakeCover successes
    int32_t peeks;     // peeks started
    int32_t pinned;    // waits held by close bullets
    int32_t speech;    // cover calls said
    int32_t entered;   // Task_EnterCover successes
    int32_t evaluated; // Task_EvaluateCombat decisions
    int32_t logged;    // cover entry lines printed
    int32_t evaluationsLogged; // combat evaluation lines printed
    int32_t zeroGoals; // walks refused for a goal never set
    int32_t escapes;      // Task_TakeCover's escape searches after its retries
    int32_t escapesFound; // of those, the ones that gave another cover
    int32_t shutWaits;    // waiting peeks given up because the character's cover opened neither side
    int32_t peekFireFrames;  // frames of a peek that wanted shots (m_bFiring set)
};
extern CoverTaskCounters g_CoverTaskCounters;
void ResetCoverTaskCounters();

// The game's wiring: the controller's cover hooks, and the shut-down line "AI: cover: ...". 1 on success.
int InstallCoverTasks();
