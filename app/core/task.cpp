#include "app/core/task.h"

#include <sched.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "app/core/console.h"
#include "app/core/thread.h"

namespace {

// Queues each worker index serves, most specific first.
struct WorkerQueues {
    int count;
    int queues[2];
};
constexpr WorkerQueues kQueuesOfWorker[KSLTaskScheduler::kMaxWorkers + 1] = {
    {0, {0, 0}}, {1, {0, 0}}, {1, {0, 0}}, {1, {0, 0}}, {2, {3, 1}}, {2, {2, 1}},
};

// Polling before a sleep, in counter ticks (100 ns): long enough to bridge the gaps between
// bursts of tiny tasks, short enough not to matter to an idle program (50 us gave the game's frame
// 0.9-1.3 % of its processor time in polls, 30 us 0.4 %, with the task bench's lists as fast).
constexpr uint64_t kWorkerPollTicks = 300;  // 30 us
// A worker whose sleeps keep outlasting its poll stops polling below this; each sleep its poll
// would have bridged lengthens the poll by a step.
constexpr uint64_t kWorkerMinPollTicks = 16;
constexpr uint64_t kWorkerPollStep = 64;
constexpr uint64_t kWaiterPollTicks = 200;  // 20 us

inline void CpuPause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    sched_yield();
#endif
}

// Polls done() with pauses for at most ticks counter ticks; true once it held.
template <class Done>
bool PollFor(uint64_t ticks, Done done) {
    const uint64_t start = ReadPerformanceCounter();
    for (int i = 1;; ++i) {
        if (done()) return true;
        CpuPause();
        if ((i & 63) == 0) {
            if (ReadPerformanceCounter() - start > ticks) return done();
            if ((i & 1023) == 0) sched_yield();  // let a pushing thread run on a full machine
        }
    }
}

// Bounded multi-producer multi-consumer ring of cells (a cell's sequence number tells whose
// turn it is). A cell names the entry queued in it; emptying the cell takes the entry, so a
// claimant may take it out of turn and the worker that reaches the cell finds it empty.
class EntryRing {
public:
    static constexpr uint64_t kCells = 2048;

    EntryRing() {
        for (uint64_t i = 0; i < kCells; ++i) m_cells[i].sequence.store(i, std::memory_order_relaxed);
    }

    bool Push(KSLTaskEntry* entry) {
        uint64_t pos;
        Cell* cell = Reserve(m_tail, 0, &pos);
        if (!cell) return false;
        entry->queuedAt.store(pos + 1, std::memory_order_relaxed);
        cell->entry.store(entry, std::memory_order_release);
        cell->sequence.exchange(pos + 1, std::memory_order_seq_cst);  // see Enqueue
        return true;
    }

    // Consumes the oldest cell: false when there is none; *entry is null when the cell's entry
    // was claimed before.
    bool Pop(KSLTaskEntry** entry) {
        uint64_t pos;
        if (!Reserve(m_head, 1, &pos)) return false;
        *entry = TakeReserved(pos);
        return true;
    }

    // Consumes the oldest cells with one move of the head: up to longRun consecutive filled ones when the cell
    // longLookAhead past the oldest is filled too (very many more wait), else up to maxRun when the one lookAhead
    // past it is, else the oldest alone.
    // Returns the count (0: none) and the first position in *first. The cells keep their entries until
    // TakeReserved empties each, so a list's waiter may still claim them meanwhile.
    uint64_t PopRun(uint64_t* first, uint64_t maxRun, uint64_t lookAhead, uint64_t longRun, uint64_t longLookAhead) {
        uint64_t pos = m_head.load(std::memory_order_relaxed);
        for (;;) {
            const int64_t ahead =
                int64_t(m_cells[pos & kMask].sequence.load(std::memory_order_acquire) - (pos + 1));
            if (ahead < 0) return 0;
            if (ahead > 0) {
                pos = m_head.load(std::memory_order_relaxed);
                continue;
            }
            // A filled cell stays filled until the head passes it: the count holds if the move succeeds.
            uint64_t n = 1;
            if (maxRun > 1 && lookAhead < kCells && Filled(pos + lookAhead)) {
                const uint64_t run = longLookAhead < kCells && Filled(pos + longLookAhead) ? longRun : maxRun;
                while (n < run && Filled(pos + n)) ++n;
            }
            if (m_head.compare_exchange_weak(pos, pos + n, std::memory_order_relaxed)) {
                *first = pos;
                return n;
            }
        }
    }

    // Empties a cell the head has passed for the caller (Pop, PopRun) and frees it; null when its entry was
    // claimed before.
    KSLTaskEntry* TakeReserved(uint64_t pos) {
        Cell& cell = m_cells[pos & kMask];
        KSLTaskEntry* e = cell.entry.exchange(nullptr, std::memory_order_acq_rel);
        cell.sequence.store(pos + kCells, std::memory_order_release);
        if (e) e->queuedAt.store(0, std::memory_order_relaxed);
        return e;
    }

