#include "ai/tactics/tactic_capture.h"

#include <cmath>
#include <cstring>

#include "ai/actor_perception.h"
#include "ai/ai_debug_draw.h"
#include "ai/ai_geometry.h"
#include "ai/ai_manager.h"
#include "ai/navmesh/nav_manager.h"
#include "ai/navmesh/nav_map.h"
#include "ai/navmesh/nav_queries.h"
#include "ai/tactics/tactic_combat_parts.h"
#include "ai/tactics/tactical_cover.h"
#include "ai/tactics/tactical_positions.h"
#include "ai/tactics/tactical_zones.h"
#include "ai/team_event_queue.h"
#include "world/game_map.h"
#include "world/map.h"

using namespace combat_parts;

namespace {

constexpr float kSpeakDepth = -0.05f;
constexpr float kRetreatTime = 1.5f;  // the suppressing retreat's value
constexpr float kFacingAngle = 0.15f;
constexpr float kFlankClearOfTarget = 300.0f;
constexpr float kFlankAngles[3] = {0.785f, 1.178f, 1.571f};
constexpr float kFlankDistances[5] = {300.0f, -225.0f, 525.0f, -450.0f, 750.0f};
constexpr float kRectBelow = 10.0f;  // a flank spot needs a floor this far under it
constexpr float kFloorWindow = 2.0f;
// The behaviour states in which a member may be ordered to fire.
constexpr int32_t kFireStates[] = {39, 119, 204, 207, 208};

bool MayFireInState(const CAIController* c) {
    const int32_t s = c && c->m_pCharacter ? c->m_pCharacter->currentState : -1;
    for (int32_t f : kFireStates)
        if (s == f) return true;
    return false;
}

// A task of the kind that has started (FindTask looks at started slots only).
bool RunsTask(const CAIController* c, int32_t kind) { return c && c->FindTask(kind); }

bool RunsUnownedTask(const CAIController* c) {
    if (!c || !c->m_pTasks) return false;
    for (int i = 0; i < c->m_pTasks->m_iTaskCount; ++i) {
        const AITask& t = c->m_pTasks->m_aTasks[i];
        if (t.started && !t.tactic) return true;
    }
    return false;
}

void RemoveFirstOfKind(CAIController* c, int32_t kind) {
    const int i = c ? c->FindTaskIndex(kind) : -1;
    if (i >= 0) c->RemoveTaskAt(i);
}

// The view direction turned toward p by less than the aim tolerance.
bool Faces(const CActor& m, const Vec3& p) {
    const Vec3 to = Vec3Sub(p, m.GetPosition());
    return std::fabs(YawDifference(m.GetViewDirection(), to)) < kFacingAngle;
}

Vec3 Flat(const Vec3& v) { return MakeVec3(v.x, v.y, 0.0f); }
Vec3 Unit(const Vec3& v) {
    const float l = Vec3Length(v);
    return l > 1e-6f ? Vec3Scale(v, 1.0f / l) : MakeVec3(0.0f, 0.0f, 0.0f);
}
// v turned about the vertical by a radians.
Vec3 Turned(const Vec3& v, float a) {
    const float c = std::cos(a), s = std::sin(a);
    return MakeVec3(v.x * c - v.y * s, v.x * s + v.y * c, 0.0f);
}

void Post(CActor* speaker, int32_t kind, CActor* target, const Vec3& at) {
    CAIController* c = ControllerOf(speaker);
    if (!c || !c->m_pTeam) return;
    TeamEvent e = {speaker, kind, 0, target, nullptr, 0, 0, 0, at};
    PostTeamEvent(c->m_pTeam, e);
}

// The ranged tactic's threshold: 30% of the magazine, none at all against a target that is a weapon pickup.
int32_t ReloadThreshold(const CAIController& c, bool pickupTarget) { return pickupTarget ? 0 : c.GetScaledMagazineSize(); }

}  // namespace

void CTacticCapture::Init() {
    CTactic::Init();
    capturer = -1;
    standDownTime = kStandDownAfter;
    for (MemberRecord& r : records) r = MemberRecord{0.0f, {}, kSightDelay, false, 0.0f, false, false, false};
}

