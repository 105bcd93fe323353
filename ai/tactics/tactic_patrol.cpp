#include "ai/tactics/tactic_patrol.h"

#include <cmath>
#include <cstdio>

#include "ai/ai_debug_draw.h"
#include "ai/ai_geometry.h"
#include "ai/ai_manager.h"
#include "ai/navmesh/nav_manager.h"
#include "ai/navmesh/nav_map.h"
#include "ai/navmesh/nav_mesh.h"
#include "ai/tactics/controller_debug.h"
#include "ai/tactics/tactic_combat_parts.h"
#include "ai/tactics/tactic_sweep.h"
#include "ai/tactics/tactical_pois.h"
#include "app/core/console.h"
#include "app/core/random.h"
#include "app/engine_frame.h"
#include "world/map.h"

using namespace combat_parts;
using sweep::BusyFighting;
using sweep::RemoveFirst;

uint32_t CTacticPatrol::s_uArrivals = 0;
uint32_t CTacticPatrol::s_uRunArrivals = 0;

namespace {

constexpr float kPoiStandOff = 150.0f;
constexpr float kSightDrop = 40.0f;
constexpr float kLevelStep = 100.0f;
constexpr float kTurnBias = 0.01f;
constexpr float kNoTurn = 999.9f;

enum PatrolTag : int32_t { kTagMove = 0, kTagFirstWait = 1, kTagSecondWait = 2, kTagLook = 3 };



void Stand(CActor* m) {
    const int32_t a = Crouching(ControllerOf(m)) ? AN_CrouchIdle : AN_Stand;
    if (m->m_eAnimation != a) m->SetAnimation(a);
}

// The mesh the member's region has to itself: the region's own, else the team's when it covers the region.
CNavMesh* MemberMesh(const CTeamManager* team, const CActor* m) {
    if (CNavMesh* own = GetRegionNavMesh(m->m_iRegion, nullptr)) return own;
    CNavMesh* teamMesh = NavMeshOf(team);
    return teamMesh && teamMesh->CoversRegion(m->m_iRegion) ? teamMesh : nullptr;
}

}  // namespace

CTacticPatrol::PatrolRecord CTacticPatrol::EmptyRecord() {
    PatrolRecord r;
    r.regionCursor = r.poi = r.poiSide = r.arrivalMode = r.turnSide = r.npcValue = -1;
    r.lapStartPoi = r.lapStartSide = r.choiceFlags = r.waitMode = r.state = -1;
    r.level = r.halfDistance = -1.0f;
    r.origin = MakeVec3(-1.0f, -1.0f, -1.0f);
    return r;
}

void CTacticPatrol::Init() {
    CTactic::Init();
    regionCount = 0;
    for (int32_t& r : regions) r = -1;
    for (PatrolRecord& r : patrolRecords) r = EmptyRecord();
    for (uint32_t& v : poiVisits) v = 0;
    ZWMap* map = GetLiveMap();
    if (!map || !m_pTeamManager) return;
    for (int32_t rect : m_pTeamManager->m_aPatrolRects) {
        const int32_t region = rect >= 0 ? NavMap::RectRegion(*map, rect) : -1;
        if (region < 0 || FindRegion(region) >= 0 || regionCount >= kMaxRegions) continue;
        regions[regionCount++] = region;
    }
}

void CTacticPatrol::AddMember(CActor* actor) {
    const int32_t before = m_iMemberCount;
    CTactic::AddMember(actor);
    const int32_t k = FindMember(actor);
    CAIController* c = ControllerOf(actor);
    if (k < 0 || !c) return;
    RemoveFirst(actor, Task_Fire);
    RemoveFirst(actor, Task_TakeCover);
    if (m_iMemberCount == before) return;  // already listed: its sweep goes on
    PatrolRecord& r = patrolRecords[k];
    r = EmptyRecord();
    r.arrivalMode = c->m_iEngageMode < 0 ? 0 : c->m_iEngageMode;
    r.turnSide = c->m_iNpcRecordWord != 0 ? 1 : 0;
    r.npcValue = c->m_iPatrolValue;
    r.waitMode = c->m_iPatrolWaitMode < 0 ? 0 : c->m_iPatrolWaitMode;
    r.state = kStart;
}

// The later members move down a slot: their records go with them.
void CTacticPatrol::RemoveMember(CActor* actor) {
    const int32_t k = FindMember(actor);
    CTactic::RemoveMember(actor);
    if (k < 0 || FindMember(actor) >= 0) return;
    for (int32_t i = k; i < kMaxMembers - 1; ++i) patrolRecords[i] = patrolRecords[i + 1];
    patrolRecords[kMaxMembers - 1] = EmptyRecord();
}

