#pragma once
// The ray casters of the characters: the one interface the animation kit casts foot rays through,
// the ragdoll penetration caster of each character with a ragdoll, and the game's own layer ray.
// All are closest-hit rays through the physics world (physics units, z up) with a collision filter
// info word (system group << 16 | layer); readers of the world, under its lock.
#include <cstdint>

#include "app/core/maths.h"
#include "platform/behaviour/bhv_penetration.h"

class PhysAabbPhantom;
class PhysWorld;

// The game's ray caster: made on the stack for each probe with its filter info and world.
class CharacterControllerRayCast {
public:
    CharacterControllerRayCast(uint32_t filterInfo, PhysWorld* world) : m_filterInfo(filterInfo), m_world(world) {}
    virtual ~CharacterControllerRayCast() = default;
    // A hit writes hit 1, the fraction (pulled back by a convex translate's radius over the ray
    // length, at least 0) and the normal; a miss writes hit 0 and leaves the rest. Returns hit.
    virtual bool castRay(const Vec4& from, const Vec4& to, bool& hit, float& fraction, Vec4& normal);

private:
    uint32_t m_filterInfo;
    PhysWorld* m_world;
};

// The foot-placement caster every behaviour character points to: layer 4, hits on surfaces whose
// normal is within about 84 degrees of the world's up only.
class characterRaycastInterface : public BhvRaycastInterface {
public:
    explicit characterRaycastInterface(PhysWorld* world) : m_world(world) {}
    bool castRay(const Vec4& from, const Vec4& to, float& fraction, Vec4& normal) override;
    PhysWorld* World() const { return m_world; }
    void SetWorld(PhysWorld* world) { m_world = world; }

private:
    PhysWorld* m_world;
};

// The one shared interface, made on first use and pointed at world (the live physics world).
characterRaycastInterface* SharedCharacterRaycastInterface(PhysWorld* world);

// The penetration detector's caster of one character: rays in layer 4 of the character's group
// against the bodies of the box phantom only.
class RagdollPenetrationRaycastInterface : public BhvRagdollRaycastInterface {
public:
    RagdollPenetrationRaycastInterface(PhysWorld* world, int32_t collisionGroup)
        : m_world(world), m_collisionGroup(collisionGroup) {}
    bool castRay(const PhysAabbPhantom* phantom, const Vec4& from, const Vec4& to, Vec4& point,
                 Vec4& normal) override;
    // The phantom's bodies gathered once for all the segments.
    void castRays(const PhysAabbPhantom* phantom, BhvRagdollRay* rays, int count) override;
    PhysWorld* World() const { return m_world; }
    int32_t CollisionGroup() const { return m_collisionGroup; }

private:
    PhysWorld* m_world;
    int32_t m_collisionGroup;
};
