#include "ai/tactics/team_manager.h"

#include <strings.h>

#include <chrono>
#include <cstring>
#include <new>
#include <thread>

#include "ai/actors/actor.h"
#include "ai/actors/actor_manager.h"
#include "ai/actors/ai_controller.h"
#include "ai/ai_task_list.h"
#include "ai/navmesh/nav_build.h"
#include "ai/navmesh/nav_mesh.h"
#include "ai/object_pool.h"
#include "ai/target_list.h"
#include "ai/tactics/service_manager.h"
#include "ai/tactics/tactical_pois.h"
#include "ai/tactics/tactic_manager.h"
#include "ai/tactics/tactical_search.h"
#include "app/core/console.h"
#include "app/core/engine_locks.h"
#include "app/core/task.h"
#include "app/engine_frame.h"
#include "camera/camera_object.h"
#include "camera/game_cameras.h"
#include "world/game_map.h"
#include "world/map.h"
#include "world/uid_table.h"

namespace {

constexpr float kGrenadeRecentSeconds = 6.0f;  // a friend's throw keeps the team from throwing this long

// Made at program start, before any worker thread runs; their blocks are freed at program exit.
TypedObjectPool<CCindralTeamManager> s_cindralTeams;
TypedObjectPool<CIncidentalTeamManager> s_incidentalTeams;
TypedObjectPool<CPassengerTeamManager> s_passengerTeams;
TypedObjectPool<CEngineerTeamManager> s_engineerTeams;

CTeamManager* CreatePooled(int32_t list) {
    switch (list) {
    case kTeamListCindral: return s_cindralTeams.Create();
    case kTeamListIncidental: return s_incidentalTeams.Create();
    case kTeamListPassenger: return s_passengerTeams.Create();
    case kTeamListEngineer: return s_engineerTeams.Create();
    default: return nullptr;
    }
}

// Back to its pool without a destructor: the AI shut-down stopped the team first.
void FreePooled(CTeamManager* team) {
    switch (team->m_iList) {
    case kTeamListCindral: s_cindralTeams.Free(team); break;
    case kTeamListIncidental: s_incidentalTeams.Free(team); break;
    case kTeamListPassenger: s_passengerTeams.Free(team); break;
    case kTeamListEngineer: s_engineerTeams.Free(team); break;
    default: break;
    }
}

uint32_t PoolCapacity() { return s_cindralTeams.Capacity(); }

const QenTeamRecord* TeamRecord(const CTeamManager& team) {
    auto* map = dynamic_cast<QenMap*>(GetLiveMap());
    const QenAreaGameData* area = map ? map->CurrentGameArea() : nullptr;
    if (!area || team.m_iTeamRecord < 0 || size_t(team.m_iTeamRecord) >= area->teams.size()) return nullptr;
    return &area->teams[size_t(team.m_iTeamRecord)];
}

// The team record's leader index (value 1, -1 none) and its lives (value 3).
int32_t RecordLeaderIndex(const QenTeamRecord& r) { return r.value1; }
int32_t RecordLives(const QenTeamRecord& r) { return int32_t(r.values[0]); }

// The member's NPC record's tactic kind and second kind; a word outside the factory's kinds reads as none.
struct RecordTacticKinds {
    int32_t first = Tactic_None, second = Tactic_None;
};
RecordTacticKinds TacticKindsOf(const CActor* actor) {
    RecordTacticKinds k;
    const CAIController* c = actor ? actor->m_pController : nullptr;
    const auto* map = dynamic_cast<const QenMap*>(GetLiveMap());
    if (!c || !map || c->m_iNpcRecord < 0 || size_t(c->m_iNpcRecord) >= map->m_npcs.size()) return k;
    const uint32_t* w = map->m_npcs[size_t(c->m_iNpcRecord)].words;
    auto kind = [](uint32_t word) { return word < uint32_t(Tactic_Count) ? int32_t(word) : int32_t(Tactic_None); };
    k.first = kind(w[kQenNpcTacticWord]);
    k.second = kind(w[kQenNpcSecondTacticWord]);
    return k;
}

template <class Fn>
void ForEachZone(ZWMap& map, const std::vector<uint32_t>& uids, Fn&& fn) {
    const int area = map.GetCurrentArea();
    for (uint32_t uid : uids) {
        const int z = area >= 0 ? map.FindIndexByUid(kUidZone, uid) : -1;
        if (const ZWZone* zone = z >= 0 ? map.m_zones[area].At(z) : nullptr) fn(*zone);
    }
}

void AddOnce(std::vector<int32_t>& list, int32_t value) {
    for (int32_t v : list)
        if (v == value) return;
    list.push_back(value);
}

// The distinct regions of the rectangles of the team's patrol and attack zones.
void GatherZoneRegions(CTeamManager& team, ZWMap& map, const QenTeamRecord& record) {
    for (const std::vector<uint32_t>* list : {&record.patrolZones, &record.attackZones})
        ForEachZone(map, *list, [&](const ZWZone& zone) {
            for (const uint32_t& rectUid : zone.items) {
                if (map.FindIndexByUid(kUidRect, rectUid) < 0) continue;
                const int region = map.GetRectAreaByUid(rectUid);
                if (region >= 0) AddOnce(team.m_aZoneRegions, region);
            }
        });
}

void GatherZoneRects(ZWMap& map, const std::vector<uint32_t>& zones, std::vector<int32_t>& rects) {
    ForEachZone(map, zones, [&](const ZWZone& zone) {
        for (const uint32_t& rectUid : zone.items) {
            const int r = map.FindIndexByUid(kUidRect, rectUid);
            if (r >= 0) AddOnce(rects, r);
        }
    });
}

void FreeTaskList(CTeamManager& team) {
    if (!team.m_pTaskList) return;
    team.m_pTaskList->Wait();
    FreeTaskObject(team.m_pTaskList);
    team.m_pTaskList = nullptr;
}

// The team's queue takes one AI frame of delivery and chatter, once a frame however many team passes update it.
void DeliverTeamEvents(CTeamManager& team) {
    CTeamEventQueue& q = team.m_EventQueue;
    if (q.lastUpdateFrame == AIFrameNumber) return;
    q.lastUpdateFrame = AIFrameNumber;
    q.owner = &team;
    q.Update(AIFrameTime);
}

bool IsInvestigateTask(int32_t kind) {
    return kind == Task_Investigate || kind == Task_RunToInvestigate || kind == Task_CautiouslyInvestigate ||
           kind == Task_SWATInvestigate;
}

bool HoldsTask(const CActor* member, bool (*match)(int32_t)) {
    const CAIController* c = member ? member->m_pController : nullptr;
    const AITaskList* tasks = c ? c->m_pTasks : nullptr;
    for (int i = 0; tasks && i < tasks->m_iTaskCount; ++i)
        if (match(tasks->m_aTasks[i].kind)) return true;
    return false;
}

}  // namespace

