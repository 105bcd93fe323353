#include "app/core/task.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <new>
#include <set>
#include <thread>
#include <vector>

#include "app/core/job_ring.h"
#include "app/core/thread.h"

namespace {

// Fails a test instead of hanging it when something never happens.
template <class Pred>
bool Eventually(Pred pred) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::yield();
    }
    return true;
}

class TaskSchedulerTest : public ::testing::Test {
protected:
    void Restart(int workers) {
        KSLTaskScheduler::StopWorkers();
        ASSERT_EQ(KSLTaskScheduler::StartWorkers(workers), 1);
    }
    void SetUp() override { Restart(2); }
    void TearDown() override {
        ReleaseBlockers();
        Restart(0);
    }

    // Occupies every worker serving queue 0 (both threads when there are two).
    void BlockQueueZeroWorkers() {
        m_release.Reset();
        m_started.store(0);
        for (int i = 0; i < 2; ++i) ASSERT_EQ(m_blockers.Push(Blocker, reinterpret_cast<uintptr_t>(this)), 1);
        ASSERT_TRUE(Eventually([&] { return m_started.load() == 2; }));
    }
    void ReleaseBlockers() {
        m_release.Set();
        m_blockers.Wait();
    }
    static void Blocker(int, uintptr_t user) {
        auto* self = reinterpret_cast<TaskSchedulerTest*>(user);
        self->m_started.fetch_add(1);
        self->m_release.Wait();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));  // a stop that does not join returns first
    }

    KSLTaskList m_blockers{"Blockers", 2, 0, 1};
    ManualResetEvent m_release;
    std::atomic<int> m_started{0};
};

struct RunRecord {
    std::mutex lock;
    std::vector<std::pair<int, std::thread::id>> runs;  // worker index, thread
};

void RecordRun(int worker, uintptr_t user) {
    auto* r = reinterpret_cast<RunRecord*>(user);
    std::lock_guard<std::mutex> g(r->lock);
    r->runs.emplace_back(worker, std::this_thread::get_id());
}

void CountRun(int, uintptr_t user) { reinterpret_cast<std::atomic<int>*>(user)->fetch_add(1); }

}  // namespace

TEST_F(TaskSchedulerTest, EveryQueueIsServedByItsWorkerIndexesForEveryWorkerCount) {
    const std::set<int> allowed[KSLTaskScheduler::kQueueCount] = {{1, 2, 3}, {4, 5}, {5}, {4}};
    for (int workers = 2; workers <= 5; ++workers) {
        Restart(workers);
        EXPECT_EQ(KSLTaskScheduler::WorkerCount(), workers);
        std::map<int, std::set<std::thread::id>> threadsOfIndex;
        for (int q = 0; q < KSLTaskScheduler::kQueueCount; ++q) {
            RunRecord record;
            KSLTaskList list("Queue", 64, q, 0);
            for (int i = 0; i < 64; ++i) list.Push(RecordRun, reinterpret_cast<uintptr_t>(&record));
            // No Wait: only the workers may run these.
            ASSERT_TRUE(Eventually([&] { return list.IsIdle() != 0; })) << workers << " workers, queue " << q;
            for (auto& [index, thread] : record.runs) {
                EXPECT_TRUE(allowed[q].count(index)) << "index " << index << " on queue " << q;
                EXPECT_NE(thread, std::this_thread::get_id());
                threadsOfIndex[index].insert(thread);
            }
        }
        for (auto& [index, threads] : threadsOfIndex)
            EXPECT_EQ(threads.size(), 1u) << "worker index " << index << " ran on several threads";
    }
}

TEST_F(TaskSchedulerTest, WorkerCountIsClampedToTwoToFive) {
    const int expected = std::min(5, std::max(2, ProcessorCoreCount() - 1));
    const std::pair<int, int> cases[] = {{1, 2}, {-3, expected}, {0, expected}, {9, 5}, {3, 3}};
    for (auto [asked, got] : cases) {
        Restart(asked);
        EXPECT_EQ(KSLTaskScheduler::WorkerCount(), got) << "asked " << asked;
    }
}

