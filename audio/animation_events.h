#pragma once
// The animation events of characters (an animation reached a roll, a reload, a stroke) queued for
// the game's sound and effect triggers: at most 128 a frame, further ones dropped, drained once a
// frame. Until the triggers take them the drain only counts them on the console.
#include <cstdint>

class CharacterController;

constexpr int kAnimationEventQueueSize = 128;

struct QueuedAnimationEvent {
    uint32_t code;
    int32_t repeat;  // how often the same code came in a row before this one
    int32_t owner;
    CharacterController* controller;
};

// Queues an event; 1 when queued, 0 when the queue is full and it is dropped.
int TriggerAnimationEvent(uint32_t code, int32_t repeat, int32_t owner, CharacterController* controller);
int AnimationEventQueueCount();
int DroppedAnimationEventCount();  // since the last drain
const QueuedAnimationEvent* QueuedAnimationEventAt(int i);  // null outside the queue
// Empties the queue; the number of events it held. A frame with events prints their count.
int DrainAnimationEvents();
// The drain runs in the "UpdateSoundTasks" phase of every frame.
void InstallAnimationEventQueue();
