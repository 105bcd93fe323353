// The controller's per-frame update: every frame the cover record is let go, the tasks run and the event memory
// ages; on the pawn's think frame (one AI step in eight) it looks at the other actors, keeps its targets, reacts to
// being shot at, handles the due events and follows its alert.
#include <cmath>

#include "ai/cover_tasks.h"
#include "ai/actor_perception.h"
#include "ai/actors/actor.h"
#include "ai/actors/actor_manager.h"
#include "ai/actors/ai_controller.h"
#include "ai/ai_geometry.h"
#include "ai/ai_manager.h"
#include "ai/difficulty_accuracy.h"
#include "ai/ai_object_set.h"
#include "ai/ai_tactic.h"
#include "ai/ai_task_list.h"
#include "ai/controller_events.h"
#include "ai/event_memory.h"
#include "ai/target_list.h"
#include "app/core/random.h"
#include "app/engine_frame.h"
#include "character/character_controller.h"
#include "player/player_record.h"
#include "world/game_map.h"
#include "world/map.h"
#include "world/uid_table.h"

namespace {

// The index in a team record's zone list of the last zone that lists the rectangle under the pawn, else of the zone
// holding the rectangle whose centre lies nearest the pawn; -1 when the list names no rectangle of the area.
int32_t NearestZoneIn(ZWMap& map, const std::vector<uint32_t>& zones, uint32_t underUid, const Vec3& at) {
    const int area = map.GetCurrentArea();
    int32_t holding = -1, nearest = -1;
    float best = 99999.9f;
    for (size_t i = 0; i < zones.size() && area >= 0; ++i) {
        const int z = map.FindIndexByUid(kUidZone, zones[i]);
        const ZWZone* zone = z >= 0 ? map.m_zones[area].At(z) : nullptr;
        if (!zone) continue;
        for (const uint32_t& uid : zone->items) {
            if (uid == underUid) holding = int32_t(i);
            const int r = map.FindIndexByUid(kUidRect, uid);
            const ZWRect* rect = r >= 0 ? map.GetRect(r) : nullptr;
            if (!rect) continue;
            const Vec3 centre = MakeVec3(0.5f * (rect->x1 + rect->x2), 0.5f * (rect->y1 + rect->y2), rect->top);
            const float d = Vec3Length(Vec3Sub(centre, at));
            if (d < best) best = d, nearest = int32_t(i);
        }
    }
    return holding >= 0 ? holding : nearest;
}

// The pawn's nearest zones of its team's patrol and attack lists, once a rectangle lies under it.
void FindNearestZones(CAIController& c, CActor& pawn) {
    auto* map = dynamic_cast<QenMap*>(GetLiveMap());
    const QenAreaGameData* area = map ? map->CurrentGameArea() : nullptr;
    const int32_t record = c.m_pTeam ? c.m_pTeam->m_iTeamRecord : -1;
    if (!area || record < 0 || size_t(record) >= area->teams.size()) return;
    const Vec3 at = pawn.GetPosition();
    const int under = map->FindRectBelowPoint(at, map->m_defaultRangeLow, map->m_defaultRangeHigh);
    const ZWRect* rect = under >= 0 ? map->GetRect(under) : nullptr;
    if (!rect) return;
    const QenTeamRecord& team = area->teams[size_t(record)];
    c.m_aiNearestZone[0] = NearestZoneIn(*map, team.patrolZones, rect->uid, at);
    c.m_aiNearestZone[1] = NearestZoneIn(*map, team.attackZones, rect->uid, at);
}

// Behaviour states the update reads: carried by water, and the two states in which no task runs.
constexpr int32_t kStateCarriedByWater = 7;
constexpr int32_t kStateNoTasksA = 13;
constexpr int32_t kStateNoTasksB = 210;

// Team communications of the scan (number, event kind, description, relay).
struct ScanPost {
    int32_t number, eventKind, description;
    uint8_t relay;
};
constexpr ScanPost kNewThreat = {TeamEvent_EnemySpotted, Event_SeeThreatening, EventDesc_SeeEnemy, 1};
constexpr ScanPost kTargetKilled = {1, Event_None, EventDesc_None, 1};
constexpr ScanPost kChangedRegion = {3, Event_SeeThreatening, EventDesc_SeeEnemy, 1};
constexpr ScanPost kPositionKnown = {TeamEvent_EnemyPosKnown, Event_SeeThreatening, EventDesc_SeeEnemy, 1};
constexpr ScanPost kGrenadeSeen = {TeamEvent_Grenade, Event_SeeThreatening, EventDesc_SeeGrenade, 1};
constexpr ScanPost kDeadBody = {TeamEvent_SeenSomethingQuiet, Event_SeeThreatening, EventDesc_SeeDeadBody, 0};
constexpr float kBodyLaidOut = 2.0f;  // seconds since the death before a body is noticed

// Suppression counts the bullets of the last 3 s; the aim settles again after 4 s unseen.
constexpr float kSuppressionAge = 3.0f * kAIEventAgeRate;  // 3 s in event-age units
constexpr float kAimSettleUnseen = 4.0f;
constexpr float kReloadSafeAngle = 0.7f;
constexpr float kAimedAtAngle = 0.1f;
constexpr float kInCoverTaskReach = 300.0f;
constexpr float kFreshSighting = 0.5f;
constexpr float kRunFromGrenade = 48.0f;  // a grenade this close sends the pawn running
constexpr float kCoverArrivalReach = 100.0f;  // a cover this close ahead: the pawn is arriving there

// No owner keeps a player-armed switch: the player counts as unarmed.
constexpr bool kPlayerArmed = false;

int32_t BehaviourState(const CharacterController* c) { return c ? c->currentState : -1; }

// The angle between V's view direction and the direction from V to the pawn.
float ViewAngleTo(const CActor& viewer, const CActor& pawn) {
    const Vec3 view = viewer.GetViewDirection();
    const Vec3 to = Vec3Sub(pawn.GetPosition(), viewer.GetPosition());
    const float lv = Vec3Length(view), lt = Vec3Length(to);
    if (lv <= 0.0f || lt <= 0.0f) return 3.14159265f;
    const float c = Vec3Dot(view, to) / (lv * lt);
    return std::acos(c > 1.0f ? 1.0f : c < -1.0f ? -1.0f : c);
}

}  // namespace