int32_t CTacticPatrol::FindRegion(int32_t region) const {
    for (int32_t i = 0; i < regionCount; ++i)
        if (regions[i] == region) return i;
    return -1;
}

int32_t CTacticPatrol::FindMember(const CActor* actor) const {
    for (int32_t i = 0; actor && i < m_iMemberCount; ++i)
        if (m_apMembers[i] == actor) return i;
    return -1;
}

int32_t CTacticPatrol::CurrentRegion(const PatrolRecord& r) const {
    return r.regionCursor >= 0 && r.regionCursor < regionCount ? regions[r.regionCursor] : -1;
}

Vec3 CTacticPatrol::PoiPosition(int32_t member, int32_t poi, int32_t side) const {
    const TeamNavInfo* info = NavInfoOf(m_pTeamManager);
    if (!info || member < 0 || member >= m_iMemberCount) return {};
    const int32_t which = side == 1 ? 1 : side == 2 ? 2 : 0;
    return Vec3FromVec4(GetPoiPoint(*info, poi, which, CurrentRegion(patrolRecords[member]), kPoiStandOff));
}

float CTacticPatrol::HighestPoiLevel() const {
    const TeamNavInfo* info = NavInfoOf(m_pTeamManager);
    if (!info || info->poiCount <= 0) return 0.0f;
    float best = -1e30f;
    for (int32_t i = 0; i < info->poiCount; ++i)
        if (const TeamPoi* p = info->pois[i]) best = std::fmax(best, PatrolLevelOf(p->centre.z));
    return best > -1e30f ? best : 0.0f;
}

void CTacticPatrol::UpdateOrigin(CActor* member, int32_t region) {
    const int32_t k = FindMember(member);
    if (k < 0 || region != CurrentRegion(patrolRecords[k])) return;
    patrolRecords[k].origin = member->GetGroundPoint();
}

bool CTacticPatrol::IsPoiTaken(int32_t poi, int32_t exceptMember) const {
    for (int32_t i = 0; i < m_iMemberCount; ++i)
        if (i != exceptMember && patrolRecords[i].poi == poi &&
            (patrolRecords[i].state == kMove || patrolRecords[i].state == kAtPoi))
            return true;
    return false;
}

bool CTacticPatrol::ChooseNextPoi(int32_t b, int32_t* outPoi, int32_t* outSide) const {
    const TeamNavInfo* info = NavInfoOf(m_pTeamManager);
    const CActor* m = b >= 0 && b < m_iMemberCount ? m_apMembers[b] : nullptr;
    const CAIController* c = ControllerOf(m);
    ZWMap* map = GetLiveMap();
    if (!info || !c || !map) return false;
    const PatrolRecord& r = patrolRecords[b];
    const int32_t region = CurrentRegion(r);
    Vec3 reference = r.poi >= 0 ? UnitXY(r.origin, PoiPosition(b, r.poi, r.poiSide)) : UnitXY({}, m->GetForward());
    if (Vec3Length(reference) <= 0.0f) reference = MakeVec3(1.0f, 0.0f, 0.0f);
    reference = RotateAboutVerticalNormalized(reference, r.turnSide == 0 ? kTurnBias : -kTurnBias);
    int32_t bestPoi = -1, bestSide = -1;
    float bestScore = kNoTurn;
    for (int32_t i = 0; i < info->poiCount && i < kTeamPoiSlots; ++i) {
        const TeamPoi* p = info->pois[i];
        if (!p || !c->m_abSlotUsable[i]) continue;
        if (p->firstRegion != region && p->secondRegion != region) continue;
        if (IsPoiTaken(i, b)) continue;
        for (int32_t side = 0; side < 3; ++side) {
            if (side != 1 && !(r.choiceFlags & kAllSides)) continue;
            if (i == r.poi && side == r.poiSide) continue;
            const Vec3 at = PoiPosition(b, i, side);
            if ((r.choiceFlags & kInZones) && !IsPositionInTeamZone(*m_pTeamManager, at)) continue;
            if (!IsPointClearOfAiBlockers(*map, at, region)) continue;
            if ((r.choiceFlags & kStayOnLevel) && std::fabs(PatrolLevelOf(at.z) - r.level) > kLevelStep) continue;
            Vec3 to = UnitXY(r.origin, at);
            if (Vec3Length(to) <= 0.0f) to = reference;
            const float score = r.turnSide == 1 ? YawTurn(to, reference) : YawTurn(reference, to);
            if (score < bestScore) bestScore = score, bestPoi = i, bestSide = side;
        }
    }
    if (bestPoi < 0 || (bestPoi == r.lapStartPoi && bestSide == r.lapStartSide)) return false;
    *outPoi = bestPoi;
    *outSide = bestSide;
    return true;
}

