// A controller's AI events: the filter that files them in its event memory, the think-frame reactions that turn
// them into suspicion, look-at tasks and team communications, the alert update, the relation between two actors,
// and the event-memory queries.
#include "ai/controller_events.h"

#include <algorithm>

#include "ai/actor_perception.h"
#include "ai/actors/actor.h"
#include "ai/actors/actor_manager.h"
#include "ai/ai_manager.h"
#include "ai/ai_object_set.h"
#include "ai/ai_task_list.h"
#include "ai/controller_alert.h"
#include "ai/event_memory.h"
#include "ai/path_follow.h"
#include "ai/target_list.h"
#include "ai/team_event_queue.h"
#include "app/core/console.h"
#include "character/character_controller.h"
#include "physics/physics_lock.h"
#include "water/water_game.h"
#include "water/water_grid_manager.h"
#include "world/map.h"
#include "world/water_surface.h"

namespace {

constexpr float kRecentShotAge = 3.0f;        // age units: a bullet impact after the shot that made it
constexpr float kFlashBeforeShotAge = 0.3f;   // a gunshot heard right after its muzzle flash was seen
constexpr float kObjectNoiseAge = 3.0f;
constexpr float kObjectNoiseSpacing = 500.0f;
constexpr float kRecentlySeen = 3.0f;         // seconds
constexpr float kLookAtSuspicion = 6.0f;      // above it a quiet event is reported instead of looked at

bool IsHearing(int32_t kind) { return kind == Event_HearThreatening || kind == Event_HearNonThreatening; }
bool IsThreatKind(int32_t kind) { return kind >= Event_HearThreatening && kind <= Event_SeeNonThreatening; }

bool IsCombatMode(const CTactic* tactic) {
    return tactic && (tactic->GetKind() == Tactic_Combat || tactic->GetKind() == Tactic_Capture ||
                      tactic->GetKind() == Tactic_RangedCombat);
}

}  // namespace

bool IsActorInWater(CActor* actor) {
    ZWMap* map = GetLiveMap();
    return actor && map && QueryWaterHeightAbove(*map, actor->GetGroundPoint()) <= -1.0f;
}

bool IsPointInTeamZone(const CAIController& controller, Vec3* out, bool onlySameRect, const Vec3& point) {
    if (out) *out = point;
    ZWMap* map = GetLiveMap();
    const CTeamManager* team = controller.m_pTeam;
    if (!map || !team) return false;
    // 10 units up from the point (z down), so that a point on a floor finds the rectangle above that floor.
    const int rect = map->FindRectAtFocus(MakeVec3(point.x, point.y, point.z - 10.0f));
    if (rect < 0) return false;
    const int region = map->GetRectRegion(rect);
    const int pawnRegion = controller.m_pPawn ? controller.m_pPawn->m_iRegion : -1;
    bool candidate = false, atEdge = false, pushed = false;
    auto visit = [&](int32_t r) {
        if (onlySameRect ? r != rect : map->GetRectRegion(r) != region) return;
        candidate = true;
        if (atEdge || pushed || !g_AIPathHooks.nearZoneEdge || !g_AIPathHooks.nearZoneEdge(r, point)) return;
        if (!out) {
            atEdge = true;
            return;
        }
        // The push starts from the point each time, so one push serves every candidate.
        *out = controller.PushAwayFromEdges(pawnRegion, point, 0.0f);
        pushed = true;
    };
    for (int32_t r : team->m_aPatrolRects) visit(r);
    for (int32_t r : team->m_aAttackRects)
        if (std::find(team->m_aPatrolRects.begin(), team->m_aPatrolRects.end(), r) == team->m_aPatrolRects.end())
            visit(r);
    return candidate && !atEdge;
}

BehaviourToGroup CAIController::GetBehaviourTo(const CActor* other) const {
    if (!other || !m_pPawn) return BehaviourToGroup_Neutral;
    return BehaviourBetweenTypes(m_pPawn->m_eType, other->m_eType);
}