TEST_F(TaskSchedulerTest, EveryTaskRunsExactlyOnceUnderLoad) {
    constexpr int kProducers = 4, kRounds = 150, kTasks = 40;
    Restart(3);
    std::vector<std::atomic<int>> runs(kProducers * kRounds * kTasks);
    std::atomic<int> earlyReturns{0};
    KSLTaskList shared("Shared", 16, 0, 1);
    std::vector<std::atomic<int>> sharedRuns(kProducers * kRounds);
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([&, p] {
            // A small ring forces pushes past busy entries.
            KSLTaskList own("Producer", 8, p % KSLTaskScheduler::kQueueCount, p & 1);
            for (int r = 0; r < kRounds; ++r) {
                std::atomic<int>* round = &runs[(p * kRounds + r) * kTasks];
                for (int t = 0; t < kTasks; ++t) own.Push(CountRun, reinterpret_cast<uintptr_t>(&round[t]));
                shared.Push(CountRun, reinterpret_cast<uintptr_t>(&sharedRuns[p * kRounds + r]));
                own.Wait();
                for (int t = 0; t < kTasks; ++t)
                    if (round[t].load() != 1) earlyReturns.fetch_add(1);
            }
        });
    }
    for (auto& t : producers) t.join();
    shared.Wait();
    EXPECT_EQ(earlyReturns.load(), 0);
    for (auto& r : runs) ASSERT_EQ(r.load(), 1);
    for (auto& r : sharedRuns) ASSERT_EQ(r.load(), 1);
    EXPECT_TRUE(shared.IsIdle());
    EXPECT_EQ(shared.PushedCount(), static_cast<uint32_t>(kProducers * kRounds));
}

namespace {
struct BurstRound {
    std::vector<std::atomic<int>>* runs = nullptr;
    std::atomic<int> completions{0};
    std::atomic<int> earlyCompletions{0};
};
void CheckBurstRound(int, uintptr_t user) {
    auto* round = reinterpret_cast<BurstRound*>(user);
    for (auto& r : *round->runs)
        if (r.load() != 1) round->earlyCompletions.fetch_add(1);
    round->completions.fetch_add(1);
}
}  // namespace

// Bursts long enough that workers take several cells at once, from two lists pushed in turn (so that a worker's
// cells mix them) while their waiters claim: every task runs once, no wait returns early and a completion runs
// once, after the last task of its list.
TEST_F(TaskSchedulerTest, InterleavedBurstsOfTwoListsRunOnceAndCompleteAfterTheirLastTask) {
    constexpr int kProducers = 3, kRounds = 60, kTasks = 200;
    Restart(5);
    std::atomic<int> failures{0};
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([&, p] {
            KSLTaskList first("BurstA", 256, p, 1), second("BurstB", 256, p, 0);
            for (int r = 0; r < kRounds; ++r) {
                std::vector<std::atomic<int>> a(kTasks), b(kTasks);
                BurstRound round;
                round.runs = &b;
                for (int t = 0; t < kTasks; ++t) {
                    first.Push(CountRun, reinterpret_cast<uintptr_t>(&a[t]));
                    second.Push(CountRun, reinterpret_cast<uintptr_t>(&b[t]));
                }
                second.SetCompletionCallback(CheckBurstRound, reinterpret_cast<uintptr_t>(&round));
                first.Wait();
                for (auto& x : a)
                    if (x.load() != 1) failures.fetch_add(1);
                second.Wait();
                for (auto& x : b)
                    if (x.load() != 1) failures.fetch_add(1);
                if (!Eventually([&] { return round.completions.load() == 1; })) failures.fetch_add(1);
                if (round.earlyCompletions.load() != 0 || round.completions.load() != 1) failures.fetch_add(1);
                for (auto& x : a)
                    if (x.load() != 1) failures.fetch_add(1);
            }
        });
    }
    for (auto& t : producers) t.join();
    EXPECT_EQ(failures.load(), 0);
}

