#include "ai/weapon_handling.h"
#include "ai/ai_manager.h"
#include "ai/aim_bones.h"
#include "ai/actor_damage.h"

#include <cstdio>
#include <cstring>
#include <thread>

#include "ai/actor_attach.h"
#include "ai/actor_content_objects.h"
#include "ai/actor_collision_damage.h"
#include "ai/actor_contacts.h"
#include "ai/content_body_notices.h"
#include "ai/actor_health.h"
#include "ai/actor_sight.h"
#include "ai/actor_torch.h"
#include "ai/actor_update.h"
#include "ai/actor_weapon.h"
#include "hkAbi/ragdoll_hits.h"
#include "ai/path_follow.h"
#include "ai/player_controller.h"
#include "ai/actors/actor_bullets.h"
#include "ai/actors/actor_lists.h"
#include "ai/actors/actor_manager.h"
#include "ai/actors/carried_light.h"
#include "ai/ai_object_set.h"
#include "ai/ai_settings.h"
#include "ai/grenade_throw.h"
#include "ai/level_actors.h"
#include "ai/actor_perception.h"
#include "ai/los_cache.h"
#include "ai/npc_character_input.h"
#include "app/core/console.h"
#include "app/core/engine_locks.h"
#include "app/core/timeline.h"
#include "app/engine_frame.h"
#include "game/background_init.h"
#include "game/game_flow.h"
#include "game/game_update.h"
#include "player/player_record.h"
#include "player/player_services.h"
#include "world/game_map.h"
#include "world/map.h"


AILevelLockType AILevelLock;
std::atomic<int32_t> AILevelReady{0};
AIManagerTraceHook g_AIManagerTrace = nullptr;
AINavMeshPassHook g_AINavMeshPass = nullptr;
TeamManagerFactory g_TeamManagerFactory = {};

