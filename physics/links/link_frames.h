#pragma once
// Frames of the links: three unit rows (forward, up, side = forward x up) in game axes, and the
// small products the movers and attachments make of them.
#include <cmath>

#include "app/core/maths.h"

struct LinkFrame {
    Vec3 r[3];
};

inline LinkFrame FrameOfAxes(const Vec3& forward, const Vec3& up) {
    return {{forward, up, Vec3Normalise(Vec3Cross(forward, up))}};
}

inline LinkFrame IdentityFrame() { return {{MakeVec3(1, 0, 0), MakeVec3(0, 1, 0), MakeVec3(0, 0, 1)}}; }

// a x b as 3 x 3 matrices of rows.
inline LinkFrame MultiplyFrames(const LinkFrame& a, const LinkFrame& b) {
    LinkFrame out;
    for (int i = 0; i < 3; ++i) {
        const Vec3& row = a.r[i];
        out.r[i] = Vec3Add(Vec3Add(Vec3Scale(b.r[0], row.x), Vec3Scale(b.r[1], row.y)), Vec3Scale(b.r[2], row.z));
    }
    return out;
}

inline LinkFrame TransposeFrame(const LinkFrame& f) {
    return {{MakeVec3(f.r[0].x, f.r[1].x, f.r[2].x), MakeVec3(f.r[0].y, f.r[1].y, f.r[2].y),
             MakeVec3(f.r[0].z, f.r[1].z, f.r[2].z)}};
}

inline void StoreFrame(const LinkFrame& f, float out[12]) {
    for (int i = 0; i < 3; ++i) out[4 * i] = f.r[i].x, out[4 * i + 1] = f.r[i].y, out[4 * i + 2] = f.r[i].z, out[4 * i + 3] = 0.0f;
}

inline LinkFrame LoadFrame(const float in[12]) {
    LinkFrame f;
    for (int i = 0; i < 3; ++i) f.r[i] = MakeVec3(in[4 * i], in[4 * i + 1], in[4 * i + 2]);
    return f;
}

// A vector's coordinates in the frame, and back.
inline Vec3 IntoFrame(const LinkFrame& f, const Vec3& v) { return MakeVec3(Vec3Dot(v, f.r[0]), Vec3Dot(v, f.r[1]), Vec3Dot(v, f.r[2])); }
inline Vec3 OutOfFrame(const LinkFrame& f, const Vec3& c) {
    return Vec3Add(Vec3Add(Vec3Scale(f.r[0], c.x), Vec3Scale(f.r[1], c.y)), Vec3Scale(f.r[2], c.z));
}

// Rodrigues' rotation of v about a unit axis; a zero angle leaves v alone.
inline Vec3 RotateAbout(const Vec3& v, const Vec3& axis, float angle) {
    if (angle == 0.0f) return v;
    float c = std::cos(angle), s = std::sin(angle);
    return Vec3Add(Vec3Add(Vec3Scale(v, c), Vec3Scale(Vec3Cross(axis, v), s)), Vec3Scale(axis, Vec3Dot(axis, v) * (1.0f - c)));
}
