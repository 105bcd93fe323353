#include "app/core/timeline.h"
#include "app/core/thread.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstring>
#include <new>

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#endif

#include "app/core/console.h"
#include "app/core/sync.h"

struct NamedThread {
    pthread_t thread;
    NamedThreadFunction function;
    void* argument;
    int32_t tag;
    int32_t priority;
    char name[16];
    std::atomic<int32_t> suspended;
    ManualResetEvent resume;
    uint32_t result;
};

namespace {

// nice values for the priorities lowest .. highest; raising above the process's own is
// usually refused, which is accepted silently.
constexpr int kNiceForPriority[5] = {10, 5, 0, -5, -10};

void* NamedThreadEntry(void* p) {
    NamedThread* t = static_cast<NamedThread*>(p);
    pthread_setname_np(pthread_self(), t->name);
    if (ThreadTimeline* timeline = ThreadTimeline::Current()) timeline->SetName(t->name);
    SetFlushToZero();
    SetCurrentThreadPriority(t->priority);
    if (t->suspended.load()) t->resume.Wait();
    t->result = t->function(t->argument);
    return nullptr;
}

}  // namespace

void SetFlushToZero() {
#if defined(__SSE__) || defined(__x86_64__)
    _mm_setcsr(_mm_getcsr() | 0x8040);  // FTZ (bit 15) and DAZ (bit 6)
#endif
}

int SetCurrentThreadPriority(int32_t priority) {
    if (priority < kThreadPriorityLowest) priority = kThreadPriorityLowest;
    if (priority > kThreadPriorityHighest) priority = kThreadPriorityHighest;
    const pid_t tid = static_cast<pid_t>(syscall(SYS_gettid));
    return setpriority(PRIO_PROCESS, static_cast<id_t>(tid), kNiceForPriority[priority - kThreadPriorityLowest]) == 0 ? 1 : 0;
}

NamedThreadHandle StartNamedThread(const NamedThreadDesc& desc) {
    const char* name = desc.name ? desc.name : "";
    if (!desc.function) {
        ConsolePrint("StartNamedThread: no function for thread \"%s\"\n", name);
        return nullptr;
    }
    NamedThread* t = new (std::nothrow) NamedThread();
    if (!t) {
        ConsolePrint("StartNamedThread: out of memory for thread \"%s\"\n", name);
        return nullptr;
    }
    t->function = desc.function;
    t->argument = desc.argument;
    t->tag = desc.tag;
    t->priority = desc.priority;
    std::strncpy(t->name, name, sizeof(t->name) - 1);
    t->name[sizeof(t->name) - 1] = 0;
    t->suspended.store((desc.flags & kThreadStartSuspended) ? 1 : 0);

    size_t stack = desc.stackSize ? desc.stackSize : kDefaultThreadStackSize;
    const long page = sysconf(_SC_PAGESIZE);
    const size_t pageSize = page > 0 ? static_cast<size_t>(page) : 4096;
    stack = (stack + pageSize - 1) / pageSize * pageSize;
    if (stack < static_cast<size_t>(PTHREAD_STACK_MIN)) stack = PTHREAD_STACK_MIN;

    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, stack);
    const int rc = pthread_create(&t->thread, &attr, NamedThreadEntry, t);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        ConsolePrint("StartNamedThread: cannot create thread \"%s\" (error %d)\n", name, rc);
        delete t;
        return nullptr;
    }
    return t;
}

int ResumeNamedThread(NamedThreadHandle thread) {
    if (!thread) return 0;
    if (thread->suspended.exchange(0) == 0) return 0;
    thread->resume.Set();
    return 1;
}

uint32_t JoinNamedThread(NamedThreadHandle thread) {
    if (!thread) return 0;
    ResumeNamedThread(thread);
    pthread_join(thread->thread, nullptr);
    const uint32_t result = thread->result;
    delete thread;
    return result;
}

int32_t NamedThreadTag(NamedThreadHandle thread) { return thread ? thread->tag : 0; }

// 100 ns ticks: the low 32 bits then wrap only every 429 s, which the users of
// ReadPerformanceCounterLow need for their budgets and stopwatches.
constexpr uint64_t kCounterFrequency = 10000000;

uint64_t ReadPerformanceCounter() {
    for (;;) {
        timespec ts;
        clock_gettime(CLOCK_MONOTONIC, &ts);
        const uint64_t ticks = static_cast<uint64_t>(ts.tv_sec) * kCounterFrequency + static_cast<uint64_t>(ts.tv_nsec) / 100;
        if (ticks != 0) return ticks;
    }
}

uint32_t ReadPerformanceCounterLow() {
    for (;;) {
        const uint32_t low = static_cast<uint32_t>(ReadPerformanceCounter());
        if (low != 0) return low;
    }
}

uint64_t ReadPerformanceFrequency() { return kCounterFrequency; }

int ProcessorCoreCount() {
    static const int count = [] {
        // The processors this process may run on: a run pinned to some cores (taskset, a container's cpuset)
        // sizes its threads to them, not to the machine.
        cpu_set_t allowed;
        CPU_ZERO(&allowed);
        if (sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0) return CPU_COUNT(&allowed);
        const long n = sysconf(_SC_NPROCESSORS_ONLN);
        return n < 1 ? 1 : (n > INT_MAX ? INT_MAX : static_cast<int>(n));
    }();
    return count;
}

uint64_t FreePhysicalMemory() {
    const long pages = sysconf(_SC_AVPHYS_PAGES), size = sysconf(_SC_PAGESIZE);
    return pages > 0 && size > 0 ? uint64_t(pages) * uint64_t(size) : 0;
}