TEST_F(TaskSchedulerTest, WaitRunsUnclaimedTasksOnTheWaitingThread) {
    BlockQueueZeroWorkers();
    RunRecord record;
    KSLTaskList list("ModelRender", 512, 0, 1);
    for (int i = 0; i < 20; ++i) list.Push(RecordRun, reinterpret_cast<uintptr_t>(&record));
    list.Wait();
    ASSERT_EQ(record.runs.size(), 20u);
    for (auto& [index, thread] : record.runs) {
        EXPECT_EQ(index, 0);
        EXPECT_EQ(thread, std::this_thread::get_id());
    }
    EXPECT_TRUE(list.IsIdle());
}

TEST_F(TaskSchedulerTest, TryPushFailsOnFullRingAndPushDoesNotHang) {
    BlockQueueZeroWorkers();
    std::atomic<int> count{0};
    KSLTaskList list("AIServiceTask", 2, 0, 1);
    EXPECT_TRUE(list.IsIdle());
    EXPECT_EQ(list.TryPush(CountRun, reinterpret_cast<uintptr_t>(&count)), 1);
    EXPECT_EQ(list.TryPush(CountRun, reinterpret_cast<uintptr_t>(&count)), 1);
    EXPECT_EQ(list.TryPush(CountRun, reinterpret_cast<uintptr_t>(&count)), 0);
    EXPECT_EQ(list.PushedCount(), 2u);
    EXPECT_FALSE(list.IsIdle());
    // Nobody else can run them: Push on the full ring runs its task at once on the pushing thread, counted as
    // pushed and finished, and leaves the queued two to the wait; a completion set meanwhile waits for them.
    std::atomic<int> completions{0};
    list.SetCompletionCallback(CountRun, reinterpret_cast<uintptr_t>(&completions));
    RunRecord record;
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(list.Push(RecordRun, reinterpret_cast<uintptr_t>(&record)), 1);
        ASSERT_EQ(record.runs.size(), size_t(i + 1));
        EXPECT_EQ(record.runs.back(), std::make_pair(0, std::this_thread::get_id()));
        EXPECT_EQ(list.PushedCount(), uint32_t(3 + i));
        EXPECT_EQ(list.CompletedCount(), uint32_t(1 + i));
    }
    EXPECT_EQ(count.load(), 0);
    EXPECT_EQ(completions.load(), 0);
    list.Wait();
    EXPECT_EQ(count.load(), 2);
    EXPECT_EQ(completions.load(), 1);
    count.fetch_add(5);  // the five recorded ones
    EXPECT_EQ(list.TryPush(CountRun, reinterpret_cast<uintptr_t>(&count)), 1);
    list.Wait();
    EXPECT_EQ(count.load(), 8);
}

TEST_F(TaskSchedulerTest, EntriesFilledByHandAreQueuedAndClaimedLikePushedOnes) {
    BlockQueueZeroWorkers();
    std::atomic<int> count{0};
    KSLTaskList list("QenAI::NavMeshManager", 3, 0, 0);
    // A builder's loop: the next ring slot, stopping at a busy one.
    for (;;) {
        KSLTaskEntry* e = list.EntryAt(static_cast<int>(list.NextSlot()));
        ASSERT_NE(e, nullptr);
        if (e->busy.load() != 0) break;
        e->busy.store(1);
        e->function = CountRun;
        e->user = reinterpret_cast<uintptr_t>(&count);
        e->owner = &list;
        KSLTaskScheduler::Enqueue(list.QueueIndex(), e);
    }
    EXPECT_EQ(list.PushedCount(), 3u);
    list.Wait();
    EXPECT_EQ(count.load(), 3);
    EXPECT_TRUE(list.IsIdle());
}

TEST_F(TaskSchedulerTest, TasksBeyondAQueuesRingRunOnceOnTheWaiterOrTheWorkers) {
    constexpr int kTasks = 9000;  // more than a queue's ring holds
    BlockQueueZeroWorkers();
    std::vector<std::atomic<int>> waited(kTasks);
    KSLTaskList first("Overflow", kTasks, 0, 1);
    for (auto& r : waited) first.Push(CountRun, reinterpret_cast<uintptr_t>(&r));
    first.Wait();
    for (auto& r : waited) ASSERT_EQ(r.load(), 1);
    // The ring still holds the cells the waiter emptied: these all wait beside it.
    std::vector<std::atomic<int>> left(kTasks);
    KSLTaskList second("Overflow", kTasks, 0, 1);
    for (auto& r : left) second.Push(CountRun, reinterpret_cast<uintptr_t>(&r));
    EXPECT_EQ(second.CompletedCount(), 0u);
    ReleaseBlockers();
    ASSERT_TRUE(Eventually([&] { return second.IsIdle() != 0; }));
    for (auto& r : left) ASSERT_EQ(r.load(), 1);
}

