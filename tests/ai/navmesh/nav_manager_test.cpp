// The navigation-mesh manager, first with a stand-in worker (a build task is run when the test says)
// and a stand-in clock: publishing, failed builds, regions that stop being ready, the picking order,
// live service queries, regions of dead actors and ages across a wrap of the counter's low word. Then
// with the real task workers rebuilding a generated act while regions load and unload, content moves
// and the main thread reads the meshes, and play ending while a build runs or waits.
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "ai/navmesh/nav_game_services.h"
#include "ai/navmesh/nav_manager.h"
#include "app/core/engine_locks.h"
#include "app/engine_frame.h"
#include "ai/actors/actor_manager.h"
#include "ai/ai_controller_table.h"
#include "character/character_controller.h"
#include "nav_map_fixture.h"
#include "world/sections/demo_act.h"

namespace {

// An NPC with a behaviour character: the meshes count the characters standing in a region.
CActor* EmbodiedNpc(const char* name, int32_t record) {
    static CharacterController bodies[4];
    CActor* a = CreateNpcActor(ActorType_Cindral, name, record);
    a->m_pController->SetCharacter(&bodies[record & 3]);
    return a;
}

using QenAI::NavMeshEntry;
using QenAI::NavMeshManager;
using QenAI::NavMeshManagerEnv;

struct StandIns {
    uint64_t now = 1000000;
    std::vector<KSLTaskEntry*> queued;
};
StandIns g_standIns;

NavMeshManagerEnv StandInEnv(bool realClock = false) {
    NavMeshManagerEnv env = {};
    if (!realClock) {
        env.readCounter = [](void*) { return g_standIns.now; };
        env.counterFrequency = 1000000;  // microseconds
    }
    env.enqueue = [](void*, KSLTaskEntry* e) { g_standIns.queued.push_back(e); };
    return env;
}

// Runs the one queued build task; false when none is queued.
bool RunQueued() {
    if (g_standIns.queued.empty()) return false;
    KSLTaskEntry* e = g_standIns.queued.front();
    g_standIns.queued.erase(g_standIns.queued.begin());
    QenAI::RunTaskEntry(e);
    return true;
}

void ExpectAllRecordsReturned() {
    EXPECT_EQ(NavWaypointPool::LiveRecords(), 0);
    EXPECT_EQ(NavEdgePool::LiveRecords(), 0);
    EXPECT_EQ(NavDoorPool::LiveRecords(), 0);
}

class NavMeshManagerTest : public NavMapFixture {
protected:
    void SetUp() override {
        NavMapFixture::SetUp();
        g_standIns = {};
        NavMesh::InstallBuildStages();
    }
    void TearDown() override {
        // Whatever a test left queued runs now (as the workers would), before the manager goes.
        while (RunQueued()) {
        }
        manager.reset();
        NavMesh::g_NavBuildStages = {};
        g_NavGameHooks = {};
        g_NavLockRetrySleep = nullptr;
        NavGame::ClearActiveRegions();
        GetActorManager()->Reset();
        ReleaseAllControllers();
        NavMapFixture::TearDown();
        ExpectAllRecordsReturned();
    }
    // Two closed rooms, each its own region, loaded and active.
    void TwoRooms() {
        Room(1, 0, 0, 400, 400, 0);
        Room(2, 1000, 0, 1400, 400, 0);
        Sides(1, kWall, kWall, kWall, kWall);
        Sides(2, kWall, kWall, kWall, kWall);
        Load();
        ASSERT_NE(RegionOf(1), RegionOf(2));
        SetLoaded(1, 1), SetLoaded(2, 1);
    }
    void SetLoaded(uint32_t room, uint32_t loaded) {
        map->GetRegion(RegionOf(room))->loaded = loaded;
        NavGame::RefreshActiveRegions(*map);
    }
    void Make(bool realClock = false) {
        manager.reset(new NavMeshManager(StandInEnv(realClock)));
        manager->SetMap(map.get());
    }
    NavMeshEntry* EntryOf(uint32_t room) {
        NavMeshEntry* e = nullptr;
        return NavMesh::FindNodeByKey(*manager, RegionOf(room), &e) ? e : nullptr;
    }
    uint32_t NavReady(uint32_t room) { return map->GetRegion(RegionOf(room))->navReady; }

