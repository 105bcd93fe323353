// The job pool, refused submits, held-back jobs, the abort and the region statistics.
#include "world/streaming/mesher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "app/core/engine_locks.h"
#include "tests/world/streaming/mesher_fakes.h"

namespace {

std::atomic<uint64_t> g_freeMemory{1ull << 40};
uint64_t ProbeMemory() { return g_freeMemory.load(); }

class MesherTest : public ::testing::Test {
protected:
    void SetUp() override {
        FakeModelTable::Install();
        FakeModelTable::Get().Clear();
        g_freeMemory = 1ull << 40;
        mesher.SetAssetSource(FakeAssetSource);
        mesher.SetFreeMemoryProbe(ProbeMemory);
    }
    void TearDown() override {
        g_freeMemory = 1ull << 40;
        mesher.RequeueDeferredJobs();
        mesher.WaitForJobs();
        DrainAll();
    }
    void DrainAll() {
        for (int32_t i = mesher.FindFinishedJob(); i >= 0; i = mesher.FindFinishedJob()) mesher.DiscardJob(i);
    }
    int32_t SubmitFloor(float x0 = 0, float x1 = 200) {
        ZWMesherFace f = {{x0, x1}, {0, 200}, {0, 0}, {0, 0, 1, 0}};
        const uint32_t a = kFakeFloor;
        return mesher.SubmitTiledFloorJob(7, 0, &a, 1, f, ZWMesherPattern{}, 0);
    }
    ZWMesher mesher;
};

TEST_F(MesherTest, PoolOfHundredSlotsRefusesTheNextAndReusesAReleasedOne) {
    for (int i = 0; i < kZWMesherJobCount; ++i) ASSERT_EQ(mesher.AllocJob(1000 + i, kZWJobNothing), i);
    EXPECT_EQ(mesher.AllocJob(5000, kZWJobNothing), -1);
    EXPECT_EQ(mesher.AllocJob(0, kZWJobNothing), -1);
    EXPECT_EQ(mesher.AllocJob(-3, kZWJobNothing), -1);
    EXPECT_EQ(mesher.GetJobsInUse(), kZWMesherJobCount);
    // A pending slot is not released; a done one is, and the next allocation takes it.
    mesher.ReleaseJob(37);
    EXPECT_EQ(mesher.GetJobsInUse(), kZWMesherJobCount);
    mesher.GetJob(37)->status.store(kZWJobDone);
    mesher.ReleaseJob(37);
    mesher.ReleaseJob(100);
    EXPECT_EQ(mesher.GetJobsInUse(), kZWMesherJobCount - 1);
    EXPECT_EQ(mesher.AllocJob(6000, kZWJobNothing), 37);
    for (int i = 0; i < kZWMesherJobCount; ++i) {
        mesher.GetJob(i)->status.store(kZWJobDone);
        mesher.ReleaseJob(i);
    }
    EXPECT_EQ(mesher.GetJobsInUse(), 0);
}

TEST_F(MesherTest, SubmitWithAFullModelTableIsRefusedAtOnceAndLaterSucceeds) {
    // One attempt, no waiting: a submit that looped for a free instance would never return here.
    FakeModelTable::Get().capacity = 0;
    EXPECT_EQ(SubmitFloor(), 0);
    EXPECT_EQ(mesher.GetJobsInUse(), 0);
    // The caller's retry on a later update.
    FakeModelTable::Get().capacity = 1 << 30;
    EXPECT_GT(SubmitFloor(), 0);
    mesher.WaitForJobs();
    EXPECT_EQ(mesher.GetJobsInUse(), 1);
}

TEST_F(MesherTest, SubmitWithoutASlotGivesItsNewInstanceBack) {
    for (int i = 0; i < kZWMesherJobCount; ++i) ASSERT_GE(mesher.AllocJob(90000 + i, kZWJobNothing), 0);
    const int32_t before = FakeModelTable::Get().Live();
    EXPECT_EQ(SubmitFloor(), 0);
    EXPECT_EQ(FakeModelTable::Get().Live(), before);
    EXPECT_EQ(ZWMesher::LiveReservedInstances(), 0);
    for (int i = 0; i < kZWMesherJobCount; ++i) mesher.GetJob(i)->status.store(kZWJobDone), mesher.ReleaseJob(i);
}

TEST_F(MesherTest, SubmitsWithoutRequiredInputsAreRefused) {
    ZWMesherFace f = {{0, 100}, {0, 0}, {0, 100}, {0, 1, 0, 0}};
    const uint32_t none[2] = {0, 0};
    EXPECT_EQ(mesher.SubmitTiledWallJob(1, 0, none, 2, f, ZWMesherPattern{}), 0);
    EXPECT_EQ(mesher.SubmitTiledWallJob(1, 0, nullptr, 0, f, ZWMesherPattern{}), 0);
    EXPECT_EQ(mesher.SubmitWallQuadJob(1, 0, 0, f), 0);
    EXPECT_EQ(mesher.GetJobsInUse(), 0);
    EXPECT_EQ(FakeModelTable::Get().Live(), 0);
}

TEST_F(MesherTest, LowMemoryHoldsAJobBackUntilTheRequeue) {
    g_freeMemory = kZWMesherMinFreeMemory - 1;
    const int32_t h = SubmitFloor();
    ASSERT_GT(h, 0);
    mesher.WaitForJobs();
    const ZWMesherJob* j = mesher.GetJob(0);
    EXPECT_EQ(j->status.load(), kZWJobPending);
    EXPECT_EQ(j->deferred.load(), 1);
    EXPECT_EQ(mesher.FindFinishedJob(), -1);
    g_freeMemory = kZWMesherMinFreeMemory;
    const uint32_t pushed = mesher.TaskList().PushedCount();
    mesher.RequeueDeferredJobs();
    mesher.RequeueDeferredJobs();
    mesher.WaitForJobs();
    EXPECT_EQ(mesher.TaskList().PushedCount(), pushed + 1);
    EXPECT_EQ(j->deferred.load(), 0);
    EXPECT_EQ(j->status.load(), kZWJobDone);
    EXPECT_EQ(j->handle.load(), h);
    EXPECT_EQ(mesher.FindFinishedJob(), 0);
}

TEST_F(MesherTest, AbortCancelsJobsGivesTheirInstancesBackAndClearsOnceDrained) {
    // Held back first so the abort meets pending jobs; one placement keeps running normally.
    g_freeMemory = 0;
    for (int i = 0; i < 5; ++i) ASSERT_GT(SubmitFloor(float(i) * 1000, float(i) * 1000 + 300), 0);
    mesher.WaitForJobs();
    EXPECT_EQ(FakeModelTable::Get().Live(), 5);
    mesher.RaiseAbort();
    EXPECT_EQ(mesher.IsAborting(), 1);
    g_freeMemory = 1ull << 40;
    // Jobs queued while the abort stands end cancelled without building.
    ASSERT_GT(SubmitFloor(), 0);
    mesher.RequeueDeferredJobs();
    mesher.WaitForJobs();
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(mesher.GetJob(i)->status.load(), kZWJobCancelled) << i;
        EXPECT_LT(mesher.GetJob(i)->handle.load(), 0) << i;
    }
    EXPECT_EQ(FakeModelTable::Get().Live(), 0);
    for (int32_t i = mesher.FindFinishedJob(); i >= 0; i = mesher.FindFinishedJob()) mesher.ReleaseJob(i);
    EXPECT_EQ(mesher.GetJobsInUse(), 0);
    EXPECT_EQ(mesher.IsAborting(), 0);
    EXPECT_EQ(ZWMesher::LiveReservedInstances(), 0);
    // The next region meshes again.
    const int32_t h = SubmitFloor();
    mesher.WaitForJobs();
    EXPECT_EQ(mesher.GetJob(0)->status.load(), kZWJobDone);
    EXPECT_EQ(mesher.GetJob(0)->handle.load(), h);
    EXPECT_EQ(FakeModelTable::Get().Find(h)->parts.size(), 1u);
}