float CTacticPatrol::NextLowerLevel(int32_t b) const {
    const TeamNavInfo* info = NavInfoOf(m_pTeamManager);
    const float level = patrolRecords[b].level;
    float best = level;
    for (int32_t i = 0; info && i < info->poiCount; ++i) {
        const TeamPoi* p = info->pois[i];
        if (!p) continue;
        const float l = PatrolLevelOf(p->centre.z);
        if (l <= level - kLevelStep && (best == level || l > best)) best = l;
    }
    return best;
}

uint32_t CTacticPatrol::CurrentMarkerOf(const CActor* member) const {
    const int32_t b = FindMember(member);
    const TeamNavInfo* info = NavInfoOf(m_pTeamManager);
    if (b < 0 || !info) return 0;
    const PatrolRecord& r = patrolRecords[b];
    const TeamPoi* p = r.poi >= 0 && r.poi < info->poiCount ? info->pois[r.poi] : nullptr;
    return p && p->kind == kTeamPoiMarker ? p->markerUid : 0;
}

void CTacticPatrol::MarkArrived(int32_t b) {
    PatrolRecord& r = patrolRecords[b];
    if (r.poi >= 0 && r.poi < kTeamPoiSlots) poiVisits[r.poi] = GameClock.load();
    r.state = kAtPoi;
    ++s_uArrivals;
    ++s_uRunArrivals;
    CActor* m = b >= 0 && b < m_iMemberCount ? m_apMembers[b] : nullptr;
    if (!m || !m_pTeamManager) return;
    const Vec3 at = m->GetGroundPoint();
    ConsolePrint("AI: team %d patrol: %s at point %d side %d, (%.0f, %.0f, %.0f), region %d\n",
                 TeamNumber(*m_pTeamManager), m->m_szName, int(r.poi), int(r.poiSide), double(at.x), double(at.y),
                 double(at.z), int(CurrentRegion(r)));
}

void CTacticPatrol::Update() {
    CTactic::Update();
    if (m_iMemberCount <= 0 || !m_pTeamManager || m_pTeamManager->Activation() != CTeamManager::kTeamActive) return;
    for (int32_t b = 0; b < m_iMemberCount; ++b) {
        CActor* m = m_apMembers[b];
        CAIController* c = ControllerOf(m);
        if (!c) continue;
        if (!c->m_pCharacter || c->IsInvestigating() || BusyFighting(c)) continue;
        // A walk another gave him (the console's, a script's) runs to its end: the round neither takes it off nor
        // counts a point he passes on it as reached.
        if (const AITask* walk = c->GetTaskSlot(c->FindTaskIndex(Task_MoveTo)); walk && walk->tactic != this) continue;
        if (!MemberMesh(m_pTeamManager, m)) {
            if (!Holds(m, Task_Wait)) c->AddWaitForTask(m->m_iRegion);
            continue;
        }
        PatrolRecord& r = patrolRecords[b];
        switch (r.state) {
        case kStart: {
            if (r.regionCursor < 0) {
                const int32_t k = FindRegion(m->m_iRegion);
                r.regionCursor = k > 0 ? k : 0;
            }
            r.origin = m->GetGroundPoint();
            r.level = PatrolLevelOf(r.origin.z);
            r.state = kChoose;
            break;
        }
        case kChoose: {
            RemoveFirst(m, Task_MoveTo);
            Stand(m);
            r.choiceFlags = kStayOnLevel | kInZones;
            int32_t poi = -1, side = -1;
            if (!ChooseNextPoi(b, &poi, &side)) {
                r.state = kLevelDone;
                break;
            }
            r.poi = poi, r.poiSide = side;
            if (r.lapStartPoi < 0) r.lapStartPoi = poi, r.lapStartSide = side;
            r.halfDistance = 0.0f;
            r.state = kMove;
            break;
        }
        case kMove: {
            const Vec3 target = PoiPosition(b, r.poi, r.poiSide);
            const float d = Distance(m->GetGroundPoint(), target);
            bool visible = false;
            if (r.arrivalMode < 2)
                visible = m->CanSeePoint(false, nullptr, MakeVec3(target.x, target.y, target.z - kSightDrop));
            if ((r.arrivalMode == 0 && visible) || (r.arrivalMode == 1 && visible && r.halfDistance > d)) {
                MarkArrived(b);
                break;
            }
            if (!Holds(m, Task_MoveTo)) {
                const Vec4 at = Vec4FromVec3(target);
                Order(this, m, kTagMove, Task_MoveTo, &at, nullptr, 35, true, 0.0f, AN_Walk2);
                r.halfDistance = 0.5f * d;
            }
            break;
        }
        case kAtPoi: {
            RemoveFirst(m, Task_MoveTo);
            if (r.waitMode == 0) {
                r.state = kAfterWait;
                break;
            }
            const float t = r.waitMode == 1 ? 0.5f + 0.5f * RandomFloat() : 1.0f + 1.5f * RandomFloat();
            if (!Holds(m, Task_Wait))
                Order(this, m, kTagFirstWait, Task_Wait, nullptr, nullptr, 30, false, t, AN_Stand);
            if (!Holds(m, Task_HeadOnlyLookAt)) {
                const Vec3 poi = PoiPosition(b, r.poi, r.poiSide);
                const Vec4 at = Vec4FromVec3(MakeVec3(poi.x, poi.y, m->GetHeadPosition().z));
                Order(this, m, kTagLook, Task_HeadOnlyLookAt, &at, nullptr, 5, true, t);
            }
            break;
        }
        case kAfterWait: {
            if (r.waitMode == 0) {
                r.state = kChoose;
                break;
            }
            const float t = r.waitMode == 1 ? 1.5f + 1.5f * RandomFloat() : 3.0f + 1.5f * RandomFloat();
            if (!Holds(m, Task_Wait))
                Order(this, m, kTagSecondWait, Task_Wait, nullptr, nullptr, 30, false, t, AN_Stand);
            break;
        }
        case kLevelDone: {
            r.lapStartPoi = r.lapStartSide = -1;
            const float next = NextLowerLevel(b);
            r.state = next == r.level ? kRegionDone : kChoose;
            r.level = next;
            break;
        }
        case kRegionDone: {
            r.lapStartPoi = r.lapStartSide = -1;
            r.regionCursor = regionCount > 0 ? (r.regionCursor + 1) % regionCount : 0;
            r.level = HighestPoiLevel();
            r.state = kChoose;
            break;
        }
        default: break;
        }
    }
}