    std::unique_ptr<NavMeshManager> manager;
};

TEST_F(NavMeshManagerTest, ANewEntryHasNoMeshUntilItsBuildIsPublishedAtTheNextUpdate) {
    TwoRooms();
    Make();
    manager->Update();
    ASSERT_EQ(manager->EntryCount(), 2);
    ASSERT_EQ(g_standIns.queued.size(), 1u) << "one build at a time";
    EXPECT_EQ(EntryOf(1)->current, nullptr);
    ASSERT_TRUE(RunQueued());
    EXPECT_TRUE(EntryOf(1)->ready) << "the earliest never-built entry first";
    EXPECT_EQ(EntryOf(1)->current, nullptr) << "finished, not published";
    EXPECT_EQ(NavReady(1), 1u);
    manager->Update();
    ASSERT_NE(EntryOf(1)->current, nullptr);
    EXPECT_EQ(EntryOf(1)->underConstruction, nullptr);
    EXPECT_EQ(EntryOf(1)->current->m_waypointCount, 4);
    EXPECT_EQ(EntryOf(2)->current, nullptr);
    ASSERT_TRUE(RunQueued());
    manager->Update();
    EXPECT_NE(EntryOf(2)->current, nullptr);
    EXPECT_EQ(manager->Builds(), 2);
}

TEST_F(NavMeshManagerTest, AFailedBuildKeepsTheOldMeshAndClearsTheReadyFlag) {
    TwoRooms();
    SetLoaded(2, 0);
    Make(true);
    // A live actor in the room, so its builds run the obstacle stage.
    CActor* a = CreateNpcActor(ActorType_Cindral, "crew", 0);
    a->m_iRegion = RegionOf(1);
    manager->Update();
    ASSERT_TRUE(RunQueued());
    manager->Update();
    CNavMesh* first = EntryOf(1)->current;
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first->m_buildStamp, 0u);

    g_NavLockRetrySleep = [](int) {};
    std::this_thread::sleep_for(std::chrono::milliseconds(1));  // old enough to be rebuilt
    {
        LockHeldElsewhere busy(map->m_regionItemLock);
        ASSERT_TRUE(RunQueued());
    }
    EXPECT_TRUE(EntryOf(1)->ready);
    EXPECT_TRUE(EntryOf(1)->failed);
    manager->Update();
    EXPECT_EQ(EntryOf(1)->current, first);
    EXPECT_FALSE(EntryOf(1)->ready);
    EXPECT_EQ(EntryOf(1)->underConstruction, nullptr);
    EXPECT_EQ(manager->FailedBuilds(), 1);
}

TEST_F(NavMeshManagerTest, ARegionThatStopsBeingReadyDuringItsRebuildIsDroppedByTheUpdateThatPublishesIt) {
    TwoRooms();
    SetLoaded(2, 0);
    Make();
    manager->Update();
    ASSERT_EQ(g_standIns.queued.size(), 1u);
    // The build waits for the game-state lock, which this thread holds as the game update does.
    KSLTaskEntry* task = g_standIns.queued.front();
    g_standIns.queued.clear();
    std::thread worker;
    {
        ScopedLock lock(MapLock);
        // The task gives up when it finds the manager lock busy (this thread polls under it), as the
        // next update would queue it again: run it again until its build has finished.
        worker = std::thread([this, task] {
            for (;;) {
                QenAI::RunTaskEntry(task);
                ScopedLock held(manager->Lock());
                if (EntryOf(1)->ready) return;
            }
        });
        auto building = [&] {
            ScopedLock held(manager->Lock());
            return EntryOf(1)->underConstruction != nullptr;
        };
        while (!building()) std::this_thread::yield();
        SetLoaded(1, 0);
        manager->Update();
        EXPECT_EQ(manager->EntryCount(), 1) << "kept while its mesh is built";
    }
    worker.join();
    EXPECT_TRUE(EntryOf(1)->ready);
    EXPECT_EQ(NavReady(1), 1u);
    manager->Update();
    EXPECT_EQ(manager->EntryCount(), 0) << "published, then dropped";
    EXPECT_EQ(NavReady(1), 0u);
}