    // Frees the oldest cells while claimants emptied them already (up to kDiscardRun with one move of the
    // head); false when the oldest holds an entry or there is none. Lets a producer reclaim the room of
    // claimed entries while no worker runs. True also when a consumer moved the head meanwhile: there may
    // be room now.
    bool DiscardEmptiedHead() {
        uint64_t pos = m_head.load(std::memory_order_relaxed);
        for (;;) {
            // An emptied cell stays empty until the head passes it, which the exchange below rules out for
            // every cell of the run at once (consumers pass cells in order).
            uint64_t n = 0;
            while (n < kDiscardRun) {
                const Cell& cell = m_cells[(pos + n) & kMask];
                if (cell.sequence.load(std::memory_order_acquire) != pos + n + 1 ||
                    cell.entry.load(std::memory_order_acquire) != nullptr)
                    break;
                ++n;
            }
            if (n == 0) return false;
            const uint64_t seen = pos;
            if (m_head.compare_exchange_strong(pos, pos + n, std::memory_order_relaxed)) {
                for (uint64_t i = 0; i < n; ++i)
                    m_cells[(seen + i) & kMask].sequence.store(seen + i + kCells, std::memory_order_release);
                return true;
            }
            if (pos != seen) return true;
        }
    }

    bool HasCells() const {
        const uint64_t pos = m_head.load(std::memory_order_relaxed);
        return m_cells[pos & kMask].sequence.load(std::memory_order_acquire) == pos + 1;
    }

    // Takes the entry out of the cell that queuedAt names, when it is still there.
    bool Claim(KSLTaskEntry* entry, uint64_t queuedAt) {
        KSLTaskEntry* expected = entry;
        if (!m_cells[(queuedAt - 1) & kMask].entry.compare_exchange_strong(expected, nullptr,
                                                                            std::memory_order_acq_rel))
            return false;
        entry->queuedAt.store(0, std::memory_order_relaxed);
        return true;
    }

private:
    static constexpr uint64_t kMask = kCells - 1;
    static constexpr uint64_t kDiscardRun = 64;

    bool Filled(uint64_t pos) const {
        return m_cells[pos & kMask].sequence.load(std::memory_order_acquire) == pos + 1;
    }
    static_assert((kCells & kMask) == 0, "the cell count is a power of two");
    // A cell a line: the producer filling the tail does not share a line with the consumers at the head.
    struct alignas(64) Cell {
        std::atomic<uint64_t> sequence;
        std::atomic<KSLTaskEntry*> entry;
    };

    // Advances counter past the cell at its position once the cell's sequence is the position
    // plus turn (0: free for a producer, 1: filled for a consumer); null when the ring is full
    // (producer) or empty (consumer).
    Cell* Reserve(std::atomic<uint64_t>& counter, uint64_t turn, uint64_t* reserved) {
        uint64_t pos = counter.load(std::memory_order_relaxed);
        for (;;) {
            Cell* cell = &m_cells[pos & kMask];
            const int64_t ahead = int64_t(cell->sequence.load(std::memory_order_acquire) - (pos + turn));
            if (ahead == 0) {
                if (counter.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed)) {
                    *reserved = pos;
                    return cell;
                }
            } else if (ahead < 0) {
                return nullptr;
            } else {
                pos = counter.load(std::memory_order_relaxed);
            }
        }
    }
    alignas(64) std::atomic<uint64_t> m_tail{0};
    alignas(64) std::atomic<uint64_t> m_head{0};
    alignas(64) Cell m_cells[kCells];
};

// What enqueuers and wakers read and write on one line, the worker's own counters on the next, so that a busy
// worker's takes do not pull the line every enqueue reads.
struct alignas(64) WorkerThread {
    NamedThreadHandle handle;
    Semaphore wake;
    std::atomic<int32_t> sleeping;
    // Counted among its queues' lookers: woken and not yet at an entry.
    std::atomic<bool> looking;
    int queueCount;
    int queues[KSLTaskScheduler::kQueueCount];
    int indexForQueue[KSLTaskScheduler::kQueueCount];  // worker index its tasks of a queue see
    alignas(64) uint32_t takes;
    // Ticks this worker polls before it sleeps; see WorkerMain.
    uint64_t pollTicks;
    // Its last timed run's tasks were light (kWorkerLightTicks): runs of kWorkerLongRun allowed; see WorkerMain.
    bool lightTasks;
};