void CAIController::Update() {
    {
        ScopedLock lock(m_Lock);
        m_pCover = nullptr;
    }
    PublishCoverWalk();
    if (!m_pCharacter) {
        m_iCharacterIndex = -1;
        return;
    }
    CActor* pawn = m_pPawn;
    if (!pawn || pawn->IsDead()) return;
    // The memory ages every frame at the event-age rate; between think frames an event filed keeps its true age.
    AgeEvents();
    TrackRegion();
    if (m_pTeam && m_pTeam->m_bActivation != CTeamManager::kTeamActive) return;
    const int32_t state = BehaviourState(m_pCharacter);
    if (pawn->IsCountdownActive() || state == kStateCarriedByWater) {
        if (m_pTargets) m_pTargets->AgeEntries();
        return;
    }
    if (!pawn->IsHumanoid()) return;
    if (m_iCharacterIndex == -1) m_iCharacterIndex = CharacterSlotIndex(pawn);

    if (pawn->IsOnFire() && pawn->m_eType != ActorType_Player) {
        // The cry every update he burns: the speech begins a line only when his cue is not already playing.
        if (g_ActorDamageHooks.speak) g_ActorDamageHooks.speak(*pawn, "On Fire", 0);
        if (!HasTaskKind(Task_OnFireAttack)) {
            RemoveAllTasks();
            AITask t = {};
            MakeAITask(&t, 0, Task_OnFireAttack, nullptr, 0.0f, nullptr, nullptr, 0, false, 0, kAITaskKeepAnimation,
                       nullptr);
            AddTask(t, false);
        }
    }
    // Cover tracking: the record of the held cover box in the region's mesh, looked up afresh every frame because the
    // region's mesh is rebuilt while the pawn holds it. None (or no team): out of cover.
    // A pawn asking its character for cover (AN_Cover, not swimming) whose box names no record loses the box too:
    // the cover request's refresh, done here for the character's input, which is built off the main thread.
    void* tracked = m_pTeam && g_AICoverTaskHooks.trackCover ? g_AICoverTaskHooks.trackCover(*this) : nullptr;
    {
        ScopedLock lock(m_Lock);
        m_pCover = m_pCoverEdge = tracked;
        if (!tracked) m_bInCover = 0;
        if (!tracked && pawn->m_eAnimation == AN_Cover && !pawn->IsSwimming()) {
            m_iCoverWord = 0;
            for (float& f : m_afCoverBox) f = 0.0f;
        }
    }
    bool looking = false;
    for (int32_t kind : {Task_Scan, Task_LookAt, Task_HeadOnlyLookAt, Task_StandAim, Task_PeekFire, Task_PeekGrenade,
                         Task_Peek, Task_CoverDirection})
        looking = looking || HasTaskKind(kind);
    if (!looking) pawn->SetLookAtBlendTarget(1.0f);
    if (state != kStateCarriedByWater && state != kStateNoTasksA && state != kStateNoTasksB) RunTasks();
    if (IsThinkFrame()) {
        Think();
    } else if (pawn->m_eType != ActorType_Player) {
        // No tactic gives a fire or grenade task yet: a hostile target seen within the last second is the fire wish,
        // one seen in another region the grenade wish.
        WishToFireAtSeenTarget();
        WishToThrowGrenade();
        UpdateTrigger();
        ApplyAim();
    }
}

