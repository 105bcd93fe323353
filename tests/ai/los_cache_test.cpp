// The line-of-sight cache: its requests, its answers' age, one frame of 16 tracked actors giving 240 pair jobs on
// the task threads, and actors removed from the table while jobs run (never read once freed: run under
// AddressSanitizer and ThreadSanitizer); level clear waits until no job is in flight.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "ai/actors/actor_manager.h"
#include "ai/ai_controller_table.h"
#include "ai/ai_manager.h"
#include "ai/los_cache.h"
#include "app/core/task.h"
#include "character/character_controller.h"

namespace {

class LineOfSightCache : public ::testing::Test {
protected:
    void SetUp() override {
        KSLTaskScheduler::StartWorkers();
        AIStart();
        AIBeginLevel();
        GetRaycastCache().Init();
        AITime = 10.0f;
    }
    void TearDown() override {
        GetRaycastCache().Wait();
        AIEndLevel();
        GetRaycastCache().Init();
        AITime = 0.0f;
    }
    // NPC actors with bodies of their own (characters without a ragdoll: their pair jobs find no bone to aim at).
    std::vector<CActor*> MakeActors(int n) {
        std::vector<CActor*> out;
        for (int i = 0; i < n; ++i) {
            bodies.push_back(std::make_unique<CharacterController>());
            CActor* a = CreateNpcActor(ActorType_Cindral, "Guard", 10 + i);
            EXPECT_NE(a, nullptr);
            if (!a) break;
            a->m_pController->m_pCharacter = bodies.back().get();
            out.push_back(a);
        }
        return out;
    }
    std::vector<std::unique_ptr<CharacterController>> bodies;
};

TEST_F(LineOfSightCache, RequestsTakeEffectAtTheNextFrameJob) {
    RaycastCache& cache = GetRaycastCache();
    std::vector<CActor*> actors = MakeActors(18);
    for (CActor* a : actors) cache.RequestTrack(a);
    cache.RequestTrack(actors[0]);  // twice: once
    EXPECT_EQ(cache.PendingTracks(), 18);
    // Tracked then untracked before the job: neither list keeps it, it is never tracked.
    cache.RequestUntrack(actors[17]);
    EXPECT_EQ(cache.PendingTracks(), 17);
    EXPECT_EQ(cache.PendingUntracks(), 0);
    EXPECT_EQ(cache.TrackedCount(), 0);
    cache.PushFrame(AITime);
    cache.Wait();
    EXPECT_EQ(cache.TrackedCount(), 16) << "the 17th is dropped";
    EXPECT_EQ(cache.PendingTracks(), 0);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(cache.TrackedAt(i), actors[size_t(i)]);
    // An untrack frees the slot and clears its row; the dropped one can come in then.
    cache.RequestUntrack(actors[3]);
    cache.RequestTrack(actors[16]);
    cache.PushFrame(AITime);
    cache.Wait();
    EXPECT_EQ(cache.TrackedAt(3), actors[16]);
    EXPECT_EQ(AILevelLock.busy.load(), 0);
}

TEST_F(LineOfSightCache, AnswersAreGoodForOneSecond) {
    RaycastCache& cache = GetRaycastCache();
    std::vector<CActor*> actors = MakeActors(3);
    for (CActor* a : actors) cache.RequestTrack(a);
    cache.PushFrame(AITime);
    cache.Wait();
    cache.Store(0, 1, 2, 10.0f, true);
    struct Case {
        float now;
        bool answers;
    } cases[] = {{10.0f, true}, {11.0f, true}, {11.01f, false}};
    for (const Case& c : cases) {
        AITime = c.now;
        int code = -1;
        bool clear = false;
        EXPECT_EQ(cache.Query(actors[0], actors[1], &code, &clear), c.answers) << c.now;
        EXPECT_EQ(cache.HasClearLine(actors[0], actors[1]), c.answers) << c.now;
        if (c.answers) { EXPECT_EQ(code, 2); }
    }
    AITime = 10.5f;
    EXPECT_FALSE(cache.Query(actors[1], actors[0], nullptr, nullptr)) << "never computed: stamp 0";
    CActor stranger;
    EXPECT_FALSE(cache.Query(actors[0], &stranger, nullptr, nullptr)) << "not tracked";
}

TEST_F(LineOfSightCache, SixteenActorsGive240PairJobsAFrameAndADeadViewerNone) {
    RaycastCache& cache = GetRaycastCache();
    std::vector<CActor*> actors = MakeActors(16);
    for (CActor* a : actors) cache.RequestTrack(a);
    const uint32_t before = cache.GetCounters().pairs;
    cache.PushFrame(AITime);
    cache.Wait();
    EXPECT_EQ(cache.GetCounters().pairs - before, 240u);
    EXPECT_TRUE(cache.IsIdle());
    EXPECT_EQ(AILevelLock.busy.load(), 0) << "every job counted itself out";
    // A dead viewer gets no pair jobs; as a target it is still tested.
    actors[5]->m_fHealth = 0.0f;
    const uint32_t next = cache.GetCounters().pairs;
    cache.PushFrame(AITime);
    cache.Wait();
    EXPECT_EQ(cache.GetCounters().pairs - next, 225u);
}

// Frames run back to back on the task threads while the main thread removes tracked actors one by one; every
// removal untracks at once, so no job reads an actor the table freed.
TEST_F(LineOfSightCache, AFreedActorIsNeverRead) {
    RaycastCache& cache = GetRaycastCache();
    for (int round = 0; round < 20; ++round) {
        std::vector<CActor*> actors = MakeActors(16);
        for (CActor* a : actors) cache.RequestTrack(a);
        std::atomic<bool> stop{false};
        std::thread frames([&] {
            while (!stop.load()) {
                if (cache.IsIdle()) cache.PushFrame(AITime);
                std::this_thread::yield();
            }
        });
        for (CActor* a : actors) {
            // Asked to be tracked again meanwhile: the removal takes it out of the pending list too.
            cache.RequestTrack(a);
            GetActorManager()->RemoveActor(a);
            std::this_thread::yield();
        }
        stop.store(true);
        frames.join();
        cache.Wait();
        EXPECT_EQ(cache.TrackedCount(), 0) << round;
        EXPECT_EQ(cache.PendingTracks(), 0) << round;
        bodies.clear();
    }
}

TEST_F(LineOfSightCache, LevelClearWaitsUntilNoJobIsInFlight) {
    RaycastCache& cache = GetRaycastCache();
    for (int round = 0; round < 50; ++round) {
        std::vector<CActor*> actors = MakeActors(16);
        for (CActor* a : actors) cache.RequestTrack(a);
        cache.PushFrame(AITime);
        AIEndLevel();
        EXPECT_TRUE(cache.IsIdle()) << round;
        EXPECT_EQ(AILevelLock.busy.load(), 0) << round;
        EXPECT_EQ(cache.TrackedCount(), 0) << round;
        // Set-up waits the same way for a frame that tracked nothing new.
        cache.PushFrame(AITime);
        AIBeginLevel();
        EXPECT_TRUE(cache.IsIdle()) << round;
        bodies.clear();
    }
}

}  // namespace