struct TaskQueue {
    EntryRing ring;
    // Entries that found the ring full, linked through next; rare.
    CriticalSection overflowLock;
    KSLTaskEntry* overflowHead = nullptr;
    KSLTaskEntry* overflowTail = nullptr;
    std::atomic<int32_t> overflowCount{0};
    int serverCount = 0;
    int servers[KSLTaskScheduler::kMaxWorkers] = {};  // threads serving the queue
    // Servers woken and about to look at the queue: an enqueuer leaves the sleepers asleep while one looks, and a
    // looker that takes an entry wakes the next for what is left (the wakes of a burst leave the enqueuer). Read
    // by every enqueue, written by wakes only: a line of its own.
    alignas(64) std::atomic<int32_t> lookers{0};

    void PushOverflow(KSLTaskEntry* e) {
        ScopedLock lock(overflowLock);
        e->next = nullptr;
        e->queuedAt.store(kQueuedInOverflow, std::memory_order_relaxed);
        if (overflowTail) overflowTail->next = e;
        else overflowHead = e;
        overflowTail = e;
        overflowCount.fetch_add(1);
    }
    // The oldest overflow entry, or the given one only (null: any).
    KSLTaskEntry* TakeOverflow(KSLTaskEntry* only) {
        if (overflowCount.load(std::memory_order_relaxed) == 0) return nullptr;
        ScopedLock lock(overflowLock);
        KSLTaskEntry* prev = nullptr;
        for (KSLTaskEntry* e = overflowHead; e; prev = e, e = e->next) {
            if (only && e != only) continue;
            if (prev) prev->next = e->next;
            else overflowHead = e->next;
            if (overflowTail == e) overflowTail = prev;
            e->next = nullptr;
            e->queuedAt.store(0, std::memory_order_relaxed);
            overflowCount.fetch_sub(1);
            return e;
        }
        return nullptr;
    }
    // The next entry: the ring's first (its emptied cells must drain for the ring to take
    // entries again), the overflow's when the ring has none or when asked, so that it cannot
    // starve behind a busy ring. False when neither holds anything.
    bool Take(KSLTaskEntry** entry, bool overflowFirst) {
        if (overflowFirst && (*entry = TakeOverflow(nullptr)) != nullptr) return true;
        if (ring.Pop(entry)) return true;
        return (*entry = TakeOverflow(nullptr)) != nullptr;
    }
    bool HasWork() const { return overflowCount.load(std::memory_order_relaxed) > 0 || ring.HasCells(); }
};

enum : int32_t { kNeverStarted = 0, kRunning = 1, kStopped = 2 };

struct SchedulerState {
    CriticalSection startLock;
    std::atomic<int32_t> state{kNeverStarted};
    std::atomic<int32_t> stopRequested{0};
    int workerCount = 0;
    WorkerThread workers[KSLTaskScheduler::kMaxWorkers];
    TaskQueue queues[KSLTaskScheduler::kQueueCount];
    std::atomic<uint64_t> pollTicks{0};  // every worker's polling before a sleep, in counter ticks
};

// Built on first use and never destroyed: static lists and late threads may still reach it
// while the program exits.
SchedulerState& Scheduler() {
    alignas(SchedulerState) static unsigned char storage[sizeof(SchedulerState)];
    static SchedulerState* state = new (storage) SchedulerState();
    return *state;
}

thread_local int t_workerIndex = 0;

void AssignQueues(SchedulerState& s, int threadCount) {
    for (int t = 0; t < KSLTaskScheduler::kMaxWorkers; ++t) {
        s.workers[t].queueCount = 0;
        for (int q = 0; q < KSLTaskScheduler::kQueueCount; ++q) s.workers[t].indexForQueue[q] = 0;
    }
    for (int q = 0; q < KSLTaskScheduler::kQueueCount; ++q) s.queues[q].serverCount = 0;
    for (int w = 1; w <= KSLTaskScheduler::kMaxWorkers; ++w) {
        const int t = (w - 1) % threadCount;
        WorkerThread& thread = s.workers[t];
        for (int i = 0; i < kQueuesOfWorker[w].count; ++i) {
            const int q = kQueuesOfWorker[w].queues[i];
            if (thread.indexForQueue[q] != 0) continue;
            thread.indexForQueue[q] = w;
            thread.queues[thread.queueCount++] = q;
            TaskQueue& queue = s.queues[q];
            queue.servers[queue.serverCount++] = t;
        }
    }
}

bool WorkerHasWork(SchedulerState& s, const WorkerThread& w) {
    for (int i = 0; i < w.queueCount; ++i)
        if (s.queues[w.queues[i]].HasWork()) return true;
    return false;
}

// Counts the worker among the lookers of each of its queues, or no longer.
void SetLooking(SchedulerState& s, WorkerThread& w, bool on) {
    if (w.looking.load(std::memory_order_relaxed) == on) return;
    w.looking.store(on, std::memory_order_relaxed);
    for (int i = 0; i < w.queueCount; ++i) s.queues[w.queues[i]].lookers.fetch_add(on ? 1 : -1);
}