void CAIController::OnEvent(const AIEvent* event) {
    if (!event || !m_pPawn || !m_pEvents || m_pPawn->IsDead()) return;
    if (!m_pPawn->m_bActive || (m_pPawn != event->source && m_pPawn->m_fCountdown > 0.0f)) return;
    if (!m_pTeam || m_pTeam->Activation() != CTeamManager::kTeamActive) return;
    const AIEventMemory& memory = *m_pEvents;
    CActor* instigator = event->instigator;
    const bool hostileInstigator =
        instigator && instigator != m_pPawn && GetBehaviourTo(instigator) == BehaviourToGroup_Hostile;
    const int32_t d = event->description;

    if (d == EventDesc_BulletImpact && m_pTactic && hostileInstigator) {
        ZWMap* map = GetLiveMap();
        if (map && map->GetRegionAtFocus(event->position) == m_pPawn->m_iRegion &&
            (memory.CountMatching(EventDesc_GunShot, kRecentShotAge, instigator, nullptr, 0, false) > 0 ||
             memory.CountMatching(EventDesc_SeeMuzzleFlash, kRecentShotAge, instigator, nullptr, 0, false) > 0))
            return;
    }
    if (d == EventDesc_GunShot && instigator &&
        memory.CountMatching(EventDesc_SeeMuzzleFlash, kFlashBeforeShotAge, instigator, nullptr, 0, false) > 0)
        return;
    const bool warns = d == EventDesc_BulletClose || d == EventDesc_HitByBullet || d == EventDesc_Explosion ||
                       d == EventDesc_GrenadeBounce || d == EventDesc_HitByFrag || d == EventDesc_SeeGrenade;
    if (warns && m_pTactic && hostileInstigator) {
        TeamEvent t = {m_pPawn, TeamEvent_UnderFire, 0, instigator, event->subject, event->kind, d, 0, event->position};
        PostTeamEvent(m_pTeam, t);
    }
    if (d == EventDesc_ObjectCollision || d == EventDesc_ObjectMoved) {
        const Vec4 p = {event->position.x, event->position.y, event->position.z, 0.0f};
        if (GetWaterGridManager().GetWaterSurfaceHeight(1, p) > 0.0f) return;
        if (memory.CountMatching(d, kObjectNoiseAge, nullptr, &event->position, kObjectNoiseSpacing, false) > 0) return;
        if (memory.CountMatching(d, 1e30f, nullptr, nullptr, 0, true) >= 2) return;
    }
    if (IsHearing(event->kind)) {
        const CharacterController* c = m_pPawn->GetCharacter();
        const float reach = m_pPawn->m_fNpcSettingB *
                            (c && c->waterState.waterMode == 2 ? kHearingReachSubmerged : kHearingReach);
        if (Vec3DistanceSquared(m_pPawn->GetPosition(), event->position) > reach * reach) return;
    }
    m_pEvents->Push(*event);
    ++eventsHeard;
    // The first event of the player a controller files in a level is worth a line: the AI hears the player.
    if (instigator && instigator->m_eType == ActorType_Player && playerEventsHeard++ == 0)
        ConsolePrint("AI: %d \"%.64s\" filed the player's first event: %s (%s), %.0f units away\n",
                     int(m_pPawn->m_iId), m_pPawn->m_szName, EventDescName(d), EventName(event->kind),
                     double(Vec3Length(Vec3Sub(event->position, m_pPawn->GetPosition()))));
    lastEventDesc = d;
}

