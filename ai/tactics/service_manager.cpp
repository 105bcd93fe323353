// The service manager: the 32-slot table of live service instances, their requests, polls and releases, the
// per-frame step that starts their workers on their own task lists, and the freeing rules that keep a worker from
// outliving its record.
#include "ai/tactics/service_manager.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>

#include "ai/actors/actor.h"
#include "ai/actors/actor_manager.h"
#include "ai/actors/ai_controller.h"
#include "ai/ai_manager.h"
#include "ai/navmesh/nav_game_services.h"
#include "ai/navmesh/nav_manager.h"
#include "ai/tactics/team_manager.h"
#include "app/core/console.h"
#include "app/core/task.h"
#include "app/engine_frame.h"
#include "game/game_flow.h"
#include "world/map.h"

namespace {

constexpr int kTaskEntries = 8;
constexpr int kServiceQueue = 1;

const char* const kServiceNames[Service_Count] = {"FindPath", "FindFlank", "FindAdvancePosition",
                                                  "FindRetreatPosition", "FindEdgesInCover", "FindNearestCover",
                                                  "FindLocationToSeeTarget", "IsPointReachable", "FindWaterCover"};

// The task-entry function of every worker kind: status 1, the computation, its time, then status 3 or 4 last.
void ServiceWorker(int, uintptr_t user) {
    auto* instance = reinterpret_cast<ServiceInstance*>(user);
    if (!instance) return;
    instance->status.store(Status_Starting, std::memory_order_release);
    const auto t0 = std::chrono::steady_clock::now();
    const bool ok = instance->Compute();
    instance->workSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    instance->Finish(ok);
}

// The requester is still one of the table's live actors (a removed actor's record may already be reused).
bool IsRequesterLive(const CActor* requester) { return requester && GetActorManager()->IsLiveActor(requester); }

bool ReadsNavMesh(const ServiceInstance& s) {
    switch (s.kind) {
    case Service_FindPath: return s.status.load(std::memory_order_acquire) != Status_Aborted;
    case Service_FindAdvancePosition: case Service_FindRetreatPosition: case Service_FindNearestCover:
    case Service_FindLocationToSeeTarget: case Service_IsPointReachable: case Service_FindWaterCover: return true;
    default: return false;
    }
}

Vec4 AsVec4(const Vec3& v) { return Vec4{v.x, v.y, v.z, v.w}; }

}  // namespace

CServiceManager& GetAIServiceManager() {
    static CServiceManager manager;
    return manager;
}

template <class T, class... A>
T* CServiceManager::Create(CActor* requester, A&&... args) {
    T* instance = new (std::nothrow) T(std::forward<A>(args)...);
    int slot = -1;
    {
        ScopedLock lock(m_lock);
        // A newer request of the kind supersedes the requester's older one, also when the table is full.
        if (requester && instance) AbandonSameKind(instance->kind, requester);
        for (int i = 0; i < kServiceInstanceSlots && slot < 0; ++i)
            if (!m_slots[i]) slot = i;
        void* block = instance && slot >= 0 ? NewTaskList() : nullptr;
        if (!block) {
            // No half-made instance stays, and none without a list reaches the scheduler.
            delete instance;
            ++m_counters.refused;
            return nullptr;
        }
        instance->taskList = new (block) KSLTaskList("AIServiceTask", kTaskEntries, kServiceQueue, 1);
        m_slots[slot] = instance;
    }
    instance->requestId = m_nextRequestId++;
    instance->requester = requester;
    // Asked before the next step, answered at every poll after it.
    instance->fixedDelivery = FixedFrameResults() ? 1 : 0;
    instance->dueStep = m_step + 1;
    if (requester) {
        instance->requesterPosition = AsVec4(requester->GetPosition());
        instance->requesterRegion = requester->m_iRegion;
        instance->swimming = requester->m_fWaterLevel >= 2.0f && requester->m_pController &&
                             requester->m_pController->m_pCharacter && requester->IsSwimming();
        CTeamManager* team = requester->m_pController ? requester->m_pController->m_pTeam : nullptr;
        // A team still building its mesh on a worker hands out none.
        if (team && team->Activation() == CTeamManager::kTeamActive && team->m_pNavMeshBuffers) {
            instance->team = team;
            instance->info = team->m_pNavMeshBuffers->info;
        }
    }
    ++m_counters.requested;
    ++m_counters.byKind[instance->kind];
    return instance;
}