void WakeOneServer(SchedulerState& s, const TaskQueue& queue) {
    for (int i = 0; i < queue.serverCount; ++i) {
        WorkerThread& w = s.workers[queue.servers[i]];
        if (w.sleeping.load() == 1 && w.sleeping.exchange(0) == 1) {
            // Looking from now on, so that the enqueuers behind this one leave the other sleepers be.
            SetLooking(s, w, true);
            w.wake.Release();
            return;
        }
    }
}

// After an enqueue: a server is woken unless one is looking already. The looker either takes an entry (and
// wakes the next for the rest, below) or stops looking before its last look, which sees the entry: the entry's
// push and this load, the looker's count and its look are sequentially consistent.
void WakeUnlessLooking(SchedulerState& s, const TaskQueue& queue) {
    if (queue.lookers.load() > 0) return;
    WakeOneServer(s, queue);
}

// A looker that took an entry stops looking; work left on its queues wakes the next server.
void StopLookingAndPassOn(SchedulerState& s, WorkerThread& w) {
    if (!w.looking.load(std::memory_order_relaxed)) return;
    SetLooking(s, w, false);
    for (int i = 0; i < w.queueCount; ++i) {
        const TaskQueue& queue = s.queues[w.queues[i]];
        if (queue.HasWork()) WakeUnlessLooking(s, queue);
    }
}

// The cells a worker took with its entry and has still to empty and run (PopRun): every one is emptied, so that
// no entry is lost behind the head.
struct ReservedRun {
    EntryRing* ring = nullptr;
    uint64_t next = 0;
    uint64_t left = 0;
    int index = 0;
};

// Cells a worker takes at once from a queue with many queued: a move of the ring's head for several tiny tasks
// instead of one each, which the queue's servers fight over. Only past kWorkerRunLookAhead queued cells, so that
// the game's bursts of a few dozen heavier tasks (the animation fan-out's 51 at a crowd) are still shared one by
// one; runs of 16 past 256 queued, where the servers' fight over the head cost the most (a list of thousands of
// tiny tasks: 4 a move left three servers slower than oneTBB's task group).
constexpr uint64_t kWorkerRun = 4;
constexpr uint64_t kWorkerRunLookAhead = 64;
constexpr uint64_t kWorkerLongRun = 16;
constexpr uint64_t kWorkerLongRunLookAhead = 256;
// The long runs only while the worker's tasks are light (under 0.2 us each, 2 ticks): a run of 16 heavier tasks
// is one worker's while the other servers may have nothing (bursts of 0.35 us tasks ran slower in 16s than in 4s).
// Every long run is timed, and one short run in four, which tells when the tasks turned light again.
constexpr uint64_t kWorkerLightTicks = 2;

// Takes one queued entry of the worker's queues and the worker index its task sees, with the rest of the run of
// cells it came in; false when it found none.
bool TakeOneForWorker(SchedulerState& s, WorkerThread& w, KSLTaskEntry** entry, int* index, ReservedRun* run) {
    const bool overflowFirst = (++w.takes & 63) == 0;
    for (int i = 0; i < w.queueCount; ++i) {
        const int q = w.queues[i];
        TaskQueue& queue = s.queues[q];
        *index = w.indexForQueue[q];
        if (overflowFirst && (*entry = queue.TakeOverflow(nullptr)) != nullptr) return true;
        uint64_t first = 0, n = 0;
        const uint64_t longRun = w.lightTasks ? kWorkerLongRun : kWorkerRun;
        while ((n = queue.ring.PopRun(&first, kWorkerRun, kWorkerRunLookAhead, longRun, kWorkerLongRunLookAhead)) !=
               0) {
            for (uint64_t k = 0; k < n; ++k) {
                KSLTaskEntry* e = queue.ring.TakeReserved(first + k);
                if (!e) continue;  // claimed by its list's waiter
                *entry = e;
                *run = ReservedRun{&queue.ring, first + k + 1, n - k - 1, *index};
                return true;
            }
        }
        if ((*entry = queue.TakeOverflow(nullptr)) != nullptr) return true;
    }
    return false;
}