TEST_F(TaskSchedulerTest, SleepingWorkersWakeForASinglePushOnEveryQueue) {
    Restart(5);
    for (int q = 0; q < KSLTaskScheduler::kQueueCount; ++q) {
        for (int round = 0; round < 3; ++round) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));  // past the workers' polling
            RunRecord record;
            KSLTaskList list("Wake", 1, q, 0);
            list.Push(RecordRun, reinterpret_cast<uintptr_t>(&record));
            ASSERT_TRUE(Eventually([&] { return list.IsIdle() != 0; })) << "queue " << q;
            ASSERT_EQ(record.runs.size(), 1u);
            EXPECT_NE(record.runs[0].second, std::this_thread::get_id());
        }
    }
}

namespace {
// A burst's tasks hold their servers until every server of the queue has come in (or a second passed once), so
// the count of servers says whether each was woken, not how the machine's load scheduled them.
struct BurstRecord {
    RunRecord record;
    std::mutex lock;
    std::condition_variable arrived;
    std::set<std::thread::id> servers;
    size_t expected = 0;
    bool gaveUp = false;
};

void RecordHeldRun(int worker, uintptr_t user) {
    auto* b = reinterpret_cast<BurstRecord*>(user);
    RecordRun(worker, reinterpret_cast<uintptr_t>(&b->record));
    std::unique_lock<std::mutex> g(b->lock);
    b->servers.insert(std::this_thread::get_id());
    b->arrived.notify_all();
    if (!b->gaveUp && !b->arrived.wait_for(g, std::chrono::seconds(1), [&] { return b->servers.size() >= b->expected; }))
        b->gaveUp = true;
}
}  // namespace

// A burst pushed while the workers sleep wakes one of them; each worker woken into the burst wakes the next before
// it runs its task, so every server of the queue takes part. A burst of few heavy tasks may instead wake every
// server at once (WakeServers; asked of a queue outside 0..3 or of a stopped scheduler it does nothing), and a
// later single push still wakes a sleeper (the woken servers' looking marks are given back). A stop that catches
// workers polling leaves none of them counted as looking, or the next start's first push would wake nobody.
TEST_F(TaskSchedulerTest, ABurstOntoSleepingWorkersWakesEveryServerOneAfterAnother) {
    struct Burst {
        const char* name;
        int tasks;
        bool wakeAll;
    };
    for (const Burst& form : {Burst{"one waking the next", 12, false}, Burst{"all woken at once", 3, true}}) {
        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE(testing::Message() << form.name << ", round " << round);
            Restart(5);  // queue 0: three threads
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            BurstRecord burst;
            burst.expected = 3;
            KSLTaskList list("Burst", 16, 0, 0);
            for (int i = 0; i < form.tasks; ++i) list.Push(RecordHeldRun, reinterpret_cast<uintptr_t>(&burst));
            if (form.wakeAll) {
                KSLTaskScheduler::WakeServers(0, 3);
                KSLTaskScheduler::WakeServers(-1, 3);
                KSLTaskScheduler::WakeServers(KSLTaskScheduler::kQueueCount, 3);
            }
            ASSERT_TRUE(Eventually([&] { return list.IsIdle() != 0; }));
            std::set<std::thread::id> threads;
            for (const auto& r : burst.record.runs) threads.insert(r.second);
            EXPECT_EQ(burst.record.runs.size(), size_t(form.tasks));
            EXPECT_EQ(threads.size(), 3u);
            EXPECT_FALSE(burst.gaveUp);
            EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            RunRecord record;
            KSLTaskList single("AfterBurst", 1, 0, 0);
            single.Push(RecordRun, reinterpret_cast<uintptr_t>(&record));
            ASSERT_TRUE(Eventually([&] { return single.IsIdle() != 0; }));
            EXPECT_NE(record.runs.at(0).second, std::this_thread::get_id());
        }
    }
    KSLTaskScheduler::StopWorkers();
    KSLTaskScheduler::WakeServers(0, 3);
    std::atomic<int> runs{0};
    for (int round = 0; round < 40; ++round) {
        Restart(2);
        {
            KSLTaskList list("Poll", 4, 0, 0);
            list.Push(CountRun, reinterpret_cast<uintptr_t>(&runs));
            ASSERT_TRUE(Eventually([&] { return list.IsIdle() != 0; }));
        }
        std::this_thread::sleep_for(std::chrono::microseconds(round % 4 * 10));  // within the workers' poll
        KSLTaskScheduler::StopWorkers();
        ASSERT_EQ(KSLTaskScheduler::StartWorkers(2), 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        RunRecord record;
        KSLTaskList single("Single", 1, 0, 0);
        single.Push(RecordRun, reinterpret_cast<uintptr_t>(&record));
        ASSERT_TRUE(Eventually([&] { return single.IsIdle() != 0; })) << "round " << round;
    }
    EXPECT_EQ(runs.load(), 40);
}

