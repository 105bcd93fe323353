// The known-object sets read their team's navigation mesh here: the mesh of the region the team's first member
// stands in, its doors (edge, side, centre, direction into the door's own region, the door record's flags, kind
// and leaf openings) and its covered regions.
#include "ai/ai_manager.h"
#include "ai/ai_object_set.h"
#include "ai/actors/actor.h"
#include "ai/navmesh/nav_manager.h"
#include "ai/navmesh/nav_mesh.h"
#include "world/map_records.h"

namespace {

bool DescribeTeamMesh(const CTeamManager* team, AITeamMeshView& out) {
    out = {};
    const CActor* member = team && team->m_iMemberCount > 0 ? team->m_apMembers[0] : nullptr;
    const CNavMesh* mesh = member && member->m_iRegion >= 0 ? GetRegionNavMesh(member->m_iRegion) : nullptr;
    if (!mesh) return false;
    for (int i = 0; i < mesh->m_doorCount; ++i) {
        const NavDoor* d = mesh->GetDoor(i);
        if (!d) continue;
        AIMeshDoorEdge e = {};
        e.edgeIndex = d->mapEdge;
        e.region = d->regionA;
        e.midpoint = MakeVec3(d->centre.x, d->centre.y, d->centre.z);
        e.normal = MakeVec3(d->direction.x, d->direction.y, d->direction.z);
        if (const ZWEdgeDesc* r = d->attachment) {
            e.doorFlags = uint8_t(r->flags & 0xFFu);
            e.contentKind = r->kind;
            e.opening = r->opening[0];
            e.secondOpening = r->opening[1];
        }
        out.doors.push_back(e);
    }
    for (int i = 0; i < mesh->m_coveredRegionCount && i < kNavCoveredRegionSlots; ++i)
        out.regions.push_back(AIMeshRegion{mesh->m_coveredRegions[i], {}});
    return true;
}

}  // namespace

void InstallNavObjectSetSource() { g_AIObjectSetSources.describeTeamMesh = DescribeTeamMesh; }
