// The guard tactic's rounds (posts, turns, reloads), its answers to the ends of its tasks and to the team's events.
#include "ai/tactics/tactic_guard.h"

#include <cmath>
#include <cstring>

#include "ai/actor_update.h"
#include "ai/ai_debug_draw.h"
#include "ai/event_memory.h"
#include "ai/tactics/escape_queries.h"
#include "ai/tactics/tactic_combat_parts.h"
#include "ai/team_event_queue.h"
#include "app/core/console.h"
#include "world/game_map.h"

using namespace combat_parts;

CTacticGuard::Counts CTacticGuard::s_counts = {};

namespace {

// Lines of each kind said per run; the shut-down line counts them all.
constexpr uint32_t kGuardToldLines = 12;

constexpr int32_t kGuardAwaitingOrdersState = 39;
constexpr float kGuardAlertOnFire = 30.0f;

int GuardTeamNo(const CTactic& t) { return t.GetTeamManager() ? TeamNumber(*t.GetTeamManager()) : -1; }

void GuardStandStill(CActor* m) {
    if (m) m->SetAnimation(Crouching(ControllerOf(m)) ? AN_CrouchIdle : AN_Stand);
}

// The rounds that may be left in the magazine before a reload: the integer part of 0.3 of its size.
int32_t GuardReloadThreshold(const CAIController& c) { return c.GetScaledMagazineSize(); }

Vec3 GuardFlatUnit(const Vec3& v) {
    const float l = std::hypot(v.x, v.y);
    return l > 1e-4f ? MakeVec3(v.x / l, v.y / l, 0.0f) : MakeVec3(1.0f, 0.0f, 0.0f);
}

// The first remembered event about the actor that gave its place away (its shot heard or its muzzle flash seen),
// else where it stands now.
Vec3 GuardRememberedPosition(const CAIController& c, const CActor& target) {
    if (c.m_pEvents)
        for (const AIEventMemoryEntry& e : c.m_pEvents->m_aEntries)
            if ((e.event.description == EventDesc_GunShot || e.event.description == EventDesc_SeeMuzzleFlash) &&
                e.event.instigator == &target)
                return e.event.position;
    return target.GetPosition();
}

// The member's investigation (plain or SWAT) whose point lies within `reach` of the point.
bool GuardInvestigatesNear(CAIController& c, const Vec3& point, float reach) {
    for (int32_t kind : {Task_Investigate, Task_SWATInvestigate}) {
        const int i = c.FindTaskIndex(kind);
        const AITask* t = i >= 0 ? c.GetTaskSlot(i) : nullptr;
        if (t && Distance(Vec3FromVec4(t->targetPosition), point) <= reach) return true;
    }
    return false;
}

// The actor an event is about: its subject, else its instigator (the members' own posts name only the instigator).
CActor* GuardTargetOf(const TeamEvent& e) { return e.subject ? e.subject : e.instigator; }

}  // namespace

int32_t CTacticGuard::SlotOf(const CActor* actor) const {
    for (int32_t i = 0; actor && i < m_iMemberCount; ++i)
        if (m_apMembers[i] == actor) return i;
    return -1;
}

CTacticGuard::Post CTacticGuard::PostOf(CActor& m) const {
    const int32_t k = SlotOf(&m);
    Post post = {m.m_vPlacedPosition, k >= 0 ? joinFacings[k] : GuardFlatUnit(m.m_vFacing)};
    const CAIController* c = ControllerOf(&m);
    const int32_t record = c && c->m_iNpcRecord >= 0 ? c->m_iNpcRecord : m.handle;
    auto* map = dynamic_cast<QenMap*>(GetLiveMap());
    if (map && record >= 0 && size_t(record) < map->m_npcs.size() && !map->m_npcs[size_t(record)].path.empty()) {
        Vec4 at = {}, t1 = {}, t2 = {};
        uint32_t words[3] = {};
        map->GetSplineKnot(record, at, t1, t2, words);
        post.position = Vec3FromVec4(at);
        post.direction = GuardFlatUnit(Vec3FromVec4(t1));
        const ZWRect* r = map->GetRect(map->FindRectBelowPoint(post.position, map->m_defaultRangeLow,
                                                               map->m_defaultRangeHigh));
        if (r) post.position.z = r->base;
    } else if (const NpcRespawnPoints* points = GetNpcRespawnPoints(record)) {
        if (const RespawnPoint* p = GetRespawnPoint(*points, 0)) post.direction = GuardFlatUnit(p->direction);
    }
    if (NavMeshOf(m_pTeamManager) && IsWaterDeeperThan(post.position, -50.0f)) post.position = m.GetGroundPoint();
    return post;
}

