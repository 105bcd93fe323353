#include "app/core/job_ring.h"

#include <new>

#include "app/core/console.h"

int LoaderTaskQueue::StartLocked() {
    if (m_state.load() == kRunning) return 1;
    m_quit.store(0);
    while (m_ready.TryWait()) {
    }
    // Jobs left from before a stop keep their count.
    const uint32_t pending = (m_write.load() - m_read.load() + kEntries) % kEntries;
    if (pending) m_ready.Release(static_cast<int32_t>(pending));
    NamedThreadDesc desc{};
    desc.name = m_threadName;
    desc.argument = this;
    desc.function = ThreadMain;
    desc.priority = kThreadPriorityNormal;
    m_thread = StartNamedThread(desc);
    if (!m_thread) {
        ConsolePrint("%s: thread did not start\n", m_threadName);
        return 0;
    }
    m_state.store(kRunning);
    return 1;
}

int LoaderTaskQueue::Start() {
    ScopedLock lock(m_lock);
    return StartLocked();
}

int LoaderTaskQueue::Push(LoaderJobFunction function, void* argument) {
    if (!function) {
        ConsolePrint("%s: job without a function refused\n", m_threadName);
        return 0;
    }
    ScopedLock lock(m_lock);
    const int32_t state = m_state.load();
    if (state == kStopped) {
        ConsolePrint("%s: job refused, the thread has stopped\n", m_threadName);
        return 0;
    }
    const uint32_t write = m_write.load();
    const uint32_t next = (write + 1) % kEntries;
    if (next == m_read.load()) {
        ConsolePrint("%s: job ring full\n", m_threadName);
        return 0;
    }
    if (state == kIdle && !StartLocked()) return 0;
    m_jobs[write] = Job{function, argument};
    m_write.store(next);
    m_ready.Release();
    return 1;
}

uint32_t LoaderTaskQueue::ThreadMain(void* argument) {
    LoaderTaskQueue& ring = *static_cast<LoaderTaskQueue*>(argument);
    for (;;) {
        ring.m_ready.Wait();
        const uint32_t read = ring.m_read.load();
        if (read == ring.m_write.load()) {
            if (ring.m_quit.load()) return 0;
            continue;
        }
        const Job job = ring.m_jobs[read];
        job.function(job.argument);
        ring.m_read.store((read + 1) % kEntries);
    }
}

void LoaderTaskQueue::Stop() {
    NamedThreadHandle thread = nullptr;
    {
        ScopedLock lock(m_lock);
        if (m_state.load() != kRunning) {
            if (m_state.load() == kIdle) m_state.store(kStopped);
            return;
        }
        m_state.store(kStopped);
        m_quit.store(1);
        m_ready.Release();
        thread = m_thread;
        m_thread = nullptr;
    }
    JoinNamedThread(thread);
}

int LoaderTaskQueue::PendingCount() const {
    return static_cast<int>((m_write.load() - m_read.load() + kEntries) % kEntries);
}

// Never destroyed: a loader job may still run while static destructors do.
LoaderTaskQueue& BackgroundLoaderQueue() {
    alignas(LoaderTaskQueue) static unsigned char storage[sizeof(LoaderTaskQueue)];
    static LoaderTaskQueue* ring = new (storage) LoaderTaskQueue("BGLoader");
    return *ring;
}

LoaderTaskQueue& FileReaderQueue() {
    alignas(LoaderTaskQueue) static unsigned char storage[sizeof(LoaderTaskQueue)];
    static LoaderTaskQueue* ring = new (storage) LoaderTaskQueue("FileReader");
    return *ring;
}

int QueueBackgroundJob(LoaderJobFunction function, void* object) { return BackgroundLoaderQueue().Push(function, object); }
int QueueFileReaderJob(LoaderJobFunction function, void* argument) { return FileReaderQueue().Push(function, argument); }

void StopJobRingThreads() {
    BackgroundLoaderQueue().Stop();
    FileReaderQueue().Stop();
}