uint32_t WorkerMain(void* argument) {
    SchedulerState& s = Scheduler();
    WorkerThread& w = *static_cast<WorkerThread*>(argument);
    while (!s.stopRequested.load()) {
        KSLTaskEntry* entry = nullptr;
        int index = 0;
        ReservedRun run;
        if (TakeOneForWorker(s, w, &entry, &index, &run)) {
            // Woken into a burst: the next server is woken before this task runs.
            StopLookingAndPassOn(s, w);
            // A run's tasks of one list are reported finished together (one change of the list's count for
            // several tiny tasks); the list's idle waits for the last of them anyway.
            const uint64_t count = run.left + 1;
            const bool timed = count >= kWorkerRun && (count > kWorkerRun || (w.takes & 3) == 0);
            const uint64_t start = timed ? ReadPerformanceCounter() : 0;
            KSLTaskList* finishing = KSLTaskScheduler::RunEntryUnreported(entry, index);
            uint32_t finished = 1;
            for (; run.left > 0; --run.left) {
                KSLTaskEntry* e = run.ring->TakeReserved(run.next++);
                if (!e) continue;
                if (e->owner != finishing) {
                    KSLTaskScheduler::ReportFinished(finishing, finished, run.index);
                    finished = 0;
                }
                finishing = KSLTaskScheduler::RunEntryUnreported(e, run.index);
                ++finished;
            }
            KSLTaskScheduler::ReportFinished(finishing, finished, index);
            if (timed) w.lightTasks = ReadPerformanceCounter() - start < count * kWorkerLightTicks;
            continue;
        }
        if (w.pollTicks >= kWorkerMinPollTicks) {
            const uint64_t start = ReadPerformanceCounter();
            const bool found = PollFor(w.pollTicks, [&] { return s.stopRequested.load() || WorkerHasWork(s, w); });
            if (found) continue;  // a bridged gap: the spin found work
            // Spun for nothing before a sleep; at most the budget: a poll the system preempted did not spin meanwhile.
            s.pollTicks.fetch_add(std::min(ReadPerformanceCounter() - start, w.pollTicks), std::memory_order_relaxed);
        }
        // Stop looking, then announce the sleep before the last look, so an enqueuer either sees a
        // looker or the flag, or its entry is seen here. From the flag on, only a waker sets looking.
        SetLooking(s, w, false);
        w.sleeping.store(1);
        std::atomic_thread_fence(std::memory_order_seq_cst);
        if (s.stopRequested.load() || WorkerHasWork(s, w)) {
            if (w.sleeping.exchange(0) == 0) w.wake.Wait();  // an enqueuer already woke us
            continue;
        }
        const uint64_t asleep = ReadPerformanceCounter();
        w.wake.Wait();
        // A sleep the full poll would have bridged lengthens polling by a step; a longer one (the
        // gaps between a frame's phases) halves it, so that a worker between phases soon sleeps at
        // once while bursts of tiny tasks keep it polling.
        if (ReadPerformanceCounter() - asleep <= kWorkerPollTicks)
            w.pollTicks = std::min(kWorkerPollTicks, w.pollTicks + kWorkerPollStep);
        else
            w.pollTicks /= 2;
    }
    return 0;
}

// Runs every entry left on a queue on the calling thread.
void DrainQueue(TaskQueue& queue) {
    KSLTaskEntry* e = nullptr;
    while (queue.Take(&e, false))
        if (e) KSLTaskScheduler::RunEntry(e, KSLTaskScheduler::CurrentWorkerIndex());
}

}  // namespace

namespace {

// The workers QENTARA_WORKER_THREADS asks for (a whole number), else 0. Tests that run several games at once set
// it so that each game fits the cores it is given.
int AskedWorkerThreads() {
    const char* text = std::getenv("QENTARA_WORKER_THREADS");
    if (!text || !*text) return 0;
    char* end = nullptr;
    const long n = std::strtol(text, &end, 10);
    if (*end != '\0' || n < 1) {
        ConsolePrint("QENTARA_WORKER_THREADS=%s is not a count of threads; ignored\n", text);
        return 0;
    }
    return n > KSLTaskScheduler::kMaxWorkers ? KSLTaskScheduler::kMaxWorkers : int(n);
}

}  // namespace

int KSLTaskScheduler::StartWorkers(int workerCount) {
    SchedulerState& s = Scheduler();
    ScopedLock lock(s.startLock);
    if (s.state.load() == kRunning) return 1;
    if (workerCount <= 0) workerCount = AskedWorkerThreads();
    int count = workerCount > 0 ? workerCount : ProcessorCoreCount() - 1;
    if (count < 2) count = 2;
    if (count > kMaxWorkers) count = kMaxWorkers;

    AssignQueues(s, count);
    for (TaskQueue& q : s.queues) q.lookers.store(0);
    s.stopRequested.store(0);
    for (int t = 0; t < count; ++t) {
        WorkerThread& w = s.workers[t];
        while (w.wake.TryWait()) {
        }
        w.sleeping.store(0);
        w.looking.store(false);
        w.pollTicks = kWorkerPollTicks;
        w.lightTasks = true;
        char name[24];
        std::snprintf(name, sizeof(name), "TaskWorker%d", t + 1);
        NamedThreadDesc desc{};
        desc.name = name;
        desc.tag = t + 1;
        desc.argument = &w;
        desc.function = WorkerMain;
        desc.priority = t == 0 ? kThreadPriorityBelowNormal : kThreadPriorityNormal;
        w.handle = StartNamedThread(desc);
        if (!w.handle) {
            ConsolePrint("KSLTaskScheduler: worker %d did not start; tasks run on the queuing thread\n", t + 1);
            s.stopRequested.store(1);
            for (int i = 0; i < t; ++i) s.workers[i].wake.Release();
            for (int i = 0; i < t; ++i) {
                JoinNamedThread(s.workers[i].handle);
                s.workers[i].handle = nullptr;
            }
            s.state.store(kStopped);
            for (TaskQueue& q : s.queues) DrainQueue(q);
            return 0;
        }
    }
    s.workerCount = count;
    s.state.store(kRunning);
    return 1;
}

