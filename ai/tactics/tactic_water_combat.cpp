#include "ai/tactics/tactic_water_combat.h"

#include <cmath>
#include <cstring>

#include "ai/ai_debug_draw.h"
#include "ai/ai_geometry.h"
#include "ai/ai_manager.h"
#include "ai/navmesh/nav_manager.h"
#include "ai/navmesh/nav_mesh.h"
#include "ai/tactics/controller_debug.h"
#include "ai/tactics/tactic_combat_parts.h"
#include "ai/tactics/tactical_cover.h"
#include "ai/team_event_queue.h"
#include "world/map.h"

using namespace combat_parts;

uint32_t CTacticWaterCombat::s_uStageChanges = 0;

namespace {

constexpr float kKeepTarget = 5.0f;
constexpr float kChaseStandOff = 800.0f;
constexpr float kDiveLift = 150.0f;
constexpr float kChaseReach = 1500.0f;
constexpr float kFireReach = 800.0f;
constexpr float kFireLevel = 50.0f;
constexpr float kFireFacing = 0.95f;
constexpr float kFacingAway = 0.5f;
constexpr float kFreshSight = 1.0f;
constexpr float kLostSight = 5.0f;
constexpr float kDrawnAway = 2000.0f;
constexpr float kLevelDiving = 100.0f, kLevelSwimming = 250.0f;
constexpr float kStanceRoom = 300.0f, kStanceBehind = 400.0f;
constexpr float kInvestigated = 300.0f;
constexpr float kAimForever = 99999.0f;
// A swim point this near stands for a point in the water.
constexpr float kSwimPointReach = 300.0f;

enum WaterTag : int32_t {
    kTagSurface = 2,
    kTagChase = 11,
    kTagReload = 21,  // also the aim while firing
    kTagFire = 22,
    kTagPursuitFire = 23,  // also the turn-to-aim of a firing member facing away
    kTagInvestigate = 31,
};

int32_t StateOf(const CActor* m) {
    const CAIController* c = ControllerOf(m);
    return c && c->m_pCharacter ? c->m_pCharacter->currentState : -1;
}
bool Diving(const CActor* m) {
    const int32_t s = StateOf(m);
    return s == CTacticWaterCombat::kStateDive || s == CTacticWaterCombat::kStateDiveTurn;
}
bool InWaterStance(const CActor* m) { return StateOf(m) == CTacticWaterCombat::kStateWaterFire; }
bool CharacterSwims(const CActor* m) {
    const CAIController* c = ControllerOf(m);
    return c && c->m_pCharacter && c->m_pCharacter->IsSwimming() != 0;
}
void Abort(CActor* m, int32_t kind) {
    if (CAIController* c = ControllerOf(m)) c->AbortTaskOfKind(kind);
}
Vec3 Unit(const Vec3& v) {
    const float l = Vec3Length(v);
    return l > 1e-4f ? Vec3Scale(v, 1.0f / l) : MakeVec3(0, 0, 0);
}
float Facing(const CActor* m, const Vec3& to) {
    return Vec3Dot(UnitXY(MakeVec3(0, 0, 0), m->GetForward()), UnitXY(m->GetPosition(), to));
}
int32_t RegionAt(const Vec3& p) {
    ZWMap* map = GetLiveMap();
    return map ? map->GetRegionAtFocus(p) : -1;
}

// The point brought onto the mesh: in the water the nearest swim point near it, else the point when it lies over
// the mesh, else the nearest waypoint's place at the point's height.
Vec3 OntoMesh(const CNavMesh* mesh, int32_t region, const Vec3& p) {
    if (!mesh) return p;
    if (IsPointBelowWaterSurface(p)) {
        const NavSwimPoint* best = nullptr;
        float bestDistance = kSwimPointReach;
        for (const NavSwimPoint* s = mesh->m_swimPoints.begin(); s && s != mesh->m_swimPoints.end(); ++s) {
            const float d = Distance(s->position, p);
            if (d < bestDistance) best = s, bestDistance = d;
        }
        if (best) return best->position;
    }
    // The mesh's edges lie on the floor: a point over the water is judged at the floor of its nearest waypoint.
    const NavWaypoint* w = mesh->GetWaypoint(mesh->FindNearestWaypoint(p.x, p.y, p.z));
    if (!w || !mesh->IsPointOutsideMesh(region, MakeVec3(p.x, p.y, w->position.z))) return p;
    return MakeVec3(w->position.x, w->position.y, p.z);
}

}  // namespace

