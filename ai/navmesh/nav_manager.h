#pragma once
// The navigation-mesh manager: one mesh per active, ready region, rebuilt one at a time on a task
// worker (its task list "QenAI::NavMeshManager" holds one entry), the region with the oldest mesh
// first, each rebuild seeing the obstacles where they now stand. A finished build is swapped in
// at the next update, so AI code always reads a complete mesh: it finds a region's entry
// (NavMesh::FindNodeByKey) and reads the entry's current mesh without a lock. The update replaces
// and frees meshes only on the main thread and only while no AI service query is live.
//
// Locks: the manager lock guards the entries; the update holds it (tried) for its steps, the build
// task takes it only at its start and end, never while it holds the game-state lock (MapLock).
#include <atomic>
#include <cstdint>

#include "ai/navmesh/nav_mesh.h"
#include "app/core/engine_array.h"
#include "app/core/sync.h"
#include "app/core/task.h"

class ZWMap;

namespace QenAI {

struct NavMeshEntry {
    int32_t region;
    uint8_t noLiveActors;        // recomputed every update: the build skips the obstacle stage
    CNavMesh* current;           // the published mesh AI code reads; null until the first build
    CNavMesh* underConstruction; // set by the build task when it starts
    uint8_t ready;               // the build finished (and failed when failed is set)
    uint8_t failed;
    int32_t controllers;         // AI controllers' actors in the region at the last update
    float buildMs;               // the time of the finished build
    uint32_t builtUpdate;        // the update that started the current build (fixed-frame results)
};

// Stand-ins for tests: the counter and its rate, and the hand-over of a filled task entry (to
// run it later with RunTaskEntry) instead of the task scheduler.
struct NavMeshManagerEnv {
    uint64_t (*readCounter)(void* user);
    uint64_t counterFrequency;  // ticks per second; 0 takes the platform's
    void (*enqueue)(void* user, KSLTaskEntry* entry);
    void* user;
};

class NavMeshManager {
public:
    static constexpr uint32_t kFixedBuildUpdates = 3;

    NavMeshManager();
    explicit NavMeshManager(const NavMeshManagerEnv& env);
    // Waits for the task list and frees every mesh (no mesh outlives the manager).
    ~NavMeshManager();
    NavMeshManager(const NavMeshManager&) = delete;
    NavMeshManager& operator=(const NavMeshManager&) = delete;

    // The map the builds read, from the start of play; builds may start again.
    void SetMap(ZWMap* map);
    ZWMap* GetMap() const { return m_map; }

    // The per-frame step, main thread (inside the game update, MapLock held): publish finished
    // builds, track regions that became ready, drop those no longer ready, keep one build going.
    // Where results are taken at fixed frames (FixedFrameResults) no build goes to the worker: every
    // kFixedBuildUpdates-th update builds the next entry itself, picked by ages counted in updates,
    // and the next update publishes it, so which mesh a reader sees does not depend on the machine.
    void Update();
    // Fills the free slot of the task list with the build task.
    void QueueBuildTask();
    // The task function; its user word is the manager.
    static void BuildTask(int workerIndex, uintptr_t user);
    // Appends an entry for the region without meshes.
    NavMeshEntry* AddEntry(int region);
    // The entry to build next, under the manager lock: false when none qualifies.
    bool PickNextEntry(NavMeshEntry** out);

    // Play ends (reset, return to the menu, shut-down): no build starts any more; a build waiting
    // for the game-state lock gives up, one running is waited for; then every mesh is freed, the
    // entries and the regions' nav-ready flags cleared and the closing line printed. Main thread,
    // with or without MapLock held.
    void EndPlay();

    int EntryCount() const { return m_entries.Count(); }
    NavMeshEntry* EntryAt(int i) { return m_entries.At(i); }
    CriticalSection& Lock() { return m_lock; }
    KSLTaskList& TaskList() { return *m_tasks; }
    int Builds() const { return m_builds; }
    int FailedBuilds() const { return m_failed; }

private:
    uint64_t Counter() const;
    uint64_t Frequency() const;
    void Build(NavMeshEntry copy, CNavMesh* mesh, ZWMap* map);
    void Publish(NavMeshEntry& e);
    void FreeEntryMeshes(NavMeshEntry& e);
    void SetNavReady(int region, uint32_t value);

    NavMeshManagerEnv m_env = {};
    KSLTaskList* m_tasks = nullptr;
    CriticalSection m_lock;
    KLTArrayOf<NavMeshEntry, 16> m_entries = {};
    ZWMap* m_map = nullptr;
    std::atomic<int32_t> m_stopping{0};
    int32_t m_playerRegion = -1;  // the player's actor's region at the last update
    uint32_t m_updates = 0;       // updates run since the map was set
    int m_builds = 0, m_failed = 0;
    KLTArrayOf<int32_t> m_reported = {};  // regions whose first mesh was reported
};

NavMeshManager& GetNavMeshManager();

// Offered to the team managers: the owner's current tactic (its kind, -1 without one) is one of
// the combat tactics (kinds 3, 10 and 13).
bool IsInCombatTactic(int tacticKind);

// Runs a task entry handed over by a stand-in enqueue, as a worker would.
void RunTaskEntry(KSLTaskEntry* entry);

}  // namespace QenAI

namespace NavMesh {
// The first entry of the region; false when none has it.
bool FindNodeByKey(QenAI::NavMeshManager& manager, int region, QenAI::NavMeshEntry** out);
}  // namespace NavMesh

// The current mesh of the region (the game's manager), or def when it has none.
CNavMesh* GetRegionNavMesh(int region, CNavMesh* def = nullptr);