void KSLTaskScheduler::StopWorkers() {
    SchedulerState& s = Scheduler();
    ScopedLock lock(s.startLock);
    if (s.state.load() != kRunning) return;
    s.stopRequested.store(1);
    s.state.store(kStopped);
    for (int t = 0; t < s.workerCount; ++t) s.workers[t].wake.Release();
    for (int t = 0; t < s.workerCount; ++t) {
        JoinNamedThread(s.workers[t].handle);
        s.workers[t].handle = nullptr;
    }
    s.workerCount = 0;
    // Entries queued before the stop became visible; later ones run where they are queued, and
    // an enqueue that missed the stop drains after this fence.
    std::atomic_thread_fence(std::memory_order_seq_cst);
    for (TaskQueue& q : s.queues) DrainQueue(q);
}

int KSLTaskScheduler::IsRunning() { return Scheduler().state.load() == kRunning ? 1 : 0; }

int KSLTaskScheduler::WorkerCount() {
    SchedulerState& s = Scheduler();
    ScopedLock lock(s.startLock);
    return s.workerCount;
}

int KSLTaskScheduler::CurrentWorkerIndex() { return t_workerIndex; }

uint64_t KSLTaskScheduler::PollTicks() { return Scheduler().pollTicks.load(std::memory_order_relaxed); }

void KSLTaskScheduler::Enqueue(int queue, KSLTaskEntry* entry) {
    if (!entry) return;
    KSLTaskList* list = entry->owner;
    if (!list) {
        ConsolePrint("KSLTaskScheduler::Enqueue: entry without a task list dropped\n");
        entry->busy.store(0);
        return;
    }
    if (queue < 0 || queue >= kQueueCount) queue = 0;
    list->m_pushed.fetch_add(1);

    SchedulerState& s = Scheduler();
    if (s.state.load() == kNeverStarted) StartWorkers(0);
    if (s.state.load() != kRunning) {
        RunEntry(entry, CurrentWorkerIndex());
        return;
    }
    TaskQueue& tq = s.queues[queue];
    // Either push ends in a sequentially consistent write, which orders the entry before the
    // looks at the stop and at the sleeping flags, as the workers' and the stop's fences order
    // theirs: a worker going to sleep sees the entry or is seen asleep.
    bool queued = tq.ring.Push(entry);
    while (!queued && tq.ring.DiscardEmptiedHead()) queued = tq.ring.Push(entry);
    if (!queued) tq.PushOverflow(entry);
    if (s.state.load() != kRunning) {
        // The stop drained the queue before this entry arrived: nobody else will run it.
        DrainQueue(tq);
        return;
    }
    WakeUnlessLooking(s, tq);
}

void KSLTaskScheduler::WakeServers(int queue, int count) {
    SchedulerState& s = Scheduler();
    if (queue < 0 || queue >= kQueueCount || s.state.load() != kRunning) return;
    TaskQueue& tq = s.queues[queue];
    // Servers already looking count towards the wanted ones.
    for (int i = tq.lookers.load(); i < count && i < tq.serverCount && tq.HasWork(); ++i) WakeOneServer(s, tq);
}

KSLTaskEntry* KSLTaskScheduler::ClaimQueuedEntry(KSLTaskList* list) {
    if (!list || list->m_capacity == 0) return nullptr;
    // Completed first: the difference may count a task twice, never miss one.
    const uint32_t completed = list->CompletedCount();
    const uint32_t unfinished = list->m_pushed.load() - completed;
    if (unfinished == 0) return nullptr;
    TaskQueue& tq = Scheduler().queues[list->m_queue];
    const uint32_t capacity = static_cast<uint32_t>(list->m_capacity);
    uint32_t slot = list->m_claimHint.load(std::memory_order_relaxed) % capacity;
    uint32_t busySeen = 0;
    for (uint32_t i = 0; i < capacity && busySeen < unfinished; ++i, slot = slot + 1 == capacity ? 0 : slot + 1) {
        KSLTaskEntry* e = &list->m_entries[slot];
        if (e->busy.load(std::memory_order_relaxed) == 0) continue;
        ++busySeen;
        const uint64_t at = e->queuedAt.load(std::memory_order_acquire);
        if (at == 0) continue;
        if (at == kQueuedInOverflow ? tq.TakeOverflow(e) == e : tq.ring.Claim(e, at)) {
            list->m_claimHint.store(slot + 1, std::memory_order_relaxed);
            return e;
        }
    }
    return nullptr;
}

