// A retreating pawn's way is free when the segment from its ground point stays on its team mesh: no boundary edge
// of the mesh crosses it and its end lies inside the pawn's region of the mesh.
#include "ai/tactics/retreat_probe.h"

#include "ai/actors/actor.h"
#include "ai/actors/ai_controller.h"
#include "ai/cover_tasks.h"
#include "ai/navmesh/nav_mesh.h"
#include "ai/tactics/escape_queries.h"

namespace {

bool RetreatWayFree(CAIController& controller, const Vec3& ground, const Vec3& offset) {
    const CActor* pawn = controller.m_pPawn;
    const CNavMesh* mesh = pawn ? GetActorTeamMesh(*pawn) : nullptr;
    if (!mesh || !mesh->IsBuilt() || !mesh->CoversRegion(pawn->m_iRegion)) return false;
    const Vec3 end = Vec3Add(ground, offset);
    return mesh->IsSegmentClear(nullptr, ground, end) && !mesh->IsPointOutsideMesh(pawn->m_iRegion, end);
}

}  // namespace

void InstallRetreatProbe() { g_AICoverTaskHooks.retreatWayFree = RetreatWayFree; }
