// Particle geometry: every visible particle becomes a rotated, sprite-animated quad of six strip vertices
// written straight into the frame's dynamic buffer; the systems are sorted into layers and batch kinds.
#include <algorithm>
#include <cmath>

#include "app/registry.h"
#include "render/lighting/particles/psys.h"
#include "render/view.h"

namespace {

Vec4 Add(const Vec4& a, const Vec4& b) { return {a.x + b.x, a.y + b.y, a.z + b.z, 0.0f}; }
Vec4 Sub(const Vec4& a, const Vec4& b) { return {a.x - b.x, a.y - b.y, a.z - b.z, 0.0f}; }
Vec4 Scale(const Vec4& a, float s) { return {a.x * s, a.y * s, a.z * s, 0.0f}; }
Vec4 Cross(const Vec4& a, const Vec4& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0.0f};
}
float Dot(const Vec4& a, const Vec4& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
[[gnu::always_inline]] inline Vec4 Normalise(const Vec4& a, const Vec4& fallback) {
    const float l = std::sqrt(Dot(a, a));
    return l > 1e-12f ? Scale(a, 1.0f / l) : fallback;
}

bool SphereInsidePlanes(const PSysClipPlane* planes, int32_t count, const Vec4& c, float radius) {
    for (int32_t k = 0; k < count; ++k)
        if (Dot(planes[k].normal, Sub(c, planes[k].point)) < -radius) return false;
    return true;
}

// The frame of a sprite: its first frame f0 and the fraction towards the next.
int32_t SpriteFrame(int32_t f, int32_t whole, int32_t last, int32_t mode) {
    switch (mode & 0xFFFF) {
    case 0: return (f + whole) & last;
    case 1: {
        const int32_t P = 2 * last;
        if (P <= 0) return 0;
        f = (f + whole) % P;
        return f > last ? P - f : f;
    }
    case 2: return std::min(f + whole, last);
    default: return f;
    }
}

}  // namespace

void PSysInstance::GetEmitterFrame(int index, Vec4& U, Vec4& V, Vec4& F) const {
    const PSysCameraState& cam = g_PSysCamera;
    const PSysParticle& p = particles[index];
    // d: the unit way from the particle to the emitter, which only modes 1 and 2 face along.
    switch (frameMode) {
    case 1: {
        const Vec4 d = Normalise(Sub(position, p.position), {0, 0, -1, 0});
        F = d, U = Cross(F, {0, -1, 0, 0}), V = Cross(F, {1, 0, 0, 0});
        break;
    }
    case 2: {
        const Vec4 d = Normalise(Sub(position, p.position), {0, 0, -1, 0});
        V = d, F = Cross({1, 0, 0, 0}, d), U = Cross(F, V);
        break;
    }
    case 3: U = {1, 0, 0, 0}, V = {0, -1, 0, 0}, F = {0, 0, -1, 0}; break;
    case 4: U = axisA, V = axisB, F = thirdAxis; break;
    case 5: U = cam.b, V = {0, 0, -1, 0}, F = cam.c; break;
    case 6: {
        const Vec4 vel = {p.velocity[0], p.velocity[1], p.velocity[2], 0.0f};
        // A particle at rest has no direction of its own: it faces the camera.
        if (Dot(vel, vel) <= 1e-12f) {
            U = cam.b, V = cam.a, F = cam.c;
            break;
        }
        V = Normalise(vel, cam.a);
        U = Normalise(Cross(V, cam.c), cam.b);
        F = Normalise(Cross(U, V), cam.c);
        break;
    }
    default: U = cam.b, V = cam.a, F = cam.c; break;  // mode 0 and modes without a frame of their own
    }
}