void CServiceManager::CountFinished(const ServiceInstance& s) {
    ++m_counters.served;
    if (s.status.load(std::memory_order_acquire) == Status_Complete) ++m_counters.complete;
    m_counters.workSeconds += s.workSeconds;
}

void CServiceManager::FreeSlot(int slot, bool waited) {
    ServiceInstance* s = m_slots[slot];
    if (!s) return;
    if (waited && !s->taskList->IsIdle()) ++m_counters.waited;
    s->taskList->Wait();
    if (s->Finished() && !s->counted) CountFinished(*s);
    else if (!s->Finished()) ++m_counters.abandoned;
    ScopedLock lock(m_lock);
    FreeTaskObject(s->taskList);
    delete s;
    m_slots[slot] = nullptr;
}

void CServiceManager::Reset() {
    WaitAndFreeAll();
    m_nextRequestId = 0;
    m_step = 0;
}

void CServiceManager::WaitAndFreeAll() {
    for (int i = 0; i < kServiceInstanceSlots; ++i) FreeSlot(i, true);
}

void CServiceManager::FreeIdleInstances() {
    for (int i = 0; i < kServiceInstanceSlots; ++i)
        if (m_slots[i] && m_slots[i]->taskList->IsIdle()) FreeSlot(i, false);
}

void CServiceManager::ReleaseTeamInstances(const CTeamManager* team) {
    for (ServiceInstance* s : m_slots) {
        if (!s || s->team != team) continue;
        if (!s->taskList->IsIdle()) ++m_counters.waited;
        s->taskList->Wait();
        // Its results point into the mesh that goes: nobody may read them.
        s->abandoned = 1;
        s->requestId = -1;
        s->team = nullptr;
        s->info = nullptr;
    }
}

void CServiceManager::Update() {
    for (int i = 0; i < kServiceInstanceSlots; ++i) {
        ServiceInstance* s = m_slots[i];
        if (!s) continue;
        const bool live = IsRequesterLive(s->requester);
        const bool dead = !live || s->requester->IsDead();
        if (!live) s->requester = nullptr;
        if (!live || !s->requester->m_pController || !s->requester->m_pController->m_pCharacter) s->abandoned = 1;
        if (dead) s->abandoned = 1;
        if (s->Finished() && !s->counted) {
            s->counted = 1;
            CountFinished(*s);
        }
        if (s->abandoned && s->taskList->IsIdle()) {
            FreeSlot(i, false);
            continue;
        }
        if (s->Finished()) continue;
        if (s->kind == Service_FindFlank) {
            static_cast<FindFlankInstance*>(s)->RunStage();
            continue;
        }
        if (dead) {
            s->requestId = -1;
            continue;
        }
        if (s->taskList->IsIdle() && s->status.load(std::memory_order_acquire) == Status_Created)
            s->taskList->Push(ServiceWorker, reinterpret_cast<uintptr_t>(s));
    }
    ++m_step;
}

bool CServiceManager::Delivered(ServiceInstance& s) const {
    if (!s.fixedDelivery || s.Finished()) return s.Finished() && (!s.fixedDelivery || m_step >= s.dueStep);
    if (m_step < s.dueStep || s.kind == Service_FindFlank || s.abandoned) return false;
    // Due and not done: its worker runs to its end now (on this thread when no worker has taken it yet).
    if (s.taskList->IsIdle() && s.status.load(std::memory_order_acquire) == Status_Created)
        s.taskList->Push(ServiceWorker, reinterpret_cast<uintptr_t>(&s));
    s.taskList->Wait();
    return s.Finished();
}

int CServiceManager::CountNavMeshUsers() {
    // Waits for the lock: it is held only while an instance is made or freed, and a busy answer would make the
    // mesh manager drop its update for a frame under load.
    ScopedLock lock(m_lock);
    int n = 0;
    for (const ServiceInstance* s : m_slots)
        if (s && ReadsNavMesh(*s)) ++n;
    return n;
}