// A frame's phases leave the workers idle for milliseconds between bursts of tasks: they learn to
// sleep at once instead of polling through every gap (a poll is up to 30 us).
TEST_F(TaskSchedulerTest, WorkersIdleBetweenBurstsSleepInsteadOfPolling) {
    constexpr int kRounds = 200;
    std::atomic<int> runs{0};
    KSLTaskList list("Bursts", 16, 0, 0);
    std::vector<uint64_t> polled(kRounds);
    for (int round = 0; round < kRounds; ++round) {
        const uint64_t before = KSLTaskScheduler::PollTicks();
        for (int i = 0; i < 8; ++i) list.Push(CountRun, reinterpret_cast<uintptr_t>(&runs));
        list.Wait();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        polled[size_t(round)] = KSLTaskScheduler::PollTicks() - before;
    }
    EXPECT_EQ(runs.load(), kRounds * 8);
    // Both workers serve queue 0: polling through every gap would be 2 x 30 us a round. The median round: a round
    // whose pushing thread the system preempted mid-burst has workers poll in vain and sleep within the burst. Each
    // such short sleep lengthens the poll by a step (6.4 us), so on a machine with every core busy the adaptive poll
    // costs up to ~12 us a worker round; half the full poll still tells it from spinning through every gap (the
    // bound was 25 us, half of the 50 us poll before it was shortened to 30 us).
    std::nth_element(polled.begin(), polled.begin() + kRounds / 2, polled.end());
    const double usPerWorkerRound = double(polled[kRounds / 2]) * 0.1 / 2.0;
    EXPECT_LT(usPerWorkerRound, 15.0);
}

namespace {

struct Chain {
    KSLTaskList* list;
    std::atomic<int> stage{0};          // stages run so far
    std::atomic<int> jobsDone[7] = {};  // per stage
    std::atomic<int> errors{0};
    std::atomic<int> callbacks{0};
    std::atomic<int> finished{0};
};
Chain* g_chain = nullptr;

void ChainJob(int, uintptr_t stage) {
    if (g_chain->stage.load() != static_cast<int>(stage)) g_chain->errors.fetch_add(1);
    g_chain->jobsDone[stage].fetch_add(1);
}

void ChainStep(int, uintptr_t stage) {
    Chain& c = *g_chain;
    c.callbacks.fetch_add(1);
    if (stage > 1 && c.jobsDone[stage - 1].load() != 8) c.errors.fetch_add(1);
    if (c.stage.exchange(static_cast<int>(stage)) != static_cast<int>(stage) - 1) c.errors.fetch_add(1);
    if (stage == 6) {
        c.finished.store(1);
        return;
    }
    for (int i = 0; i < 8; ++i) c.list->Push(ChainJob, stage);
    c.list->SetCompletionCallback(ChainStep, stage + 1);
}

}  // namespace

