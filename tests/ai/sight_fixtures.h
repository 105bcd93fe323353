#pragma once
// What the sight tests and the sight bench set up: clones of the player's authored ragdoll standing on a floor point
// in the game's physics world (bodies keyframed, as the game's pose holds them), and actors tracked by the
// line-of-sight cache after one frame job.
#include <initializer_list>
#include <memory>

#include "ai/los_cache.h"
#include "app/core/task.h"
#include "character/character_controller.h"
#include "physics/physics_lock.h"
#include "physics/physics_world.h"
#include "platform/behaviour/bhv_ragdoll.h"
#include "platform/physics/phys_body.h"

// Moves the character's ragdoll so that its pelvis stands over (x, y) (game units) at the height it has.
inline void MoveRagdollOver(CharacterController& c, float x, float y) {
    BhvRagdollInstance* r = c.GetRagdollInstance();
    if (!r) return;
    PhysicsWriteScope write;
    const Vec4 pelvis = c.GetBoneBodyPosition(c.ragdollBones.pelvis);
    const Vec3 shift = MakeVec3(x * 0.01f - pelvis.x, y * 0.01f - pelvis.y, 0.0f);
    for (PhysRigidBody* body : r->RigidBodies()) body->SetPosition(Vec3Add(body->GetPosition(), shift));
}

// Gives c a clone of pattern in the physics world, keyframed. False when the ragdoll does not set up.
inline bool GiveRagdollClone(CharacterController& c, BhvRagdollInstance* pattern) {
    PhysicsWriteScope write;
    c.physicsWorld = GetPhysicsWorld();
    if (!c.SetUpRagdollFrom(pattern)) return false;
    c.AddToWorld();
    for (PhysRigidBody* body : c.GetRagdollInstance()->RigidBodies()) body->SetMotionType(kPhysMotionKeyframed, 0, 0);
    return true;
}

// The actors take the cache's slots in order at one frame job (the task workers started); the entries are empty.
inline void TrackInLineOfSightCache(std::initializer_list<CActor*> actors) {
    RaycastCache& cache = GetRaycastCache();
    KSLTaskScheduler::StartWorkers();
    cache.Init();
    for (CActor* a : actors) cache.RequestTrack(a);
    cache.PushFrame(AITime);
    cache.Wait();
}
