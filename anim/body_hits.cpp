#include "anim/body_hits.h"

#include "app/core/sync.h"
#include "game/game_flow.h"
#include "physics/body_hit_apply.h"
#include "physics/physics_characters.h"
#include "platform/physics/phys_body.h"

namespace {

struct QueuedBodyHit {
    PhysRigidBody* body;
    float strength;
    Vec4 push;
};

CriticalSection s_lock;
QueuedBodyHit s_hits[kMaxQueuedBodyHits];
int s_count = 0;

// Moves the queue out under the lock, so the hits are applied without it.
int TakeHits(QueuedBodyHit (&out)[kMaxQueuedBodyHits]) {
    ScopedLock lock(s_lock);
    const int n = s_count;
    for (int i = 0; i < n; ++i) out[i] = s_hits[i];
    s_count = 0;
    return n;
}

void ClearBodyHitsStep(void*) { ClearBodyHits(); }

}  // namespace

int QueueBodyHit(PhysRigidBody* body, float strength, const Vec4& push) {
    if (!body) return 0;
    ScopedLock lock(s_lock);
    if (s_count >= kMaxQueuedBodyHits) return 0;
    body->AddRef();
    s_hits[s_count++] = {body, strength, push};
    return 1;
}

int FlushBodyHits() {
    QueuedBodyHit hits[kMaxQueuedBodyHits];
    const int n = TakeHits(hits);
    int applied = 0;
    for (int i = 0; i < n; ++i) {
        if (hits[i].body->World()) {
            ApplyBodyHit(hits[i].body, hits[i].strength, hits[i].push);
            ++applied;
        }
        hits[i].body->Release();
    }
    return applied;
}

int QueuedBodyHitCount() {
    ScopedLock lock(s_lock);
    return s_count;
}

void ClearBodyHits() {
    QueuedBodyHit hits[kMaxQueuedBodyHits];
    const int n = TakeHits(hits);
    for (int i = 0; i < n; ++i) hits[i].body->Release();
}

int InstallBodyHitQueue() {
    g_PhysicsStepHooks.flushBodyHits = [] { FlushBodyHits(); };
    // Hits held over a reset or the end of the game would keep their bodies alive.
    int ok = RegisterGameFlowStep(kStepsResetPlaySession, ClearBodyHitsStep, nullptr);
    return ok & RegisterGameFlowStep(kStepsGameShutdown, ClearBodyHitsStep, nullptr);
}