int CServiceManager::CountPending(const CActor* requester) const {
    int n = 0;
    for (ServiceInstance* s : m_slots)
        if (s && s->requester == requester && !Delivered(*s)) ++n;
    return n;
}

int CServiceManager::CountLive() const {
    int n = 0;
    for (const ServiceInstance* s : m_slots) n += s != nullptr;
    return n;
}

ServiceInstance* CServiceManager::GetInstance(int32_t id) const {
    if (id < 0) return nullptr;
    for (ServiceInstance* s : m_slots)
        if (s && s->requestId == id) return s;
    return nullptr;
}

ServiceInstance* CServiceManager::Find(int32_t id, int32_t kind) const {
    ServiceInstance* s = GetInstance(id);
    return s && s->kind == kind ? s : nullptr;
}

bool CServiceManager::IsFinished(int32_t id) const {
    ServiceInstance* s = GetInstance(id);
    return s && Delivered(*s);
}

void CServiceManager::Release(int32_t& id) {
    if (ServiceInstance* s = GetInstance(id)) {
        s->abandoned = 1;
        id = -1;
    }
}

void CServiceManager::AbandonSameKind(int32_t kind, const CActor* requester) {
    for (ServiceInstance* s : m_slots)
        if (s && s->kind == kind && s->requester == requester) s->abandoned = 1;
}

// --- Requests ---------------------------------------------------------------------------------

int32_t CServiceManager::RequestFindPath(const PathRequest& request, CActor* requester) {
    FindPathInstance* s = Create<FindPathInstance>(requester);
    if (!s) return -1;
    s->mesh = s->team ? s->team->m_pNavMeshBuffers->mesh : nullptr;
    ZWMap* map = GetLiveMap();
    const auto covered = [&](const Vec4& p) {
        const int r = map ? map->GetRegionAtFocus(MakeVec3(p.x, p.y, p.z - 10.0f)) : -1;
        return r < 0 || s->mesh->CoversRegion(r);  // a point in no region is left to the team mesh's search
    };
    if (s->mesh && (!covered(request.start) || !covered(request.goal))) s->areaMesh = 1;
    s->start = request.start;
    s->goal = request.goal;
    s->option = request.option;
    s->maxLength = request.maxLength;
    return s->requestId;
}

int32_t CServiceManager::RequestFindFlank(const Vec4& from, const Vec4& target, CActor* requester, uint8_t side) {
    FindFlankInstance* s = Create<FindFlankInstance>(requester);
    if (!s) return -1;
    s->from = from;
    s->target = target;
    s->side = side;
    return s->requestId;
}

int32_t CServiceManager::RequestFindAdvancePosition(const NavWaypoint* start, const Vec4& target, CActor* requester,
                                                    float weaponRange) {
    auto* s = Create<FindCoverPositionInstance>(requester, int32_t(Service_FindAdvancePosition));
    if (!s) return -1;
    s->startWaypoint = start;
    s->target = target;
    s->searchDistance = 600.0f;
    s->weaponRange = weaponRange;
    TakeCoverAskerSnapshot(requester, &s->asker);
    return s->requestId;
}

int32_t CServiceManager::RequestFindRetreatPosition(const NavWaypoint* start, const Vec4& target, CActor* requester,
                                                    float weaponRange) {
    auto* s = Create<FindCoverPositionInstance>(requester, int32_t(Service_FindRetreatPosition));
    if (!s) return -1;
    s->startWaypoint = start;
    s->target = target;
    s->searchDistance = 500.0f;
    // The retreat takes the requester's clamped range, read here on the main thread rather than on the worker.
    s->weaponRange = requester ? std::min(requester->GetWeaponRange(), 3000.0f) : weaponRange;
    TakeCoverAskerSnapshot(requester, &s->asker);
    return s->requestId;
}

int32_t CServiceManager::RequestFindNearestCover(const Vec4& search, const Vec4& threat, CActor* requester,
                                                 uint8_t checkVisibility, int32_t regionOverride) {
    FindNearestCoverInstance* s = Create<FindNearestCoverInstance>(requester);
    if (!s) return -1;
    s->searchPosition = search;
    s->threat = threat;
    s->checkVisibility = checkVisibility;
    s->regionOverride = regionOverride;
    TakeCoverAskerSnapshot(requester, &s->asker);
    return s->requestId;
}