TEST_F(NavMeshManagerTest, PickingPrefersNeverBuiltThenOlderMeshesAndHalvesThePlayersRegion) {
    TwoRooms();
    Make();
    for (int k = 1; k <= 2; ++k)  // an AI actor in each room: none scores 0
        EmbodiedNpc(k == 1 ? "first" : "second", k)->m_iRegion = RegionOf(k);
    CActor* player = GetActorManager()->CreateActor(ActorType_Player, "player");
    player->m_iRegion = -1;
    manager->Update();
    g_standIns.queued.clear();  // no build: the test gives the entries their meshes
    auto meshAged = [&](NavMeshEntry* e, uint64_t ageUs) {
        delete e->current;
        e->current = new CNavMesh;
        e->current->m_buildStamp = g_standIns.now - ageUs;
    };
    auto picked = [&] {
        NavMeshEntry* e = nullptr;
        ScopedLock lock(manager->Lock());
        return manager->PickNextEntry(&e) ? e->region : -2;
    };
    meshAged(EntryOf(1), 5000);
    EXPECT_EQ(picked(), RegionOf(2)) << "never built before a 5 ms old mesh";
    meshAged(EntryOf(2), 6000);
    EXPECT_EQ(picked(), RegionOf(2)) << "the older";
    meshAged(EntryOf(1), 10000);
    EXPECT_EQ(picked(), RegionOf(1));
    player->m_iRegion = RegionOf(1);
    manager->Update();  // the update takes the player's region
    g_standIns.queued.clear();
    EXPECT_EQ(picked(), RegionOf(2)) << "10 ms halved is 5 ms";
    meshAged(EntryOf(1), 400);
    meshAged(EntryOf(2), 400);
    EXPECT_EQ(picked(), -2) << "meshes below 0.5 ms old are no candidates";
    // Ages past 2^32 ticks of a 1 GHz counter (4.3 s), taken from the 64-bit difference.
    g_standIns.now = 0x100000000ull + 5000000ull + 1000ull;
    manager.reset(new NavMeshManager([] {
        NavMeshManagerEnv env = StandInEnv();
        env.counterFrequency = 1000000000;
        return env;
    }()));
    manager->SetMap(map.get());
    player->m_iRegion = -1;
    manager->Update();
    g_standIns.queued.clear();
    meshAged(EntryOf(1), 0x100000000ull + 5000000ull);  // 4.3 s
    meshAged(EntryOf(2), 1000000000ull);                 // 1 s
    EXPECT_EQ(picked(), RegionOf(1));
}