void CTacticCapture::AddMember(CActor* actor) {
    if (!actor) return;
    const bool already = HasMember(actor);
    CTactic::AddMember(actor);
    CAIController* c = ControllerOf(actor);
    if (!HasMember(actor) || !c) return;
    // A new member starts a clean record (a re-added one keeps its own).
    if (!already) records[m_iMemberCount - 1] = MemberRecord{0.0f, {}, kSightDelay, false, 0.0f, false, false, false};
    RemoveFirstOfKind(c, Task_MoveTo);
    RemoveFirstOfKind(c, Task_LookAt);
}

void CTacticCapture::RemoveMember(CActor* actor) {
    int32_t at = -1;
    for (int32_t i = 0; i < m_iMemberCount && at < 0; ++i)
        if (m_apMembers[i] == actor) at = i;
    const int32_t before = m_iMemberCount;
    CTactic::RemoveMember(actor);
    if (at < 0 || m_iMemberCount == before) return;
    std::memmove(&records[at], &records[at + 1], sizeof(MemberRecord) * size_t(before - at - 1));
    records[before - 1] = MemberRecord{0.0f, {}, kSightDelay, false, 0.0f, false, false, false};
    if (capturer == at) capturer = -1;
    else if (capturer > at) --capturer;
}

void CTacticCapture::OnTaskFinished(CActor* member, AITask*, int32_t, int32_t tag) {
    if (tag != kTagMove) return;
    for (int32_t i = 0; i < m_iMemberCount; ++i)
        if (m_apMembers[i] == member) records[i].inPosition = true;
}

void CTacticCapture::OnTeamEvent(const TeamEvent& ev) {
    const bool urgent = ev.kind == TeamEvent_SeenSomething || ev.kind == TeamEvent_HeardSomething;
    if (!urgent && ev.kind != TeamEvent_SeenSomethingQuiet && ev.kind != TeamEvent_HeardSomethingQuiet) return;
    // Free: alive and tracking nobody, or its target stands outside the team's zone; it takes an order only when
    // it is not already running to, moving or aiming.
    auto takesOrder = [&](CActor* m) {
        const CAIController* c = ControllerOf(m);
        if (!c || !Alive(m)) return false;
        const ActorSlotEntry* e = CurrentOf(m);
        const bool free = !e || !e->actor || !c->m_pTeam || !IsPositionInTeamZone(*c->m_pTeam, e->actor->GetPosition());
        return free && !c->HasTaskKind(Task_RunToInvestigate) && !c->HasTaskKind(Task_MoveTo) &&
               !c->HasTaskKind(Task_StandAim);
    };
    const Vec4 at = Vec4FromVec3(ev.position);
    if (urgent) {
        for (int32_t i = 0; i < m_iMemberCount; ++i)
            if (takesOrder(m_apMembers[i]))
                Order(this, m_apMembers[i], kTagInvestigate, Task_RunToInvestigate, &at, ev.instigator, 20);
        return;
    }
    int32_t nearest = -1;
    float best = 1e10f;
    for (int32_t i = 0; i < m_iMemberCount; ++i) {
        CActor* m = m_apMembers[i];
        if (!ControllerOf(m) || !Alive(m)) continue;
        const float d = Distance(m->GetPosition(), ev.position);
        if (d < best) best = d, nearest = i;
    }
    if (nearest >= 0 && takesOrder(m_apMembers[nearest]))
        Order(this, m_apMembers[nearest], kTagInvestigate, Task_Investigate, &at, ev.instigator, 20);
}

