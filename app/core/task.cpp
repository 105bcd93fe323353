#include "app/core/task.h"

#include <sched.h>

#include <cstdio>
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

struct WorkerThread {
    NamedThreadHandle handle;
    Semaphore wake;
    std::atomic<int32_t> sleeping;
    int queueCount;
    int queues[KSLTaskScheduler::kQueueCount];
    int indexForQueue[KSLTaskScheduler::kQueueCount];  // worker index its tasks of a queue see
};

struct TaskQueue {
    CriticalSection lock;
    KSLTaskEntry* head;
    KSLTaskEntry* tail;
    int serverCount;
    int servers[KSLTaskScheduler::kMaxWorkers];  // threads serving the queue
};

enum : int32_t { kNeverStarted = 0, kRunning = 1, kStopped = 2 };

struct SchedulerState {
    CriticalSection startLock;
    std::atomic<int32_t> state{kNeverStarted};
    std::atomic<int32_t> stopRequested{0};
    int workerCount = 0;
    WorkerThread workers[KSLTaskScheduler::kMaxWorkers];
    TaskQueue queues[KSLTaskScheduler::kQueueCount];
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

KSLTaskEntry* PopHead(TaskQueue& queue) {
    ScopedLock lock(queue.lock);
    KSLTaskEntry* e = queue.head;
    if (e) {
        queue.head = e->next;
        if (!queue.head) queue.tail = nullptr;
        e->next = nullptr;
    }
    return e;
}

KSLTaskEntry* PopForWorker(SchedulerState& s, WorkerThread& w, int* workerIndex) {
    for (int i = 0; i < w.queueCount; ++i) {
        const int q = w.queues[i];
        if (KSLTaskEntry* e = PopHead(s.queues[q])) {
            *workerIndex = w.indexForQueue[q];
            return e;
        }
    }
    return nullptr;
}

uint32_t WorkerMain(void* argument) {
    SchedulerState& s = Scheduler();
    WorkerThread& w = *static_cast<WorkerThread*>(argument);
    int index = 0;
    while (!s.stopRequested.load()) {
        if (KSLTaskEntry* e = PopForWorker(s, w, &index)) {
            KSLTaskScheduler::RunEntry(e, index);
            continue;
        }
        // Announce the sleep before the last look, so an enqueuer either sees the flag or
        // its entry is found here.
        w.sleeping.store(1);
        if (KSLTaskEntry* e = PopForWorker(s, w, &index)) {
            if (w.sleeping.exchange(0) == 0) w.wake.Wait();  // an enqueuer already woke us
            KSLTaskScheduler::RunEntry(e, index);
            continue;
        }
        w.wake.Wait();
        w.sleeping.store(0);
    }
    return 0;
}

void WakeOneServer(SchedulerState& s, const TaskQueue& queue) {
    for (int i = 0; i < queue.serverCount; ++i) {
        WorkerThread& w = s.workers[queue.servers[i]];
        if (w.sleeping.load() == 1 && w.sleeping.exchange(0) == 1) {
            w.wake.Release();
            return;
        }
    }
}

}  // namespace

int KSLTaskScheduler::StartWorkers(int workerCount) {
    SchedulerState& s = Scheduler();
    ScopedLock lock(s.startLock);
    if (s.state.load() == kRunning) return 1;
    int count = workerCount > 0 ? workerCount : ProcessorCoreCount() - 1;
    if (count < 2) count = 2;
    if (count > kMaxWorkers) count = kMaxWorkers;

    AssignQueues(s, count);
    s.stopRequested.store(0);
    for (int t = 0; t < count; ++t) {
        WorkerThread& w = s.workers[t];
        while (w.wake.TryWait()) {
        }
        w.sleeping.store(0);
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
    // Entries queued before the stop became visible; later ones run where they are queued.
    for (int q = 0; q < kQueueCount; ++q) {
        while (KSLTaskEntry* e = PopHead(s.queues[q])) RunEntry(e, CurrentWorkerIndex());
    }
}

int KSLTaskScheduler::IsRunning() { return Scheduler().state.load() == kRunning ? 1 : 0; }

int KSLTaskScheduler::WorkerCount() {
    SchedulerState& s = Scheduler();
    ScopedLock lock(s.startLock);
    return s.workerCount;
}

int KSLTaskScheduler::CurrentWorkerIndex() { return t_workerIndex; }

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
    TaskQueue& tq = s.queues[queue];
    {
        ScopedLock lock(tq.lock);
        if (s.state.load() == kRunning) {
            entry->next = nullptr;
            if (tq.tail) tq.tail->next = entry;
            else tq.head = entry;
            tq.tail = entry;
            entry = nullptr;
        }
    }
    if (entry) {
        RunEntry(entry, CurrentWorkerIndex());
        return;
    }
    WakeOneServer(s, tq);
}