void CTacticGuard::AddMember(CActor* actor) {
    CTactic::AddMember(actor);
    const int32_t k = SlotOf(actor);
    if (k < 0) return;
    memberStates[k] = kToPost;
    threatPositions[k] = {};
    joinFacings[k] = GuardFlatUnit(actor->m_vFacing);
    GuardStandStill(actor);
}

void CTacticGuard::RemoveMember(CActor* actor) {
    const int32_t k = actor && actor->m_eType != ActorType_Player ? SlotOf(actor) : -1;
    CTactic::RemoveMember(actor);
    if (k < 0 || SlotOf(actor) >= 0) return;
    // The later members moved down one place: their records move with them.
    for (int32_t i = k; i < kMaxMembers - 1; ++i) {
        memberStates[i] = memberStates[i + 1];
        threatPositions[i] = threatPositions[i + 1];
        joinFacings[i] = joinFacings[i + 1];
    }
    memberStates[kMaxMembers - 1] = kToPost;
    threatPositions[kMaxMembers - 1] = joinFacings[kMaxMembers - 1] = {};
}

void CTacticGuard::DrawDebug() {
    if (!NavMeshOf(m_pTeamManager)) return;
    for (int32_t i = 0; i < m_iMemberCount; ++i) {
        CActor* m = m_apMembers[i];
        if (!m) continue;
        const Post p = PostOf(*m);
        DrawDebugCircle(p.position, kPostReach, memberStates[i] == kOnPost ? 0xFF00FF00u : 0xFFFFFF00u);
        AIDebugDrawLine(p.position, Vec3Add(p.position, Vec3Scale(p.direction, 100.0f)), 0xFF00FF00u);
    }
}

void CTacticGuard::Update() {
    // Members no longer active leave first, as from every tactic: a guard round never orders an actor out of play.
    CTactic::Update();
    for (int32_t i = 0; i < m_iMemberCount; ++i) {
        CActor* m = m_apMembers[i];
        CAIController* c = ControllerOf(m);
        if (!m || !c || !c->m_bHasCharacter || !c->m_pCharacter || m->IsDead() || c->IsInvestigating()) continue;
        if (c->HasTaskKind(Task_TakeCover) || c->HasTaskKind(Task_CoverDirection) || c->HasTaskKind(Task_PeekFire) ||
            c->HasTaskKind(Task_OnFireAttack))
            continue;
        if (c->m_iAmmo <= GuardReloadThreshold(*c) && m->m_bNpcCombatFlag && !c->HasTaskKind(Task_Reload))
            Order(this, m, kTagReload, Task_Reload, nullptr, nullptr, 20);
        if (c->m_pCharacter->currentState == kGuardAwaitingOrdersState && (!c->m_pTargets || c->m_pTargets->count == 0))
            GuardStandStill(m);
        switch (memberStates[i]) {
        case kToPost: {
            const Post p = PostOf(*m);
            const Vec4 at = Vec4FromVec3(p.position);
            if (Distance(m->GetGroundPoint(), p.position) > kPostReach) {
                Order(this, m, kTagWalkToPost, Task_MoveTo, &at, nullptr, 30, false, 0.0f, AN_Walk2);
                memberStates[i] = kWalkingToPost;
                ++s_counts.walksToPost;
            } else {
                memberStates[i] = kAtPost;
            }
            break;
        }
        case kAtPost: {
            const Post p = PostOf(*m);
            const Vec4 facing = Vec4FromVec3(Vec3Add(p.position, Vec3Scale(p.direction, 100.0f)));
            if (const int w = c->FindTaskIndex(Task_MoveTo); w >= 0) c->RemoveTaskAt(w);
            Order(this, m, kTagTurnAtPost, Task_TurnTowards, &facing, nullptr, 35, false, 0.0f, AN_Turn);
            memberStates[i] = kOnPost;
            if (s_counts.postsTaken++ < kGuardToldLines)
                ConsolePrint("AI: team %d guard: %d \"%s\" on its post at (%.0f, %.0f, %.0f) facing (%.2f, %.2f)\n",
                             GuardTeamNo(*this), int(m->m_iId), m->m_szName, double(p.position.x), double(p.position.y),
                             double(p.position.z), double(p.direction.x), double(p.direction.y));
            break;
        }
        default: break;
        }
    }
}

