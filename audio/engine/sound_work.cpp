// The sound work thread, deferred voice destruction, asynchronous handle closing and the
// listener task.
#include "audio/engine/sound_work.h"

#include <unistd.h>

#include <chrono>
#include <mutex>
#include <new>
#include <thread>

#include "app/core/engine_locks.h"
#include "app/core/task.h"
#include "app/core/thread.h"
#include "app/engine_frame.h"
#include "audio/engine/audio_engine_internal.h"
#include "audio/engine/sound_stream.h"
#include "platform/audio/audio_device.h"

SharedListener g_SharedListener;

namespace {

struct DeferredVoice {
    uint32_t tick;
    AudioVoice* voice;
    AudioVoiceCallback* callbacks;
};

DeferredVoice g_Deferred[kDeferredVoiceEntries];
CriticalSection DeferredVoiceLock;
struct PendingHandles {
    std::atomic<int32_t> slots[kPendingHandleSlots];
    PendingHandles() {
        for (auto& s : slots) s.store(-1);
    }
} g_Pending;
auto& g_PendingHandles = g_Pending.slots;
std::atomic<NamedThreadHandle> g_WorkThread{nullptr};
std::atomic<int32_t> g_WorkThreadStarted{0};
std::atomic<int32_t> g_WorkThreadStop{0};
KSLTaskList* g_TaskList = nullptr;
std::once_flag g_TaskListOnce;

void DestroyVoiceNow(AudioVoice* voice, AudioVoiceCallback* callbacks) {
    if (g_Audio.ready.load()) {
        ScopedLock lock(VoiceCreateLock);
        voice->Destroy();
    } else {
        voice->Destroy();
    }
    delete callbacks;
}

uint32_t SoundWorkMain(void*) {
    while (!QuitFlag.load() && !g_WorkThreadStop.load()) {
        RunSoundWorkPass();
        std::this_thread::sleep_for(std::chrono::milliseconds(kSoundWorkSleepMs));
    }
    return 0;
}

void CloseHandleTask(int, uintptr_t slot) {
    int32_t fd = g_PendingHandles[slot].load();
    if (fd >= 0) close(fd);
    g_PendingHandles[slot].store(-1);
}

void ListenerTask(int, uintptr_t user) { ApplyListenerTask(reinterpret_cast<SharedListener*>(user)); }

}  // namespace

KSLTaskList* AudioTaskList() {
    std::call_once(g_TaskListOnce, [] {
        int queue = ProcessorCoreCount() >= 3 ? 3 : 1;
        g_TaskList = new (NewTaskList()) KSLTaskList("AudioTaskWatch", 256, queue, 0);
    });
    return g_TaskList;
}

void RunSoundWorkPass() {
    DestroyDeferredVoices();
    for (int i = 0; i < kStreamSlotCount; ++i) {
        StreamContext* c = GetStreamContext(i);
        if (!StreamFileOpen(c)) continue;
        if (!CheckStreamEnded(c)) UpdateStream(c, 0);
    }
    ApplyPendingStream3D();
}

int StartSoundWorkThread() {
    int32_t expected = 0;
    if (!g_WorkThreadStarted.compare_exchange_strong(expected, 1)) return 1;
    NamedThreadDesc desc = {kThreadStartSuspended, "ThreadSoundWork", 5, 0, nullptr, SoundWorkMain, kThreadPriorityNormal};
    NamedThreadHandle t = StartNamedThread(desc);
    g_WorkThread.store(t);
    if (t) ResumeNamedThread(t);
    return 1;
}

void StopSoundWorkThread() {
    g_WorkThreadStop.store(1);
    NamedThreadHandle t = g_WorkThread.exchange(nullptr);
    if (t) JoinNamedThread(t);
    g_WorkThreadStop.store(0);
    g_WorkThreadStarted.store(0);
}

void InitDeferredVoices() {
    ScopedLock lock(DeferredVoiceLock);
    for (DeferredVoice& d : g_Deferred) d = {0, nullptr, nullptr};
}

void DeferVoiceDestroy(AudioVoice* voice, AudioVoiceCallback* callbacks) {
    if (!voice) {
        delete callbacks;
        return;
    }
    {
        ScopedLock lock(DeferredVoiceLock);
        for (DeferredVoice& d : g_Deferred)
            if (!d.voice) {
                d = {TimerTickCount.load(), voice, callbacks};
                return;
            }
    }
    DestroyVoiceNow(voice, callbacks);
}

void DestroyDeferredVoices() {
    if (!DeferredVoiceLock.TryEnter()) return;
    uint32_t now = TimerTickCount.load();
    for (DeferredVoice& d : g_Deferred)
        if (d.voice && int32_t(now - d.tick) > int32_t(kDeferredVoiceTicks)) {
            DestroyVoiceNow(d.voice, d.callbacks);
            d.voice = nullptr;
            d.callbacks = nullptr;
        }
    DeferredVoiceLock.Leave();
}

void DestroyAllDeferredVoices() {
    ScopedLock lock(DeferredVoiceLock);
    for (DeferredVoice& d : g_Deferred)
        if (d.voice) {
            DestroyVoiceNow(d.voice, d.callbacks);
            d.voice = nullptr;
            d.callbacks = nullptr;
        }
}

int DeferredVoiceCount() {
    ScopedLock lock(DeferredVoiceLock);
    int n = 0;
    for (const DeferredVoice& d : g_Deferred) n += d.voice != nullptr;
    return n;
}

void ClearPendingHandles() {
    for (auto& h : g_PendingHandles) h.store(-1);
}

void CloseHandleAsync(int handle) {
    if (handle < 0) return;
    // Several threads close handles: each slot is claimed by one compare-and-swap.
    for (int i = 0; i < kPendingHandleSlots; ++i) {
        int32_t free = -1;
        if (g_PendingHandles[i].compare_exchange_strong(free, handle)) {
            AudioTaskList()->Push(CloseHandleTask, uintptr_t(i));
            return;
        }
    }
    close(handle);
}

int PendingHandleCount() {
    int n = 0;
    for (auto& h : g_PendingHandles) n += h.load() >= 0;
    return n;
}

int QueueListenerUpdate() {
    int32_t expected = 0;
    if (!g_SharedListener.pending.compare_exchange_strong(expected, 1)) return 0;
    AudioTaskList()->Push(ListenerTask, reinterpret_cast<uintptr_t>(&g_SharedListener));
    return 1;
}

void ApplyListenerTask(SharedListener* listener) {
    if (g_Audio.ready.load()) WriteListener(listener->desc, 0);
    listener->pending.store(0);
}