// --- Team-wide queries --------------------------------------------------------------------------

bool IsEmbodied(const CActor* actor) { return actor && actor->m_pController && actor->m_pController->m_pCharacter; }

int CountEmbodiedMembers(const CTeamManager& team) {
    int n = 0;
    for (int i = 0; i < team.m_iMemberCount; ++i) n += IsEmbodied(team.m_apMembers[i]);
    return n;
}

int CountLivingMembers(const CTeamManager& team) {
    int n = 0;
    for (int i = 0; i < team.m_iMemberCount; ++i) {
        const CActor* m = team.m_apMembers[i];
        n += m && m->m_bActive && m->m_fHealth > 0.0f;
    }
    return n;
}

int CountDeadMembers(const CTeamManager& team) {
    int n = 0;
    for (int i = 0; i < team.m_iMemberCount; ++i) n += team.m_apMembers[i] && team.m_apMembers[i]->m_fHealth <= 0.0f;
    return n;
}

int CountMemberKills(const CTeamManager& team) {
    int n = 0;
    for (int i = 0; i < team.m_iMemberCount; ++i)
        if (const CActor* m = team.m_apMembers[i]; m && m->m_pController) n += m->m_pController->m_iKillCount;
    return n;
}

int CountMemberHits(const CTeamManager& team) {
    int n = 0;
    for (int i = 0; i < team.m_iMemberCount; ++i)
        if (const CActor* m = team.m_apMembers[i]; m && m->m_pController) n += m->m_pController->m_iHitCount;
    return n;
}

