#pragma once
// Bullet hits on loose physics bodies wait here for the next physics sub-step, which applies them
// in the order queued, so that a bullet never touches the world while it steps or answers queries.
// A queued hit holds a reference on its body; a body that has left its world by the time of the
// step is dropped with its hit.
//
// Producers run on the main thread, the flush inside the step on the physics worker: one lock.
#include "app/core/maths.h"

class PhysRigidBody;

constexpr int kMaxQueuedBodyHits = 64;

// Appends the hit while fewer than 64 wait: 1; otherwise (or for a null body) 0, dropped.
int QueueBodyHit(PhysRigidBody* body, float strength, const Vec4& push);
// Applies every queued hit whose body is still in a world (ApplyBodyHit) and empties the queue;
// the number applied.
int FlushBodyHits();
int QueuedBodyHitCount();
// Empties the queue without applying it (the world is going away).
void ClearBodyHits();
// Makes the physics step flush the queue at the start of each sub-step, and a play-session reset
// and the game's shut-down empty it; 1 on success.
int InstallBodyHitQueue();
