#pragma once
// A physics ray caster handed to AI queries by their caller. The physics layer supplies the
// implementation; a query given none does without the cast.
#include <cstdint>

#include "app/core/maths.h"

class RayCastInterface {
public:
    virtual ~RayCastInterface() = default;
    // Casts from `from` to `to` (game units) with the two filter words and a scale on the ray's
    // length; true when nothing was hit, else false with the hit point in outHit.
    virtual bool CastRay(const Vec3& from, const Vec3& to, uint32_t filterA, uint32_t filterB, float scale,
                         Vec3* outHit) = 0;
};
