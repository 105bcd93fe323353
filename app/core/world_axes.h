#pragma once
#include "app/core/maths.h"

// World axes. Game units are centimetres with x and y across the ground and up towards negative z
// (above means a smaller z). The physics kit works in metres with z up: game = physics x 100 with z
// negated. The animation runtime keeps game units with its third axis negated: a position (x, y, z) is
// (x, y, -z) in the game and a matrix M is S M S, S = diag(1, 1, -1, 1). Every conversion between these
// frames goes through the helpers below.
// The game's up, a unit vector: towards negative z.
inline Vec3 WorldUp() { return MakeVec3(0.0f, 0.0f, -1.0f); }
inline Vec3 GameToPhysics(const Vec3& p) { return MakeVec3(p.x * 0.01f, p.y * 0.01f, p.z * -0.01f); }
inline Vec3 PhysicsToGame(const Vec3& p) { return MakeVec3(p.x * 100.0f, p.y * 100.0f, p.z * -100.0f); }
inline Vec3 GameDirectionToPhysics(const Vec3& d) { return MakeVec3(d.x, d.y, -d.z); }
inline Vec3 PhysicsDirectionToGame(const Vec3& d) { return MakeVec3(d.x, d.y, -d.z); }
// Runtime and game differ by the one mirror, so each of these is its own inverse.
inline Vec3 KinToGame(const Vec3& p) { return MakeVec3(p.x, p.y, -p.z); }
inline Vec3 GameToKin(const Vec3& p) { return KinToGame(p); }
// S M S in place: every entry with exactly one index 2 changes sign.
inline void KinMatrixToGame(Matrix4& m) {
    for (int k = 0; k < 4; ++k) {
        if (k == 2) continue;
        m.m[2][k] = -m.m[2][k];
        m.m[k][2] = -m.m[k][2];
    }
}