namespace {

std::vector<CTeamManager*> s_lists[kTeamListCount];
// The team managers' shared work list of 32-bit values (the teams' mesh tasks append to it under the map lock).
std::vector<uint32_t> s_teamWorkList;

AITacticTable s_tactics;

// The AI update's own random streams beside the actors' and teams': the tactic manager's pass and the rest of the
// update (console orders, the actors' bodies and weapons), seeded at each level set-up.
constexpr uint32_t kTacticStreamOwner = 0x7AC71C00u, kPassStreamOwner = 0xA1A55000u, kTeamStreamOwner = 0x7EA30000u;
RandomGenerator s_tacticStream, s_passStream;

uint32_t s_updates = 0;
uint32_t s_teamUpdates = 0;
// Distinct team managers beyond the pass's slots: left out of that pass.
uint32_t s_teamPassOverflows = 0;

const char* const kListNames[kTeamListCount] = {"Cindral", "Incidental", "Passenger", "Engineer"};

void Trace(int32_t step, const void* object = nullptr, int32_t value = 0) {
    if (g_AIManagerTrace) g_AIManagerTrace(step, object, value);
}

void Mark(const char* name) {
    if (ThreadTimeline::IsOn()) ThreadTimeline::Mark(name);
}

int32_t ListOfKind(int32_t kind) {
    switch (kind) {
    case NpcKind_Cindral: return kTeamListCindral;
    case NpcKind_Incidental: case NpcKind_Pyra: case NpcKind_GunTurret: case NpcKind_Incidental2:
    case NpcKind_ConstructionBot: case NpcKind_PyraHead: return kTeamListIncidental;
    case NpcKind_Passenger: return kTeamListPassenger;
    case NpcKind_Engineer: return kTeamListEngineer;
    default: return -1;
    }
}

CTeamManager* MakeTeamManager(int32_t list) {
    return g_TeamManagerFactory.create ? g_TeamManagerFactory.create(list) : nullptr;
}

void FreeTeamManager(CTeamManager* team) {
    if (g_TeamManagerFactory.free) g_TeamManagerFactory.free(team);
}

template <class Fn>
void ForEachTeam(Fn&& fn) {
    for (std::vector<CTeamManager*>& list : s_lists)
        for (CTeamManager* team : list)
            if (team) fn(*team);
}

// A team's tasks end before anything of it is cleared: its mesh build may still run on a worker.
void StopTeam(CTeamManager& team) {
    Trace(kAIStepTeamWait, &team);
    team.WaitForTasks();
    Trace(kAIStepTeamShutdown, &team);
    team.Shutdown();
}

// Holds the level lock's section until no line-of-sight job is in flight and the cache's task list is idle: the
// pair jobs read the tracked actors that the level clear frees. While the section is held no frame job is pushed.
void EnterLevelLock() {
    AILevelLock.section.Enter();
    while (AILevelLock.busy.load(std::memory_order_acquire) != 0 || !GetRaycastCache().IsIdle())
        std::this_thread::yield();
}

void ResetServiceManager() {
    if (g_AIServiceHooks.reset) g_AIServiceHooks.reset();
    ResetMoveTaskCounters();
}

// The service workers read the requesters, their teams and the teams' meshes: they end before any of these goes.
void EndServices() {
    if (g_AIServiceHooks.endLevel) g_AIServiceHooks.endLevel();
}

// Every tactic back to its pool (the tactic manager's release), then the table forgotten.
void ClearTactics() {
    if (g_AITacticManagerHooks.releaseAll) g_AITacticManagerHooks.releaseAll();
    std::memset(&s_tactics, 0, sizeof s_tactics);
}

void ClearLevelTables() {
    ClearTactics();
    ReleaseAllControllers();
}

// The team managers one pass has updated: kTeamPassSlots of them; a further distinct team is left out of the pass
// (it cannot be told from the ones already updated) and counted.
struct TeamPassSet {
    CTeamManager* teams[kTeamPassSlots];
    int count;
    bool Has(const CTeamManager* team) const {
        for (int i = 0; i < count; ++i)
            if (teams[i] == team) return true;
        return false;
    }
};

// One team-manager pass over the embodied actors: each living actor whose controller has a character updates its
// team, each team at most once in the pass.
void TeamPass(int32_t pass) {
    Trace(kAIStepTeamPass, nullptr, pass);
    TeamPassSet updated = {};
    CActorManager* actors = GetActorManager();
    for (int slot = 0; slot < actors->LiveCount(); ++slot) {
        CActor* actor = actors->LiveActorAt(slot);
        if (!actor || !actor->m_pController || !actor->m_pController->m_bHasCharacter || actor->IsDead()) continue;
        CTeamManager* team = FindTeamOfActor(actor);
        if (!team) continue;
        if (updated.Has(team)) continue;
        if (updated.count >= kTeamPassSlots) {
            ++s_teamPassOverflows;
            continue;
        }
        updated.teams[updated.count++] = team;
        Trace(kAIStepTeamManager, team, pass);
        RandomStreamScope stream(&team->m_Random);
        team->Update();
        ++s_teamUpdates;
    }
}

void PrintLevelTeams() {
    char text[512];
    int used = std::snprintf(text, sizeof text, "AI: level set up with %d team manager%s", TeamManagerCount(),
                             TeamManagerCount() == 1 ? "" : "s");
    const char* separator = ": ";
    for (int l = 0; l < kTeamListCount; ++l)
        for (const CTeamManager* team : s_lists[l]) {
            if (!team || used >= int(sizeof text) - 48) continue;
            used += std::snprintf(text + used, sizeof text - size_t(used), "%s%s (team record %d)", separator,
                                  kListNames[l], int(team->m_iTeamRecord));
            separator = ", ";
        }
    ConsolePrint("%s\n", text);
}

// What the level's controllers did, told once the level is over (nothing after a level without controllers).
void PrintLevelEnd() {
    const AIControllerTable& table = GetControllerTable();
    int controllers = 0;
    long thinkFrames = 0, finished = 0, hits = 0, kills = 0;
    for (int i = 0; i < table.count && i < kControllerTableSize; ++i)
        if (const CAIController* c = table.entries[i]) {
            ++controllers;
            thinkFrames += c->m_iThinkFrames;
            finished += c->m_iTasksFinished;
            hits += c->m_iHitCount;
            kills += c->m_iKillCount;
        }
    if (controllers == 0) return;
    ConsolePrint("AI: level ends: %ld think frames of %d controllers, %ld tasks finished, %u team updates left out\n",
                 thinkFrames, controllers, finished, s_teamPassOverflows);
    const WeaponHandlingCounts& w = g_WeaponHandlingCounts;
    ConsolePrint("AI: weapons: %d trigger pulls, %d bullets, %d reloads, %d pulls without an ammunition item\n",
                 int(w.pulls), int(w.bullets), int(w.reloads), int(w.refused));
    ConsolePrint("AI: shooters' counts: %ld bullet hits and %ld kills by the controllers' pawns\n", hits, kills);
    ConsolePrint("AI: ragdoll hits: %d rounds met a ragdoll body, %d taken by its bone's hit reactions\n",
                 int(w.bonePushes), int(w.bonePushesTaken));
    const RagdollContactHitCounts contacts = TakeRagdollContactHitCounts();
    ConsolePrint("AI: ragdoll contact hits: %d contacts pushed a ragdoll body, %d taken by its bone's hit reactions\n",
                 int(contacts.contacts), int(contacts.taken));
    PrintPlayerLooks();
    ConsolePrint("AI: aim: %d aims at a sighted body point, %d at the default point, %d line-of-fire tests answered "
                 "from the line-of-sight cache, %d magazines dropped, %d shots at damageable content\n",
                 int(g_AimBoneCounts.bones), int(g_AimBoneCounts.defaults), int(w.cachedLines), int(w.magazines),
                 int(w.contentShots));
    const BulletTrailCounts& b = GetBulletTrailCounts();
    ConsolePrint("Bullet: %d bubble trails under water, %d shock trails, %d trails out of the water, %d laser trails, "
                 "%d trails the act's particle systems lack\n",
                 int(b.bubbles), int(b.shockTrails), int(b.outOfWater), int(b.lasers), int(b.missing));
    const FireExecutorCounts& f = g_FireExecutorCounts;
    ConsolePrint("AI: fire tasks: %d given and %d taken back by the fire wish, %d frames wishing for shots, %d held "
                 "for want of a clear line\n",
                 int(f.given), int(f.withdrawn), int(f.wishes), int(f.noClearLine));
    ConsolePrint("AI: grenades: %d tasks, %d thrown, %d tasks ended without a throw, %d wishes held back by a blocked "
                 "arc, %d thrown at a tactic's order\n",
                 int(g_GrenadeTaskCounts.tasks), int(g_GrenadeTaskCounts.thrown), int(g_GrenadeTaskCounts.refused),
                 int(g_GrenadeTaskCounts.blocked), int(g_GrenadeTaskCounts.ordered));
    const SightCounters sight = GetSightCounters();
    ConsolePrint("AI: sight: %u tests of one actor by another, %u answered from the line-of-sight cache, %u rays; "
                 "%u visibility scores lit by the observer's lamp\n",
                 sight.tests, sight.cached, sight.rays, sight.lampLit);
    const NpcInputStats input = GetNpcInputStats();
    if (input.builds > 0)
        ConsolePrint("AI: NPC step input: %lld builds under the physics lock, %.1f us each on average, %.1f us at "
                     "most\n",
                     (long long)input.builds, double(input.totalNanoseconds) / double(input.builds) * 1e-3,
                     double(input.longestNanoseconds) * 1e-3);
    if (input.builds > 0)
        ConsolePrint("AI: cover leans: %lld character steps a lean waited for the character's cover to open its side\n",
                     (long long)input.leanSideWaits);
}

}  // namespace