int32_t CServiceManager::RequestFindLocationToSeeTarget(const Vec4& first, const Vec4& target, CActor* requester) {
    FindLocationToSeeTargetInstance* s = Create<FindLocationToSeeTargetInstance>(requester);
    if (!s) return -1;
    s->first = first;
    s->target = target;
    return s->requestId;
}

int32_t CServiceManager::RequestIsPointReachable(const Vec4& start, const Vec4& goal, CActor* requester) {
    IsPointReachableInstance* s = Create<IsPointReachableInstance>(requester);
    if (!s) return -1;
    s->start = start;
    s->goal = goal;
    s->mesh = s->team ? s->team->m_pNavMeshBuffers->mesh : nullptr;
    return s->requestId;
}

int32_t CServiceManager::RequestFindWaterCover(const Vec4& threat, CActor* requester) {
    FindWaterCoverInstance* s = Create<FindWaterCoverInstance>(requester);
    if (!s) return -1;
    s->threat = threat;
    // The region's own mesh when it has one (its water graph), else the team's.
    CNavMesh* teamMesh = s->team ? s->team->m_pNavMeshBuffers->mesh : nullptr;
    s->mesh = GetRegionNavMesh(s->requesterRegion, teamMesh);
    return s->requestId;
}

// --- Getters ----------------------------------------------------------------------------------

namespace {

template <class T>
const T* Done(const CServiceManager& m, int32_t id, int32_t kind, int32_t* status) {
    const ServiceInstance* s = m.GetInstance(id);
    if (!s || s->kind != kind || !m.IsFinished(id)) return nullptr;
    if (status) *status = s->status.load(std::memory_order_acquire);
    return static_cast<const T*>(s);
}

bool Complete(const ServiceInstance* s) { return s->status.load(std::memory_order_acquire) == Status_Complete; }

}  // namespace

bool CServiceManager::GetFindPathResult(int32_t id, int32_t* status, std::vector<Vec4>* path) const {
    const auto* s = Done<FindPathInstance>(*this, id, Service_FindPath, status);
    if (!s) return false;
    if (path) {
        path->clear();
        if (Complete(s)) *path = s->path;
    }
    return true;
}

bool CServiceManager::GetFindFlankResult(int32_t id, const NavEdge** cover, const NavWaypoint** waypoint) const {
    const auto* s = Done<FindFlankInstance>(*this, id, Service_FindFlank, nullptr);
    if (!s) return false;
    if (cover) *cover = Complete(s) ? s->chosen : nullptr;
    if (waypoint) *waypoint = Complete(s) ? s->chosenWaypoint : nullptr;
    return true;
}

bool CServiceManager::GetFindAdvancePositionResult(int32_t id, int32_t* status, const NavEdge** cover,
                                                   const NavWaypoint** waypoint) const {
    const auto* s = Done<FindCoverPositionInstance>(*this, id, Service_FindAdvancePosition, status);
    if (!s) return false;
    if (cover && Complete(s)) *cover = s->cover;
    if (waypoint && Complete(s)) *waypoint = s->coverWaypoint;
    return true;
}

bool CServiceManager::GetFindRetreatPositionResult(int32_t id, int32_t* status, const NavEdge** cover,
                                                   const NavWaypoint** waypoint) const {
    const auto* s = Done<FindCoverPositionInstance>(*this, id, Service_FindRetreatPosition, status);
    if (!s) return false;
    if (cover && Complete(s)) *cover = s->cover;
    if (waypoint && Complete(s)) *waypoint = s->coverWaypoint;
    return true;
}

