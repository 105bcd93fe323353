#pragma once
// Task lists and the task scheduler.
//
// A task list is a named fixed ring of entries on one of the scheduler's four queues. Push
// fills an entry and queues it; a worker serving the queue runs function(worker index, user
// word) and frees the entry. Wait returns once every pushed task has finished, running the
// tasks no worker has taken yet on the waiting thread. A push onto a list whose entries are all
// busy runs its task at once on the pushing thread.
//
// Each queue is a bounded lock-free ring of cells, each naming a queued entry; entries that find
// the ring full wait in a locked overflow list. A queued entry belongs to whoever empties its
// cell: a worker taking the ring's oldest cells (a run of up to four when many wait, emptied one
// by one as it comes to them), or a thread claiming its list's entries (Wait). Workers poll a
// while before they sleep, and an enqueue wakes one only when one sleeps.
//
// Workers: 2 to 5 (logical processors minus one). Tasks see the index of the worker that
// runs them, 1 to 5; a thread that is not a worker uses 0. Queue 0 is served by workers 1-3,
// queue 1 by workers 4 and 5, queue 2 by worker 5 alone and queue 3 by worker 4 alone. With
// fewer than five threads, worker index w > count is hosted by thread (w - 1) % count + 1, so
// every queue is served, queue 1 by two threads, and one index never runs on two threads at
// once (per-worker scratch stays private).
#include <atomic>
#include <cstdint>

#include "app/core/sync.h"

using KSLTaskFunction = void (*)(int workerIndex, uintptr_t user);

class KSLTaskList;

// An entry a line: the pusher filling one entry and the worker finishing the one before do not share it.
struct alignas(64) KSLTaskEntry {
    std::atomic<int32_t> busy;  // 1 from push until the task has run
    int32_t spare;
    KSLTaskFunction function;
    uintptr_t user;
    KSLTaskList* owner;
    KSLTaskEntry* next;  // link in a queue's overflow list while no thread has taken it
    // Where the entry is queued: ring position + 1, kQueuedInOverflow, or 0 once taken.
    std::atomic<uint64_t> queuedAt;
};
constexpr uint64_t kQueuedInOverflow = ~uint64_t(0);

class KSLTaskScheduler {
public:
    static constexpr int kQueueCount = 4;
    static constexpr int kMaxWorkers = 5;

    // Starts the workers: workerCount 0 means the count QENTARA_WORKER_THREADS gives, else the
    // processors this process may run on minus one; the count is
    // clamped to 2..5. Already running: 1 and nothing changes. 0 when no thread could start.
    // Enqueue starts the workers on first use when nobody did, so lists made by static
    // initialisation need no order.
    static int StartWorkers(int workerCount = 0);
    // Orderly shut-down: every worker finishes its task and is joined, then tasks still queued
    // run on the calling thread. Tasks queued afterwards run at once on the queuing thread
    // until StartWorkers is called again.
    static void StopWorkers();
    static int IsRunning();
    static int WorkerCount();

    // Counts the filled entry on its list and hands it to the queue (an index outside 0..3
    // is taken as 0).
    static void Enqueue(int queue, KSLTaskEntry* entry);
    // Wakes up to count sleeping servers of the queue at once (an enqueue wakes one, which wakes the next once it
    // has taken an entry): for a burst of a few tasks of many microseconds each, whose chain of wake-ups would
    // otherwise cost more than the tasks.
    static void WakeServers(int queue, int count);
    // Worker index of the calling thread: the index of the task it runs, 0 off the workers.
    static int CurrentWorkerIndex();
    // Counter ticks (100 ns) the workers have spent polling in vain before sleeping, since start-up (a poll that
    // found work bridged a gap and is not counted).
    static uint64_t PollTicks();

    // Takes a queued entry of the list off its queue, looking from the entry after the last one
    // claimed in ring order; null when none is left.
    static KSLTaskEntry* ClaimQueuedEntry(KSLTaskList* list);
    // Runs a taken entry with the given worker index and reports it finished to its list.
    static void RunEntry(KSLTaskEntry* entry, int workerIndex);
    // As RunEntry, but the finish is left to the caller, which reports count tasks of one list at
    // once with ReportFinished (a worker's run of cells); returns the entry's list.
    static KSLTaskList* RunEntryUnreported(KSLTaskEntry* entry, int workerIndex);
    static void ReportFinished(KSLTaskList* list, uint32_t count, int workerIndex);
};