bool AILevelJobBegin() {
    if (!AILevelLock.section.TryEnter()) return false;
    AILevelLock.busy.fetch_add(1, std::memory_order_acq_rel);
    AILevelLock.section.Leave();
    return true;
}

void AILevelJobEnd() { AILevelLock.busy.fetch_sub(1, std::memory_order_acq_rel); }

void AIStart() {
    AITime = 0.0f;
    InstallRaycastCache();
    ClearLevelTables();
    GetActorManager()->Reset();
    ResetServiceManager();
    // Empty lists and work list; teams left from an earlier start go back to their pools first.
    AIShutdown();
    s_updates = s_teamUpdates = s_teamPassOverflows = 0;
    AILevelReady.store(0);
    ConsolePrint("AI: started: %d controller slots, %d tactic slots, %d service slots, 4 team-manager pools of %u\n",
                 kControllerTableSize, kTacticTableSize, kServiceSlots,
                 g_TeamManagerFactory.poolCapacity ? g_TeamManagerFactory.poolCapacity() : 0u);
}

void AIShutdown() {
    EndServices();
    for (std::vector<CTeamManager*>& list : s_lists) {
        while (!list.empty()) {
            if (CTeamManager* team = list.front()) {
                StopTeam(*team);
                Trace(kAIStepTeamFreed, team);
                FreeTeamManager(team);
            }
            list.erase(list.begin());
        }
        std::vector<CTeamManager*>().swap(list);
    }
    ScopedLock lock(MapLock);
    std::vector<uint32_t>().swap(s_teamWorkList);
}

