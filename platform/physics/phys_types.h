#pragma once
// Common types of the physics kit: physics units are metres with z up; rotations are unit
// quaternions (x, y, z vector part, w scalar).
#include <cstdint>

#include "app/core/maths.h"

struct PhysTransform {
    Vec3 position;
    Vec4 rotation;
};

inline Vec4 PhysIdentityRotation() { return Vec4{0.0f, 0.0f, 0.0f, 1.0f}; }
inline PhysTransform PhysIdentityTransform() { return PhysTransform{MakeVec3(0, 0, 0), PhysIdentityRotation()}; }

// The rotation whose matrix has the given orthonormal columns (the body's x, y and z axes).
Vec4 PhysRotationFromAxes(const Vec3& x, const Vec3& y, const Vec3& z);
Vec3 PhysRotate(const Vec4& rotation, const Vec3& v);
// The body's axes of a rotation: column i of its matrix.
Vec3 PhysRotationAxis(const Vec4& rotation, int i);

// Motion types of a rigid body. Dynamic bodies take their inertia from the shape as a box or
// as a sphere (the box's largest principal value on every axis). Keyframed bodies move only by
// the velocity they are given and push dynamic bodies without being pushed.
enum PhysMotionType : int32_t {
    kPhysMotionFixed = 0,
    kPhysMotionBoxInertia = 1,
    kPhysMotionSphereInertia = 2,
    kPhysMotionKeyframed = 3,
};

// Collidable quality numbers as the game stores them. Dynamic bodies of quality 4 to 6 get swept
// (continuous) collision: 4 against fixed and keyframed bodies, 5 and 6 against every body.
enum PhysQuality : int32_t {
    kPhysQualityFixed = 0,
    kPhysQualityKeyframed = 1,
    kPhysQualityDebris = 2,
    kPhysQualityDebrisSimple = 3,
    kPhysQualityMoving = 4,
    kPhysQualityCritical = 5,
    kPhysQualityBullet = 6,
    kPhysQualityUser = 7,
    kPhysQualityCharacter = 8,
    kPhysQualityKeyframedReporting = 9,
};

class PhysRigidBody;
class PhysShape;
class PhysSimpleShapePhantom;
class PhysAabbPhantom;
class PhysWorld;
class PhysGroupFilter;
