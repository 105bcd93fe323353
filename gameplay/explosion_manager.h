#pragma once
// The explosions: a blast at a point pushes every dynamic body within its radius away from the point and damages
// the characters and the content items it reaches, the more the nearer they stand. Each blast prints one console
// line. Main thread (it takes the physics world's write side while it pushes).
#include <cstdint>

#include "app/core/maths.h"

class CActor;

// The share of a blast's push and damage at a distance: 1 at the centre, falling straight to 0 at the radius; 0
// outside it and for a radius that is not positive.
float BlastFalloff(float distance, float radius);

class ExplosionManager {
public:
    static ExplosionManager& Get();
    // A blast of a kind (0 a device's, 6 a shot item's) at a game point; radius in game units, force the push at
    // the centre (a body gets force x 1e-5 N s at the centre). The source (null none) is named as the attacker.
    // Returns the bodies pushed plus the characters and items damaged; -1 for a point or radius that is not finite.
    int32_t AddExplosion(int32_t kind, const Vec3& position, float radius, float force, int32_t, CActor* source,
                         int32_t);
    int32_t Count() const { return m_count; }
    void Reset() { m_count = 0; }

private:
    int32_t m_count = 0;
};