TEST_F(TaskSchedulerTest, OneShotCompletionChainsStagesOnceEach) {
    Restart(4);
    KSLTaskList list("QenWaterGridManager", 256, 0, 0);
    Chain chain;
    chain.list = &list;
    g_chain = &chain;
    // Idle list: the callback runs at once on the calling thread.
    list.SetCompletionCallback(ChainStep, 1);
    ASSERT_TRUE(Eventually([&] { return chain.finished.load() == 1; }));
    list.Wait();
    EXPECT_EQ(chain.errors.load(), 0);
    EXPECT_EQ(chain.callbacks.load(), 6);
    for (int s = 1; s <= 5; ++s) EXPECT_EQ(chain.jobsDone[s].load(), 8) << "stage " << s;
    // One-shot: later tasks do not call it again.
    std::atomic<int> count{0};
    for (int i = 0; i < 10; ++i) list.Push(CountRun, reinterpret_cast<uintptr_t>(&count));
    list.Wait();
    EXPECT_EQ(chain.callbacks.load(), 6);
    g_chain = nullptr;
}

namespace {
void SpinAWhile(int, uintptr_t user) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::microseconds(80);
    while (std::chrono::steady_clock::now() < end) {
    }
    reinterpret_cast<std::atomic<int>*>(user)->fetch_add(1);
}
}  // namespace

// A waiter outlasting its poll sleeps until the last task finishes, and the list may be freed as soon as the wait
// returns: the threads finishing its tasks (those that saw the waiter, those that did not) no longer touch it. With
// a completion set and nobody waiting, the last task runs it once.
TEST_F(TaskSchedulerTest, ASleepingWaiterIsWokenByTheLastTaskAndTheListMayGoAtOnce) {
    Restart(4);
    for (int round = 0; round < 300; ++round) {
        std::atomic<int> runs{0};
        KSLTaskList* list = new (NewTaskList()) KSLTaskList("Burst", 8, round % 2, 1);
        const int tasks = 1 + round % 6;
        for (int t = 0; t < tasks; ++t) list->Push(SpinAWhile, reinterpret_cast<uintptr_t>(&runs));
        if (round % 3 == 0) {
            // Nobody waits: the completion alone listens.
            std::atomic<int> completions{0};
            list->SetCompletionCallback(CountRun, reinterpret_cast<uintptr_t>(&completions));
            ASSERT_TRUE(Eventually([&] { return completions.load() == 1; })) << "round " << round;
            EXPECT_EQ(runs.load(), tasks) << "round " << round;
        }
        list->Wait();
        ASSERT_EQ(runs.load(), tasks) << "round " << round;
        FreeTaskObject(list);
    }
}

namespace {
struct SlowTask {
    std::atomic<int> done{0};
};
void Slow(int, uintptr_t user) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    reinterpret_cast<SlowTask*>(user)->done.store(1);
}
}  // namespace

TEST_F(TaskSchedulerTest, FreeTaskObjectWaitsForRunningTasks) {
    SlowTask tasks[16];
    KSLTaskList* list = new (NewTaskList()) KSLTaskList("AIServiceTask", 8, 1, 1);
    EXPECT_TRUE(list->IsIdle());
    EXPECT_STREQ(list->Name(), "AIServiceTask");
    for (SlowTask& t : tasks) list->Push(Slow, reinterpret_cast<uintptr_t>(&t));
    FreeTaskObject(list);
    for (SlowTask& t : tasks) EXPECT_EQ(t.done.load(), 1);
    FreeTaskObject(nullptr);
}