// Replays and fixed-step runs: the update builds the next mesh itself every third update, by ages counted in
// updates, and the next update publishes it, so the same meshes become current at the same updates whether the
// worker never runs, runs after every update, or the clock stands still or leaps.
TEST_F(NavMeshManagerTest, WithFixedFrameResultsEachMeshIsPublishedAtAFixedUpdateWhateverTheWorkerOrClock) {
    TwoRooms();
    for (int k = 1; k <= 2; ++k) EmbodiedNpc(k == 1 ? "first" : "second", k)->m_iRegion = RegionOf(k);
    struct Case {
        const char* name;
        bool runWorker;
        uint64_t clockStep;  // stand-in counter ticks (microseconds) per update
    };
    const Case cases[] = {{"worker never runs, clock still", false, 0},
                          {"worker runs after each update, clock still", true, 0},
                          {"worker never runs, clock leaps 1 s", false, 1000000},
                          {"worker runs after each update, clock creeps 0.1 ms", true, 100}};
    // (update, room) of each change of a room's current mesh.
    const std::vector<std::pair<int, int>> expected = {{1, 1}, {4, 2}, {7, 1}, {10, 2}, {13, 1}};
    const int32_t savedMode = FixedStepMode;
    FixedStepMode = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_standIns = {};
        Make();
        std::vector<std::pair<int, int>> changes;
        CNavMesh* seen[3] = {};
        for (int update = 0; update < 14; ++update) {
            manager->Update();
            EXPECT_TRUE(g_standIns.queued.empty()) << "nothing goes to the worker";
            if (c.runWorker)
                while (RunQueued()) {
                }
            g_standIns.now += c.clockStep;
            for (int room = 1; room <= 2; ++room) {
                NavMeshEntry* e = EntryOf(room);
                CNavMesh* current = e ? e->current : nullptr;
                if (current != seen[room]) changes.push_back({update, room});
                seen[room] = current;
            }
        }
        EXPECT_EQ(changes, expected);
        EXPECT_EQ(manager->Builds(), 5);
        manager->EndPlay();
    }
    FixedStepMode = savedMode;
}

TEST_F(NavMeshManagerTest, WhileAServiceQueryIsLiveNothingIsPublishedOrStarted) {
    TwoRooms();
    Make();
    manager->Update();
    ASSERT_TRUE(RunQueued());
    g_NavGameHooks.liveServiceCount = [] { return 1; };
    for (int frame = 0; frame < 50; ++frame) manager->Update();
    EXPECT_EQ(EntryOf(1)->current, nullptr);
    EXPECT_TRUE(EntryOf(1)->ready);
    EXPECT_TRUE(g_standIns.queued.empty());
    g_NavGameHooks.liveServiceCount = [] { return 32; };  // a full service table
    manager->Update();
    EXPECT_EQ(EntryOf(1)->current, nullptr);
    g_NavGameHooks.liveServiceCount = nullptr;
    manager->Update();
    EXPECT_NE(EntryOf(1)->current, nullptr);
    EXPECT_EQ(g_standIns.queued.size(), 1u);
}

// The mesh build's live-actor test: a dead or an inactive actor is not live; two seconds under water an actor stays
// live while its character does not swim.
TEST_F(NavMeshManagerTest, DeadAndInactiveActorsAreNotLiveForTheBuild) {
    const struct {
        const char* what;
        float health, underWater;
        uint8_t active;
        bool live;
    } kCases[] = {{"alive", 1.0f, 0.0f, 1, true},
                  {"dead", 0.0f, 0.0f, 1, false},
                  {"inactive", 1.0f, 0.0f, 0, false},
                  {"under water, not swimming", 1.0f, 3.0f, 1, true}};
    int record = 1;
    for (const auto& c : kCases) {
        CActor* a = EmbodiedNpc(c.what, record++);
        a->m_fHealth = c.health;
        a->m_bActive = c.active;
        a->m_fTimeUnderWater.store(c.underWater);
        EXPECT_EQ(NavGame::IsActorLive(*a), c.live) << c.what;
    }
}

