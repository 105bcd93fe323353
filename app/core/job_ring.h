#pragma once
// Rings of {function, argument} jobs, each run in order, one at a time, by its own thread.
//
// A ring has 512 entries and is full when write index + 1 equals the read index (modulo
// 512); the job being run keeps its entry until it returns. Pushing never blocks. The
// ring's thread starts on the first push (or Start) and ends with Stop, which runs the jobs
// already queued first.
#include <atomic>
#include <cstdint>

#include "app/core/sync.h"
#include "app/core/thread.h"

using LoaderJobFunction = void (*)(void* argument);

class LoaderTaskQueue {
public:
    static constexpr int kEntries = 512;

    explicit LoaderTaskQueue(const char* threadName) : m_threadName(threadName) {}
    ~LoaderTaskQueue() = default;
    LoaderTaskQueue(const LoaderTaskQueue&) = delete;
    LoaderTaskQueue& operator=(const LoaderTaskQueue&) = delete;

    // 1 when queued; 0 when the ring is full, the function is null, the ring was stopped
    // or its thread cannot start.
    int Push(LoaderJobFunction function, void* argument);
    int Start();
    // Runs what is queued, then ends and joins the thread; pushes fail afterwards until Start.
    void Stop();
    int PendingCount() const;

private:
    struct Job {
        LoaderJobFunction function;
        void* argument;
    };
    enum : int32_t { kIdle = 0, kRunning = 1, kStopped = 2 };
    int StartLocked();
    static uint32_t ThreadMain(void* argument);

    const char* m_threadName;
    CriticalSection m_lock;  // producers and start/stop
    Semaphore m_ready{0};
    std::atomic<int32_t> m_state{kIdle};
    std::atomic<int32_t> m_quit{0};
    std::atomic<uint32_t> m_read{0};
    std::atomic<uint32_t> m_write{0};
    NamedThreadHandle m_thread = nullptr;
    Job m_jobs[kEntries] = {};
};

// The background loader's ring and the file reader's ring.
LoaderTaskQueue& BackgroundLoaderQueue();
LoaderTaskQueue& FileReaderQueue();

int QueueBackgroundJob(LoaderJobFunction function, void* object);
int QueueFileReaderJob(LoaderJobFunction function, void* argument);
// Orderly shut-down of both rings' threads.
void StopJobRingThreads();