TEST_F(TaskSchedulerTest, StopJoinsWorkersAndRunsWhatIsStillQueued) {
    BlockQueueZeroWorkers();
    RunRecord record;
    KSLTaskList list("Left", 16, 0, 1);
    for (int i = 0; i < 10; ++i) list.Push(RecordRun, reinterpret_cast<uintptr_t>(&record));
    std::thread::id stopper;
    std::thread t([&] {
        stopper = std::this_thread::get_id();
        KSLTaskScheduler::StopWorkers();
    });
    ASSERT_TRUE(Eventually([] { return KSLTaskScheduler::IsRunning() == 0; }));
    m_release.Set();  // the blocked workers now finish and see the stop
    t.join();
    EXPECT_EQ(m_started.load(), 2);
    EXPECT_TRUE(m_blockers.IsIdle());  // both blocker tasks finished before StopWorkers returned
    EXPECT_EQ(KSLTaskScheduler::WorkerCount(), 0);
    ASSERT_EQ(record.runs.size(), 10u);
    for (auto& run : record.runs) EXPECT_EQ(run.second, stopper);
    EXPECT_TRUE(list.IsIdle());
    // Stopped: a push runs at once on the pushing thread.
    std::atomic<int> count{0};
    list.Push(CountRun, reinterpret_cast<uintptr_t>(&count));
    EXPECT_EQ(count.load(), 1);
}

namespace {
struct RingProbe {
    std::mutex lock;
    std::vector<int> order;
    std::atomic<int> inside{0};
    std::atomic<int> overlap{0};
    std::thread::id thread;
    ManualResetEvent gate{true};
    int values[600];
};
RingProbe* g_ring = nullptr;
void RingJob(void* argument) {
    RingProbe& p = *g_ring;
    if (p.inside.fetch_add(1) != 0) p.overlap.fetch_add(1);
    p.gate.Wait();
    {
        std::lock_guard<std::mutex> g(p.lock);
        p.order.push_back(*static_cast<int*>(argument));
        p.thread = std::this_thread::get_id();
    }
    p.inside.fetch_sub(1);
}
}  // namespace

TEST(LoaderTaskQueue, RunsJobsInOrderOneAtATimeAndRefusesWhenFull) {
    RingProbe probe;
    g_ring = &probe;
    for (int i = 0; i < 600; ++i) probe.values[i] = i;
    LoaderTaskQueue ring("TestRing");
    probe.gate.Reset();
    ASSERT_EQ(ring.Push(RingJob, &probe.values[0]), 1);
    ASSERT_TRUE(Eventually([&] { return probe.inside.load() == 1; }));
    // The running job keeps its entry: 510 more fit, the next one does not.
    int accepted = 1;
    while (accepted < 600 && ring.Push(RingJob, &probe.values[accepted])) ++accepted;
    EXPECT_EQ(accepted, LoaderTaskQueue::kEntries - 1);
    EXPECT_EQ(ring.PendingCount(), LoaderTaskQueue::kEntries - 1);
    EXPECT_EQ(ring.Push(nullptr, nullptr), 0);
    probe.gate.Set();
    ring.Stop();  // runs everything queued, then joins
    ASSERT_EQ(probe.order.size(), static_cast<size_t>(accepted));
    for (int i = 0; i < accepted; ++i) ASSERT_EQ(probe.order[i], i);
    EXPECT_EQ(probe.overlap.load(), 0);
    EXPECT_NE(probe.thread, std::this_thread::get_id());
    EXPECT_EQ(ring.PendingCount(), 0);
    EXPECT_EQ(ring.Push(RingJob, &probe.values[0]), 0);  // stopped
    ASSERT_EQ(ring.Start(), 1);
    ASSERT_EQ(ring.Push(RingJob, &probe.values[1]), 1);
    ring.Stop();
    EXPECT_EQ(probe.order.back(), 1);
    g_ring = nullptr;
}

namespace {
struct NamedJob {
    char name[32];
    std::atomic<int> done{0};
};
void RecordThreadName(void* argument) {
    auto* j = static_cast<NamedJob*>(argument);
    pthread_getname_np(pthread_self(), j->name, sizeof(j->name));
    j->done.store(1);
}
}  // namespace

TEST(LoaderTaskQueue, BackgroundAndFileReaderJobsRunOnTheirThreads) {
    NamedJob background, reader;
    ASSERT_EQ(QueueBackgroundJob(RecordThreadName, &background), 1);
    ASSERT_EQ(QueueFileReaderJob(RecordThreadName, &reader), 1);
    ASSERT_TRUE(Eventually([&] { return background.done.load() && reader.done.load(); }));
    EXPECT_STREQ(background.name, "BGLoader");
    EXPECT_STREQ(reader.name, "FileReader");
}