void CTacticPatrol::OnTaskFinished(CActor* member, AITask* task, int32_t result, int32_t tag) {
    const int32_t b = FindMember(member);
    if (b < 0) return;
    PatrolRecord& r = patrolRecords[b];
    switch (tag) {
    case kTagMove:
        // A walk that ends after its point was already reached by sight (the same frame, or before its removal)
        // neither counts the point again nor cuts its wait short.
        if (r.state != kMove) return;
        if (result == TaskResult_Succeeded) MarkArrived(b);
        else r.state = kChoose;
        return;
    case kTagFirstWait:
        r.state = kAfterWait;
        RemoveFirst(member, Task_HeadOnlyLookAt);
        return;
    case kTagSecondWait: r.state = kChoose; return;
    case sweep::kTagCoverStep: sweep::AfterCoverStep(*this, member, task, result); return;
    case sweep::kTagCoverDirection: sweep::PostOrderSearch(member); return;
    case sweep::kTagInvestigate: case sweep::kTagSwatInvestigate:
        if (result != TaskResult_Succeeded) sweep::PostOrderSearch(member);
        return;
    default: return;
    }
}

void CTacticPatrol::OnTeamEvent(const TeamEvent& event) {
    sweep::ReactToTeamEvent(*this, event, sweep::Rules::kPatrol);
}

void CTacticPatrol::DrawDebug() {
    const TeamNavInfo* info = NavInfoOf(m_pTeamManager);
    const int32_t b = SelectedDebugMember(*this);
    if (!info || info->poiCount <= 0 || b < 0 || m_pTeamManager->Activation() != CTeamManager::kTeamActive) return;
    const PatrolRecord& r = patrolRecords[b];
    AIDebugDrawLine(r.origin, MakeVec3(r.origin.x, r.origin.y, r.origin.z - 300.0f), 0xFF00FFFFu);
    char text[48];
    for (int32_t i = 0; i < info->poiCount; ++i) {
        const TeamPoi* p = info->pois[i];
        if (!p) continue;
        std::snprintf(text, sizeof text, "%d", int(i));
        AIDebugDrawText3D(MakeVec3(p->centre.x, p->centre.y, p->centre.z + 50.0f), text, 0xFFFFFFFFu, 0, 1.0f);
    }
    const TeamPoi* current = r.poi >= 0 && r.poi < info->poiCount ? info->pois[r.poi] : nullptr;
    AIDebugDrawScreenText(460.0f, 200.0f, "Patrol Info", 0xFFFFFFFFu);
    std::snprintf(text, sizeof text, "Current PoI: %d", int(r.poi));
    AIDebugDrawScreenText(460.0f, 210.0f, text, 0xFFFFFFFFu);
    std::snprintf(text, sizeof text, "Current Level: %.1f", current ? double(PatrolLevelOf(current->centre.z)) : 0.0);
    AIDebugDrawScreenText(460.0f, 220.0f, text, 0xFFFFFFFFu);
}