// The game's model table deletes an instance under the frame lock, which the main loop holds through a frame. An
// abort raised during a frame (a reset of play) waits for jobs that workers cancel: they give their instances back
// under that lock, so the wait lets the loop's hold go; afterwards the loop holds the lock again.
void (*s_plainDelete)(int32_t) = nullptr;
void DeleteUnderTheFrameLock(int32_t h) {
    ScopedLock frame(GlobalFrameLock);
    s_plainDelete(h);
}

TEST_F(MesherTest, AnAbortWaitedForOnTheLoopsThreadLetsWorkersGiveInstancesBackUnderTheFrameLock) {
    s_plainDelete = g_ZWMesherModelServices.deleteInstance;
    g_ZWMesherModelServices.deleteInstance = DeleteUnderTheFrameLock;
    GlobalFrameLock.Enter();
    MarkLoopFrameLockHold(true);
    g_freeMemory = 0;
    ASSERT_GT(SubmitFloor(), 0);  // held back, so that the abort is raised
    // Held back once a worker has looked at it: raised before that, the abort would find nothing held back and the
    // job could run after the memory comes back, leaving its instance.
    for (int i = 0; i < 2000 && mesher.GetJob(0)->deferred.load() != 1; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(mesher.GetJob(0)->deferred.load(), 1);
    mesher.RaiseAbort();
    g_freeMemory = 1ull << 40;
    for (int i = 0; i < 8; ++i) ASSERT_GT(SubmitFloor(float(i) * 1000, float(i) * 1000 + 300), 0);
    // Time for workers to take the jobs and wait for the lock with them.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    mesher.WaitForJobs();
    EXPECT_EQ(FakeModelTable::Get().Live(), 0);
    bool other = true;
    std::thread([&] { other = GlobalFrameLock.TryEnter(); if (other) GlobalFrameLock.Leave(); }).join();
    EXPECT_FALSE(other) << "the loop holds the frame lock again";
    MarkLoopFrameLockHold(false);
    GlobalFrameLock.Leave();
    g_ZWMesherModelServices.deleteInstance = s_plainDelete;
}

TEST_F(MesherTest, AbortWithNothingInUseIsNotRaised) {
    mesher.RaiseAbort();
    EXPECT_EQ(mesher.IsAborting(), 0);
}

TEST_F(MesherTest, PlacementJobsGiveUnitAxesAndKeepTheirWords) {
    ASSERT_EQ(mesher.SubmitPlacementJob(3, 77, {10, 20, 30, 1}, {0, 3, 0, 5}, {0, 0, -2, 0}), kZWMesherMarkerHandle);
    ASSERT_EQ(mesher.SubmitPlacementJob(4, 78, {1, 2, 3, 1}, {2, 0, 0, 0}, {0, 4, 0, 0}, 1, 99), kZWMesherMarkerHandle);
    mesher.WaitForJobs();
    const ZWMesherJob* a = mesher.GetJob(0);
    EXPECT_EQ(a->kind, kZWJobPlacement);
    EXPECT_FLOAT_EQ(a->position.z, 30.0f);
    EXPECT_FLOAT_EQ(a->axis1.y, 1.0f);
    EXPECT_FLOAT_EQ(a->axis1.w, 0.0f);
    EXPECT_FLOAT_EQ(a->axis2.z, -1.0f);
    EXPECT_EQ(mesher.GetJob(1)->kind, kZWJobPlacementWord);
    EXPECT_EQ(mesher.GetJob(1)->callerWords[1], 99u);
    EXPECT_EQ(FakeModelTable::Get().Live(), 0);
}

TEST_F(MesherTest, StatisticsRecordsAreReusedAndSummed) {
    mesher.SelectStats(4);
    mesher.AddStats(10, 20, 32, kZWStatsWalls);
    mesher.SelectStats(5);
    mesher.AddStats(4, 6, 32, kZWStatsCeilings);
    mesher.AddStats(1, 1, 32, kZWStatsOther);
    MesherStatsSums s = mesher.SumStats();
    EXPECT_EQ(s.models, 3);
    EXPECT_EQ(s.vertices, 15);
    EXPECT_EQ(s.indexBytes, 54);
    EXPECT_EQ(mesher.SumStatsColumn(1), 10 * 32 + 40);
    EXPECT_EQ(mesher.SumStatsColumn(4), 4 * 32 + 12);
    // The last record goes; another becomes reusable (-2) and the next new key takes it.
    mesher.RemoveStats(4);
    ASSERT_EQ(mesher.Stats().Count(), 2);
    EXPECT_EQ(mesher.Stats().At(0)->key, -2);
    mesher.SelectStats(9);
    EXPECT_EQ(mesher.Stats().Count(), 2);
    EXPECT_EQ(mesher.CurrentStatsIndex(), 0);
    mesher.RemoveStats(5);
    EXPECT_EQ(mesher.Stats().Count(), 1);
    // Selecting a key again clears its counters.
    mesher.AddStats(3, 3, 16, kZWStatsFloors);
    mesher.SelectStats(9);
    EXPECT_EQ(mesher.SumStats().models, 0);
}

// Workers wait at this gate before reading an asset, so the main thread can move on while their jobs are open;
// the thread that opens it (a job run inline on it) passes, and it opens by itself after ten seconds.
std::atomic<int> g_assetGate{1};
std::thread::id g_gateKeeper;
int GatedAssetSource(const ZWMesher& m, int32_t row, uint32_t ref, ZWMesherAsset& out) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!g_assetGate.load() && std::this_thread::get_id() != g_gateKeeper && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return FakeAssetSource(m, row, ref, out);
}