KSLTaskEntry* KSLTaskScheduler::ClaimQueuedEntry(KSLTaskList* list) {
    if (!list) return nullptr;
    TaskQueue& tq = Scheduler().queues[list->m_queue];
    ScopedLock lock(tq.lock);
    KSLTaskEntry* prev = nullptr;
    for (KSLTaskEntry* e = tq.head; e; prev = e, e = e->next) {
        if (e->owner != list) continue;
        if (prev) prev->next = e->next;
        else tq.head = e->next;
        if (tq.tail == e) tq.tail = prev;
        e->next = nullptr;
        return e;
    }
    return nullptr;
}

void KSLTaskScheduler::RunEntry(KSLTaskEntry* entry, int workerIndex) {
    KSLTaskList* list = entry->owner;
    const int previous = t_workerIndex;
    t_workerIndex = workerIndex;
    if (entry->function) entry->function(workerIndex, entry->user);
    entry->busy.store(0);
    list->TaskFinished(workerIndex);
    t_workerIndex = previous;
}

KSLTaskList::KSLTaskList(const char* name, int capacity, int queue, int signalCompletion)
    : m_entries(nullptr), m_capacity(0), m_queue(0), m_signal(signalCompletion ? 1 : 0), m_pushCursor(0),
      m_pushed(0), m_completed(0), m_finishing(0), m_waiters(0), m_done(0), m_completion(nullptr),
      m_completionUser(0) {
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
    while (m_finishing.load() != 0) sched_yield();
    delete[] m_entries;
}

void KSLTaskList::SetName(const char* name) {
    if (!name) name = "";
    std::strncpy(m_name, name, kNameLength - 1);
    m_name[kNameLength - 1] = 0;
}

KSLTaskEntry* KSLTaskList::TakeFreeEntry() {
    for (int i = 0; i < m_capacity; ++i) {
        KSLTaskEntry* e = &m_entries[NextSlot()];
        int32_t expected = 0;
        if (e->busy.compare_exchange_strong(expected, 1)) return e;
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
    for (;;) {
        if (KSLTaskEntry* e = TakeFreeEntry()) {
            Fill(e, function, user);
            return 1;
        }
        // Ring full: help, since the workers of a bound queue may be the caller itself.
        if (KSLTaskEntry* queued = KSLTaskScheduler::ClaimQueuedEntry(this))
            KSLTaskScheduler::RunEntry(queued, KSLTaskScheduler::CurrentWorkerIndex());
        else
            sched_yield();
    }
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
        // Every unfinished task runs on a worker: sleep until the last one finishes. A
        // registration either is taken back here or is paid by exactly one release.
        m_waiters.fetch_add(1);
        if (IsIdle()) {
            int32_t w = m_waiters.load();
            while (w > 0 && !m_waiters.compare_exchange_weak(w, w - 1)) {
            }
            if (w > 0) continue;
        }
        m_done.Wait();
    }
}

void KSLTaskList::TaskFinished(int workerIndex) {
    m_finishing.fetch_add(1);
    const uint32_t completed = m_completed.fetch_add(1) + 1;
    KSLTaskFunction callback = nullptr;
    uintptr_t user = 0;
    if (completed == m_pushed.load()) {
        const int32_t waiters = m_waiters.exchange(0);
        if (waiters > 0) m_done.Release(waiters);
        ScopedLock lock(m_completionLock);
        if (m_completion && IsIdle()) {
            callback = m_completion;
            user = m_completionUser;
            m_completion = nullptr;
        }
    }
    m_finishing.fetch_sub(1);
    // The list may be freed from here on.
    if (callback) callback(workerIndex, user);
}

void KSLTaskList::RunCompletionIfIdle(int workerIndex) {
    KSLTaskFunction callback = nullptr;
    uintptr_t user = 0;
    {
        ScopedLock lock(m_completionLock);
        if (m_completion && IsIdle()) {
            callback = m_completion;
            user = m_completionUser;
            m_completion = nullptr;
        }
    }
    if (callback) callback(workerIndex, user);
}

void KSLTaskList::SetCompletionCallback(KSLTaskFunction function, uintptr_t user) {
    {
        ScopedLock lock(m_completionLock);
        m_completion = function;
        m_completionUser = user;
    }
    RunCompletionIfIdle(KSLTaskScheduler::CurrentWorkerIndex());
}

void* NewTaskList() {
    void* block = ::operator new(sizeof(KSLTaskList), std::nothrow);
    if (block) std::memset(block, 0, sizeof(KSLTaskList));
    else ConsolePrint("NewTaskList: out of memory\n");
    return block;
}

void FreeTaskObject(KSLTaskList* list) { delete list; }
