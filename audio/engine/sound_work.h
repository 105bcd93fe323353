#pragma once
// The sound work thread "ThreadSoundWork" (stream refills and ends, pending stream 3D, deferred
// destruction of retired voices; it polls every 50 ms) and the task list "AudioTaskWatch" (stream
// requests, handle closing, listener updates).
#include <atomic>
#include <cstdint>

#include "audio/engine/audio_engine.h"

class AudioVoice;
class KSLTaskList;

constexpr int kDeferredVoiceEntries = 24;
constexpr uint32_t kDeferredVoiceTicks = 100;
constexpr int kPendingHandleSlots = 16;
constexpr uint32_t kSoundWorkSleepMs = 50;

// The engine's task list, made on first use: 256 entries on queue 3 with three or more cores,
// else queue 1, without completion signalling.
KSLTaskList* AudioTaskList();

// Creates the thread on the first call (every engine frame calls it); later calls do nothing.
int StartSoundWorkThread();
// Ends the thread after its current pass and waits for it; the next start makes it again.
void StopSoundWorkThread();
// One pass of the thread body (deferred voices, stream end checks and refills, pending 3D).
void RunSoundWorkPass();

void InitDeferredVoices();
// Destroys the voice 100 ticks later (at once when all 24 entries wait), then deletes its callbacks (when given:
// the voice may call them until it is destroyed).
void DeferVoiceDestroy(AudioVoice* voice, AudioVoiceCallback* callbacks = nullptr);
// Only when the list's lock is free at once; destroys the voices whose time has come.
void DestroyDeferredVoices();
// Every waiting voice at once, whatever its time (the process's end).
void DestroyAllDeferredVoices();
int DeferredVoiceCount();

// Handles are file descriptors here. Closed on a task worker; at once when all 16 slots wait.
void ClearPendingHandles();
void CloseHandleAsync(int handle);
int PendingHandleCount();

// The listener description the game's sound system writes; pending while a task is queued.
struct SharedListener {
    ListenerDesc desc;
    std::atomic<int32_t> pending;
};
extern SharedListener g_SharedListener;
// Queues ApplyListenerTask for the shared description unless one is pending; 1 when queued.
int QueueListenerUpdate();
void ApplyListenerTask(SharedListener* listener);