// The pawn's facing, look and aim follow the way its character aims, every update: its forward axis in game axes (the
// stored aim the behaviour variables and the step input read). The view direction of a pawn whose graph aims the
// body, the grenade's facing and the debug display read them; before, they kept the pawn's placement.
void CAIController::ApplyAim() {
    CActor* pawn = m_pPawn;
    const CharacterController* h = m_pCharacter;
    if (!pawn || !h || pawn->m_eType == ActorType_Player) return;
    const Vec3 d = MakeVec3(h->forwardAxis.x, h->forwardAxis.y, -h->forwardAxis.z);
    const float l = Vec3Length(d);
    if (!(l > 1e-6f) || !std::isfinite(l)) return;
    const Vec3 u = Vec3Scale(d, 1.0f / l);
    pawn->SetFacing(u, true, false);
    pawn->SetAimVector(u);
    pawn->SetLookVector(u);
}

void CAIController::Think() {
    CActor* pawn = m_pPawn;
    ++m_iThinkFrames;
    CActorManager* actors = GetActorManager();
    if (!m_bFirstSight) {
        // The first-sight reaction: no word of the NPC records holds its value (docs/GAPS.md), so the reaction is
        // only marked done.
        m_bFirstSight = 1;
    }
    ApplyAim();
    // Every actor keeps its own position until its position follows its body (see docs/GAPS.md): the set is built
    // and the scan runs without asking it.
    if (m_pKnownObjects && !m_pKnownObjects->Team() && m_pTeam) m_pKnownObjects->Init(pawn, m_pTeam);
    if (pawn->m_eType == ActorType_Player) m_aiNearestZone[0] = -2;
    if (m_aiNearestZone[0] == -1 && m_aiNearestZone[1] == -1) FindNearestZones(*this, *pawn);
    const bool tacticActive = !m_pTactic || m_pTactic->GetKind() != Tactic_ScriptOnly;
    if (m_pNoticedBody && !IsInvestigating()) m_pNoticedBody = nullptr;

    if (pawn->m_eType == ActorType_Player) {
        // The player-type scan: one embodied actor per think frame, in turn.
        int index = 0;
        bool examined = false;
        LiveActorIterator it;
        for (CActor* v = actors->FirstLiveActor(it); v; v = actors->NextLiveActor(it)) {
            if (!v->m_pController || !v->m_pController->m_bHasCharacter) continue;
            if (index++ != m_iPlayerScanIndex) continue;
            examined = true;
            if (GetBehaviourTo(v) != BehaviourToGroup_Hostile || !(m_iPerceptionFlags & 1) || !tacticActive) break;
            const bool seen = CanSeeActor(pawn, v, nullptr, true, false);
            if (m_pTargets) m_pTargets->UpdateTarget(v, seen, 0, nullptr, nullptr, nullptr, true);
            if (seen && !v->IsDead()) {
                // At the body of its secondary tracked bone (its head's place without one).
                AIEvent e;
                Vec3 at = v->GetHeadPosition();
                if (g_ActorHooks.viewBone) g_ActorHooks.viewBone(*v, &at);
                OnEvent(MakeAIEvent(&e, Event_SeeThreatening, EventDesc_SeeEnemy, &at, nullptr, 0.0f, v, v));
            }
            break;
        }
        m_iPlayerScanIndex = examined ? m_iPlayerScanIndex + 1 : 0;
        return;
    }

    const float thinkTime = 8.0f * AIFrameTime;
    m_fCrouchTime -= thinkTime;
    m_fTacticTimer -= thinkTime;
    const bool reloadSafe = ScanActors(tacticActive);
    if (reloadSafe && m_iAmmo < 1 && pawn->m_bNpcCombatFlag) {
        AITask t = {};
        MakeAITask(&t, 10, Task_Reload, nullptr, 0.0f, nullptr, nullptr, 0, false, 4, kAITaskKeepAnimation, nullptr);
        AddTask(t, false);
    }
    // Suppression: the bullets that came close or hit from the current target over the last 3 s.
    const ActorSlotEntry* current = m_pTargets ? m_pTargets->GetCurrent() : nullptr;
    const int32_t tactic = m_pTactic ? m_pTactic->GetKind() : Tactic_None;
    if (current && m_pTactic && tactic != Tactic_WaterCombat && tactic != Tactic_ScriptOnly) {
        const int n = CountRecentEventsBy(current->actor, EventDesc_BulletClose, kSuppressionAge) +
                      CountRecentEventsBy(current->actor, EventDesc_HitByBullet, kSuppressionAge);
        const float tolerance = pawn->m_fNpcSettingD;
        if (tacticActive && tolerance > 0.0f && tolerance <= float(n) && !m_bInCover && !HasTaskKind(Task_TakeCover)) {
            AITask t = {};
            const Vec4 at = current->seenPosition;
            MakeAITask(&t, 0, Task_TakeCover, &at, 0.0f, nullptr, current->actor, 0, false, 10, kAITaskKeepAnimation,
                       nullptr);
            AddTask(t, false);
            MakeAITask(&t, 0, Task_Fire, &at, 0.0f, nullptr, current->actor, 0, true, 5, kAITaskKeepAnimation, nullptr);
            AddTask(t, false);
        }
        if (float(n) > tolerance) m_iEngageMode = 2;
    }
    if (m_pTargets) m_pTargets->ValidateCurrent();
    if (m_pTactic && m_pTactic->GetKind() != Tactic_ScriptOnly) {
        ProcessEvents();
        UpdateAlert();
    }
    m_iLastBehaviourState = BehaviourState(m_pCharacter);
}