const char* CTacticWaterCombat::StageName(int32_t stage) {
    static const char* const kNames[] = {"WaterCombatStage_Unknown", "WaterCombatStage_Transition",
                                         "WaterCombatStage_Persuit", "WaterCombatStage_Firing",
                                         "WaterCombatStage_Investigating"};
    return stage >= 0 && stage <= kInvestigating ? kNames[stage] : "";
}

void CTacticWaterCombat::Init() {
    CTactic::Init();
    std::memset(stageRecords, 0, sizeof stageRecords);
}

// The later members move down a slot: their records go with them.
void CTacticWaterCombat::RemoveMember(CActor* actor) {
    const int32_t k = FindMember(actor);
    CTactic::RemoveMember(actor);
    if (k < 0 || FindMember(actor) >= 0) return;
    for (int32_t i = k; i < kMaxMembers - 1; ++i) stageRecords[i] = stageRecords[i + 1];
    stageRecords[kMaxMembers - 1] = {};
}

int32_t CTacticWaterCombat::FindMember(const CActor* actor) const {
    for (int32_t i = 0; actor && i < m_iMemberCount; ++i)
        if (m_apMembers[i] == actor) return i;
    return -1;
}

void CTacticWaterCombat::SetStage(int32_t b, int32_t stage, float delay) {
    if (b < 0 || b >= kMaxMembers) return;
    StageRecord& r = stageRecords[b];
    ++s_uStageChanges;
    if (delay <= 0.0f) {
        r.stage = stage;
        return;
    }
    r.stage = kTransition;
    r.nextStage = stage;
    r.transitionTime = delay;
}

void CTacticWaterCombat::AbortForAll(int32_t kind) {
    for (int32_t i = 0; i < m_iMemberCount; ++i) Abort(m_apMembers[i], kind);
}

bool CTacticWaterCombat::SelectTarget(int32_t b) {
    CActor* m = m_apMembers[b];
    ActorSlotList* list = TargetsOf(m);
    if (!list) return false;
    StageRecord& r = stageRecords[b];
    const ActorSlotEntry* current = list->GetCurrent();
    if (current && current->actor && r.timeOnTarget < kKeepTarget) return true;
    const CActor* previous = current ? current->actor : nullptr;
    const Vec3 at = m->GetPosition();
    CActor* best = nullptr;
    float bestDistance = 1e30f;
    for (int i = 0; i < list->count && i < kTargetSlots; ++i) {
        const ActorSlotEntry* e = list->GetEntryAt(i);
        if (!e || !e->actor || e->actor->IsDead()) continue;
        const float d = Distance(e->actor->GetPosition(), at);
        if (d < bestDistance) best = e->actor, bestDistance = d;
    }
    if (!best) return false;
    list->SelectActor(best);
    if (best != previous) r.timeOnTarget = 0.0f;
    return list->GetCurrent() != nullptr;
}

bool CTacticWaterCombat::Surface(int32_t b) {
    CActor* m = m_apMembers[b];
    if (CharacterSwims(m)) return true;
    Abort(m, Task_Fire);
    if (!Holds(m, Task_Surface)) Order(this, m, kTagSurface, Task_Surface, nullptr, nullptr, 5);
    return false;
}

bool CTacticWaterCombat::Reload(int32_t b, int32_t minimum) {
    CActor* m = m_apMembers[b];
    CAIController* c = ControllerOf(m);
    if (!c || c->m_iAmmo >= minimum || (m->m_iWeaponKind <= 0 && m->m_iWeaponEntry < 0)) return false;
    if (Holds(m, Task_Reload)) return true;
    Abort(m, Task_Fire);
    Order(this, m, kTagReload, Task_Reload, nullptr, nullptr, 5);
    return true;
}

void CTacticWaterCombat::PostEnemyLost(CActor* member) {
    CAIController* c = ControllerOf(member);
    if (!c || !c->m_pTeam) return;
    const ActorSlotEntry* t = CurrentOf(member);
    TeamEvent e = {};
    e.sender = member;
    e.kind = TeamEvent_EnemyLost;
    e.subject = t ? t->actor : nullptr;
    e.position = member->GetPosition();
    PostTeamEvent(c->m_pTeam, e);
}