int32_t ModelsOf(const ZWMesher& mesher, int32_t key) {
    for (const MesherRegionStats& s : mesher.Stats())
        if (s.key == key) return s.models;
    return -1;
}

TEST_F(MesherTest, AJobCountsInTheRecordSelectedAtItsSubmitEvenWhenItFinishesLater) {
    mesher.SetAssetSource(GatedAssetSource);
    g_gateKeeper = std::this_thread::get_id();
    g_assetGate = 0;
    mesher.SelectStats(1);
    ASSERT_GT(SubmitFloor(), 0);
    mesher.SelectStats(2);
    ASSERT_GT(SubmitFloor(), 0);
    ASSERT_GT(SubmitFloor(), 0);
    // Region 3 is unloaded before its job ends; the record that takes its place must not get its model.
    mesher.SelectStats(3);
    ASSERT_GT(SubmitFloor(), 0);
    mesher.RemoveStats(3);
    mesher.SelectStats(4);
    g_assetGate = 1;
    mesher.WaitForJobs();
    EXPECT_EQ(ModelsOf(mesher, 1), 1);
    EXPECT_EQ(ModelsOf(mesher, 2), 2);
    EXPECT_EQ(ModelsOf(mesher, 3), -1);
    EXPECT_EQ(ModelsOf(mesher, 4), 0);
    mesher.SetAssetSource(FakeAssetSource);
}

TEST_F(MesherTest, AStatisticsTableWithACountPastItsBlockIsLeftAloneAndStopsTheCounts) {
    mesher.SelectStats(1);
    mesher.AddStats(4, 6, 32, kZWStatsFloors);
    // A count the block cannot hold: the scan must not read past the block, nor an append grow to match it.
    KLTArrayOf<MesherRegionStats>& table = const_cast<KLTArrayOf<MesherRegionStats>&>(mesher.Stats());
    const int32_t count = table.count, capacity = table.capacity;
    const void* block = table.data;
    table.count = capacity + (1 << 26);
    mesher.SelectStats(2);
    EXPECT_EQ(mesher.CurrentStatsIndex(), -1);
    mesher.AddStats(1, 1, 32, kZWStatsFloors);
    mesher.RemoveStats(1);
    EXPECT_EQ(table.capacity, capacity);
    EXPECT_EQ(table.data, block);
    table.count = count;
    EXPECT_EQ(ModelsOf(mesher, 1), 1);
    // A fresh table counts again.
    mesher.FreeStats();
    mesher.SelectStats(2);
    EXPECT_EQ(mesher.CurrentStatsIndex(), 0);
}

}  // namespace
