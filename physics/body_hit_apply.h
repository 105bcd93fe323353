#pragma once
// A bullet's push on a loose physics body: applied by the physics step from the queue of body hits.
#include "app/core/maths.h"

class PhysRigidBody;

// Impulse (-x, -y, z) x 10 from the push vector; a body with a body record also plays its
// material's impact sound, at the material's volume for a strength of 0.2 or more, else at 0.09.
// Under the writer side of the world lock.
void ApplyBodyHit(PhysRigidBody* body, float strength, const Vec4& push);