bool IsStrongEnough(const CTeamManager& team) {
    return 3 * CountMemberKills(team) + CountMemberHits(team) - 4 * CountDeadMembers(team) >= 0;
}

int FirstLivingMemberIndex(const CTeamManager& team) {
    for (int i = 0; i < team.m_iMemberCount; ++i)
        if (team.m_apMembers[i] && !team.m_apMembers[i]->IsDead()) return i;
    return -1;
}

int CountTargets(const CTeamManager& team) {
    int n = 0;
    for (int i = 0; i < team.m_iMemberCount; ++i) {
        const CAIController* c = team.m_apMembers[i] ? team.m_apMembers[i]->m_pController : nullptr;
        n += c && c->m_pTargets ? c->m_pTargets->count : 0;
    }
    return n;
}

bool AnyMemberHasTask(const CTeamManager& team, int32_t taskKind) {
    for (int i = 0; i < team.m_iMemberCount; ++i) {
        const CActor* m = team.m_apMembers[i];
        const AITaskList* tasks = m && !m->IsDead() && m->m_pController ? m->m_pController->m_pTasks : nullptr;
        for (int t = 0; tasks && t < tasks->m_iTaskCount; ++t)
            if (tasks->m_aTasks[t].kind == taskKind) return true;
    }
    return false;
}

bool IsGrenadeRecent(const CAIController& c) {
    if (c.m_pTasks && c.m_pTasks->FindTask(Task_Grenade)) return true;
    // A last throw time of 0 is no throw yet.
    return c.m_fLastGrenadeTime > 0.0f && AITime < c.m_fLastGrenadeTime + kGrenadeRecentSeconds;
}

bool CanTeamThrowGrenade(const CTeamManager& team) {
    const CActor* leader = team.m_pLeader;
    const CAIController* lc = leader ? leader->m_pController : nullptr;
    if (!lc || !lc->m_pCharacter) return true;
    for (int i = 0; i < CActorManager::kActorCount; ++i) {
        const CActor* a = GetActorManager()->LiveActorAt(i);
        const CAIController* c = a ? a->m_pController : nullptr;
        if (!c || !c->m_pCharacter || a->m_eType == ActorType_Player || a->m_iRegion != leader->m_iRegion) continue;
        if (lc->GetBehaviourTo(a) == BehaviourToGroup_Friend && IsGrenadeRecent(*c)) return false;
    }
    for (int i = 0; i < team.m_iMemberCount; ++i) {
        const CActor* m = team.m_apMembers[i];
        if (m && m->m_fHealth > 0.0f && m->HasCarriedObject()) return true;
    }
    return false;
}

int TeamNumber(const CTeamManager& team) {
    const std::vector<CTeamManager*>& list = TeamManagerList(team.m_iList);
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i] == &team) return int(i);
    return -1;
}

const char* TeamName(const CTeamManager& team) {
    const QenTeamRecord* r = TeamRecord(team);
    return r ? r->name : "";
}

int CountTeamZoneRects(const CTeamManager& team) {
    return int(team.m_aAttackRects.empty() ? team.m_aPatrolRects.size() : team.m_aAttackRects.size());
}

// --- Activation ---------------------------------------------------------------------------------

bool SequenceViewPoint(Vec3* out) {
    ZWMap* map = GetLiveMap();
    if (!map) return false;
    const int slot = map->GetCameraSlot(map->m_defaultCameraId);
    if (slot <= 0 || (slot != g_GameCameraSlots.sequence1 && slot != g_GameCameraSlots.sequence2)) return false;
    const ZWCameraObject* c = GetCurrentGameCamera(*map);
    if (!c) return false;
    if (out) *out = c->GetCurrentView()->position;
    return true;
}

