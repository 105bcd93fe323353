#include "ai/navmesh/nav_manager.h"

#include <atomic>
#include <chrono>
#include <new>
#include <thread>

#include "ai/navmesh/nav_build.h"
#include "ai/navmesh/nav_game_services.h"
#include "app/core/console.h"
#include "app/core/engine_locks.h"
#include "app/core/thread.h"
#include "app/engine_frame.h"
#include "ai/actors/actor_lists.h"
#include "ai/actors/actor_manager.h"
#include "world/map.h"

namespace QenAI {

namespace {

constexpr int kRegionsPerUpdate = 16;
constexpr double kMinAgeMs = 0.5;
constexpr float kNeverBuilt = 1e23f;
constexpr int Tactic_Combat = 3, Tactic_RangedCombat = 10, Tactic_WaterCombat = 13;

KSLTaskList* NewManagerTaskList() {
    void* block = NewTaskList();
    return block ? new (block) KSLTaskList("QenAI::NavMeshManager", 1, 1, 0) : nullptr;
}

}  // namespace

NavMeshManager::NavMeshManager() : m_tasks(NewManagerTaskList()) {}

NavMeshManager::NavMeshManager(const NavMeshManagerEnv& env) : m_env(env), m_tasks(NewManagerTaskList()) {}

NavMeshManager::~NavMeshManager() {
    m_stopping.store(1);
    if (m_tasks) m_tasks->Wait();
    for (NavMeshEntry& e : m_entries) FreeEntryMeshes(e);
    m_entries.Free();
    m_reported.Free();
    FreeTaskObject(m_tasks);
}

uint64_t NavMeshManager::Counter() const {
    return m_env.readCounter ? m_env.readCounter(m_env.user) : ReadPerformanceCounter();
}

uint64_t NavMeshManager::Frequency() const {
    return m_env.counterFrequency ? m_env.counterFrequency : ReadPerformanceFrequency();
}

void NavMeshManager::SetMap(ZWMap* map) {
    ScopedLock lock(m_lock);
    m_map = map;
    m_updates = 0;
    m_stopping.store(map ? 0 : 1);
}

NavMeshEntry* NavMeshManager::AddEntry(int region) {
    NavMeshEntry* e = m_entries.PushBack();
    if (!e) return nullptr;
    *e = NavMeshEntry{region, 0, nullptr, nullptr, 0, 0, 0, 0.0f, 0};
    return e;
}

void NavMeshManager::FreeEntryMeshes(NavMeshEntry& e) {
    delete e.current;
    delete e.underConstruction;
    e.current = e.underConstruction = nullptr;
}

void NavMeshManager::SetNavReady(int region, uint32_t value) {
    if (ZWRegion* r = m_map ? m_map->GetRegion(region) : nullptr) std::atomic_ref<uint32_t>(r->navReady).store(value);
}

void NavMeshManager::Publish(NavMeshEntry& e) {
    if (e.failed) {
        delete e.underConstruction;
    } else {
        delete e.current;
        e.current = e.underConstruction;
        bool reported = false;
        for (int32_t r : m_reported) reported |= r == e.region;
        if (!reported && e.current) {
            m_reported.PushBack(e.region);
            const CNavMesh& m = *e.current;
            ConsolePrint("NavMesh: region %d published: %d waypoints (%d static, %d obstacle), %d edges (%d cover), %d "
                         "water volumes, %d swim points, built in %.1f ms\n",
                         e.region, m.m_waypointCount, m.m_staticWaypointCount, m.m_waypointCount - m.m_staticWaypointCount,
                         m.m_edgeCount, m.m_openingEdgeCount, m.m_waterVolumes.Count(), m.m_swimPoints.Count(),
                         double(e.buildMs));
        }
    }
    e.underConstruction = nullptr;
    e.ready = 0;
}

void NavMeshManager::Update() {
    if (!m_map) return;
    ZWMap& map = *m_map;
    const uint32_t update = m_updates++;
    NavGame::StartRegionCheckLog();
    int32_t active[kRegionsPerUpdate];
    const int activeCount = NavGame::GetActiveRegions(active, kRegionsPerUpdate);
    if (NavGame::CountLiveServices() > 0) return;
    if (!m_lock.TryEnter()) return;

    for (NavMeshEntry& e : m_entries)
        if (e.ready) Publish(e);
    for (int k = 0; k < activeCount; ++k) {
        NavMeshEntry* found = nullptr;
        if (NavGame::IsRegionClearOfActors(map, active[k]) && !NavMesh::FindNodeByKey(*this, active[k], &found))
            AddEntry(active[k]);
    }
    for (int i = m_entries.Count() - 1; i >= 0; --i) {
        NavMeshEntry& e = *m_entries.At(i);
        if (e.underConstruction || NavGame::IsRegionClearOfActors(map, e.region)) continue;
        const int region = e.region;
        FreeEntryMeshes(e);
        m_entries.RemoveAt(i);
        SetNavReady(region, 0);
    }
    // What the picking on the worker reads of the actors is taken here, on the main thread.
    const CActor* player = NavGame::GetPlayerActor();
    m_playerRegion = player ? player->m_iRegion : -1;
    for (NavMeshEntry& e : m_entries) {
        e.controllers = NavGame::CountControllersInRegion(e.region);
        const RegionActorList* list = GetRegionActorList(e.region);
        if (!list) continue;
        int live = 0;
        for (int k = 0; k < list->count; ++k) live += list->actors[k] && NavGame::IsActorLive(*list->actors[k]);
        e.noLiveActors = live <= 0 ? 1 : 0;
    }
    if (!FixedFrameResults()) QueueBuildTask();
    else if (update % kFixedBuildUpdates == 0 && m_tasks && m_tasks->IsIdle()) BuildTask(0, reinterpret_cast<uintptr_t>(this));
    m_lock.Leave();
}

void NavMeshManager::QueueBuildTask() {
    if (!m_tasks || m_stopping.load()) return;
    for (;;) {
        KSLTaskEntry* entry = m_tasks->EntryAt(int(m_tasks->NextSlot()));
        int32_t idle = 0;
        if (!entry || !entry->busy.compare_exchange_strong(idle, 1)) return;
        entry->function = BuildTask;
        entry->user = reinterpret_cast<uintptr_t>(this);
        entry->owner = m_tasks;
        entry->next = nullptr;
        if (m_env.enqueue) m_env.enqueue(m_env.user, entry);
        else KSLTaskScheduler::Enqueue(m_tasks->QueueIndex(), entry);
    }
}

bool NavMeshManager::PickNextEntry(NavMeshEntry** out) {
    const uint64_t now = Counter();
    const double msPerTick = 1000.0 / double(Frequency());
    const bool fixed = FixedFrameResults();
    NavMeshEntry* best = nullptr;
    float bestScore = 0.0f;
    for (NavMeshEntry& e : m_entries) {
        if (e.underConstruction) continue;
        float score = kNeverBuilt;
        if (e.current) {
            // The 64-bit difference: the age stays right when the counter's low word wraps. With fixed-frame
            // results the age is counted in updates (1/30 s each), not by the clock.
            const int64_t ticks = int64_t(now - e.current->m_buildStamp);
            double age = ticks > 0 ? double(ticks) * msPerTick : 0.0;
            if (fixed) age = double(m_updates - 1 - e.builtUpdate) * (1000.0 / 30.0);
            if (age < kMinAgeMs) continue;
            score = e.controllers > 0 ? float(age) : 0.0f;
        }
        if (e.region == m_playerRegion) score *= 0.5f;
        if (!best || score > bestScore) best = &e, bestScore = score;
    }
    if (out) *out = best;
    return best != nullptr;
}

void NavMeshManager::BuildTask(int, uintptr_t user) {
    NavMeshManager& m = *reinterpret_cast<NavMeshManager*>(user);
    if (m.m_stopping.load() || !m.m_lock.TryEnter()) return;
    NavMeshEntry* picked = nullptr;
    NavMeshEntry copy = {};
    CNavMesh* mesh = nullptr;
    ZWMap* map = m.m_map;
    if (map && !m.m_stopping.load() && m.PickNextEntry(&picked)) {
        mesh = new (std::nothrow) CNavMesh;
        if (mesh) {
            picked->underConstruction = mesh;
            picked->ready = picked->failed = 0;
            if (FixedFrameResults()) picked->builtUpdate = m.m_updates - 1;
            copy = *picked;
        }
    }
    m.m_lock.Leave();
    if (mesh) m.Build(copy, mesh, map);
}

void NavMeshManager::Build(NavMeshEntry copy, CNavMesh* mesh, ZWMap* map) {
    // The game-state lock, tried so that the end of play can wait for this task while it holds the
    // lock itself: a build that has not started gives up then, and the end of play frees its mesh.
    while (!MapLock.TryEnter()) {
        if (m_stopping.load()) return;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    if (m_stopping.load()) {
        MapLock.Leave();
        return;
    }
    const uint64_t start = Counter();
    const int ok = NavMesh::BuildRegionMesh(*mesh, *map, copy.region, copy.noLiveActors);
    const float ms = float(double(Counter() - start) * 1000.0 / double(Frequency()));
    MapLock.Leave();

    ScopedLock lock(m_lock);
    NavMeshEntry* e = nullptr;
    if (NavMesh::FindNodeByKey(*this, copy.region, &e) && e->underConstruction == mesh) {
        e->ready = 1;
        e->failed = ok ? 0 : 1;
        e->buildMs = ms;
        SetNavReady(copy.region, 1);
    }
    ++m_builds;
    if (!ok) ++m_failed;
}

void NavMeshManager::EndPlay() {
    m_stopping.store(1);
    if (m_tasks) m_tasks->Wait();
    ScopedLock lock(m_lock);
    const bool played = m_builds > 0 || m_entries.Count() > 0;
    for (NavMeshEntry& e : m_entries) {
        FreeEntryMeshes(e);
        SetNavReady(e.region, 0);
    }
    m_entries.Clear();
    if (played)
        ConsolePrint("NavMesh: manager: %d builds (%d failed) over %d regions\n", m_builds, m_failed, m_reported.Count());
    m_builds = m_failed = 0;
    m_reported.Clear();
    m_map = nullptr;
}

NavMeshManager& GetNavMeshManager() {
    // The record pools first, so they outlive the manager's meshes at exit.
    static const int pools = NavWaypointPool::LiveRecords() + NavEdgePool::LiveRecords() + NavDoorPool::LiveRecords();
    (void)pools;
    static NavMeshManager manager;
    return manager;
}

bool IsInCombatTactic(int tacticKind) {
    return tacticKind == Tactic_Combat || tacticKind == Tactic_RangedCombat || tacticKind == Tactic_WaterCombat;
}

void RunTaskEntry(KSLTaskEntry* entry) {
    if (!entry) return;
    if (entry->function) entry->function(0, entry->user);
    entry->busy.store(0, std::memory_order_release);
}

}  // namespace QenAI

namespace NavMesh {

bool FindNodeByKey(QenAI::NavMeshManager& manager, int region, QenAI::NavMeshEntry** out) {
    for (int i = 0; i < manager.EntryCount(); ++i) {
        QenAI::NavMeshEntry* e = manager.EntryAt(i);
        if (e->region != region) continue;
        if (out) *out = e;
        return true;
    }
    return false;
}

}  // namespace NavMesh

CNavMesh* GetRegionNavMesh(int region, CNavMesh* def) {
    QenAI::NavMeshEntry* e = nullptr;
    if (!NavMesh::FindNodeByKey(QenAI::GetNavMeshManager(), region, &e) || !e->current) return def;
    return e->current;
}