void CreateTeamManager(int32_t kind, int teamRecord) {
    const int32_t list = ListOfKind(kind);
    if (list < 0) return;
    CTeamManager* team = MakeTeamManager(list);
    if (!team) {
        ConsolePrint(g_TeamManagerFactory.create ? "AI: no team manager for team record %d: its pool has no room\n"
                                                 : "AI: no team manager for team record %d: the team code is not installed\n",
                     teamRecord);
        return;
    }
    team->m_iTeamRecord = teamRecord;
    s_lists[list].push_back(team);
}

void AIBeginLevel() {
    EnterLevelLock();
    ClearLevelTables();
    // What the step noted while no level ran names nobody of this one.
    DropActorContacts();
    DropContentBodyNotices();
    ResetServiceManager();
    // Play opens on the act's first area when none is chosen yet: the teams read their records and zones from it.
    if (ZWMap* map = GetLiveMap(); map && map->GetCurrentArea() < 0) map->SelectArea(0);
    ForEachTeam([](CTeamManager& team) { team.Init(); });
    CActorManager* actors = GetActorManager();
    actors->Reset();
    // The update's random streams start again from the level's seed (the actors' own are seeded as they are made).
    const uint32_t seed = actors->LevelRandomSeed();
    s_tacticStream.state = RandomStreamSeed(seed, kTacticStreamOwner);
    s_passStream.state = RandomStreamSeed(seed, kPassStreamOwner);
    uint32_t teamIndex = 0;
    ForEachTeam([&](CTeamManager& team) { team.m_Random.state = RandomStreamSeed(seed, kTeamStreamOwner + teamIndex++); });
    {
        // The spawn points are chosen from the update's stream: the set-up runs on a loading thread.
        RandomStreamScope stream(&s_passStream);
        CreateLevelActors();
    }
    actors->RebuildHandleTable();
    actors->SetRestoredFromSave(0);
    ResetAIPlayerSightings();
    ResetSightCounters();
    ResetAIObjectSetDroppedTotal();
    AILevelReady.store(1);
    AILevelLock.section.Leave();
    PrintLevelTeams();
}

void AIEndLevel() {
    EnterLevelLock();
    AILevelReady.store(0);
    EndServices();
    ClearRegionActorLists();
    g_Player.ResetInteractionState();
    ForEachTeam(StopTeam);
    ReleaseAllMuzzleLights();
    ReleaseActorTorches(true);
    ReleaseCarriedLightRecords();
    EndLevelRespawns();
    for (CActor& a : GetActorManager()->Actors()) ReleaseAllContents(a);
    PrintLevelEnd();
    ResetWeaponHandlingCounts();
    ResetCollisionDamageLog();
    ResetBulletTrailCounts();
    g_GrenadeTaskCounts = {};
    TakeSweptByWaterNotices();  // a knock-down the last update did not take goes with the level
    DropStepHealthChanges();
    DropActorContacts();
    DropContentBodyNotices();
    ResetNpcInputStats();
    ForgetStartedConsoleWalks();
    GetActorManager()->RemoveAllActors();
    ReportCarriedLightProjectors();
    ReleaseAllControllers();
    ClearTactics();
    AILevelLock.section.Leave();
}