void CTacticGuard::OrderSearch(CActor* m, const char* why) {
    CAIController* c = ControllerOf(m);
    if (!c || !c->m_pTeam) return;
    TeamEvent e = {};
    e.sender = m;
    e.kind = TeamEvent_OrderSearch;
    e.position = m->GetPosition();
    e.priority = 5;  // not relayed: the order is for this team
    PostTeamEvent(c->m_pTeam, e);
    if (s_counts.searchOrders++ < kGuardToldLines)
        ConsolePrint("AI: team %d guard: %d \"%s\" calls for a search (%s)\n", GuardTeamNo(*this), int(m->m_iId),
                     m->m_szName, why);
}

void CTacticGuard::OnTaskFinished(CActor* m, AITask* task, int32_t result, int32_t tag) {
    const int32_t k = SlotOf(m);
    CAIController* c = ControllerOf(m);
    if (k < 0 || !c || !task) return;
    const Vec4 threat = Vec4FromVec3(threatPositions[k]);
    switch (tag) {
    case kTagWalkToPost:
        if (result == TaskResult_Succeeded) {
            memberStates[k] = kAtPost;
        } else if (result == TaskResult_Failed) {
            memberStates[k] = kToPost;
            GuardStandStill(m);
        }
        return;
    case kTagTurnAtPost: GuardStandStill(m); return;
    case kTagInvestigate:
        memberStates[k] = kToPost;
        if (s_counts.returns++ < kGuardToldLines)
            ConsolePrint("AI: team %d guard: %d \"%s\" investigation %s: back to its post\n", GuardTeamNo(*this),
                         int(m->m_iId), m->m_szName,
                         result == TaskResult_Succeeded ? "found nothing" : result == TaskResult_Failed ? "failed"
                                                                                                        : "ended");
        return;
    case kTagTakeCover:
        Order(this, m, kTagFirstWatch, Task_CoverDirection, &threat, nullptr, 20, false, 5.0f, kAITaskKeepAnimation,
              task->parameter);
        if (result != TaskResult_Succeeded) OrderSearch(m, "no cover taken");
        return;
    case kTagFirstWatch:
        if (result == TaskResult_Failed) {
            if (const int f = c->FindTaskIndex(Task_Fire); f >= 0) c->RemoveTaskAt(f);
            Order(this, m, kTagCarefulLook, Task_SWATInvestigate, &threat, task->targetActor, 20, false, 0.0f,
                  kAITaskKeepAnimation, task->parameter);
        } else {
            Order(this, m, kTagSecondWatch, Task_CoverDirection, &threat, nullptr, 20, false, 5.0f,
                  kAITaskKeepAnimation, task->parameter);
        }
        return;
    case kTagSecondWatch: OrderSearch(m, "the cover watch is over"); return;
    case kTagCarefulLook:
        if (result != TaskResult_Succeeded) OrderSearch(m, "the careful look failed");
        return;
    default: return;
    }
}