bool CTacticCapture::FindFlankSpot(float sign, const Vec3& from, const Vec3& target, int32_t skip, Vec3* out) const {
    ZWMap* map = GetLiveMap();
    if (!map) return false;
    const Vec3 d = Unit(Flat(Vec3Sub(target, from)));
    CNavMesh* teamMesh = NavMeshOf(m_pTeamManager);
    for (int k = 0; k < 15; ++k) {
        // A candidate behind the capturer (a negative distance) is turned the other way, so that it stays on the
        // side asked for.
        const float distance = kFlankDistances[k / 3];
        const float turn = (distance < 0.0f ? -sign : sign) * kFlankAngles[k % 3];
        const Vec3 step = Vec3Scale(Turned(d, turn), distance);
        Vec3 p = Vec3Add(from, step);
        if (!NavMesh::IsPointAwayFromDoorways(*map, -1, p)) continue;
        const int rect = NavMap::RectAt(*map, MakeVec3(p.x, p.y, p.z - kRectBelow));
        const int region = rect >= 0 ? NavMap::RectRegion(*map, rect) : -1;
        if (region < 0) continue;
        CNavMesh* mesh = GetRegionNavMesh(region, teamMesh);
        if (!mesh || mesh->IsPointOutsideMesh(region, p)) continue;
        if (Distance(p, target) < kFlankClearOfTarget || !IsLineClear(p, target)) continue;
        const Vec3 ray = Unit(Vec3Sub(target, p));
        bool blocked = false;
        for (int32_t i = 0; i < m_iMemberCount && !blocked; ++i)
            if (i != skip || i == capturer) blocked = IsActorNearRay(m_apMembers[i], p, ray);
        if (blocked) continue;
        const int floor = NavMap::RectAtWindow(*map, p, p.z - kFloorWindow, p.z + kFloorWindow);
        const ZWRect* r = floor >= 0 ? map->GetRect(floor) : nullptr;
        p.z = r ? NavMap::Floor(*r) : 0.0f;
        *out = p;
        return true;
    }
    return false;
}

void CTacticCapture::PlaceFlankers(bool positive, bool negative, int32_t member) {
    if (capturer < 0 || capturer >= m_iMemberCount) return;
    CActor* cap = m_apMembers[capturer];
    const ActorSlotEntry* e = CurrentOf(cap);
    if (!cap || !e || !e->actor) return;
    const Vec3 q = Vec3FromVec4(e->seenPosition);
    const Vec3 from = cap->GetPosition();
    if (member >= 0) {
        if (member >= m_iMemberCount || !m_apMembers[member]) return;
        Vec3 spot = m_apMembers[member]->GetPosition();
        if (positive) FindFlankSpot(1.0f, from, q, member, &spot);
        else if (negative) FindFlankSpot(-1.0f, from, q, member, &spot);
        records[member].position = spot;
        return;
    }
    Vec3 plus = {}, minus = {};
    const bool hasPlus = positive && FindFlankSpot(1.0f, from, q, -1, &plus);
    const bool hasMinus = negative && FindFlankSpot(-1.0f, from, q, -1, &minus);
    // The two free members nearest the target: tracking nobody or the capturer's target.
    int32_t a = -1, b = -1;
    float da = 1e30f, db = 1e30f;
    for (int32_t i = 0; i < m_iMemberCount; ++i) {
        CActor* m = m_apMembers[i];
        if (i == capturer || !Alive(m) || !ControllerOf(m)) continue;
        const ActorSlotEntry* own = CurrentOf(m);
        if (own && own->actor && own->actor != e->actor) continue;
        const float d = Distance(m->GetPosition(), q);
        if (d < da) b = a, db = da, a = i, da = d;
        else if (d < db) b = i, db = d;
    }
    if (a < 0) return;
    auto assign = [&](int32_t i, const Vec3& spot, bool side) {
        records[i].position = spot;
        records[i].side = side;
    };
    const Vec3 pa = m_apMembers[a]->GetPosition();
    if (hasPlus && hasMinus) {
        if (b >= 0) {
            const Vec3 pb = m_apMembers[b]->GetPosition();
            const float straight = Distance(pa, plus) + Distance(pb, minus);
            const float swapped = Distance(pa, minus) + Distance(pb, plus);
            if (straight <= swapped) assign(a, plus, true), assign(b, minus, false);
            else assign(a, minus, false), assign(b, plus, true);
        } else if (Distance(pa, plus) <= Distance(pa, minus)) {
            assign(a, plus, true);
        } else {
            assign(a, minus, false);
        }
    } else if (hasPlus) {
        assign(a, plus, true);
    } else if (hasMinus) {
        assign(a, minus, false);
    }
}