TEST_F(NavMeshManagerTest, ARegionOfDeadActorsSkipsItsObstacleStageAndOutranksTheOthers) {
    TwoRooms();
    Make(true);
    CActor* dead = EmbodiedNpc("dead", 1);
    dead->m_iRegion = RegionOf(1);
    dead->m_fHealth = 0.0f;
    CActor* alive = EmbodiedNpc("alive", 2);
    alive->m_iRegion = RegionOf(2);
    for (int k = 0; k < 2; ++k) {
        manager->Update();
        ASSERT_TRUE(RunQueued());
    }
    manager->Update();
    g_standIns.queued.clear();
    EXPECT_TRUE(EntryOf(1)->noLiveActors);
    EXPECT_FALSE(EntryOf(2)->noLiveActors);
    EXPECT_EQ(EntryOf(1)->current->m_buildStamp, 0u) << "no obstacle stage, no stamp";
    EXPECT_NE(EntryOf(2)->current->m_buildStamp, 0u);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    auto picked = [&] {
        NavMeshEntry* e = nullptr;
        ScopedLock lock(manager->Lock());
        return manager->PickNextEntry(&e) ? e->region : -2;
    };
    EXPECT_EQ(picked(), RegionOf(1)) << "its age counts from the counter's start";
    GetActorManager()->RemoveActor(dead);
    manager->Update();
    g_standIns.queued.clear();
    EXPECT_EQ(picked(), RegionOf(2)) << "no AI actor stands in it: score 0";
}

// A generated act rebuilt by the real task workers while regions load and unload, content moves and
// this thread, as the game update, reads the current meshes and asks paths of them; then play ends
// while a build waits for the game-state lock, and at shut-down while one may run.
TEST(NavMeshManagerThreads, RebuildsOnTheWorkersWhileRegionsChangeAndPlayEnds) {
    std::unique_ptr<ZWMap> map(new ZWMap);
    ASSERT_TRUE(ZWBuildRandomAct(*map, 7, 1, 24));
    map->SelectArea(0);
    map->RebuildEdges();
    NavMesh::InstallBuildStages();
    for (int r = 0; r < map->GetRegionCount(); ++r) map->GetRegion(r)->loaded = 1;
    std::unique_ptr<NavMeshManager> manager(new NavMeshManager);
    manager->SetMap(map.get());
    uint32_t seed = 99;
    auto next = [&](int n) {
        seed = seed * 1664525u + 1013904223u;
        return int((seed >> 8) % uint32_t(n));
    };
    int published = 0, paths = 0;
    for (int frame = 0; frame < 200; ++frame) {
        {
            ScopedLock lock(MapLock);
            if (ZWRegion* r = map->GetRegion(next(map->GetRegionCount()))) r->loaded = next(4) != 0;
            if (ZWContent* c = map->GetContent(next(map->GetContentCount() > 0 ? map->GetContentCount() : 1)))
                c->position.x += float(next(21) - 10);
            NavGame::RefreshActiveRegions(*map);
            manager->Update();
            for (int i = 0; i < manager->EntryCount(); ++i) {
                const CNavMesh* mesh = manager->EntryAt(i)->current;
                if (!mesh || mesh->m_waypointCount < 2) continue;
                ++published;
                const Vec3 a = mesh->m_waypoints[0]->position, b = mesh->m_waypoints[mesh->m_waypointCount - 1]->position;
                NavPath path;
                paths += mesh->FindPath(NavPathRequest{a, b, kNavPathPartial, 0.0f}, path);
            }
        }
        std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    EXPECT_GT(published, 0);
    EXPECT_GT(paths, 0);
    {
        ScopedLock lock(manager->Lock());
        EXPECT_GT(manager->Builds(), 5);
    }
    {
        // The reset before a replay and the return to the menu run inside the game update.
        ScopedLock lock(MapLock);
        manager->Update();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        manager->EndPlay();
        EXPECT_EQ(manager->EntryCount(), 0);
    }
    ExpectAllRecordsReturned();
    manager->SetMap(map.get());
    for (int frame = 0; frame < 20; ++frame) {
        ScopedLock lock(MapLock);
        manager->Update();
    }
    manager->EndPlay();  // shut-down, without the lock: a running build is waited for
    EXPECT_EQ(manager->EntryCount(), 0);
    for (int r = 0; r < map->GetRegionCount(); ++r) EXPECT_EQ(map->GetRegion(r)->navReady, 0u);
    manager.reset();
    NavMesh::g_NavBuildStages = {};
    NavGame::ClearActiveRegions();
    ExpectAllRecordsReturned();
    map->ClearContents();
}

}  // namespace