bool WantsActivation(const CTeamManager& team) {
    Vec3 p;
    const bool sequence = SequenceViewPoint(&p);
    CActor* player = GetActorManager()->GetPlayer();
    if (!sequence && !player) return false;
    if (CountEmbodiedMembers(team) > 0) return true;
    ZWMap* map = GetLiveMap();
    if (!map) return false;
    if (!sequence) p = player->GetGroundPoint();
    p.z -= 5.0f;
    const int region = map->GetRegionAtFocus(p);
    for (int32_t r : team.m_aZoneRegions)
        if (region >= 0 && r == region) return true;
    return false;
}

void Activate(CTeamManager& team) {
    if (team.Activation() != CTeamManager::kTeamInactive || !team.m_pTaskList) return;
    auto* mesh = new (std::nothrow) CNavMesh;
    auto* buffers = new (std::nothrow) TeamNavMeshBuffers{mesh, 0, 0, nullptr};
    if (!mesh || !buffers) {
        delete mesh;
        delete buffers;
        return;
    }
    team.m_EventQueue.Reset();
    team.m_EventQueue.owner = &team;
    team.m_pNavMesh = mesh;
    team.m_pNavMeshBuffers = buffers;
    team.m_bCancelBuild.store(0, std::memory_order_relaxed);
    team.m_bActivation.store(CTeamManager::kTeamActivating, std::memory_order_release);
    ConsolePrint("AI: team %d \"%s\" activating: its mesh over %d region%s builds on \"%s\"\n", TeamNumber(team),
                 TeamName(team), int(team.m_aZoneRegions.size()), team.m_aZoneRegions.size() == 1 ? "" : "s",
                 team.m_pTaskList->Name());
    // With results taken at fixed frames the mesh is built here, so the team is active from this update on every run.
    if (FixedFrameResults()) BuildNavMeshTask(0, reinterpret_cast<uintptr_t>(&team));
    else team.m_pTaskList->Push(BuildNavMeshTask, reinterpret_cast<uintptr_t>(&team));
}

void Deactivate(CTeamManager& team) {
    // The build may still run on a worker: it ends (or gives up) before its mesh goes.
    if (team.m_pTaskList) {
        team.m_bCancelBuild.store(1, std::memory_order_release);
        team.m_pTaskList->Wait();
    }
    // Service queries still reading the mesh end first.
    GetAIServiceManager().ReleaseTeamInstances(&team);
    delete team.m_pNavMesh;
    team.m_pNavMesh = nullptr;
    if (team.m_pNavMeshBuffers) delete team.m_pNavMeshBuffers->info;
    delete team.m_pNavMeshBuffers;
    team.m_pNavMeshBuffers = nullptr;
    team.m_EventQueue.Clear();
    team.m_bActiveSeen = 0;
    team.m_bCancelBuild.store(0, std::memory_order_relaxed);
    team.m_bActivation.store(CTeamManager::kTeamInactive, std::memory_order_release);
}

