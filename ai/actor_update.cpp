#include "ai/actor_update.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ai/actor_content_objects.h"
#include "ai/actor_torch.h"
#include "ai/actors/actor.h"
#include "ai/actors/actor_manager.h"
#include "ai/ai_geometry.h"
#include "ai/ai_manager.h"
#include "ai/ai_tactic.h"
#include "ai/controller_events.h"
#include "ai/team_event_queue.h"
#include "app/core/console.h"
#include "app/engine_frame.h"
#include "app/core/console_handler.h"
#include "app/core/random.h"
#include "app/core/task.h"
#include "camera/camera_object.h"
#include "camera/game_cameras.h"
#include "character/character_controller.h"
#include "platform/behaviour/bhv_modifiers.h"
#include "game/region_lists.h"
#include "world/game_map.h"
#include "world/map.h"
#include "world/spatial/map_ray.h"

namespace {

constexpr float kRecoverAboveWater = -0.05f;
constexpr float kRespawnFar = 800.0f, kRayRise = 180.0f, kRayStartAbove = 20.0f, kTimerGain = 8.0f;
constexpr float kSeenTimer = -2.0f, kSeenTimerArena = -1.0f;
constexpr uint32_t kVisibilityRayFlags = 943;
constexpr int kRespawnCandidates = 32;
constexpr float kHiddenEnough = 0.5f, kHiddenEnoughArena = 3.0f;
constexpr float kRespawnDelayMin = 2.0f, kRespawnDelayMax = 4.0f;
constexpr int32_t kRespawnHitReaction = 10;
constexpr int32_t kRagdollState = 7;
constexpr float kWaterPickUpStun = 5.0f;  // seconds
constexpr float kHeadTurnedWeight = 0.5f;  // the look-at's applied share from which the log counts a head turned
constexpr uint32_t kRespawnBoxFlag = 0x800u, kExclusionBoxFlag = 0x1000u;  // the character's behaviour state of a body gone limp

std::vector<NpcRespawnPoints>& RecordTable() {
    static std::vector<NpcRespawnPoints> table;
    return table;
}

// Per actor slot: the "RespawnVisibility" list and what its task reads (written before each push, while the list is
// idle, so the task never sees a half-written input).
struct VisibilityJob {
    KSLTaskList* list = nullptr;
    int32_t npcRecord = -1;
    RespawnView view = {};
    float seconds = 0.0f;
    bool arena = false;
};
VisibilityJob s_jobs[CActorManager::kActorCount];

ActorUpdateCounts s_updateCounts{};
std::atomic<uint32_t> s_visibilityChecksDone{0};  // written by the tasks
bool s_respawnedThisFrame = false;
int32_t s_respawnFrame = -1;

float DistanceSq(const Vec3& a, const Vec3& b) {
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

void VisibilityTask(int, uintptr_t user) {
    VisibilityJob& job = s_jobs[user];
    NpcRespawnPoints* record = GetNpcRespawnPoints(job.npcRecord);
    if (record) CheckRespawnVisibility(GetLiveMap(), *record, job.view, job.seconds, job.arena);
    s_visibilityChecksDone.fetch_add(1, std::memory_order_release);
}

void PushVisibilityTask(CActor& a, int slot) {
    VisibilityJob& job = s_jobs[slot];
    if (!job.list) {
        job.list = new KSLTaskList("RespawnVisibility", 8, 1, 0);
    }
    if (!job.list->IsIdle()) return;  // the last check still runs: this one waits eight frames more
    RespawnView view;
    if (!CurrentRespawnView(view)) return;
    job.npcRecord = a.m_pController ? a.m_pController->m_iNpcRecord : -1;
    job.view = view;
    job.seconds = AIFrameTime;
    job.arena = IsCombatArena();
    if (job.list->TryPush(VisibilityTask, uintptr_t(slot))) ++s_updateCounts.visibilityTasks;
    // Where results are taken at fixed frames the check's answer is in before the respawn step reads it.
    if (FixedFrameResults()) job.list->Wait();
}

// Kills waiting for the AI clock: "qenta.killactor ID [SECONDS [full]]". The kill kind leaves the player a fifth of
// her health; "full" takes all of it, so that a replay can reach her death.
struct PendingKill {
    int32_t id;
    float at;
    bool full;
};
std::vector<PendingKill> s_kills;

int KillActorCommand(const char* args, void*) {
    int id = -1;
    float at = 0.0f;
    char how[8] = "";
    const int n = args ? std::sscanf(args, "%d %f %7s", &id, &at, how) : 0;
    if (n < 1 || (n == 3 && std::strcmp(how, "full") != 0)) {
        ConsolePrint("qenta.killactor ID [SECONDS [full]]: kills the actor of that running id when the AI clock "
                     "reaches SECONDS (at once without); \"full\" takes all of the player's health\n");
        return 1;
    }
    s_kills.push_back(PendingKill{id, at, n == 3});
    return 1;
}

KSLConsoleCallback& KillCommand() {
    static KSLConsoleCallback command("qenta.killactor", KillActorCommand);
    return command;
}

void RunPendingKills() {
    CActorManager* actors = GetActorManager();
    for (size_t i = 0; i < s_kills.size();) {
        if (AITime < s_kills[i].at) {
            ++i;
            continue;
        }
        CActor* a = actors ? actors->FindActorById(s_kills[i].id) : nullptr;
        if (a && !a->IsDead()) {
            a->TakeDamage(1.0f, s_kills[i].full ? kDamageFull : kDamageKill);
            ConsolePrint("AI: actor %d \"%s\" killed from the console at AI time %.1f s\n", int(a->m_iId), a->m_szName,
                         double(AITime));
        } else {
            ConsolePrint("AI: qenta.killactor: no living actor %d\n", int(s_kills[i].id));
        }
        s_kills.erase(s_kills.begin() + long(i));
    }
}

}  // namespace

NpcRespawnPoints* GetNpcRespawnPoints(int32_t npcRecord) {
    std::vector<NpcRespawnPoints>& t = RecordTable();
    if (npcRecord < 0) return nullptr;
    const QenMap* map = dynamic_cast<QenMap*>(GetLiveMap());
    const size_t records = map ? map->m_npcs.size() : 0;
    if (size_t(npcRecord) >= t.size()) {
        if (size_t(npcRecord) >= records) return nullptr;
        t = std::vector<NpcRespawnPoints>(records);
    }
    return &t[size_t(npcRecord)];
}

namespace {

// The health a respawned pawn comes back with: its record's initial health (the state value the level's pawn
// started with). A record whose health is outside (0, 1] (a body placed dead, a stray value) brings him back whole: a
// respawn into death would spend a respawn a frame.
float RespawnHealth(int32_t npcRecord) {
    const QenMap* map = dynamic_cast<QenMap*>(GetLiveMap());
    if (!map || npcRecord < 0 || size_t(npcRecord) >= map->m_npcs.size()) return 1.0f;
    const float health = WordFloat(map->m_npcs[size_t(npcRecord)].words[kQenNpcHealthWord]);
    return health > 0.0f && health <= 1.0f ? health : 1.0f;
}

}  // namespace

bool AddNpcRespawnPoint(int32_t npcRecord, const Vec3& position, const Vec3& direction) {
    NpcRespawnPoints* r = GetNpcRespawnPoints(npcRecord);
    if (!r || r->count >= kMaxRespawnPoints || !Vec3IsFinite(position) || !Vec3IsFinite(direction)) return false;
    RespawnPoint& p = r->points[r->count++];
    p.position = position;
    p.direction = direction;
    p.timer.store(0.0f);
    return true;
}

float GetRespawnPointTimer(const NpcRespawnPoints& r, int32_t i) { return r.points[i].timer.load(std::memory_order_relaxed); }

const RespawnPoint* GetRespawnPoint(const NpcRespawnPoints& r, int32_t i) {
    return i >= 0 && i < r.count ? &r.points[i] : nullptr;
}

bool CurrentRespawnView(RespawnView& out) {
    ZWMap* map = GetLiveMap();
    const ZWCameraObject* camera = map ? GetCurrentGameCamera(*map) : nullptr;
    if (!camera || !GetCurrentViewFrustum(out.frustum)) return false;
    out.eye = camera->GetPosition();
    return true;
}

void CheckRespawnVisibility(ZWMap* map, NpcRespawnPoints& r, const RespawnView& view, float seconds, bool arena) {
    const int n = r.count < kMaxRespawnPoints ? r.count : kMaxRespawnPoints;
    for (int i = 0; i < n; ++i) {
        RespawnPoint& p = r.points[i];
        const bool far = DistanceSq(p.position, view.eye) >= kRespawnFar * kRespawnFar;
        const bool inView = view.frustum.count > 0 && view.frustum.ContainsPoint(p.position);
        bool hidden = false;
        if (inView && map) {
            // Up from 20 above the point: a point on the floor would take its own floor's face for cover.
            const Vec3 from = MakeVec3(p.position.x, p.position.y, p.position.z - kRayStartAbove);
            ZWMapRay ray{from, MakeVec3(p.position.x, p.position.y, p.position.z - kRayRise), kVisibilityRayFlags};
            ZWMapRayHit hit{};
            const float t = map->CastRay(ray, hit);
            hidden = t < 1.0f && hit.kind >= 1 && hit.kind <= 4;
        }
        const float t = p.timer.load(std::memory_order_relaxed);
        if ((hidden || !inView) && far)
            p.timer.store(t + seconds * kTimerGain, std::memory_order_relaxed);
        else
            p.timer.store(arena ? kSeenTimerArena : kSeenTimer, std::memory_order_relaxed);
    }
}

bool UpdateGetUp(CActor& a) {
    const CharacterController* c = a.GetCharacter();
    if (!c || c->currentState != kRagdollState || a.IsDead() || a.IsCountdownActive() || a.m_eAnimation == AN_GetUp)
        return false;
    if (a.m_eType == ActorType_Player || a.m_eType == ActorType_PyraHead) return false;
    a.m_fAnimationTime = float(GameClock.load()) * 0.01f;
    CAIController* controller = a.m_pController;
    const bool rolling = a.m_eAnimation == AN_RollLeft || a.m_eAnimation == AN_Roll_Right;
    const bool throwing = a.m_eAnimation == AN_Grenade && controller && controller->FindTask(Task_Grenade);
    if (!rolling && !throwing) a.m_eAnimation = AN_GetUp;
    if (controller && controller->m_pTactic && controller->m_pTactic->GetKind() == Tactic_Escape)
        controller->m_bGotUp = 1;
    ++s_updateCounts.getUps;
    return true;
}

RespawnBoxes FindRespawnBoxes(ZWMap& map, const Vec3& player) {
    RespawnBoxes boxes;
    int32_t regions[kGameActiveRegions];
    const int n = GetActiveRegions(regions, kGameActiveRegions);
    for (int k = 0; k < n; ++k) {
        const int count = map.GetAreaTriggerCount(regions[k]);
        for (int i = 0; i < count; ++i) {
            const AreaTrigger* t = map.GetAreaTrigger(regions[k], i);
            if (!t || !(t->flags & (kRespawnBoxFlag | kExclusionBoxFlag)) || !t->ContainsPoint(player)) continue;
            if (t->flags & kExclusionBoxFlag) boxes.exclusion = t;
            if (t->flags & kRespawnBoxFlag) boxes.respawn = t;
        }
    }
    return boxes;
}

bool BelongsToRespawnBox(const NpcRespawnPoints& record, const RespawnBoxes& boxes) {
    if (!boxes.respawn) return false;
    for (int32_t i = 0; i < record.count && i < kMaxRespawnPoints; ++i)
        if (boxes.respawn->ContainsPoint(record.points[i].position)) return true;
    return false;
}

bool UpdateRecycling(CActor& a, const RespawnBoxes& boxes, const RespawnView* view) {
    if (a.IsDead() || a.m_eType == ActorType_Player || !a.m_pController || !a.GetCharacter() || !boxes.respawn)
        return false;
    const NpcRespawnPoints* record = GetNpcRespawnPoints(a.m_pController->m_iNpcRecord);
    if (!record || !BelongsToRespawnBox(*record, boxes)) return false;
    const Vec3 p = a.GetPosition();
    if (boxes.respawn->ContainsPoint(p) || !view || view->frustum.ContainsPoint(p)) return false;
    a.m_bAwaitingRespawn = 1;
    a.m_fHealth = 0.0f;
    ++s_updateCounts.recycled;
    return true;
}

bool IsRespawnPointInTeamArea(const CAIController& controller, const Vec3& point) {
    return IsPointInTeamZone(controller, nullptr, false, point) && controller.IsOutsideEdges(-1, point);
}

void UpdateLookAtBlend(CActor& a, float dt) {
    const float target = a.m_fLookAtBlendTarget;
    if (a.m_fLookAtBlend == target || !(dt > 0.0f)) return;
    if (a.m_fLookAtBlend < target) a.m_fLookAtBlend = std::fmin(a.m_fLookAtBlend + dt, target);
    else a.m_fLookAtBlend = std::fmax(a.m_fLookAtBlend - dt, target);
    if (a.m_fLookAtBlend == target) ++s_updateCounts.lookBlendsReached;
}

bool UpdateHeadLook(CActor& a) {
    CharacterController* c = a.GetCharacter();
    if (!c) return false;
    // A look task asks for the head by a target of 0 (procedural); at 1 the animation keeps the head. A dead body's
    // fall and ragdoll play it whole. The player's look is her controller's (its head-only look tasks).
    const bool on = a.m_fLookAtBlendTarget == 0.0f && !a.IsDead();
    const Vec3& d = a.m_vLookAtDirection;
    // The character's step reads the direction between frames (requested at a frame's end, waited for at the
    // next one's start), so the frame's update writes it without the world lock.
    c->SetLookDirection(Vec4{d.x, d.y, d.z, 0.0f}, !on);
    if (!on || !c->lookAtModifier) return false;
    ++s_updateCounts.headLooksOn;
    if (c->lookAtModifier->LookWeight() >= kHeadTurnedWeight) ++s_updateCounts.headsTurned;
    return true;
}

bool UpdateBurningAnimation(CActor& a) {
    const int32_t an = a.m_eAnimation;
    if (an != AN_OnFire && an != AN_OnFireWalk && an != AN_OnFireRun && an != AN_OnFireAttack) return false;
    if (a.IsOnFire() || a.IsExposedToKind2()) return false;
    // The burning line still playing keeps the animation: it ends with the cry.
    if (g_TeamChatterHooks.cueVoice && g_TeamChatterHooks.cueVoice(a, "On Fire") != 0) return false;
    if (a.m_eType == ActorType_Player || a.m_eType == ActorType_PyraHead) return false;
    CAIController* c = a.m_pController;
    // A burning animation is no roll, death or throw: only the dead keep theirs.
    if (!a.IsDead()) {
        a.m_fAnimationTime = float(GameClock.load()) * 0.01f;
        a.m_eAnimation = c && c->m_bCrouch && c->m_fCrouchTime > 0.0f ? AN_CrouchTarget : AN_Stand;
    }
    if (c)
        for (int i = c->FindTaskIndex(Task_OnFireAttack); i >= 0; i = c->FindTaskIndex(Task_OnFireAttack))
            c->RemoveTaskAt(i);
    ++s_updateCounts.burningEnded;
    return true;
}

bool UpdateWaterPickUp(CActor& a) {
    if (!a.m_bPickedUpByWater) return false;
    a.m_bPickedUpByWater = 0;
    if (a.IsDead() || a.m_eType == ActorType_Player) return false;
    a.RaiseCountdown(kWaterPickUpStun);
    if (g_ActorDamageHooks.speak) g_ActorDamageHooks.speak(a, "PickedUpByWater", 0);
    ++s_updateCounts.waterPickUps;
    return true;
}

void UpdateStunCountdown(CActor& a, float dt) {
    if (a.IsDead() && a.m_fCountdown > 0.0f) a.m_fCountdown = 0.0f;
    const bool wasRunning = a.m_fCountdown > 0.0f;
    if (wasRunning) {
        a.m_fCountdown -= dt;
        if (a.m_fCountdown <= 0.0f) a.m_fCountdown = 0.0f;
    }
    if (wasRunning && a.m_fCountdown == 0.0f) {
        ++s_updateCounts.stunsEnded;
        if (!a.IsDead() && a.GetWaterDepth() >= kRecoverAboveWater && g_ActorDamageHooks.speak)
            g_ActorDamageHooks.speak(a, "Stunned_Recover", 0);
    }
}

bool UpdateRespawn(CActor& a, float dt) {
    if (!a.IsDead() || a.m_eType == ActorType_Player || !a.m_pController || !a.GetCharacter()) return false;
    if (s_respawnFrame != AIFrameNumber) s_respawnFrame = AIFrameNumber, s_respawnedThisFrame = false;
    const CTeamManager* team = FindTeamOfActor(&a);
    const int32_t left = team && team->m_bRespawnEnabled ? team->m_iLives : a.m_iRespawnsLeft;
    const bool wanted = a.m_bAwaitingRespawn ||
                        (a.m_bRespawnEnabled && !a.m_bRespawnUnlimited && a.m_fRespawnDelay <= 0.0f && left >= 1);
    // How long the body has lain out of the camera's view.
    RespawnView view;
    const bool haveView = CurrentRespawnView(view);
    if (haveView && view.frustum.ContainsPoint(a.GetPosition()))
        a.m_fUpdateValueC = 0.0f;
    else
        a.m_fUpdateValueC += dt;
    if (!wanted || s_respawnedThisFrame) {
        a.m_fUpdateTimerB += dt;
        if (!(a.m_bRespawnFlagA && !a.m_bRespawnFlagB)) a.m_bRespawnFlagC = 1;
        if (a.m_bRespawnFlagC) a.m_fRespawnDelay -= dt;
        return false;
    }
    const bool arena = IsCombatArena();
    const bool hiddenEnough = a.m_fUpdateValueC > kHiddenEnough || (arena && a.m_fUpdateTimerB > kHiddenEnoughArena);
    // Not while a query of the body's controller is out: its answer would land on the respawned pawn.
    const bool allowed = !(a.m_bRespawnFlagA && !a.m_bRespawnFlagB && !a.m_bAwaitingRespawn) && CountPendingServices(&a) < 1;
    NpcRespawnPoints* record = GetNpcRespawnPoints(a.m_pController->m_iNpcRecord);
    ZWMap* map = GetLiveMap();
    if (!GetActorManager()->GetPlayer() || !hiddenEnough || !allowed || !record || !map || !haveView) {
        a.m_fUpdateTimerB += dt;
        return false;
    }
    CAIController& controller = *a.m_pController;
    const RespawnBoxes boxes = FindRespawnBoxes(*map, GetActorManager()->GetPlayer()->GetPosition());
    const bool inBox = BelongsToRespawnBox(*record, boxes);
    int32_t candidates[kRespawnCandidates];
    int n = 0;
    for (int32_t i = 0; i < record->count && n < kRespawnCandidates; ++i) {
        const RespawnPoint& p = record->points[i];
        if (GetRespawnPointTimer(*record, i) < 0.0f) continue;
        if (DistanceSq(p.position, view.eye) < kRespawnFar * kRespawnFar) continue;
        if (!IsRespawnPointInTeamArea(controller, p.position)) continue;
        if (inBox && !boxes.respawn->ContainsPoint(p.position)) continue;
        if (boxes.exclusion && boxes.exclusion->ContainsPoint(p.position)) continue;
        const int rect = map->FindRectAtFocus(p.position);
        const int region = rect >= 0 ? map->GetRectRegion(rect) : -1;
        if (region < 0 || !map->IsRegionActive(region)) continue;
        candidates[n++] = i;
    }
    if (n == 0) {
        a.m_fUpdateTimerB += dt;
        return false;
    }
    const int32_t chosen = candidates[RandomInt(n)];
    const RespawnPoint& p = record->points[chosen];
    const bool recycled = a.m_bAwaitingRespawn != 0;
    a.SetMoveDirection(p.direction, true);
    a.SetPosition(p.position, true);
    a.m_fHealth = RespawnHealth(controller.m_iNpcRecord);
    a.m_iHitReaction = kRespawnHitReaction;
    a.m_eAnimation = AN_Stand;
    // The tactic lets the member go, the old path and the controller's state (targets, tasks, cover, alert) are
    // gone and the controller rejoins its team.
    if (controller.m_pTactic) controller.m_pTactic->RemoveMember(&a);
    controller.ClearPath();
    controller.Reset();
    a.m_fRespawnDelay = kRespawnDelayMin + (kRespawnDelayMax - kRespawnDelayMin) * float(RandomInt(1001)) * 0.001f;
    if (!recycled) {
        if (team && team->m_bRespawnEnabled) const_cast<CTeamManager*>(team)->m_iLives -= 1;
        else a.m_iRespawnsLeft -= 1;
    }
    SelectHeldContent(1, a);
    a.m_bAwaitingRespawn = 0;
    a.m_fUpdateTimerB = a.m_fUpdateValueC = 0.0f;
    a.m_bRespawnFlagC = 0;
    record->lastUsed = chosen;
    s_respawnedThisFrame = true;
    ++s_updateCounts.respawns;
    ++GetActorManager()->RespawnCount();
    ConsolePrint("AI: \"%s\" (%d) respawned at point %d of its record (%.0f, %.0f, %.0f), %d respawns left\n", a.m_szName,
                 int(a.m_iId), int(chosen), double(p.position.x), double(p.position.y), double(p.position.z),
                 int(team && team->m_bRespawnEnabled ? team->m_iLives : a.m_iRespawnsLeft));
    return true;
}

void UpdateActorStep(CActor& a, float dt) {
    if (a.m_eType == ActorType_Bullet || a.m_eType == ActorType_Grenade || !a.m_bActive) return;
    if (!s_kills.empty()) RunPendingKills();
    // Held by the water: stunned anew, the countdown waits for the next update.
    if (!UpdateWaterPickUp(a)) UpdateStunCountdown(a, dt);
    UpdateWeaponContents(a);
    if (a.m_eType != ActorType_Player) a.CheckHeldItemContact();
    PlaceActorTorch(a);
    // A soldier taken back for a respawn keeps his weapon for his return.
    if (a.IsDead() && a.m_eType != ActorType_Player && !a.m_bAwaitingRespawn) DropHeldWeapon(a);
    CActorManager* actors = GetActorManager();
    const int slot = actors ? actors->GetSlotOfActor(&a) : -1;
    if (a.IsHumanoid() && a.GetCharacter() && a.m_pController && slot >= 0 && slot < CActorManager::kActorCount &&
        (a.m_iId & 7) == AIFramePhase)
        PushVisibilityTask(a, slot);
    UpdateGetUp(a);
    // Around the player: a soldier of the player's respawn box who strayed out of it unseen is taken back.
    if (ZWMap* map = GetLiveMap(); map && !a.IsDead() && a.m_eType != ActorType_Player && a.GetCharacter()) {
        CActor* player = actors ? actors->GetPlayer() : nullptr;
        const RespawnBoxes boxes = player ? FindRespawnBoxes(*map, player->GetPosition()) : RespawnBoxes{};
        RespawnView view;
        if (boxes.respawn) UpdateRecycling(a, boxes, CurrentRespawnView(view) ? &view : nullptr);
    }
    UpdateRespawn(a, dt);
    a.UpdatePitch(dt);
    UpdateLookAtBlend(a, dt);
    UpdateHeadLook(a);
}

void WaitForRespawnChecks() {
    for (VisibilityJob& job : s_jobs)
        if (job.list) job.list->Wait();
}

void EndLevelRespawns() {
    // The counts run on from start-up; each level's line tells what came since the last line (a second game in the
    // process tells its own).
    static ActorContentCounts toldContent = {};
    static ActorUpdateCounts told = {};
    const ActorContentCounts& w = GetActorContentCounts();
    const ActorUpdateCounts& u = s_updateCounts;
    ConsolePrint("AI: weapon objects: %u asked for, %u made, %u failed, %u dropped; respawns: %u visibility checks, %u "
                 "respawns, %u recycled, %u stuns ended, %u get-ups, %u water pick-ups; %u head-look blends reached, %u burning "
                 "animations ended\n", w.requested - toldContent.requested,
                 w.created - toldContent.created, w.failed - toldContent.failed, w.dropped - toldContent.dropped,
                 u.visibilityTasks - told.visibilityTasks, u.respawns - told.respawns, u.recycled - told.recycled, u.stunsEnded - told.stunsEnded,
                 u.getUps - told.getUps, u.waterPickUps - told.waterPickUps, u.lookBlendsReached - told.lookBlendsReached,
                 u.burningEnded - told.burningEnded);
    ConsolePrint("AI: muzzle-flash objects: %u asked for, %u made, %u failed, %u shown, drawn in %u actor render steps\n",
                 w.flashRequested - toldContent.flashRequested, w.flashCreated - toldContent.flashCreated,
                 w.flashFailed - toldContent.flashFailed, w.flashShown - toldContent.flashShown,
                 w.flashDrawn - toldContent.flashDrawn);
    ConsolePrint("AI: head look: on in %u actor updates, the head turned in %u\n", u.headLooksOn - told.headLooksOn,
                 u.headsTurned - told.headsTurned);
    toldContent = w;
    told = u;
    // A check still running reads the record table: it finishes before the table and the actors go.
    for (VisibilityJob& job : s_jobs) {
        if (!job.list) continue;
        job.list->Wait();
        delete job.list;
        job = VisibilityJob{};
    }
    RecordTable().clear();
    s_respawnedThisFrame = false;
}

int InstallActorUpdate() { return RegisterConsoleHandler(&KillCommand()); }

const ActorUpdateCounts& GetActorUpdateCounts() { return s_updateCounts; }

uint32_t GetFinishedVisibilityChecks() { return s_visibilityChecksDone.load(std::memory_order_acquire); }