// Team mates who saw the target within the last half second lend this list where it is; in a fight each mate's
// current target joins the list.
void CAIController::ShareTargetMemory(CActor* target, bool lostCurrent) {
    ActorSlotEntry* mine = m_pTargets ? m_pTargets->Find(target) : nullptr;
    const bool fighting = IsCombatTactic(m_pTactic);
    if (!m_pTeam || (!fighting && !(lostCurrent && mine))) return;
    for (int m = 0; m < m_pTeam->m_iMemberCount; ++m) {
        CActor* mate = m_pTeam->m_apMembers[m];
        const CAIController* c = mate ? mate->m_pController : nullptr;
        if (!c || mate == m_pPawn || mate->IsDead() || !c->m_pTargets ||
            GetBehaviourTo(mate) != BehaviourToGroup_Friend)
            continue;
        if (lostCurrent && mine)
            if (const ActorSlotEntry* theirs = c->m_pTargets->Find(target);
                theirs && theirs->timeSinceSeen < kFreshSighting) {
                mine->seenPosition = theirs->seenPosition;
                mine->facing = theirs->facing;
                mine->region = theirs->region;
                mine->inDark = theirs->inDark;
            }
        const ActorSlotEntry* current = c->m_pTargets->GetCurrent();
        if (fighting && current && !m_pTargets->Contains(current->actor)) m_pTargets->MergeEntry(current);
    }
}