void CTacticGuard::OnTeamEvent(const TeamEvent& ev) {
    if (m_iMemberCount <= 0) return;
    const Vec4 at = Vec4FromVec3(ev.position);
    switch (ev.kind) {
    case TeamEvent_SeenSomethingQuiet: case TeamEvent_HeardSomethingQuiet: {
        int32_t best = -1;
        float bestDistance = 0.0f;
        for (int32_t i = 0; i < m_iMemberCount; ++i) {
            const CActor* m = m_apMembers[i];
            // A dead member nearest to it would take the order and nobody would go.
            if (!Alive(m) || !m->m_pController) continue;
            const float d = Distance(m->GetPosition(), ev.position);
            if (best < 0 || d < bestDistance) best = i, bestDistance = d;
        }
        CActor* m = best >= 0 ? m_apMembers[best] : nullptr;
        CAIController* c = ControllerOf(m);
        if (!c) return;
        if (const int l = c->FindTaskIndex(Task_LookAt); l >= 0) c->RemoveTaskAt(l);
        if (GuardInvestigatesNear(*c, ev.position, kSameInvestigation)) return;
        int32_t order = 20;
        if (const int w = c->FindTaskIndex(Task_CoverDirection); w >= 0) order = c->GetTaskSlot(w)->order - 1;
        const int32_t kind = c->m_eAlertStatus != AlertStatus_Relaxed ? Task_SWATInvestigate : Task_Investigate;
        Order(this, m, kTagInvestigate, kind, &at, GuardTargetOf(ev), order, false, 0.0f, kAITaskKeepAnimation,
              ev.eventDescription);
        const bool heard = ev.kind == TeamEvent_HeardSomethingQuiet;
        c->m_bInvestigateSound = heard ? 1 : 0;
        if (s_counts.investigations++ < kGuardToldLines)
            ConsolePrint("AI: team %d guard: %d \"%s\" investigates something %s at (%.0f, %.0f, %.0f), %.0f units "
                         "away\n",
                         GuardTeamNo(*this), int(m->m_iId), m->m_szName, heard ? "heard" : "seen", double(ev.position.x),
                         double(ev.position.y), double(ev.position.z), double(bestDistance));
        return;
    }
    case TeamEvent_SeenSomething: case TeamEvent_HeardSomething: {
        if (ev.eventDescription == EventDesc_Fire) return;
        for (int32_t i = 0; i < m_iMemberCount; ++i) {
            CActor* m = m_apMembers[i];
            CAIController* c = ControllerOf(m);
            if (!c || !Alive(m) || c->HasTaskKind(Task_TakeCover) || c->HasTaskKind(Task_CoverDirection)) continue;
            Order(this, m, kTagInvestigate, Task_RunToInvestigate, &at, GuardTargetOf(ev), 20, false, 0.0f,
                  kAITaskKeepAnimation, ev.eventDescription);
            c->m_bInvestigateSound = ev.kind == TeamEvent_HeardSomething ? 1 : 0;
            ++s_counts.investigations;
        }
        return;
    }
    case TeamEvent_UnderFire: case TeamEvent_BeenHit: {
        CActor* attacker = GuardTargetOf(ev);
        int32_t covering = 0;
        for (int32_t i = 0; i < m_iMemberCount; ++i) {
            CActor* m = m_apMembers[i];
            CAIController* c = ControllerOf(m);
            if (!c || !Alive(m)) continue;
            if (attacker) {
                c->RemoveInvestigateTasks();
                m->SetAnimation(AN_Strafe);
                threatPositions[i] = GuardRememberedPosition(*c, *attacker);
                const Vec4 threat = Vec4FromVec3(threatPositions[i]);
                Order(this, m, kTagTakeCover, Task_TakeCover, &threat, attacker, 20, false, 0.0f,
                      kAITaskKeepAnimation, ev.eventDescription);
                Order(this, m, kTagFire, Task_Fire, &threat, attacker, 5, true);
                ++covering;
            }
            c->m_fSuspicion = kGuardAlertOnFire;
        }
        if (covering > 0 && s_counts.coverOrders++ < kGuardToldLines)
            ConsolePrint("AI: team %d guard: under fire from %d \"%s\": %d member%s take cover\n", GuardTeamNo(*this),
                         int(attacker->m_iId), attacker->m_szName, int(covering), covering == 1 ? "" : "s");
        return;
    }
    default: return;
    }
}