void BuildNavMeshTask(int, uintptr_t user) {
    auto& team = *reinterpret_cast<CTeamManager*>(user);
    ZWMap* map = GetLiveMap();
    if (!map || !team.m_pNavMesh) return;
    // The level clear waits for this task while it may hold the map lock: a build not yet started gives up.
    while (!MapLock.TryEnter()) {
        if (team.m_bCancelBuild.load(std::memory_order_acquire)) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    CNavMesh& mesh = *team.m_pNavMesh;
    int32_t regions[kNavCoveredRegionSlots];
    int n = 0;
    for (int32_t r : team.m_aZoneRegions)
        if (n < kNavCoveredRegionSlots) regions[n++] = r;
    mesh.SetMap(map);
    NavMesh::BuildCoveredRegions(mesh, regions, n);
    mesh.LinkWaypoints();
    NavMesh::BuildDoorsAndNeighbours(mesh);
    std::vector<uint32_t>& work = TeamManagerWorkList();
    for (int i = 0; i < mesh.m_coveredRegionCount; ++i) {
        const uint32_t r = uint32_t(mesh.m_coveredRegions[i]);
        bool present = false;
        for (uint32_t v : work) present = present || v == r;
        if (!present) work.push_back(r);
    }
    team.m_pNavMeshBuffers->regionCount = mesh.m_coveredRegionCount;
    team.m_pNavMeshBuffers->waypointCount = mesh.m_waypointCount;
    // The team's points of interest of the finished mesh, before the team counts as active.
    if (auto* info = new (std::nothrow) TeamNavInfo) {
        info->mesh = &mesh;
        BuildTeamPois(*info);
        team.m_pNavMeshBuffers->info = info;
    }
    MapLock.Leave();
    team.m_bActivation.store(CTeamManager::kTeamActive, std::memory_order_release);
}

// --- The base operations ------------------------------------------------------------------------

CTeamManager::CTeamManager(int32_t list) : m_iList(list) {}

// A team outside the pools (made by a test) lets go of its list and mesh; pooled ones are stopped before they go.
CTeamManager::~CTeamManager() {
    Deactivate(*this);
    FreeTaskList(*this);
}

void CTeamManager::Init() {
    // Set up again without a shut-down: what it still holds goes first.
    Deactivate(*this);
    FreeTaskList(*this);
    std::memset(m_apMembers, 0, sizeof m_apMembers);
    m_iMemberCount = 0;
    m_iIterIndex = 0;
    m_pLeader = nullptr;
    m_pTactic = nullptr;
    m_bInvestigating = 0;
    m_bRecordApplied = 0;
    m_eDefaultTacticKind = Tactic_None;
    m_iSaidTacticKind = -1;
    if (void* block = NewTaskList()) m_pTaskList = new (block) KSLTaskList("AIServiceTask", 1, 1, 1);
    m_aZoneRegions.clear();
    m_aPatrolRects.clear();
    m_aAttackRects.clear();
    ZWMap* map = GetLiveMap();
    const QenTeamRecord* record = TeamRecord(*this);
    if (map && record) {
        GatherZoneRegions(*this, *map, *record);
        GatherZoneRects(*map, record->patrolZones, m_aPatrolRects);
        GatherZoneRects(*map, record->attackZones, m_aAttackRects);
    }
    m_bActivation.store(kTeamInactive, std::memory_order_release);
    m_iLives = record ? RecordLives(*record) : 0;
    m_bRespawnEnabled = m_iLives > 0;
    m_iIdleUpdates = 0;
    m_EventQueue.Clear();
}

void CTeamManager::Update() {
    const bool wants = WantsActivation(*this);
    const uint8_t activation = Activation();
    if (wants && activation == kTeamInactive) Activate(*this);
    else if (!wants && activation == kTeamActive) Deactivate(*this);
    if (Activation() == kTeamActive) {
        if (!m_bActiveSeen) {
            m_bActiveSeen = 1;
            ConsolePrint("AI: team %d \"%s\" active: its mesh covers %d region%s, %d waypoints\n", TeamNumber(*this),
                         TeamName(*this), m_pNavMeshBuffers->regionCount,
                         m_pNavMeshBuffers->regionCount == 1 ? "" : "s", m_pNavMeshBuffers->waypointCount);
            ReportTeamTacticalView(*this);
        }
        DeliverTeamEvents(*this);
    }
    ChooseTactic();
    if (m_bInvestigating) {
        bool still = false;
        for (int i = 0; i < m_iMemberCount && !still; ++i) still = HoldsTask(m_apMembers[i], IsInvestigateTask);
        m_bInvestigating = still;
    }
}

void CTeamManager::Shutdown() {
    m_iMemberCount = 0;
    // The level clear releases the tactics next.
    m_pTactic = nullptr;
    std::vector<int32_t>().swap(m_aZoneRegions);
    std::vector<int32_t>().swap(m_aPatrolRects);
    std::vector<int32_t>().swap(m_aAttackRects);
    Deactivate(*this);
    FreeTaskList(*this);
}

void CTeamManager::WaitForTasks() {
    if (!m_pTaskList) return;
    m_bCancelBuild.store(1, std::memory_order_release);
    m_pTaskList->Wait();
}

int CTeamManager::AddMember(CActor* actor) {
    if (!actor) return -1;
    for (int i = 0; i < m_iMemberCount; ++i)
        if (m_apMembers[i] == actor) return i;
    for (int i = m_iMemberCount - 1; i >= 0; --i)
        if (m_apMembers[i] && strncasecmp(m_apMembers[i]->m_szName, actor->m_szName, sizeof actor->m_szName) == 0)
            RemoveMember(m_apMembers[i]);
    if (m_iMemberCount >= kMaxMembers) return -1;
    const QenTeamRecord* record = TeamRecord(*this);
    const int32_t leader = record ? RecordLeaderIndex(*record) : -1;
    if (!m_bRecordApplied && record && leader >= 0 && size_t(leader) < record->npcs.size() &&
        record->npcs[size_t(leader)] == actor->uid) {
        const auto [kind, second] = TacticKindsOf(actor);
        if (kind > 0 && TacticKindOf(m_pTactic) != kind) SetTeamTactic(*this, kind);
        m_eDefaultTacticKind = second ? second : kind;
        m_bRecordApplied = 1;
        if (!m_pLeader) m_pLeader = actor;
    }
    CAIController* c = actor->m_pController;
    m_apMembers[m_iMemberCount] = actor;
    // The tactic takes the member once the team is active: its searches read the team's mesh.
    if (m_pTactic && c && Activation() == kTeamActive &&
        (!c->m_pTactic || (c->m_pTactic != m_pTactic && TacticCanRelease(c->m_pTactic, actor))))
        AddTacticMember(m_pTactic, actor);
    if (c) c->m_pTeam = this;
    return m_iMemberCount++;
}

void CTeamManager::RemoveMember(CActor* actor) {
    for (int i = 0; i < m_iMemberCount; ++i) {
        if (m_apMembers[i] != actor) continue;
        for (int k = i + 1; k < m_iMemberCount; ++k) m_apMembers[k - 1] = m_apMembers[k];
        m_apMembers[--m_iMemberCount] = nullptr;
        return;
    }
}

void CTeamManager::OnTeamEvent(const TeamEvent& event) {
    for (int i = 0; i < m_iMemberCount; ++i) {
        CAIController* c = m_apMembers[i] ? m_apMembers[i]->m_pController : nullptr;
        if (!c || !c->m_pTargets || !event.subject) continue;
        if (event.kind == TeamEvent_EnemySpotted)
            c->m_pTargets->UpdateTarget(event.subject, true, 0, nullptr, nullptr, nullptr, false);
        else if (event.kind == TeamEvent_EnemyDown || event.kind == TeamEvent_EnemyLost)
            c->m_pTargets->Remove(event.subject);
    }
}

void CTeamManager::ChooseTactic() {
    if (TacticKindOf(m_pTactic) == Tactic_None) {
        m_iIdleUpdates = CountEmbodiedMembers(*this) > 0 ? m_iIdleUpdates + 1 : 0;
        if (m_iIdleUpdates > 8) SetTeamTactic(*this, Tactic_Guard);
    }
    // Members join the tactic once the team's mesh is there.
    if (!m_pTactic || Activation() != kTeamActive) return;
    // A guarding team's member whose record names the patrol (and a patrolling team's whose names the guard) leaves
    // the team's tactic for a second one of his own kind, made once for all such members.
    const int32_t teamKind = TacticKindOf(m_pTactic);
    CTactic* split = nullptr;
    for (int i = 0; i < m_iMemberCount; ++i) {
        CActor* m = m_apMembers[i];
        CAIController* c = m ? m->m_pController : nullptr;
        // A member waiting on a service query is left as it is until the answer is in.
        if (!c || GetAIServiceManager().CountPending(m) > 0) continue;
        const auto [k1, k2] = TacticKindsOf(m);
        const bool eligible = ((k1 == Tactic_Guard && k2 != Tactic_Patrol) || (k1 == Tactic_Patrol && k2 != Tactic_Guard)) &&
                              m != m_pLeader;
        const int32_t own = teamKind == Tactic_Patrol ? Tactic_Guard : teamKind == Tactic_Guard ? Tactic_Patrol : Tactic_None;
        if (eligible && own != Tactic_None && k1 == own) {
            if (c->m_pTactic && TacticKindOf(c->m_pTactic) == teamKind) {
                if (!split) split = NewTeamTactic(*this, own);
                AddTacticMember(split, m);
                if (split)
                    ConsolePrint("AI: team %d: %s leaves the team's %s for the %s its record names\n", TeamNumber(*this),
                                 m->m_szName, own == Tactic_Patrol ? "guard" : "patrol",
                                 own == Tactic_Patrol ? "patrol" : "guard");
            }
            if (c->m_pTactic) continue;
        }
        if (!m->m_bActive) continue;
        if (!c->m_pTactic || (c->m_pTactic != m_pTactic && TacticCanRelease(c->m_pTactic, m)))
            AddTacticMember(m_pTactic, m);
    }
    // The team's tactic left with no one takes the second one's members' place.
    if (split && m_pTactic->GetMemberCount() == 0 && split->GetMemberCount() > 0) m_pTactic = split;
    if (m_iMemberCount > 0 && CountLivingMembers(*this) == 0)
        for (int i = 0; i < m_iMemberCount; ++i)
            if (m_apMembers[i]) m_apMembers[i]->m_bRespawnFlagB = 1;
}

// --- Team lives and the wiring --------------------------------------------------------------------

int32_t TeamLivesOf(const CActor& actor) {
    const CTeamManager* team = actor.m_pController ? actor.m_pController->m_pTeam : nullptr;
    return team ? team->m_iLives : 0;
}

void SetTeamLivesOf(const CActor& actor, int32_t lives) {
    if (CTeamManager* team = actor.m_pController ? actor.m_pController->m_pTeam : nullptr) team->m_iLives = lives;
}

void RestartTeamOfRestoredLeader(CActor& actor) {
    const CAIController* c = actor.m_pController;
    CTeamManager* team = c ? c->m_pTeam : nullptr;
    const QenTeamRecord* record = team ? TeamRecord(*team) : nullptr;
    const auto* map = dynamic_cast<const QenMap*>(GetLiveMap());
    if (!record || !map || c->m_iNpcRecord < 0 || size_t(c->m_iNpcRecord) >= map->m_npcs.size()) return;
    const int32_t leader = RecordLeaderIndex(*record);
    if (leader < 0) return;
    const QenCharacterDef& npc = map->m_npcs[size_t(c->m_iNpcRecord)];
    const uint32_t leaderId = size_t(leader) < record->npcs.size() ? record->npcs[size_t(leader)] : 0;
    if (leaderId != npc.Uid()) return;
    Deactivate(*team);
    const int32_t kind = int32_t(npc.words[kQenNpcTacticWord]);
    ConsolePrint("AI: team %d \"%s\" starts over with its restored leader %s (tactic kind %d)\n", TeamNumber(*team),
                 TeamName(*team), actor.m_szName, int(kind));
    if (kind < 0) return;
    CTacticManager::ReleaseTacticOfTeam(team->m_pTactic, team);
    SetTeamTactic(*team, kind);
}

int InstallTeamManagers() {
    g_TeamManagerFactory = {CreatePooled, FreePooled, PoolCapacity};
    g_ActorCharacterHooks.restartTeam = RestartTeamOfRestoredLeader;
    g_ActorCharacterHooks.teamLives = TeamLivesOf;
    g_ActorCharacterHooks.setTeamLives = [](CActor& actor, int32_t lives) { SetTeamLivesOf(actor, lives); };
    return 1;
}