void AIUpdate(float ticks) {
    Mark("AIUpdate:Start");
    Trace(kAIStepStart, nullptr, int32_t(ticks));
    AIFrameTime = ticks * (1.0f / 30.0f);
    AITime += AIFrameTime;
    AIFramePhase = AIFramePhase + 1 >= 8 ? 0 : AIFramePhase + 1;
    ++AIFrameNumber;
    ++s_updates;
    // Nothing the update draws comes from the shared generator, which the renderer and the sound draw from too.
    RandomStreamScope passStream(&s_passStream);

    Mark("AIUpdate:TeamManagers");
    for (int32_t pass = 0; pass < 4; ++pass) TeamPass(pass);

    Mark("AIUpdate:TacticManager");
    Trace(kAIStepTacticManager, &s_tactics, s_tactics.count);
    if (g_AITacticManagerHooks.update) {
        RandomStreamScope tacticStream(&s_tacticStream);
        g_AITacticManagerHooks.update();
    }

    Mark("AIUpdate:ObjectManager");
    RunConsoleMoveOrders();
    RunConsoleGrenadeOrders();
    AIControllerTable& controllers = GetControllerTable();
    for (int i = 0; i < controllers.count && i < kControllerTableSize; ++i) {
        CAIController* controller = controllers.entries[i];
        if (!controller) continue;
        // A turret has no character to lend: its controller is all there is of it. An unembodied soldier sees
        // nothing, but what he knows grows old: an entry of his (a mate's sighting passed on to him) would otherwise
        // stay as fresh as when it came and hold his team's orders for unseen targets back.
        if (!controller->m_bHasCharacter && controller->m_eKind != ObjectType_GunTurretAI) {
            if (controller->m_pTargets) controller->m_pTargets->AgeEntries();
            continue;
        }
        Trace(kAIStepController, controller, i);
        RandomStreamScope stream(controller->m_pPawn ? &controller->m_pPawn->m_Random : &s_passStream);
        controller->Update();
    }

    Mark("AIUpdate:ActorManager");
    Trace(kAIStepActorManager);
    UpdateConsoleWalks();
    GetActorManager()->Update();
    ReleaseActorTorches(false);
    AIWatchPlayerSightings();
    UpdateActorBodies();
    TakeSweptByWaterNotices();
    TakeStepHealthChanges();
    TakeActorContacts();
    TakeContentBodyNotices();
    UpdateActorWeapons(AIFrameTime);

    Mark("AIUpdate:ServiceManager");
    Trace(kAIStepServiceManager);
    if (g_AIServiceHooks.update) g_AIServiceHooks.update();

    Trace(kAIStepNavMesh);
    if (g_AINavMeshPass) g_AINavMeshPass();
    Mark("AIUpdate:End");
    Trace(kAIStepEnd);
}

const std::vector<CTeamManager*>& TeamManagerList(int32_t list) {
    static const std::vector<CTeamManager*> none;
    return list >= 0 && list < kTeamListCount ? s_lists[list] : none;
}

namespace {
CTeamManager* const* TeamManagerSlot(int32_t list, int i) {
    const std::vector<CTeamManager*>& l = s_lists[list];
    return i >= 0 && size_t(i) < l.size() ? &l[size_t(i)] : nullptr;
}
}  // namespace

CTeamManager* const* GetCindralTeamManagerSlot(int i) { return TeamManagerSlot(kTeamListCindral, i); }
CTeamManager* const* GetEngineerTeamManagerSlot(int i) { return TeamManagerSlot(kTeamListEngineer, i); }

int TeamManagerCount() {
    int n = 0;
    ForEachTeam([&n](CTeamManager&) { ++n; });
    return n;
}

CTeamManager* FindTeamOfActor(const CActor* actor) {
    for (std::vector<CTeamManager*>& list : s_lists)
        for (CTeamManager* team : list)
            if (team && team->HasMember(actor)) return team;
    return nullptr;
}

std::vector<uint32_t>& TeamManagerWorkList() { return s_teamWorkList; }

AITacticTable& GetTacticTable() { return s_tactics; }

uint32_t AIUpdateCount() { return s_updates; }
uint32_t AITeamUpdateCount() { return s_teamUpdates; }
uint32_t AITeamPassOverflowCount() { return s_teamPassOverflows; }

// --- The game's wiring ------------------------------------------------------------------------