// A live grenade in the scan: one the pawn sees and did not throw is told to the team (and its thrower taken as a
// target by a pawn that knows none); one within reach sends the pawn running unless a task already moves it away
// or its cover shields it.
void CAIController::SeeGrenade(CActor& v) {
    CActor* pawn = m_pPawn;
    const CGrenade* g = dynamic_cast<const CGrenade*>(&v);
    if (!g) return;
    int slot = FindTaskIndex(Task_RunFrom);
    if (slot < 0) slot = FindTaskIndex(Task_TakeCover);
    CActor* thrower = g->Thrower();
    // A grenade has none of the body points the sight of an actor probes: it is seen where it lies, within the
    // wide cone, its own item reached by the ray.
    const Vec3 at = v.GetPosition();
    bool wide = true;
    if (thrower != pawn && pawn->CanSeePoint(true, &wide, at, &v)) {
        TeamEvent t = {pawn, kGrenadeSeen.number, 0, &v, &v, kGrenadeSeen.eventKind, kGrenadeSeen.description,
                       kGrenadeSeen.relay, v.GetPosition()};
        PostTeamEvent(m_pTeam, t);
        // A target is one to fight: a mate's throw makes no target of him.
        if (thrower && m_pTargets && m_pTargets->count == 0 && GetBehaviourTo(thrower) == BehaviourToGroup_Hostile)
            m_pTargets->UpdateTarget(thrower, true, 0, nullptr, nullptr, nullptr, true);
    }
    const bool shielded =
        m_bInCover && g_AICoverTaskHooks.coverShieldsFrom && g_AICoverTaskHooks.coverShieldsFrom(*this, at);
    if (shielded || slot >= 0 || Vec3DistanceSquared(at, pawn->GetPosition()) >= kRunFromGrenade * kRunFromGrenade)
        return;
    const Vec4 point = Vec4FromVec3(at);
    AITask t = {};
    MakeAITask(&t, 0, Task_RunFrom, &point, 0.0f, nullptr, &v, 0, false, 1, kAITaskKeepAnimation, nullptr);
    AddTask(t, false);
}

void CAIController::TrackRegion() {
    CActor* pawn = m_pPawn;
    if (!pawn || pawn->m_iRegion == m_iLastRegion) return;
    m_uPathTime = GameClock.load();  // the path deadline: plan again now
    m_iLastRegion = pawn->m_iRegion;
    if (m_pTactic) m_pTactic->OnMemberRegionChanged(pawn, pawn->m_iRegion);
}

namespace {

// Her water powers in use (a power chosen and the powers' mode on): the pawn calls the power out, or, carried by the
// water, that.
void CallOutWaterPower(const CActor& pawn, const CharacterController* character) {
    if (!g_ActorDamageHooks.speak || !(g_Player.modeFlags & kModeWaterPowers) || !g_Player.waterPowers) return;
    const int32_t power = g_Player.waterPowers->Power();
    if (power == kWaterPowerNone) return;
    static const char* const kPowerCues[] = {"Water Power Moses", "Water Power Tsunami", "Water Power Tower",
                                             "Water Power Fire"};
    const char* cue = BehaviourState(character) == kStateCarriedByWater ? "PickedUpByWater"
                      : power >= 1 && power <= 4                       ? kPowerCues[power - 1]
                                                                       : nullptr;
    if (cue) g_ActorDamageHooks.speak(pawn, cue, 0);
}

// The NPC record of an actor gives it health: placed corpses have none and are not noticed.
bool RecordGivesHealth(const CActor& v) {
    const auto* map = dynamic_cast<const QenMap*>(GetLiveMap());
    const int32_t r = v.m_pController ? v.m_pController->m_iNpcRecord : -1;
    return map && r >= 0 && size_t(r) < map->m_npcs.size() &&
           WordFloat(map->m_npcs[size_t(r)].words[kQenNpcHealthWord]) > 0.0f;
}

bool TakesNoticeOfBodies(const CTactic* tactic) {
    if (!tactic) return false;
    const int32_t k = tactic->GetKind();
    return k != Tactic_ScriptOnly && k != Tactic_Combat && k != Tactic_RangedCombat && k != Tactic_WaterCombat &&
           k != Tactic_Capture && k != Tactic_DoorEntry;
}

}  // namespace

