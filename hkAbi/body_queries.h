#pragma once
// What the sensing nodes ask of the physics world and its bodies: every point of a sphere's
// closest-points query sorted by distance (the sphere and the point list kept between steps, so a
// warm query allocates nothing), a list shape's nearest convex-translate child, and the body
// properties and user data the tests read.
//
// Threads: the caller's behaviour step; the world is only read.
#include <cstdint>

#include "app/core/maths.h"
#include "platform/physics/phys_phantoms.h"

class PhysRigidBody;
class PhysShape;
class PhysWorld;

class hkABISphereQuery {
public:
    hkABISphereQuery() = default;
    ~hkABISphereQuery();
    hkABISphereQuery(const hkABISphereQuery&) = delete;
    hkABISphereQuery& operator=(const hkABISphereQuery&) = delete;

    // A sphere of a tenth of the range at the centre, the rest of the range as tolerance: the points
    // nearest first. Empty for a range that is not positive.
    const PhysAllCdPointCollector& Run(const PhysWorld& world, const Vec4& centre, float range, uint32_t filterInfo);

private:
    PhysShape* m_sphere = nullptr;
    PhysAllCdPointCollector m_points;
};

// A property present with a value other than 0 (a present key with the value 0 counts as absent).
bool HasNonZeroProperty(const PhysRigidBody* body, int32_t key);
// User data neither 0 nor all bits set.
bool HasBodyLink(const PhysRigidBody* body);
// The body a link names, when it is a body of the world (user data may name other records); null
// otherwise.
PhysRigidBody* LinkedBody(const PhysWorld* world, const PhysRigidBody* body);
// For a list-shape body: the centre of the axis-aligned box of the convex-translate child nearest
// the point (the first on ties), in the body's frame; false when the body has no such child.
bool NearestChildCentre(const PhysRigidBody* body, const Vec4& point, Vec4& localCentre);