void KSLTaskScheduler::RunEntry(KSLTaskEntry* entry, int workerIndex) {
    const int previous = t_workerIndex;
    KSLTaskList* list = RunEntryUnreported(entry, workerIndex);
    t_workerIndex = workerIndex;
    list->TaskFinished(workerIndex);
    t_workerIndex = previous;
}

KSLTaskList* KSLTaskScheduler::RunEntryUnreported(KSLTaskEntry* entry, int workerIndex) {
    KSLTaskList* list = entry->owner;
    const KSLTaskFunction function = entry->function;
    const uintptr_t user = entry->user;
    const int previous = t_workerIndex;
    t_workerIndex = workerIndex;
    if (function) function(workerIndex, user);
    entry->busy.store(0, std::memory_order_release);
    t_workerIndex = previous;
    return list;
}

void KSLTaskScheduler::ReportFinished(KSLTaskList* list, uint32_t count, int workerIndex) {
    if (!list || count == 0) return;
    const int previous = t_workerIndex;
    t_workerIndex = workerIndex;
    list->TaskFinished(workerIndex, count);
    t_workerIndex = previous;
}

namespace {

// The fields of KSLTaskList::m_finished.
constexpr uint64_t kOneCompleted = uint64_t(1) << 32;
constexpr uint64_t kOneFinishing = uint64_t(1) << 16;
constexpr uint64_t kFinishingMask = uint64_t(0xFFFF) << 16;
constexpr uint64_t kCompletionSet = uint64_t(1) << 15;
constexpr uint64_t kWaitersMask = kCompletionSet - 1;
constexpr uint64_t kListenersMask = kWaitersMask | kCompletionSet;

}  // namespace

KSLTaskList::KSLTaskList(const char* name, int capacity, int queue, int signalCompletion)
    : m_entries(nullptr), m_capacity(0), m_queue(0), m_signal(signalCompletion ? 1 : 0), m_padPush(),
      m_pushCursor(0), m_pushed(0), m_claimHint(0), m_padFinish(), m_finished(0), m_done(0), m_completion(nullptr), m_completionUser(0) {
    m_name[0] = 0;
    SetName(name);
    if (capacity < 1) {
        ConsolePrint("KSLTaskList \"%s\": capacity %d taken as 1\n", m_name, capacity);
        capacity = 1;
    }
    if (queue < 0 || queue >= KSLTaskScheduler::kQueueCount) {
        ConsolePrint("KSLTaskList \"%s\": queue %d taken as 0\n", m_name, queue);
        queue = 0;
    }
    m_queue = queue;
    m_entries = new (std::nothrow) KSLTaskEntry[capacity]();
    if (m_entries) m_capacity = capacity;
    else ConsolePrint("KSLTaskList \"%s\": no memory for %d entries\n", m_name, capacity);
}

KSLTaskList::~KSLTaskList() {
    Wait();
    while ((m_finished.load() & kFinishingMask) != 0) sched_yield();
    delete[] m_entries;
}

void KSLTaskList::SetName(const char* name) {
    if (!name) name = "";
    std::strncpy(m_name, name, kNameLength - 1);
    m_name[kNameLength - 1] = 0;
}

KSLTaskEntry* KSLTaskList::TakeFreeEntry() {
    const uint32_t capacity = static_cast<uint32_t>(m_capacity);
    uint32_t cursor = m_pushCursor.load(std::memory_order_relaxed);
    uint32_t slot = cursor % capacity;
    for (uint32_t i = 0; i < capacity; ++i, slot = slot + 1 == capacity ? 0 : slot + 1) {
        KSLTaskEntry* e = &m_entries[slot];
        int32_t expected = 0;
        if (e->busy.load(std::memory_order_relaxed) == 0 && e->busy.compare_exchange_strong(expected, 1)) {
            // Past the entry taken. Pushers racing here may move it back a little: it only
            // says where to look first.
            m_pushCursor.store(cursor + i + 1, std::memory_order_relaxed);
            return e;
        }
        // The oldest task in ring order is usually the first to finish, so the entry at the
        // cursor is the one to wait for: when every entry is busy, stop looking (completed
        // first, so the difference never falls short).
        if (i == 0) {
            const uint32_t completed = CompletedCount();
            if (m_pushed.load() - completed >= capacity) return nullptr;
        }
    }
    return nullptr;
}