void CTacticCapture::Update() {
    CTactic::Update();
    if (m_iMemberCount == 0) return;
    const float dt = AIFrameTime;
    const float now = AITime;

    // The speaking member: the team's leader, else its first living member; member 0 when that names none here.
    CActor* speaker = nullptr;
    if (const CTeamManager* team = m_pTeamManager) {
        int32_t index = -1;
        for (int32_t i = 0; i < team->m_iMemberCount && index < 0; ++i)
            if (team->m_apMembers[i] == team->m_pLeader && Alive(team->m_pLeader)) index = i;
        for (int32_t i = 0; i < team->m_iMemberCount && index < 0; ++i)
            if (Alive(team->m_apMembers[i]) && team->m_apMembers[i]->m_bActive) index = i;
        if (index < 0) return;
        speaker = GetMember(index);
    }
    if (!speaker) speaker = GetMember(0);
    if (!speaker) return;

    bool tracking = false;
    for (int32_t i = 0; i < m_iMemberCount; ++i) {
        const ActorSlotList* t = TargetsOf(m_apMembers[i]);
        tracking = tracking || (Alive(m_apMembers[i]) && t && t->count > 0);
    }
    if (tracking) {
        standDownTime = kStandDownAfter;
    } else {
        standDownTime -= dt;
        if (standDownTime < 0.0f) Post(speaker, TeamEvent_BackToNormal, nullptr, m_apMembers[0]->GetPosition());
    }

    CActor* target = nullptr;
    Vec3 p = {};
    bool allQuiet = true;
    const TeamNavInfo* info = NavInfoOf(m_pTeamManager);
    for (int32_t i = 0; i < m_iMemberCount; ++i) {
        CActor* m = m_apMembers[i];
        CAIController* c = ControllerOf(m);
        if (!c || !c->m_bHasCharacter || !Alive(m)) continue;
        MemberRecord& r = records[i];
        c->RemoveIdleTasks();
        c->RemoveInvestigateTasks();
        const ActorSlotEntry* tracked = CurrentOf(m);
        if (tracked && tracked->actor) target = tracked->actor, p = Vec3FromVec4(tracked->seenPosition);

        // Reload, with its line: "CombatReload" for a lone survivor, "CombatTeamReload" with mates. Against a
        // weapon pickup the member empties the magazine first, then takes cover and backs away firing.
        const bool pickup = tracked && IsAmmoPickupTarget(target);
        if (c->m_iAmmo <= ReloadThreshold(*c, pickup) && !c->HasTaskKind(Task_TakeCover) &&
            !c->HasTaskKind(Task_Reload)) {
            if (pickup) {
                const Vec4 at = {p.x, p.y, p.z, 0.0f};
                Order(this, m, kTagTakeCover, Task_TakeCover, &at, target, 18);
                Order(this, m, kTagSuppressRetreat, Task_SuppressRetreat, &at, target, 16, false, kRetreatTime);
            }
            if (m->m_bNpcCombatFlag) {
                Order(this, m, kTagReload, Task_Reload, nullptr, nullptr, 20);
                if (m->GetWaterDepth() >= kSpeakDepth && g_ActorDamageHooks.speak)
                    g_ActorDamageHooks.speak(*m, CountLivingMembers() == 1 ? "CombatReload" : "CombatTeamReload", 0);
            }
        }
        if (!target) continue;

        // Sight counts once it has held 0.05 s, and for a second after it last counted (always while reloading).
        const float d = Distance(m->GetPosition(), p);
        bool sees = CanSeeActor(m, target, nullptr, false, true);
        if (!sees) r.sightDelay = kSightDelay;
        else if (r.sightDelay > 0.0f) r.sightDelay -= dt, sees = false;
        const bool reloading = RunsTask(c, Task_Reload);
        if (sees || reloading) r.lastSight = now;
        sees = now - r.lastSight < kSightMemory || reloading;

        Vec3 goal = p;
        if (!IsPointInTeamZones(m, p)) {
            Vec3 inside;
            if (PickZoneFiringPoint(info, target, m, &inside, false)) goal = inside;
        }
        if (capturer >= 0 && (capturer >= m_iMemberCount || !Alive(m_apMembers[capturer]))) capturer = -1;
        if (capturer >= 0) goal = r.position;

        const bool close = sees && d < kCaptureReach && (capturer < 0 || capturer == i);
        const bool placed = capturer >= 0 && r.inPosition && (sees || reloading);
        bool anySeen = false;
        for (int32_t k = 0; k < m_iMemberCount; ++k) anySeen = anySeen || records[k].seen;
        if (!anySeen) {
            for (int32_t k = 0; k < m_iMemberCount; ++k) records[k].seen = false;
            capturer = -1;
        }

        if (close || placed) {
            if (capturer < 0) {
                capturer = i;
                r.position = m->GetPosition();
                for (int32_t k = 0; k < m_iMemberCount; ++k) records[k].inPosition = k == i;
                PlaceFlankers(true, true, -1);
            }
            if (d < kBackAwayReach) {
                m->SetMoveDirection(Unit(Vec3Sub(m->GetPosition(), p)), false);
                m->SetAnimation(m->IsSwimming() ? AN_Swim : AN_StrafeWalk);
            } else if (!RunsUnownedTask(c)) {
                m->SetAnimation(Crouching(c) ? AN_CrouchTarget : AN_StandTarget);
            }
            RemoveFirstOfKind(c, Task_MoveTo);
            if (d >= kBackAwayReach) {
                const Vec4 now4 = Vec4FromVec3(target->GetPosition());
                Order(this, m, kTagStandAim, Task_StandAim, &now4, target, 25, true, kAITaskNoTimeLimit);
            }
            if (MayFireInState(c) && Faces(*m, p) && Alive(target) && r.fireDelay <= 0.0f) {
                const Vec4 at = Vec4FromVec3(p);
                Order(this, m, kTagFire, Task_Fire, &at, target, 50, true, kAITaskNoTimeLimit);
            } else {
                RemoveFirstOfKind(c, Task_Fire);
            }
            r.fireDelay -= dt;
        } else {
            if (capturer == i) capturer = -1;
            if (r.inPosition && capturer >= 0) PlaceFlankers(r.side, !r.side, i);
            r.inPosition = false;
            RemoveFirstOfKind(c, Task_StandAim);
            RemoveFirstOfKind(c, Task_Fire);
            m->SetLookAtBlendTarget(1.0f);
            // Measured in the floor plane: the goal may be the target's head.
            if (Vec3Length(Flat(Vec3Sub(goal, m->GetGroundPoint()))) > kInPositionReach) {
                const Vec4 at = Vec4FromVec3(goal);
                const bool aimAtTarget = IsPointInTeamZones(m, p) && !(goal.x == r.position.x &&
                                                                     goal.y == r.position.y && goal.z == r.position.z);
                Order(this, m, kTagMove, Task_MoveTo, &at, aimAtTarget ? target : nullptr, 50, true,
                      kAITaskNoTimeLimit, AN_Strafe);
            } else {
                r.inPosition = true;
            }
            r.fireDelay = 0.0f;
            c->m_fFireDelay = 0.2f + (1.0f - c->TriggerSkill());
        }
        if (StillAlert(c)) allQuiet = false;
        r.seen = sees;
        r.inPositionCopy = r.inPosition;
    }
    if (allQuiet && m_iMemberCount > 0) Post(speaker, TeamEvent_EnemyLost, target, m_apMembers[0]->GetPosition());
}

void CTacticCapture::DrawDebug() {
    for (int32_t i = 0; i < m_iMemberCount; ++i) {
        const CActor* m = m_apMembers[i];
        if (!m) continue;
        const uint32_t colour = i == capturer ? 0xFFFF4040u : records[i].side ? 0xFF40FF40u : 0xFF4040FFu;
        AIDebugDrawLine(m->GetPosition(), records[i].position, colour);
    }
}