bool CServiceManager::GetFindNearestCoverResult(int32_t id, int32_t* status, const NavWaypoint** node,
                                                const NavEdge** edge, float* score) const {
    const auto* s = Done<FindNearestCoverInstance>(*this, id, Service_FindNearestCover, status);
    if (!s) return false;
    if (!Complete(s)) return true;
    if (node) *node = s->node;
    if (edge) *edge = s->edge;
    if (score) *score = s->score;
    // The edge's two end points become the requester's cover box.
    if (s->edge && s->requester && s->requester->m_pController) {
        CAIController& c = *s->requester->m_pController;
        ScopedLock lock(c.m_Lock);
        std::memcpy(&c.m_afCoverBox[0], &s->edge->start, 4 * sizeof(float));
        std::memcpy(&c.m_afCoverBox[4], &s->edge->end, 4 * sizeof(float));
    }
    return true;
}

bool CServiceManager::GetFindLocationToSeeTargetResult(int32_t id, int32_t* status, Vec4* position) const {
    const auto* s = Done<FindLocationToSeeTargetInstance>(*this, id, Service_FindLocationToSeeTarget, status);
    if (!s) return false;
    if (position && Complete(s)) *position = s->result;
    return true;
}

bool CServiceManager::GetIsPointReachableResult(int32_t id, int32_t* status, uint8_t* reachable) const {
    const auto* s = Done<IsPointReachableInstance>(*this, id, Service_IsPointReachable, status);
    if (!s) return false;
    if (reachable && Complete(s)) *reachable = s->reachable;
    return true;
}

bool CServiceManager::GetFindWaterCoverResult(int32_t id, int32_t* status, Vec4* position) const {
    const auto* s = Done<FindWaterCoverInstance>(*this, id, Service_FindWaterCover, status);
    if (!s) return false;
    if (position && Complete(s)) *position = s->result;
    return true;
}

// --- The game's wiring ------------------------------------------------------------------------

namespace {

// Runs before the AI's own shut-down step: the level's queries end here, so the line counts them all.
void ShutdownLine(void*) {
    GetAIServiceManager().WaitAndFreeAll();
    const ServiceCounters& c = GetAIServiceManager().Counters();
    char kinds[256] = "";
    int used = 0;
    for (int k = 0; k < Service_Count; ++k)
        if (c.byKind[k] && used < int(sizeof kinds) - 40)
            used += std::snprintf(kinds + used, sizeof kinds - size_t(used), "%s%s %u", used ? ", " : " (",
                                  kServiceNames[k], c.byKind[k]);
    if (used) std::snprintf(kinds + used, sizeof kinds - size_t(used), ")");
    ConsolePrint("AI: services: %u queries served, %u with a result, %u abandoned running, %u refused, %u waited for "
                 "at a level end, %.2f ms on the workers%s\n",
                 c.served, c.complete, c.abandoned, c.refused, c.waited, c.workSeconds * 1000.0, kinds);
    GetAIServiceManager().ResetCounters();  // the next game counts its own
}

}  // namespace

int InstallServiceManager() {
    g_AIServiceHooks.reset = [] { GetAIServiceManager().Reset(); };
    g_AIServiceHooks.update = [] { GetAIServiceManager().Update(); };
    g_AIServiceHooks.endLevel = [] { GetAIServiceManager().WaitAndFreeAll(); };
    g_AIServiceHooks.countPending = [](const CActor* a) { return GetAIServiceManager().CountPending(a); };
    g_AIServiceHooks.release = [](int32_t id) { GetAIServiceManager().Release(id); };
    g_AIServiceHooks.requestPath = [](CAIController& c, const Vec3& from, const Vec3& to) {
        PathRequest r = {};
        r.start = Vec4{from.x, from.y, from.z, 0.0f};
        r.goal = Vec4{to.x, to.y, to.z, 0.0f};
        return GetAIServiceManager().RequestFindPath(r, c.m_pPawn);
    };
    g_AIServiceHooks.takePath = [](CAIController& c, int32_t id) {
        std::vector<Vec4> path;
        if (!GetAIServiceManager().GetFindPathResult(id, nullptr, &path)) return false;
        c.m_aPath = std::move(path);
        return true;
    };
    g_AIServiceHooks.regionHasMesh = [](int region) { return region >= 0 && GetRegionNavMesh(region, nullptr); };
    g_NavGameHooks.liveServiceCount = [] { return GetAIServiceManager().CountNavMeshUsers(); };
    const int paths = InstallPathServices();
    return RegisterGameFlowStep(kStepsGameShutdown, ShutdownLine, nullptr) && paths;
}
