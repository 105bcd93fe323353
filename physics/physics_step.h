#pragma once
// The fixed-step world update: the game update requests one step per frame in play; the step runs
// as a task of "HavokTaskWatch" on a worker while the frame renders, in sub-steps of at most 1/30 s,
// each a fixed chain of phases under the writer side of the world lock; the next game update
// waits for it.
#include <cstdint>

#include "app/core/maths.h"

class PhysRigidBody;

constexpr float kPhysicsTickSeconds = 0.033333335f;
constexpr float kPhysicsOneStepLimit = 0.033433337f;  // just over one tick: still one sub-step
constexpr float kPhysicsDroppedRemainder = 0.001f;
constexpr float kPhysicsMaxTicks = 2.0f;

// The sub-steps of a request of the given ticks (capped at 2.0): their count (0, 1 or 2) and
// lengths in seconds.
int PlanPhysicsSubSteps(float ticks, float lengths[2]);

// Caps the ticks, stores them and queues PhysicsStepTask on "HavokTaskWatch"; sets the pending flag.
void RequestPhysicsStep(float ticks);
// Waits for the list and clears the pending flag.
void WaitPhysicsStep();
int IsPhysicsStepPending();
float GetPendingPhysicsTicks();
// The task body: the first task after program start only clears the start flag.
void PhysicsStepTask(int workerIndex, uintptr_t user);
// Runs the sub-steps of the stored request; 1.
int HavokWorldStep();
// Seconds of the sub-step running now (or last run).
float GetPhysicsSubStepLength();
// Worker index of the last step task; its timeline holds the step's markers.
int GetPhysicsStepWorker();

// A bullet hit on a rope body, applied in the next sub-step; at most 64 wait, the rest are dropped.
int QueueRopeHit(PhysRigidBody* body, float strength, const Vec4& vector, const Vec4& hitVector);
int PendingRopeHitCount();

// Probes: phantom i answers probe entry i after each world step with its closest point. A probe's
// phantom is in the world only while the probe is: adding a probe adds it (or the next step does,
// when there was no world yet), clearing the probes removes them. The calls take the writer side
// of the world lock.
struct PhysicsProbeResult {
    int32_t hit;  // 1 once a probe touched something
    float distance;  // game units
    float nx, ny, nz;  // game axes
    int32_t zero;
};
// Adds a probe at a physics position; its index, -1 when the table is full.
int AddPhysicsProbe(const Vec3& position, PhysicsProbeResult* owner);
void SetPhysicsProbePosition(int index, const Vec3& position);
void ClearPhysicsProbes();
// Probe phantoms in the world now.
int PhysicsProbePhantomCount();

// Run when the world has been made (the grab-point pool's one-time set-up).
void RunPhysicsWorldCreatedHooks();
// Drops the probe phantoms, queues and counters (tests; with the world going away).
void ResetPhysicsStepState();
// The counter of water-job requests (every second request queues the jobs).
int32_t GetWaterJobCounter();
