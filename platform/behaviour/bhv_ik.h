#pragma once
// Inverse kinematics on a pose in model space: two-bone limbs (legs and arms), CCD chains and a
// limited look-at. Each solver turns bones in model space through BhvPose::SetModelBone, so the
// bones below the chain follow; none allocates.
#include <cstdint>

#include "platform/behaviour/bhv_skeleton.h"

// Hip, knee, ankle or shoulder, elbow, wrist. The middle joint turns about its hinge only.
struct BhvTwoBoneIk {
    int16_t firstBone = -1;   // hip or shoulder
    int16_t secondBone = -1;  // knee or elbow
    int16_t endBone = -1;     // ankle or wrist
    // The middle joint's hinge in its own (local) space. A straight limb bends by turning the
    // second bone positively about it.
    Vec3 hingeAxisLS{1.0f, 0.0f, 0.0f, 0.0f};

    // Moves the end bone onto targetMS: exactly when it is within reach; out of reach the limb
    // lies straight and points at it. weight in [0, 1] blends from the pose as given. 1 when the
    // target was within reach, 0 when not, -1 (pose untouched) when the bones do not form a chain
    // of this pose or a bone has no length.
    int Solve(BhvPose& pose, const Vec3& targetMS, float weight = 1.0f) const;
};

// Cyclic coordinate descent: every joint from the end towards the root turns, by `gain` of the
// turn that would put the end bone on the line to the target, once per iteration.
struct BhvCcdIk {
    static constexpr int32_t kMaxBones = 16;
    static constexpr float kReachedDistance = 1e-4f;

    // From the chain's root to its end bone; each bone is an ancestor of the next.
    int16_t bones[kMaxBones] = {};
    int32_t boneCount = 0;

    // 1 when a bone was added, 0 when the chain is full.
    int AddBone(int16_t bone);
    // Runs at most `iterations` passes (stopping once the end bone is within kReachedDistance).
    // Returns the passes run, or -1 (pose untouched) when the chain does not fit the pose.
    // distanceOut, when given, receives the end bone's final distance from the target.
    int32_t Solve(BhvPose& pose, const Vec3& targetMS, int32_t iterations = 8, float gain = 0.5f,
                  float* distanceOut = nullptr) const;
};

// Turns the head (and, when given, the neck by half of the turn) so the head's forward axis
// points at a target, by at most `limitRadians` away from the pose as given.
struct BhvLookAt {
    int16_t headBone = -1;
    int16_t neckBone = -1;                        // an ancestor of the head; -1: the head turns alone
    Vec3 forwardHS{0.0f, 1.0f, 0.0f, 0.0f};       // the head's forward axis in head space
    float limitRadians = 1.0471976f;              // 60 degrees

    // Applies `gain` (0..1) of the limited turn towards targetMS. Returns the angle turned
    // (radians), 0 for a target at the head, -1 for bones outside the pose.
    float Solve(BhvPose& pose, const Vec3& targetMS, float gain) const;
};