void KSLTaskList::Fill(KSLTaskEntry* entry, KSLTaskFunction function, uintptr_t user) {
    entry->function = function;
    entry->user = user;
    entry->owner = this;
    entry->next = nullptr;
    KSLTaskScheduler::Enqueue(m_queue, entry);
}

int KSLTaskList::Push(KSLTaskFunction function, uintptr_t user) {
    if (m_capacity == 0) {
        ConsolePrint("KSLTaskList \"%s\": push on a list without entries\n", m_name);
        return 0;
    }
    if (KSLTaskEntry* e = TakeFreeEntry()) {
        Fill(e, function, user);
        return 1;
    }
    // Every entry busy: the pushing thread runs the task itself (the workers of a bound queue may be the caller
    // itself), counted as pushed and finished so that waiters and the completion see it like a queued one.
    m_pushed.fetch_add(1);
    const int index = KSLTaskScheduler::CurrentWorkerIndex();
    if (function) function(index, user);
    TaskFinished(index);
    return 1;
}

int KSLTaskList::TryPush(KSLTaskFunction function, uintptr_t user) {
    KSLTaskEntry* e = TakeFreeEntry();
    if (!e) return 0;
    Fill(e, function, user);
    return 1;
}

void KSLTaskList::Wait() {
    const int index = KSLTaskScheduler::CurrentWorkerIndex();
    while (!IsIdle()) {
        if (KSLTaskEntry* e = KSLTaskScheduler::ClaimQueuedEntry(this)) {
            KSLTaskScheduler::RunEntry(e, index);
            continue;
        }
        // Every unfinished task runs on a worker: tiny ones are over before a sleep would pay.
        if (PollFor(kWaiterPollTicks, [this] { return IsIdle() != 0; })) break;
        // Sleep until the last one finishes. A registration either is taken back here or is
        // paid by exactly one release.
        m_finished.fetch_add(1);
        if (IsIdle()) {
            uint64_t w = m_finished.load();
            while ((w & kWaitersMask) != 0 && !m_finished.compare_exchange_weak(w, w - 1)) {
            }
            if ((w & kWaitersMask) != 0) continue;
        }
        m_done.Wait();
    }
}

void KSLTaskList::TaskFinished(int workerIndex, uint32_t count) {
    // Counted with the word that says who listens: a thread that sees nobody listen leaves the list
    // at once (a waiter registering later sees this count); one that sees a listener stays counted
    // among the finishing until it has told them.
    uint64_t old = m_finished.load(std::memory_order_relaxed);
    while (!m_finished.compare_exchange_weak(
        old, old + kOneCompleted * count + ((old & kListenersMask) != 0 ? kOneFinishing : 0))) {
    }
    if ((old & kListenersMask) == 0) return;
    const uint32_t completed = static_cast<uint32_t>(old >> 32) + count;
    KSLTaskFunction callback = nullptr;
    uintptr_t user = 0;
    if (completed == m_pushed.load()) {
        uint64_t w = m_finished.load();
        while ((w & kWaitersMask) != 0 && !m_finished.compare_exchange_weak(w, w & ~kWaitersMask)) {
        }
        if (const uint64_t waiters = w & kWaitersMask) m_done.Release(static_cast<int32_t>(waiters));
        callback = TakeCompletionIfIdle(&user);
    }
    m_finished.fetch_sub(kOneFinishing);
    // The list may be freed from here on.
    if (callback) callback(workerIndex, user);
}

KSLTaskFunction KSLTaskList::TakeCompletionIfIdle(uintptr_t* user) {
    ScopedLock lock(m_completionLock);
    if (!m_completion || !IsIdle()) return nullptr;
    KSLTaskFunction callback = m_completion;
    *user = m_completionUser;
    m_completion = nullptr;
    m_finished.fetch_and(~kCompletionSet);
    return callback;
}

void KSLTaskList::SetCompletionCallback(KSLTaskFunction function, uintptr_t user) {
    {
        ScopedLock lock(m_completionLock);
        m_completion = function;
        m_completionUser = user;
        if (function) m_finished.fetch_or(kCompletionSet);
        else m_finished.fetch_and(~kCompletionSet);
    }
    uintptr_t runUser = 0;
    if (KSLTaskFunction callback = TakeCompletionIfIdle(&runUser))
        callback(KSLTaskScheduler::CurrentWorkerIndex(), runUser);
}

void* NewTaskList() {
    void* block = ::operator new(sizeof(KSLTaskList), std::nothrow);
    if (block) std::memset(block, 0, sizeof(KSLTaskList));
    else ConsolePrint("NewTaskList: out of memory\n");
    return block;
}

void FreeTaskObject(KSLTaskList* list) { delete list; }