uint32_t PSysInstance::GetParticleColour(int index, float* weight) {
    const PSysParticle& p = particles[index];
    if (colourCurve.count == 0) {
        colourSum[0] += 1.0f, colourSum[1] += 1.0f, colourSum[2] += 1.0f;
        *weight = 1.0f;
        return 0xFFFFFFFFu;
    }
    if (p.frame < 0 || p.frame >= kPSysNotShown) {
        *weight = 0.0f;
        return 0;
    }
    Vec4 c = colourCurve.Evaluate(p.lifetime > 0.0f ? p.age / p.lifetime : 0.0f);
    if (renderMode == 5) c.x *= 0.5f, c.y *= 0.5f, c.z *= 0.5f;
    c.x = std::clamp(c.x, 0.0f, 1.0f), c.y = std::clamp(c.y, 0.0f, 1.0f), c.z = std::clamp(c.z, 0.0f, 1.0f);
    colourSum[0] += c.x, colourSum[1] += c.y, colourSum[2] += c.z;
    *weight = c.z;
    auto byte = [](float v) { return v > 0.0f ? uint32_t(std::min(v, 1.0f) * 255.0f) : 0u; };
    return byte(c.w) << 24 | byte(c.x) << 16 | byte(c.y) << 8 | byte(c.z);
}

void PSysInstance::BuildParticleQuad(PSysVertex* out, int32_t* counter, int index) {
    PSysParticle& p = particles[index];
    const Vec4 s3 = GetParticleSize(index);
    const bool shown = p.frame >= 0 && p.frame <= kPSysNotShown;
    const float theta = shown && p.lifetime != 0.0f ? p.age / p.lifetime * p.rotationRate + rotationBirth : 0.0f;
    Vec4 U, V, F;
    GetEmitterFrame(index, U, V, F);
    const Vec4 Up = Scale(U, s3.x), Vp = Scale(V, s3.y);
    const int32_t cx = std::clamp(sheetColumns, 0, 11), cy = std::clamp(sheetRows, 0, 11);
    const int32_t last = (1 << (cx + cy)) - 1, columnMask = (1 << cx) - 1;
    const float du = 1.0f / float(1 << cx), dv = 1.0f / float(1 << cy);
    int32_t f0 = (flags & kPSysRandomFrame) ? (p.seed & last) : 0;
    int32_t f1 = f0 + 1;
    const float product = p.age * 0.03f * p.animRate;
    const int32_t e = std::isfinite(product) && std::fabs(product) < 2e9f ? int32_t(product) : 0;
    const int32_t whole = e >> 8;
    const float fraction = float(e & 255) / 256.0f;
    f0 = SpriteFrame(f0, whole, last, animMode);
    f1 = SpriteFrame(f1, whole, last, animMode);
    const float u0 = float(f0 & columnMask) * du, v0 = float(f0 >> cx) * dv;
    const float u1 = float(f1 & columnMask) * du, v1 = float(f1 >> cx) * dv;
    float weight = 0.0f;
    const uint32_t colour = GetParticleColour(index, &weight);
    p.weight = weight * s3.x * s3.y;
    Vec4 P[4] = {Sub(Scale(Up, -1.0f), Vp), Add(Scale(Up, -1.0f), Vp), Sub(Up, Vp), Add(Up, Vp)};
    // The angle's low 32 bits: truncation wraps like the remainder by 2^32 while the product fits 64 bits.
    const double scaled = double(theta) * 11930465.0;
    const uint32_t angle = std::fabs(scaled) < 9.0e18 ? uint32_t(int64_t(scaled))
                           : std::isfinite(scaled)   ? uint32_t(int64_t(std::fmod(scaled, 4294967296.0)))
                                                     : 0u;
    const float sn = SineTable256[angle >> 24], cs = SineTable256[(angle + 0x40000000u) >> 24];
    const Vec4 axis = Normalise(F, {0, 0, -1, 0});
    for (Vec4& c : P) {
        // Rodrigues' rotation about the facing axis.
        const Vec4 r = Add(Add(Scale(c, cs), Scale(Cross(axis, c), sn)), Scale(axis, Dot(axis, c) * (1.0f - cs)));
        c = Add(r, p.position);
        if (flags & kPSysSitOnEdge) c = Add(c, Vp);
    }
    const Vec4 t = Normalise(Sub(P[3], P[1]), {1, 0, 0, 0});
    const Vec4 n = Cross(t, Normalise(Sub(P[0], P[1]), {0, 1, 0, 0}));
    auto put = [&](const Vec4& at, float a, float b, float c, float d) {
        PSysVertex& w = out[(*counter)++];
        w.position[0] = at.x, w.position[1] = at.y, w.position[2] = at.z;
        w.colour = colour;
        w.uv0[0] = a, w.uv0[1] = b, w.uv1[0] = c, w.uv1[1] = d;
        w.blend = fraction;
        w.normal[0] = n.x, w.normal[1] = n.y, w.normal[2] = n.z;
        w.tangent[0] = t.x, w.tangent[1] = t.y, w.tangent[2] = t.z;
        w.sign = -1.0f;
    };
    put(P[0], u0, v0 + dv, u1, v1 + dv);
    put(P[0], u0, v0 + dv, u1, v1 + dv);
    put(P[1], u0, v0, u1, v1);
    put(P[2], u0 + du, v0 + dv, u1 + du, v1 + dv);
    put(P[3], u0 + du, v0, u1 + du, v1);
    put(P[3], u0 + du, v0, u1 + du, v1);
}

