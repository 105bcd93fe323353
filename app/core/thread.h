#pragma once
// Named threads, the high-resolution counter and the processor count.
//
// Every thread of the program is made by StartNamedThread: the new thread gets its name
// (at most 15 characters reach the system), flush-to-zero and denormals-are-zero, and its
// priority when the system grants it (a refused priority is ignored without a message).
#include <cstdint>

using NamedThreadFunction = uint32_t (*)(void* argument);

constexpr uint32_t kThreadStartSuspended = 4;   // descriptor flag: wait for ResumeNamedThread
constexpr uint32_t kDefaultThreadStackSize = 0x40000;

// Priorities, lowest to highest; 0 is normal.
constexpr int32_t kThreadPriorityLowest = -2;
constexpr int32_t kThreadPriorityBelowNormal = -1;
constexpr int32_t kThreadPriorityNormal = 0;
constexpr int32_t kThreadPriorityAboveNormal = 1;
constexpr int32_t kThreadPriorityHighest = 2;

struct NamedThreadDesc {
    uint32_t flags;
    const char* name;
    int32_t tag;
    uint32_t stackSize;  // bytes; 0 = kDefaultThreadStackSize
    void* argument;
    NamedThreadFunction function;
    int32_t priority;
};

struct NamedThread;
using NamedThreadHandle = NamedThread*;

// Creates the thread; null (with a console message) when the descriptor has no function or
// the system refuses the thread.
NamedThreadHandle StartNamedThread(const NamedThreadDesc& desc);
// Lets a thread started with kThreadStartSuspended run; 1, or 0 for null or a thread that
// is not waiting to start.
int ResumeNamedThread(NamedThreadHandle thread);
// Waits for the thread to end and frees its handle (a suspended thread is resumed first).
// Returns the thread function's result, 0 for null.
uint32_t JoinNamedThread(NamedThreadHandle thread);
int32_t NamedThreadTag(NamedThreadHandle thread);

// Flush-to-zero and denormals-are-zero on the calling thread (the main thread calls it at start).
void SetFlushToZero();
// Best effort; 0 when the system refused.
int SetCurrentThreadPriority(int32_t priority);

// 64-bit counter at ReadPerformanceFrequency ticks per second, never 0.
uint64_t ReadPerformanceCounter();
// Low 32 bits of the counter, never 0; wraps, so compare differences.
uint32_t ReadPerformanceCounterLow();
uint64_t ReadPerformanceFrequency();

// Logical processors this process may run on (its affinity mask, else those online), counted once and kept
// (at least 1).
int ProcessorCoreCount();

// Free physical memory in bytes, read now; 0 when the system does not tell.
uint64_t FreePhysicalMemory();