bool CAIController::NoticeDeadBody(CActor& v, bool hostile) {
    AIObjectSet* known = m_pKnownObjects;
    CActor* pawn = m_pPawn;
    if (!known || !pawn) return false;
    const bool dead = v.IsDead(), listed = known->KnowsDeadBody(&v);
    if (dead ? listed || !(v.m_fUpdateTimerB > kBodyLaidOut) || !RecordGivesHealth(v) ||
                   !(g_AIServiceHooks.regionHasMesh && g_AIServiceHooks.regionHasMesh(pawn->m_iRegion))
             : !listed)
        return false;
    if (!CanSeeActor(pawn, &v, nullptr, true, false)) return false;
    if (!dead) {
        known->ForgetDeadBody(&v);
        return false;
    }
    const bool tell = !m_pNoticedBody && !hostile && TakesNoticeOfBodies(m_pTactic);
    known->AddDeadBody(&v);
    return tell;
}

// A hostile at the edge of view, not made out: the head turns to it, unless the pawn is in cover, busy peeking or
// arriving at its cover, investigating, already holding a target, or the hostile is a body it knows.
void CAIController::LookAtEdgeSighting(CActor& v) {
    CActor* pawn = m_pPawn;
    if (m_bInCover || pawn->m_eAnimation == AN_Cover) return;
    const bool arriving = HasTaskKind(Task_TakeCover) && !m_aPath.empty() &&
                          Vec3DistanceSquared(Vec3FromVec4(m_aPath[0]), pawn->GetPosition()) <=
                              kCoverArrivalReach * kCoverArrivalReach;
    const bool busy = FindTask(Task_PeekFire) || FindTask(Task_PeekGrenade) || FindTask(Task_Peek) ||
                      HasTaskKind(Task_CoverDirection) || arriving;
    if (busy || IsInvestigating() || (m_pTargets && m_pTargets->GetCurrent()) ||
        (m_pKnownObjects && m_pKnownObjects->KnowsDeadBody(&v)))
        return;
    const Vec4 at = Vec4FromVec3(v.GetPosition());
    AITask t = {};
    MakeAITask(&t, 0, Task_HeadOnlyLookAt, &at, 1.0f, nullptr, &v, 0, true, 1, kAITaskKeepAnimation, nullptr);
    AddTask(t, false);
}