void CTacticWaterCombat::Pursue(int32_t b, ActorSlotEntry* t, CNavMesh* mesh) {
    CActor* m = m_apMembers[b];
    StageRecord& r = stageRecords[b];
    Abort(m, Task_StandAim);
    const Vec3 target = Vec3FromVec4(t->seenPosition);
    const Vec3 second = Vec3FromVec4(t->groundPoint);
    r.targetOutOfWater = !IsPointBelowWaterSurface(second);
    if (r.targetOutOfWater) {
        if (Surface(b)) SetStage(b, kFiring, 0.0f);
        return;
    }
    Abort(m, Task_Surface);
    const Vec3 at = m->GetPosition();
    Vec3 chase = Vec3Add(target, Vec3Scale(Unit(Vec3Sub(at, target)), kChaseStandOff));
    if (RegionAt(chase) != m->m_iRegion) chase = second;
    if (Diving(m)) chase.z -= kDiveLift;
    chase = OntoMesh(mesh, m->m_iRegion, chase);
    if (t->timeSinceSeen < kFreshSight && Distance(at, chase) <= kChaseReach) {
        const bool fire = Distance(at, target) <= kFireReach &&
                          FloatNear(chase.z, at.z, kFireLevel) && Facing(m, chase) > kFireFacing;
        if (fire) {
            if (!Holds(m, Task_Fire)) {
                const Vec4 aim = t->seenPosition;
                Order(this, m, kTagPursuitFire, Task_Fire, &aim, t->actor, 5, true);
            }
        } else {
            Abort(m, Task_Fire);
        }
    }
    const Vec4 to = Vec4FromVec3(chase);
    Order(this, m, kTagChase, Task_MoveTo, &to, nullptr, 10, false, 0.0f, m->IsSwimming() ? AN_Swim : AN_Strafe);
}

void CTacticWaterCombat::Fire(int32_t b, ActorSlotEntry* t, CNavMesh* mesh) {
    CActor* m = m_apMembers[b];
    CAIController* c = ControllerOf(m);
    StageRecord& r = stageRecords[b];
    Abort(m, Task_MoveTo);
    Abort(m, Task_Surface);
    if (r.waterStance > 0) {
        if (m->IsSwimming() && !Diving(m) && !InWaterStance(m)) c->SetCharacterState(kStateEnterWaterFire);
    } else if (InWaterStance(m)) {
        c->SetCharacterState(kStateLeaveWaterFire);
    }
    const Vec3 target = Vec3FromVec4(t->seenPosition);
    const Vec4 aim = t->seenPosition;
    if (t->timeSinceSeen < kFreshSight && !c->FindTask(Task_TakeWaterCover)) {
        Order(this, m, kTagReload, Task_StandAim, &aim, t->actor, 25, true, kAimForever);
        Order(this, m, kTagFire, Task_Fire, &aim, t->actor, 5, true);
        if (IsPointBelowWaterSurface(target)) r.targetOutOfWater = 0;
    } else {
        Abort(m, Task_Fire);
        if (Facing(m, target) < kFacingAway) {
            Order(this, m, kTagPursuitFire, Task_StandAim, &aim, t->actor, 25, true, kAimForever);
            return;
        }
        Abort(m, Task_StandAim);
        if (Reload(b, c->GetScaledMagazineSize())) return;
    }
    const Vec3 at = m->GetPosition();
    const float d = std::hypot(target.x - at.x, target.y - at.y);
    if (t->timeSinceSeen >= kLostSight) {
        SetStage(b, kInvestigating, 0.0f);
    } else if (!r.targetOutOfWater) {
        const bool level = FloatNear(at.z, target.z, Diving(m) ? kLevelDiving : kLevelSwimming);
        const bool stays = d <= kDrawnAway && level && m->IsSwimming() == (t->actor && t->actor->IsSwimming());
        if (!stays) SetStage(b, kPursuit, 0.0f);
    }
    if (d < kStanceRoom) {
        const Vec3 behind = Vec3Sub(at, Vec3Scale(UnitXY(MakeVec3(0, 0, 0), m->GetForward()), kStanceBehind));
        const bool room = mesh && !mesh->IsPointOutsideMesh(m->m_iRegion, behind) && RegionAt(behind) == m->m_iRegion;
        r.waterStance = room ? 2 : 0;
    }
}