namespace {

void StartStep(void*) { AIStart(); }

// A cut-scene starts with no bullet in flight: none hits anyone while play is held.
void CutsceneEnterStep(void*) { GetActorManager()->RemoveAllBullets(); }

// The tracked slots whose first sight of the player in this level the log has told (SaySightings).
std::atomic<uint32_t> s_sightingsSaid{0};

// The actor table's save-restored word outlives the level calls: the checkpoint restore of this start set it.
void LevelStartJob(void*) {
    const int32_t restored = GetActorManager()->RestoredFromSave();
    AIEndLevel();
    AIBeginLevel();
    s_sightingsSaid.store(0);
    GetActorManager()->SetRestoredFromSave(restored);
}

// A restart from a checkpoint starts play again without loading the area, after the reset released its team
// managers: they are made again from the current area's team records, as a respawn makes them.
void RemakeAreaTeamManagers() {
    if (TeamManagerCount() > 0) return;
    QenMap* map = dynamic_cast<QenMap*>(GetLiveMap());
    const QenAreaGameData* area = map ? map->CurrentGameArea() : nullptr;
    if (!area) return;
    for (size_t i = 0; i < area->teams.size(); ++i)
        if (area->teams[i].name[0] != '<') CreateTeamManager(area->teams[i].kind, int(i));
}

// The level starts on the game flow's background thread, under the map access lock the update holds for it.
void LevelStartStep(void*) {
    ScopedLock map(MapLock);
    RemakeAreaTeamManagers();
    RunOnBackgroundInitThread(LevelStartJob, nullptr);
}

// A respawn at a checkpoint, once the player let go of her actor: the level is cleared, the area's team managers
// made again from its team records and the level set up again, which remakes the player's actor and the NPCs
// before the checkpoint's records are read back into them.
void RespawnLevel() {
    ScopedLock map(MapLock);
    AIEndLevel();
    AIShutdown();
    RemakeAreaTeamManagers();
    AIBeginLevel();
}

void PlayEndsStep(void*) {
    AIEndLevel();
    AIShutdown();
}

void ShutdownStep(void*) {
    ResetConsoleWalks();
    ConsolePrint("AI: %u updates, %u team-manager updates, AI time %.1f s\n", s_updates, s_teamUpdates,
                 double(AITime));
    const RaycastCache::Counters los = GetRaycastCache().GetCounters();
    ConsolePrint("AI: line-of-sight cache: %u frame jobs, %u pair jobs, %u pairs of rays, %u points skipped on a "
                 "busy world\n", los.frames, los.pairs, los.rays, los.skipped);
    PlayEndsStep(nullptr);
    GetRaycastCache().Shutdown();
}

bool GamePausedNow() {
    return IsPauseState(FrontEndState) || GameFlowFlags.gamePaused || GamePaused.load() != 0;
}

// The first time in a level that a tracked NPC sees the player through the cache, the log says so.
void SaySightings() {
    RaycastCache& cache = GetRaycastCache();
    CActor* player = GetActorManager()->GetPlayer();
    for (int i = 0; player && i < RaycastCache::kTracked; ++i) {
        CActor* viewer = cache.TrackedAt(i);
        int code = 0;
        bool clear = false;
        if (!viewer || viewer == player || (s_sightingsSaid.load() & (1u << i))) continue;
        if (!cache.Query(viewer, player, &code, &clear) || code == 0) continue;
        s_sightingsSaid.fetch_or(1u << i);
        ConsolePrint("AI: line of sight: \"%s\" (actor %d) sees actor %d (point %d, %s line)\n", viewer->m_szName,
                     int(viewer->m_iId), int(player->m_iId), code, clear ? "a clear" : "no clear");
    }
}

}  // namespace

void AIUpdatePhase(const GameFrameContext& frame, void*) {
    if (!AILevelReady.load() || !GameInPlayFlag || GamePausedNow()) return;
    // A replay's held frames pass no time: the AI's frame count and think phases start with its clock.
    if (ReplayClockMode.load() && ReplayClockHeld) return;
    // The line-of-sight frame job for this frame, before the update that reads the cache; with fixed-frame results
    // all its sight lines are in before the update reads them.
    GetRaycastCache().ScheduleFrame();
    if (FixedFrameResults()) GetRaycastCache().Wait();
    AIUpdate(frame.ticks);
    SaySightings();
}

void InstallRaycastCache() {
    static bool made = false;
    if (!made) GetRaycastCache().Init();
    made = true;
    g_ActorFreeHook = [](const CActor* actor) { GetRaycastCache().UntrackNow(actor); };
}

int InstallAIManager() {
    InstallRaycastCache();
    g_ActorBodyStep = UpdateActorBody;
    int ok = RegisterAISettings();
    ok &= RegisterGameFlowStep(kStepsGameInit, StartStep, nullptr);
    ok &= RegisterGameFlowStep(kStepsStartOfPlay, LevelStartStep, nullptr);
    ok &= RegisterGameFlowStep(kStepsResetPlaySession, PlayEndsStep, nullptr);
    ok &= RegisterGameFlowStep(kStepsGameShutdown, ShutdownStep, nullptr);
    ok &= RegisterGameFlowStep(kStepsCutsceneEnter, CutsceneEnterStep, nullptr);
    ok &= RegisterGamePhaseHook(kPhaseAIUpdate, AIUpdatePhase, nullptr);
    g_PlayerServices.remakeLevelActors = RespawnLevel;
    InstallActorBodyHooks();
    InstallActorContentNotices();
    InstallLevelActorRestore();
    ok &= InstallActorUpdate();
    InstallActorDamageHooks();
    InstallSweptByWater();
    InstallContentBodyNotices();
    ok &= InstallNpcCharacterInput();
    return ok;
}