void CAIController::ProcessEvents() {
    if (!m_pTactic || !m_pEvents || !m_pPawn) return;
    const bool combat = IsCombatMode(m_pTactic);
    for (int i = kAIEventMemorySize - 1; i >= 0; --i) {
        AIEventMemoryEntry& entry = m_pEvents->m_aEntries[i];
        if (entry.processed || entry.event.description == EventDesc_None) continue;
        if (i != kAIEventMemorySize - 1 && entry.age < m_pPawn->m_fNpcRandomValue) continue;
        entry.processed = 1;
        const AIEvent e = entry.event;
        CActor* instigator = e.instigator;
        if (instigator == m_pPawn || GetBehaviourTo(instigator) == BehaviourToGroup_Friend ||
            e.description == EventDesc_Music)
            continue;
        if (e.description != EventDesc_Door) {
            const Vec3 point =
                e.source && e.description != EventDesc_Explosion ? e.source->GetGroundPoint() : e.position;
            Vec3 scratch;
            if (!IsPointInTeamZone(*this, &scratch, false, point)) continue;
        }
        if (e.description == EventDesc_FloodWave) continue;

        const bool attentive = !combat || IsInvestigating() || (m_bInCover && !m_bFiring) ||
                               !m_pTargets || m_pTargets->count == 0;
        const ActorSlotEntry* known = m_pTargets ? m_pTargets->Find(instigator) : nullptr;
        const bool recentlySeen = known && known->timeSinceSeen < kRecentlySeen;
        if (combat && IsThreatKind(e.kind) && instigator && m_pTargets) {
            int32_t part = 0;
            const bool seen = CanSeeActor(m_pPawn, instigator, &part, true, false);
            m_pTargets->UpdateTarget(instigator, seen, part, nullptr, nullptr, nullptr, true);
            if (seen) {
                if (!ActorSlotList::IsFarFromLastKnown(instigator, *m_pTargets) && recentlySeen) return;
            } else if (!recentlySeen &&
                       (e.description == EventDesc_GunShot || e.description == EventDesc_FootstepWalk ||
                        e.description == EventDesc_FootstepRun || e.description == EventDesc_Voice)) {
                m_pTargets->UpdateEstimate(instigator, &e.position);
            }
        }
        if (e.kind == Event_HearNonThreatening && IsActorInWater(m_pPawn)) continue;
        if (e.description == EventDesc_Explosion) {
            const int object =
                m_pKnownObjects ? m_pKnownObjects->FindNearFlagged(e.position.x, e.position.y, e.position.z) : 0;
            if (object) {
                m_pKnownObjects->Remove(object);
                continue;
            }
            if (!e.source) continue;
        }

        const int32_t delivery = m_pTargets && m_pTargets->count > 0 ? 5 : 0;
        auto post = [&](int32_t kind, int32_t when, CActor* about, CActor* subject) {
            TeamEvent t = {m_pPawn, kind, when, about, subject, e.kind, e.description, 0, e.position};
            PostTeamEvent(m_pTeam, t);
        };
        auto lookAt = [&] {
            AITask t = {};
            const Vec4 at = {e.position.x, e.position.y, e.position.z, 0.0f};
            MakeAITask(&t, 0, Task_LookAt, &at, 1.0f, nullptr, e.source, 0, false, 30, kAITaskKeepAnimation, nullptr);
            AddTask(t, false);
        };
        float suspicion = 0.0f;
        switch (e.kind) {
        case Event_HearThreatening:
        case Event_SeeThreatening: {
            const bool perceived = e.source ? CanSeeActor(m_pPawn, e.source, nullptr, true, false)
                                            : m_pPawn->CanSeePoint(true, nullptr, e.position);
            if (e.description == EventDesc_SeeMuzzleFlash && instigator && m_pTargets &&
                !m_pTargets->Contains(instigator)) {
                TeamEvent t = {m_pPawn, TeamEvent_EnemySpotted, 0, instigator, e.subject, Event_SeeThreatening,
                               EventDesc_SeeEnemy, 1, e.position};
                PostTeamEvent(m_pTeam, t);
            } else if (perceived || attentive) {
                post(e.kind == Event_SeeThreatening ? TeamEvent_SeenSomething : TeamEvent_HeardSomething, delivery,
                     perceived ? e.source : nullptr, e.subject);
            }
            suspicion = 6.0f;
            break;
        }
        case Event_HearNonThreatening:
        case Event_SeeNonThreatening:
            if (attentive) {
                if (m_fSuspicion > kLookAtSuspicion)
                    post(e.kind == Event_SeeNonThreatening ? TeamEvent_SeenSomethingQuiet : TeamEvent_HeardSomethingQuiet,
                         delivery, nullptr, e.subject);
                else
                    lookAt();
            }
            suspicion = 2.0f;
            break;
        case Event_TakenDamage: post(TeamEvent_BeenHit, 0, instigator, e.subject); break;
        case Event_NearlyTakenDamage: post(TeamEvent_UnderFire, 0, instigator, e.subject); break;
        case Event_SeeShadows:
            if (attentive) {
                if (m_fSuspicion > kLookAtSuspicion)
                    post(TeamEvent_SeenSomethingQuiet, delivery, nullptr, e.subject);
                else
                    lookAt();
            }
            suspicion = 0.8f;
            break;
        default: break;
        }
        if (suspicion > 0.0f && !(e.source && CanSeeActor(m_pPawn, e.source, nullptr, true, false))) m_fSuspicion += suspicion;
    }
}

