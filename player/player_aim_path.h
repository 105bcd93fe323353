#pragma once
// The throw aim's flight: the launch velocity from yaw and pitch (physics metres a second, z up), a point of the
// ballistic flight in game units (z down, gravity 980 units a second squared).
#include <cstdint>

#include "app/core/maths.h"

Vec3 AimLaunchVelocity(float yawDegrees, float pitchDegrees);
Vec3 BallisticAimPoint(const Vec3& start, const Vec3& velocity, float t);
