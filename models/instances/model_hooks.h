#pragma once
// What the model runtime calls of the animation glue, which sits above it. Each hook is null
// until its owner installs it; a null hook does nothing.
#include <cstdint>

struct Vec4;

struct ModelAnimationHooks {
    // A move or turn of the instance, so an attached skeleton follows.
    void (*positionChanged)(int32_t handle, const Vec4& position) = nullptr;
    void (*orientationChanged)(int32_t handle, const float values[8]) = nullptr;
    // Sets the deleted mark (bit value 8) of a clone's animation record before the clone is deleted.
    void (*markCloneDeleted)(int32_t plainHandle) = nullptr;
    // The world centre of an instance driven by a physics-kit skeleton: 1 when out was written.
    int (*skeletonCentre)(int32_t handle, Vec4& out) = nullptr;
    // Binds a merged child to its parent's skeleton, and links a clone's animation to its source's.
    void (*bindToParent)(int32_t child, int32_t parent) = nullptr;
    void (*linkClone)(int32_t clone, int32_t source) = nullptr;
    // The instance is being deleted; linkWord is the first word of its bone-name block (its animation state).
    void (*instanceDeleted)(int32_t handle, uint32_t linkWord) = nullptr;
    // World bounding sphere of an animated instance's posed skeleton: 1 when out was written.
    int (*animatedSphere)(int32_t handle, Vec4& out) = nullptr;
    // A content item's model instance was made from the named model file and placed.
    void (*contentModelMade)(int32_t handle, const char* modelName) = nullptr;
    // The skeleton position an instance attached to another takes (the attachment point of attachedTo's
    // skeleton): 1 when out was written.
    int (*attachedSkeletonPosition)(int32_t attachedTo, int32_t handle, Vec4& out) = nullptr;
    // Brings the skeleton of an instance with a bone-name table up to date for the frame.
    void (*updateSkeleton)(int32_t handle) = nullptr;
    // The current box of a skinned instance (centre and half extents): 1 when written.
    int (*currentBox)(int32_t handle, Vec4& centre, Vec4& halfExtents) = nullptr;
    // The physics kit's current pose stamp, taken by instances with a kit skeleton.
    uint32_t (*kitPoseStamp)() = nullptr;
};
extern ModelAnimationHooks g_ModelAnimationHooks;