class KSLTaskList {
public:
    static constexpr int kNameLength = 64;

    // capacity below 1 is taken as 1; a queue index outside 0..3 as 0 (both with a message).
    // signalCompletion is kept as given; every Wait sleeps on the completion semaphore.
    KSLTaskList(const char* name, int capacity, int queue, int signalCompletion);
    // Waits for every task of the list first, so no worker touches freed entries.
    ~KSLTaskList();
    KSLTaskList(const KSLTaskList&) = delete;
    KSLTaskList& operator=(const KSLTaskList&) = delete;

    // Takes the next free entry in ring order and queues it; when every entry is busy the task runs
    // at once on the pushing thread (counted like a queued one). Returns 1, 0 for a list without
    // entries.
    int Push(KSLTaskFunction function, uintptr_t user);
    // As Push, but 0 at once when every entry is busy.
    int TryPush(KSLTaskFunction function, uintptr_t user);
    void Wait();

    // One-shot completion: runs once, on the thread that finishes the last task pushed so far,
    // or at once on the calling thread when none is unfinished. It may push on this list and
    // set the next completion. Setting a new one replaces one not yet run.
    void SetCompletionCallback(KSLTaskFunction function, uintptr_t user);

    // Idle: as many tasks completed as pushed. Safe without a lock from any thread.
    int IsIdle() const { return m_pushed.load() == CompletedCount(); }
    uint32_t PushedCount() const { return m_pushed.load(); }
    uint32_t CompletedCount() const { return static_cast<uint32_t>(m_finished.load() >> 32); }

    const char* Name() const { return m_name; }
    void SetName(const char* name);
    int Capacity() const { return m_capacity; }
    int QueueIndex() const { return m_queue; }
    int SignalsCompletion() const { return m_signal; }
    // Ring access for callers that fill entries themselves and call KSLTaskScheduler::Enqueue:
    // NextSlot advances the push counter and returns the slot it pointed at.
    uint32_t NextSlot() { return m_pushCursor.fetch_add(1) % static_cast<uint32_t>(m_capacity); }
    KSLTaskEntry* EntryAt(int index) { return index >= 0 && index < m_capacity ? &m_entries[index] : nullptr; }

private:
    friend class KSLTaskScheduler;
    KSLTaskEntry* TakeFreeEntry();
    void Fill(KSLTaskEntry* entry, KSLTaskFunction function, uintptr_t user);
    void TaskFinished(int workerIndex, uint32_t count = 1);
    // The completion, taken (so it runs once) when it is set and the list is idle; else null.
    KSLTaskFunction TakeCompletionIfIdle(uintptr_t* user);

    char m_name[kNameLength];
    KSLTaskEntry* m_entries;
    int32_t m_capacity;
    int32_t m_queue;
    int32_t m_signal;
    // The pushing side and the finishing side kept a cache line apart.
    [[maybe_unused]] char m_padPush[64];
    std::atomic<uint32_t> m_pushCursor;
    std::atomic<uint32_t> m_pushed;
    std::atomic<uint32_t> m_claimHint;  // ring slot after the last claimed entry
    [[maybe_unused]] char m_padFinish[64];
    // Bits 32-63: tasks completed; 16-31: threads between counting a task and leaving the list;
    // 0-14: waiting threads not yet released; 15: a completion waits to run. A task is counted
    // with one change of the word, which also tells whether anybody listens (only then does its
    // thread stay on the list, counted among the threads between).
    std::atomic<uint64_t> m_finished;
    Semaphore m_done;
    CriticalSection m_completionLock;
    KSLTaskFunction m_completion;
    uintptr_t m_completionUser;
};

// A zero-filled block for a KSLTaskList, to be constructed in place; FreeTaskObject releases
// either such a list or one made with new.
void* NewTaskList();
// Waits for the list's tasks, destroys it and frees its block; null does nothing.
void FreeTaskObject(KSLTaskList* list);