void CTacticWaterCombat::Investigate(int32_t b, ActorSlotEntry* t, CNavMesh* mesh) {
    CActor* m = m_apMembers[b];
    CAIController* c = ControllerOf(m);
    for (int32_t kind : {Task_Surface, Task_StandAim, Task_Fire, Task_TakeWaterCover}) Abort(m, kind);
    if (Diving(m)) c->m_bWaterCoverFlag = 1;
    if (t->timeSinceSeen < kFreshSight) {
        SetStage(b, kFiring, 2.0f);
        return;
    }
    Vec3 last = Vec3FromVec4(t->seenPosition);
    if (IsPointBelowWaterSurface(last)) last = OntoMesh(mesh, m->m_iRegion, last);
    const Vec4 to = Vec4FromVec3(last);
    Order(this, m, kTagInvestigate, Task_MoveTo, &to, nullptr, 10, false, 0.0f, m->IsSwimming() ? AN_Swim : AN_Strafe);
}

void CTacticWaterCombat::Update() {
    CTactic::Update();
    if (m_iMemberCount <= 0 || !m_pTeamManager || !m_pTeamManager->m_pNavMeshBuffers) return;
    const float dt = AIFrameTime;
    int32_t leader = FindMember(m_pTeamManager->m_pLeader);
    if (leader < 0 || !Alive(m_apMembers[leader])) {
        leader = 0;
        for (int32_t i = 0; i < m_iMemberCount; ++i)
            if (Alive(m_apMembers[i])) {
                leader = i;
                break;
            }
    }
    for (int32_t kind : {Task_Wait, Task_Talk, Task_Listen}) AbortForAll(kind);
    CNavMesh* teamMesh = NavMeshOf(m_pTeamManager);
    for (int32_t b = 0; b < m_iMemberCount; ++b) {
        CActor* m = m_apMembers[b];
        CAIController* c = ControllerOf(m);
        if (!c || !c->m_pCharacter || !Alive(m) || m->IsCountdownActive()) continue;
        if (!SelectTarget(b)) {
            CActor* reporter = m_apMembers[leader];
            TeamEvent e = {};
            e.sender = reporter;
            e.kind = TeamEvent_BackToNormal;
            e.position = reporter ? reporter->GetPosition() : Vec3{};
            PostTeamEvent(m_pTeamManager, e);
            return;
        }
        ActorSlotEntry* t = CurrentOf(m);
        StageRecord& r = stageRecords[b];
        r.timeOnTarget += dt;
        if (r.stage != kFiring && InWaterStance(m)) c->SetCharacterState(kStateLeaveWaterFire);
        CNavMesh* mesh = GetRegionNavMesh(m->m_iRegion, teamMesh);
        if (!mesh || !t) continue;
        switch (r.stage) {
        case kUnknown: SetStage(b, kPursuit, 0.0f); break;
        case kTransition:
            r.transitionTime = std::fmax(0.0f, r.transitionTime - dt);
            if (r.transitionTime <= 0.0f) r.stage = r.nextStage;
            break;
        case kPursuit: Pursue(b, t, mesh); break;
        case kFiring: Fire(b, t, mesh); break;
        case kInvestigating: Investigate(b, t, mesh); break;
        default: break;
        }
    }
}

void CTacticWaterCombat::OnTaskFinished(CActor* member, AITask*, int32_t result, int32_t tag) {
    const int32_t b = FindMember(member);
    if (b < 0) return;
    const ActorSlotEntry* t = CurrentOf(member);
    switch (tag) {
    case kTagSurface:
        if (result == TaskResult_Failed) SetStage(b, kInvestigating, 0.0f);
        return;
    case kTagChase:
        if (result == TaskResult_Succeeded) SetStage(b, kFiring, 0.0f);
        else if (result == TaskResult_Failed)
            SetStage(b, t && t->timeSinceSeen <= kFreshSight ? kFiring : kInvestigating, 0.0f);
        return;
    case kTagInvestigate: {
        if (result == TaskResult_Failed) {
            PostEnemyLost(member);
            return;
        }
        if (result != TaskResult_Succeeded) return;
        const bool lost = t && t->timeSinceSeen >= kLostSight &&
                          Distance(member->GetPosition(), Vec3FromVec4(t->seenPosition)) <= kInvestigated;
        if (lost) PostEnemyLost(member);
        else SetStage(b, kFiring, 0.0f);
        return;
    }
    default: return;
    }
}

void CTacticWaterCombat::DrawDebug() {
    const int32_t b = SelectedDebugMember(*this);
    if (b < 0) return;
    AIDebugDrawScreenText(460.0f, 200.0f, "WaterCombat Info", 0xFFFFFFFFu);
    AIDebugDrawScreenText(460.0f, 210.0f, StageName(stageRecords[b].stage), 0xFFFFFFFFu);
}