void PSysInstance::BuildVertices(PSysVertex* out, int32_t* counter, int slot) {
    PSysRenderLists& lists = PSysMutableLists();
    lists.rangeStart[slot] = -1, lists.rangeCount[slot] = 0;
    if (state != kPSysRunning || (flags & kPSysTemplate) || !particles) return;
    const bool visible = g_PSysCamera.planeCount > 0
                             ? SphereInsidePlanes(g_PSysCamera.planes, g_PSysCamera.planeCount, sphereCentre, sphereRadius)
                             : SphereInsidePlanes(g_PSysCamera.viewPlanes, 5, sphereCentre, sphereRadius);
    if (!visible || liveCount <= 0) return;
    const int32_t start = *counter;
    const Vec4 eye = KLPSysMgr::cameraPosition;
    const float near2 = softness[2] * softness[2];
    for (int32_t i = 0; i < liveCount && *counter < kPSysMaxVertices; ++i) {
        const Vec4 d = Sub(particles[i].position, eye);
        if (Dot(d, d) > near2) BuildParticleQuad(out, counter, i);
    }
    lists.rangeStart[slot] = start;
    lists.rangeCount[slot] = *counter - start;
}

void KLPSysMgr::ClassifySystem(int32_t slot) {
    PSysInstance* s = Slot(slot);
    PSysRenderLists& lists = PSysMutableLists();
    if (!s || s->state != kPSysRunning || (s->flags & kPSysTemplate) || !s->particles) return;
    if (lists.rangeStart[slot] == -1 || lists.rangeCount[slot] == 0) return;
    const int32_t m = s->renderMode;
    const bool lit = (s->flags & kPSysLit) != 0;
    const int32_t kind = m == 0 ? (lit ? 3 : 0) : m == 1 ? 1 : m == 5 ? (lit ? 4 : 2) : 0;
    const int32_t group = ((s->flags & kPSysGroup1) || PARTICLEQUALITY == 2) ? 1 : 0;
    const int32_t base = m == 1 ? 2 : m == 5 ? 4 : 0;
    auto add = [&](int32_t layer) {
        int32_t& n = lists.counts[layer][kind];
        if (n < kPSysSlots) lists.slots[layer][kind][n++] = int16_t(slot);
    };
    add(base + group);
    if (m == 0 || m == 1) {
        if (s->flags & kPSysMirrorLayer) add(8);
        else if (s->flags & kPSysWater6) add(6);
        if (s->flags & kPSysWater7) add(7);
    }
}
