#include "audio/animation_events.h"

#include "app/core/console.h"
#include "game/game_update.h"

namespace {

QueuedAnimationEvent g_Queue[kAnimationEventQueueSize];
int g_Count = 0;
int g_Dropped = 0;

void DrainPhase(const GameFrameContext&, void*) { DrainAnimationEvents(); }

}  // namespace

int TriggerAnimationEvent(uint32_t code, int32_t repeat, int32_t owner, CharacterController* controller) {
    if (g_Count >= kAnimationEventQueueSize) {
        ++g_Dropped;
        return 0;
    }
    g_Queue[g_Count++] = QueuedAnimationEvent{code, repeat, owner, controller};
    return 1;
}

int AnimationEventQueueCount() { return g_Count; }
int DroppedAnimationEventCount() { return g_Dropped; }

const QueuedAnimationEvent* QueuedAnimationEventAt(int i) { return i >= 0 && i < g_Count ? &g_Queue[i] : nullptr; }

int DrainAnimationEvents() {
    const int n = g_Count;
    if (n > 0 || g_Dropped > 0) ConsolePrint("Animation events: %d (%d dropped)\n", n, g_Dropped);
    g_Count = 0;
    g_Dropped = 0;
    return n;
}

void InstallAnimationEventQueue() { RegisterGamePhaseHook(kPhaseUpdateSoundTasks, DrainPhase, nullptr); }