bool CAIController::ScanActors(bool tacticActive) {
    CActor* pawn = m_pPawn;
    CActorManager* actors = GetActorManager();
    bool reloadSafe = true;
    auto post = [this, pawn](const ScanPost& p, CActor* about) {
        const Vec3 at = about->GetPosition();
        TeamEvent t = {pawn, p.number, 0, about, about, p.eventKind, p.description, p.relay, at};
        PostTeamEvent(m_pTeam, t);
    };
    LiveActorIterator it;
    for (CActor* v = actors->FirstLiveActor(it); v; v = actors->NextLiveActor(it)) {
        if (!m_pPawn || BehaviourState(m_pCharacter) == kStateNoTasksB) break;
        // A grenade has no controller: its step comes before the skip of actors without one.
        if (v->m_eType == ActorType_Grenade) {
            if ((m_iPerceptionFlags & 2) && tacticActive) SeeGrenade(*v);
            continue;
        }
        if (v == pawn || !v->m_pController || !v->m_pController->m_bHasCharacter) continue;
        const bool hostile = GetBehaviourTo(v) == BehaviourToGroup_Hostile;
        int32_t part = 0;  // the body point the sight reached: the trigger aims there
        uint8_t edge = 0, glimpse = 0;
        bool seen = hostile && CanSeeActor(pawn, v, &part, true, false, &edge, nullptr, &glimpse);
        if (hostile && !seen && glimpse) {
            // Something of a hostile was made out, not the hostile itself: a shadow worth a look.
            AIEvent e;
            const Vec3 at = v->GetPosition();
            OnEvent(MakeAIEvent(&e, Event_SeeShadows, EventDesc_SeeEnemy, &at, nullptr, 0.0f, v, v));
        }
        if (NoticeDeadBody(*v, hostile)) post(kDeadBody, v);
        if (!hostile || !(m_iPerceptionFlags & 1) || !tacticActive || !m_pTargets) continue;
        const bool important = v->m_eType == ActorType_Player || v->m_bContentLinkPending;
        bool threatOk = true;
        const bool isCurrent = GetCurrentTarget() == v;
        if (isCurrent && seen) {
            const ActorSlotEntry* e = m_pTargets->Find(v);
            if (e && e->timeSinceSeen > kAimSettleUnseen)
                m_fAimSettleTime = 0.6f * m_fAccuracy / GetDifficultyAccuracyFactor();
        }
        bool far = false, changedRegion = false;
        const bool isNew = m_pTargets->UpdateTarget(v, seen, part, nullptr, &far, &changedRegion, true);
        if (seen && m_pTactic && !IsCombatTactic(m_pTactic)) far = true;
        if (!important) {
            if (!IsActorKnownInRegion(GetActorManager()->GetPlayer(), pawn->m_iRegion)) threatOk = false;
            if (v->m_eType != ActorType_Player && !(m_pTeam && IsPositionInTeamZone(*m_pTeam, v->GetGroundPoint())))
                seen = false;
        }
        const bool alive = !v->IsDead();
        if (seen && alive && threatOk) {
            m_fSuspicion = 30.0f;
            if (isNew || !m_pTasks || m_pTasks->m_iTaskCount == 0)
                post(kNewThreat, v);
            else if (far)
                post(kPositionKnown, v);
        }
        if (!isNew && changedRegion) post(kChangedRegion, v);
        if (edge && !seen) LookAtEdgeSighting(*v);
        ShareTargetMemory(v, isCurrent && !seen);
        // The last target falls: the team celebrates.
        if (m_pTargets->count >= 1 && isCurrent && seen && !alive) {
            post(kTargetKilled, v);
            if (m_pTargets->count == 1) {
                for (int m = 0; m_pTeam && m < m_pTeam->m_iMemberCount; ++m) {
                    CActor* member = m_pTeam->m_apMembers[m];
                    CAIController* c = member ? member->m_pController : nullptr;
                    if (!c || !c->m_bHasCharacter || member->IsSwimming()) continue;
                    AITask t = {};
                    MakeAITask(&t, 19, Task_Celebrate, nullptr, 0.5f, nullptr, v, 0, false, 5, AN_ScriptSpecified,
                               nullptr);
                    c->AddTask(t, false);
                }
                m_fSuspicion = 2.0f;
            }
        }
        const int32_t tactic = m_pTactic ? m_pTactic->GetKind() : Tactic_None;
        if (seen && alive && m_pTactic && tactic != Tactic_Combat && tactic != Tactic_Capture &&
            tactic != Tactic_RangedCombat && !HasTaskKind(Task_RunFrom)) {
            RemoveIdleTasks();
            RemoveInvestigateTasks();
            if (!important && m_pTargets->Contains(v) && v->m_eType == ActorType_Passenger &&
                tactic != Tactic_WaterCombat) {
                AITask t = {};
                MakeAITask(&t, 12, Task_Execute, nullptr, kAITaskNoTimeLimit, nullptr, v, 0, false, 10, AN_Walk2,
                           nullptr);
                AddTask(t, false);
            }
        }
        if (v->m_eType == ActorType_Player && !FindTask(Task_TakeCover)) CallOutWaterPower(*pawn, m_pCharacter);
        const bool threat = v->m_eType == ActorType_Cindral || v->m_eType == ActorType_Engineer ||
                            (v->m_eType == ActorType_Player && kPlayerArmed);
        const bool coverTask = FindTask(Task_TakeCover) || FindTask(Task_MoveToCover) || FindTask(Task_EnterCover);
        const bool inCoverTask = coverTask &&
                                 !m_aPath.empty() &&
                                 Vec3DistanceSquared(MakeVec3(m_aPath[0].x, m_aPath[0].y, m_aPath[0].z),
                                                     pawn->GetGroundPoint()) <= kInCoverTaskReach * kInCoverTaskReach;
        const float angle = seen ? ViewAngleTo(*v, *pawn) : 3.14159265f;
        if (reloadSafe && m_iAmmo < 1 && pawn->m_bNpcCombatFlag) {
            reloadSafe = !FindTask(Task_TakeCover) && !FindTask(Task_MoveToCover) && !FindTask(Task_EnterCover) &&
                         !FindTask(Task_PeekFire);
            if (seen && angle < kReloadSafeAngle && !inCoverTask && !pawn->IsSwimming() && !FindTask(Task_PeekFire))
                reloadSafe = true;
        }
        if (seen && threat && angle < kAimedAtAngle && !inCoverTask && !pawn->IsSwimming()) {
            m_fAimSettleTime -= AIFrameTime;
            m_fFireDelay -= AIFrameTime;
            RandomFloat();
        }
    }
    return reloadSafe;
}