void CAIController::InitMemoryParts() {
    FreeMemoryParts();
    m_pTargets = new ActorSlotList;
    m_pTargets->Init();
    m_pTargets->owner = m_pPawn;
    m_pTasks = new AITaskList{};
    m_pEvents = new AIEventMemory{};
    m_pEvents->Clear();
    // Built on the first think frame with a team (the update's known-object step).
    m_pKnownObjects = new AIObjectSet;
}

void CAIController::FreeMemoryParts() {
    delete m_pTargets;
    delete m_pTasks;
    delete m_pEvents;
    delete m_pKnownObjects;
    m_pTargets = nullptr;
    m_pTasks = nullptr;
    m_pEvents = nullptr;
    m_pKnownObjects = nullptr;
}

void CAIController::ResetMemoryParts() {
    if (m_pTargets) m_pTargets->Clear();
    m_pTactic = nullptr;
    if (m_pTasks) m_pTasks->Clear();
    if (m_pEvents)
        for (AIEventMemoryEntry& e : m_pEvents->m_aEntries) e.event.description = EventDesc_None;
    m_eAlertStatus = m_eMinAlertStatus = AlertStatus_Relaxed;
    m_fSuspicion = m_fAlertHoldTime = 0.0f;
}

bool CAIController::IsThinkFrame() const { return m_pPawn && m_pPawn->m_iId % 8 == AIFramePhase; }

void CAIController::SetCharacterState(int32_t state) {
    PhysicsWriteScope write;
    if (m_pCharacter) m_pCharacter->CanRequest(state);
    m_iCharacterState = state;
}

void CAIController::UpdateAlert() {
    UpdateAlertValues({m_fSuspicion, m_fMinSuspicion, m_eAlertStatus, m_eMinAlertStatus, m_fAlertHoldTime},
                      AIFrameTime);
}

void CAIController::AgeEvents() {
    if (m_pEvents) m_pEvents->Age(AIFrameTime);
}
void CAIController::ClearEvents() {
    if (m_pEvents) m_pEvents->Clear();
}
bool CAIController::HasRecentBulletHit() const { return m_pEvents && m_pEvents->HasRecentBulletHit(); }
int CAIController::CountRecentEventsBy(const CActor* instigator, int32_t description, float ageLimit) const {
    return m_pEvents ? m_pEvents->CountRecentEventsBy(instigator, description, ageLimit) : 0;
}
int CAIController::CountFreshEventsOfKind(const CActor* instigator, int32_t kind) const {
    return m_pEvents ? m_pEvents->CountFreshEventsOfKind(instigator, kind) : 0;
}
Vec3 CAIController::FindWatchedPosition(const CActor* actor) const {
    if (!actor) return {};
    for (int i = 0; m_pEvents && i < kAIEventMemorySize; ++i) {
        const AIEvent& e = m_pEvents->m_aEntries[i].event;
        if ((e.description == EventDesc_GunShot || e.description == EventDesc_SeeMuzzleFlash) && e.instigator == actor)
            return e.position;
    }
    return actor->GetPosition();
}
CActor* CAIController::GetFreshThreatSource() const { return m_pEvents ? m_pEvents->GetFreshThreatSource() : nullptr; }

CActor* CAIController::GetCurrentTarget() const {
    const ActorSlotEntry* e = m_pTargets ? m_pTargets->GetCurrent() : nullptr;
    return e ? e->actor : nullptr;
}
