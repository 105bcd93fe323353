// One update of one particle system: emission, the default hooks, curves, bounds, light and the cycle.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "app/core/engine_heap.h"
#include "app/core/random.h"
#include "render/light_set.h"
#include "render/lighting/object_lights.h"
#include "render/lighting/particles/psys.h"

namespace {

Vec4 Add4(const Vec4& a, const Vec4& b) { return {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w}; }
Vec4 Sub4(const Vec4& a, const Vec4& b) { return {a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w}; }
Vec4 Scale4(const Vec4& a, float s) { return {a.x * s, a.y * s, a.z * s, a.w * s}; }
Vec4 SimCross(const Vec4& a, const Vec4& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0.0f};
}
float SimDot(const Vec4& a, const Vec4& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
float SimLength(const Vec4& a) { return std::sqrt(SimDot(a, a)); }
// A zero vector keeps the fallback instead of becoming NaN.
Vec4 SimNormalise(const Vec4& a, const Vec4& fallback) {
    const float l = SimLength(a);
    return l > 1e-12f ? Scale4({a.x, a.y, a.z, 0.0f}, 1.0f / l) : fallback;
}
Vec4 XYZ(const Vec4& a) { return {a.x, a.y, a.z, 0.0f}; }
float Fraction() { return RandomFloat(); }
float RandomIn(float min, float range) { return min + Fraction() * range; }

}  // namespace

void PSysCurve::SetKeys(int n, const float* t, const Vec4* v) {
    count = std::clamp(n, 0, kPSysCurveKeys);
    for (int i = 0; i < count; ++i) times[i] = t[i], values[i] = v[i];
}

Vec4 PSysCurve::Evaluate(float t) const {
    if (t < 0.0f) t = 0.0f;
    int i = -1;
    for (int k = 0; k < count; ++k)
        if (times[k] <= t) i = k;
    if (i < 0) return values[0];
    if (i == count - 1) return values[i];
    const int k = i + 1;
    const float f = (times[k] - t) / (times[k] - times[i]);
    return Add4(Scale4(values[k], 1.0f - f), Scale4(values[i], f));
}

Vec4 RandomBoxPoint(const float e[4]) {
    const float r1 = Fraction(), r2 = Fraction(), r3 = Fraction(), r4 = Fraction();
    return {r4 * e[0], r3 * e[1], r2 * e[2], r1 * e[3]};
}

PSysInstance::PSysInstance() { Reset(); }

PSysInstance::~PSysInstance() { FreeBlocks(); }

void PSysInstance::FreeBlocks() {
    EngineHeapFree(particles);
    EngineHeapFree(skinSamples);
    EngineHeapFree(emissionPoints);
    EngineHeapFree(skinBlock);
    std::free(ownerBlock);
    particles = nullptr, skinSamples = nullptr, emissionPoints = nullptr, skinBlock = nullptr, ownerBlock = nullptr;
    emissionPointCount = 0, skinModel = 0, attachedModel = 0;
}

void PSysInstance::Reset() {
    liveCount = emitted = budget = 0;
    state = kPSysFree;
    const float t0 = 0.0f;
    const Vec4 white = {1, 1, 1, 1}, unit = {1, 1, 1, 0};
    colourCurve.SetKeys(1, &t0, &white);
    sizeCurve.SetKeys(1, &t0, &unit);
    birthTemplate = {}, deathTemplate = {};
    for (int k = 0; k < 2; ++k) material.diffuse.textures[k] = -1, material.diffuse.samplerSlots[k] = -1;
    for (int k = 0; k < 3; ++k) material.normal.textures[k] = -1, material.normal.samplerSlots[k] = -1;
    material.diffuse.samplerCount = 0, material.normal.samplerCount = 0;
    materialExtension = &extension;
    surfaceHeight = FLT_MAX;
    // No ceiling above and no floor below until the owner sets them (up is -z).
    ceilingHeight = -FLT_MAX, floorHeight = FLT_MAX;
    viewMask = 3;
    lightMode = 0, spawnOrigin = 0, viewKind = 0, clipMode = 0;
    axisA = {1, 0, 0, 0}, axisB = {0, 1, 0, 0};
    control = 0;
    collisionPlanes = killPlanes = nullptr;
    collisionCount = killCount = 0;
    emitHook = PSysEmitParticle, moveHook = PSysMoveParticle, deathHook = PSysParticleDied, planeHitHook = nullptr;
}

void PSysInstance::SetMode(int32_t newFlags) {
    if (newFlags != flags && materialExtension && materialExtension->owner) materialExtension->owner->Touch();
    flags = newFlags;
}

void PSysInstance::SetRenderMode(int32_t mode) {
    if (mode != renderMode && materialExtension && materialExtension->owner) materialExtension->owner->Touch();
    renderMode = mode;
}

void PSysInstance::Rewind() {
    if (state == kPSysFree || !(flags & kPSysTriggered)) return;
    budget = capacity, liveCount = 0, emitted = 0, state = kPSysRunning;
}

const char* RefusedPSysDesc(const PSysDesc& d) {
    using namespace psysdesc;
    struct Floats {
        int at, n;
        const char* what;
    };
    const auto keys = [&](int countAt) {
        const int32_t n = d.I32(countAt);
        return n < 0 || n > 100 ? 0 : std::min(n, kPSysMaxKeys);
    };
    const int colours = keys(kColourCount), sizes = keys(kSizeCount);
    const Floats fields[] = {
        {kRate, 5, "the rate or a softness"},     {kSizeMin, 8, "a size, speed, rotation, refraction or the scale"},
        {kPosition, 3, "the position"},          {kBox, 3, "the box"},
        {kSpread, 4, "the spread"},              {kAxisA, 3, "the first axis"},
        {kAxisB, 3, "the second axis"},          {kAcceleration, 3, "the acceleration"},
        {kDeathChance, 2, "a chance"},           {kDrag, 2, "the drag or the pull"},
        {kColourTimes, colours, "a colour key's time"}, {kColourValues, 4 * colours, "a colour key"},
        {kSizeTimes, sizes, "a size key's time"},  {kSizeValues, 4 * sizes, "a size key"},
        {kMaterialColour, 4, "the material colour"}, {kExtColour, 4, "the extension colour"},
        {kBleed1, 2, "a bleed"},                 {kMaterialParam, 3, "the material value, specular power or surface offset"},
        {kCeilParams, 4, "the ceiling's values"},  {kFloorParams, 4, "the floor's values"},
    };
    for (const Floats& f : fields)
        for (int k = 0; k < f.n; ++k)
            if (!std::isfinite(d.F32(f.at + 4 * k))) return f.what;
    return nullptr;
}

void PSysInstance::InitFromDesc(PSysDesc& d) {
    using namespace psysdesc;
    Reset();
    // Times and rates in the integers' safe range: a lifetime, a delay and an animation rate are summed and
    // differenced, and a lifetime is taken back to an integer frame.
    const auto bounded = [&](int off) { return std::clamp(d.I32(off), -kPSysLargestDescInt, kPSysLargestDescInt); };
    int32_t count = d.I32(kCount);
    if (count < -1) count = 0;
    rate = d.F32(kRate);
    if (rate == 0.0f) rate = 1.0f;
    softness[0] = d.F32(kSoft1) == 0.0f ? 0.01f : d.F32(kSoft1);
    softness[1] = d.F32(kSoft3), softness[2] = d.F32(kSoft2), softness[3] = d.F32(kSoft4);
    const float scale = d.F32(kScale);
    lifeMin = float(bounded(kLifeMin)), lifeRange = float(bounded(kLifeMax)) - float(bounded(kLifeMin));
    sizeMin = d.F32(kSizeMin), sizeRange = d.F32(kSizeMax) - d.F32(kSizeMin);
    speedMin = d.F32(kSpeedMin) * scale;
    speedRange = d.F32(kSpeedMax) * scale - speedMin;
    rotationBirth = d.F32(kRotBirth), rotationDeath = d.F32(kRotDeath);
    refraction = d.F32(kRefraction);
    position = previousPosition = trailPoint = d.V3(kPosition);
    lightBoxMin = lightBoxMax = position;
    baseMin = baseMax = drawnMin = drawnMax = sphereCentre = position;
    positionSum = {};
    for (int k = 0; k < 3; ++k) box[k] = d.F32(kBox + 4 * k) * scale;
    box[3] = 0.0f;
    for (int k = 0; k < 4; ++k) spread[k] = d.F32(kSpread + 4 * k);
    axisA = createdAxisA = SimNormalise(d.V3(kAxisA), {1, 0, 0, 0});
    axisB = createdAxisB = SimNormalise(d.V3(kAxisB), {0, 1, 0, 0});
    thirdAxis = SimCross(axisA, axisB);
    acceleration = d.V3(kAcceleration);
    // Sheet exponents index 2^(cx + cy) frames: the build's range is 0..11.
    sheetColumns = std::clamp(d.I32(kSheetColumns), 0, 11);
    sheetRows = std::clamp(d.I32(kSheetRows), 0, 11);
    animMin = bounded(kAnimMin), animMax = bounded(kAnimMax), animMode = d.I32(kAnimMode);
    deathChance = std::clamp(d.F32(kDeathChance) * 0.01f, 0.0f, 1.0f);
    birthChance = std::clamp(d.F32(kBirthChance) * 0.01f, 0.0f, 1.0f);
    if (!(deathChance >= 0.0f)) deathChance = 0.0f;
    if (!(birthChance >= 0.0f)) birthChance = 0.0f;
    attachedModel = d.I32(kAttachModel);
    attachBits = d.I32(kAttachBits) | (attachedModel ? 1 : 0);
    drag = d.F32(kDrag), pull = d.F32(kPull);
    frameMode = d.I32(kFrameMode);
    // The description holds five keys per curve, whatever count the data gives.
    auto keyCount = [&](int off) {
        const int32_t n = d.I32(off);
        return n < 0 || n > 100 ? 0 : std::min(n, kPSysMaxKeys);
    };
    float times[kPSysMaxKeys];
    Vec4 values[kPSysMaxKeys];
    const int colours = keyCount(kColourCount);
    for (int k = 0; k < colours; ++k) times[k] = d.F32(kColourTimes + 4 * k), values[k] = d.V4(kColourValues + 16 * k);
    colourCurve.SetKeys(colours, times, values);
    const int sizes = keyCount(kSizeCount);
    for (int k = 0; k < sizes; ++k) {
        const int off = kSizeValues + 16 * k;
        for (int c = 0; c < 3; ++c) d.SetF32(off + 4 * c, d.F32(off + 4 * c) * scale);
        times[k] = d.F32(kSizeTimes + 4 * k), values[k] = d.V4(off);
    }
    sizeCurve.SetKeys(sizes, times, values);
    viewMask = d.I32(kViewMask);
    const Vec4 mc = d.V4(kMaterialColour);
    material.colour[0] = mc.x, material.colour[1] = mc.y, material.colour[2] = mc.z, material.colour[3] = mc.w;
    material.Touch();
    for (int k = 0; k < 4; ++k) extension.colourParams[k] = d.F32(kExtColour + 4 * k);
    extension.bleed[0] = d.F32(kBleed1), extension.bleed[1] = d.F32(kBleed2);
    lightMode = d.I32(kLightMode);
    materialParam = d.F32(kMaterialParam);
    material.Touch();
    material.SetSpecularPower(d.F32(kSpecPower));
    surfaceOffset = d.F32(kSurfaceOffset);
    ceilingMode = d.I32(kCeilMode), floorMode = d.I32(kFloorMode);
    for (int k = 0; k < 4; ++k) ceilingParams[k] = d.F32(kCeilParams + 4 * k), floorParams[k] = d.F32(kFloorParams + 4 * k);
    delayMin = std::max(bounded(kDelayMin), 0), delayMax = std::max(bounded(kDelayMax), delayMin);
    clipMode = d.I32(kClipMode);
    phase = int32_t(((uint32_t(RandomInt(-1)) & 0xFFFFu) * 1000u) >> 16);
    if (d.I32(kTexture1) != -1) material.diffuse.AddSlot(d.I32(kTexture1));
    if (d.I32(kTexture2) != -1) material.normal.AddSlot(d.I32(kTexture2));
    SetMode(d.I32(kFlags));
    SetRenderMode(d.I32(kRenderMode));
    emitterOffset = {};
    lightHandle = 0;
    lightUpdate = {};
    stop = stopRequest = waiting = remaining = 0;
    stopForGood = 0;
    colourSum[0] = colourSum[1] = colourSum[2] = 0.0f;
    colourWeight = 1.0f;
    if (d.I32(kSkinModel) > 0) SetSkinEmitter(d.I32(kSkinModel));
    AllocateParticles(count);
}

void PSysInstance::AllocateParticles(int32_t count) {
    if (count == -1) {
        status |= 1;
        // In float and bounded first: map data may give a rate and lifetime whose product no int holds.
        const float n = rate * (lifeMin + lifeRange) * 0.001f;
        count = n >= float(kPSysMaxVertices) ? kPSysMaxVertices : n > 0.0f ? int32_t(n) : 0;
    } else {
        status &= ~1;
    }
    // A frame draws at most kPSysMaxVertices / 6 particles in all: a system never holds more.
    count = std::clamp(count, 0, kPSysMaxVertices / 6);
    if (count == capacity && count == budget && particles) return;
    capacity = count, liveCount = 0, emitted = 0;
    if (flags & kPSysTriggered) budget = 0, state = kPSysArmed;
    else budget = count, state = kPSysRunning;
    EngineHeapFree(particles);
    particles = nullptr;
    if (count <= 0) return;
    particles = static_cast<PSysParticle*>(EngineHeapAllocNoContext(sizeof(PSysParticle) * size_t(count)));
    if (!particles) {  // a count the heap cannot hold: an empty system, so nothing indexes the missing array
        capacity = budget = 0;
        return;
    }
    for (int32_t i = 0; i < count; ++i) {
        particles[i] = {};
        particles[i].seed = int32_t(uint32_t(RandomInt(-1)) % 0x7fffffffu);
    }
}

void PSysInstance::SetSkinEmitter(int32_t model) {
    ScopedLock lock(PSysUpdateLock);
    skinModel = model;
    const int32_t n = PSysSkinVertexCount(model);
    if (n <= 0) return;
    skinSamples = static_cast<float*>(EngineHeapAllocNoContext(sizeof(float) * 6 * size_t(n)));
    emissionPoints = static_cast<float*>(EngineHeapAllocNoContext(sizeof(float) * 6 * size_t(n)));
    if (!skinSamples || !emissionPoints) return;
    const int32_t got = PSysSkinVertices(model, skinSamples, n);
    std::copy(skinSamples, skinSamples + 6 * std::clamp(got, 0, n), emissionPoints);
    emissionPointCount = std::clamp(got, 0, n);
}

void PSysInstance::UpdateSkinEmitter() {
    // The posed vertices of the model each pass; a model whose points were not taken leaves them as made.
    if (!emissionPoints || emissionPointCount <= 0) return;
    PSysSkinVertices(skinModel, emissionPoints, emissionPointCount);
}

Vec4 PSysInstance::GetParticleSize(int index) const {
    const PSysParticle& p = particles[index];
    if (sizeCurve.count == 0) return {p.baseSize, p.baseSize, p.baseSize, 0.0f};
    if (p.frame < 0 || p.frame >= kPSysNotShown) return {};
    const Vec4 s = sizeCurve.Evaluate(p.lifetime > 0.0f ? p.age / p.lifetime : 0.0f);
    return {s.x * p.baseSize, s.y * p.baseSize, s.z * p.baseSize, 0.0f};
}

void PSysInstance::Update(float seconds, const LightRecord* lights, uint32_t lightCounter) {
    const float ms = seconds * 1000.0f;
    frameMs = ms;
    frameSeconds = seconds;
    if ((flags & kPSysFrozen) || control == 255) return;
    if (flags & kPSysSurfaceSnap) {
        position = SnapEmitterToSurface(position, &surfaceHeight);
        position.z -= surfaceOffset;
    }
    int32_t n = 0;
    if (!(control & 1) && liveCount < budget && stop == 0) {
        const float x = rate * ms * 0.001f + remainder;
        // Held to the integers' range (the largest floats below 2^31) before the count is taken from it.
        const float held = x == x ? std::clamp(x, -2147483520.0f, 2147483520.0f) : 0.0f;
        n = int32_t(held);
        remainder = held == x ? x - float(n) : 0.0f;
        n = std::min(n, budget - liveCount);
    }
    if (n > 0) {
        const Vec4 saved = position;
        const Vec4 step = Scale4(Sub4(position, previousPosition), 1.0f / float(n));
        position = previousPosition;
        Vec4 firstBorn = {};
        for (int i = 0; i < n && liveCount < capacity; ++i) {
            const int32_t e = liveCount;
            if (!(flags & kPSysEmitterSpace)) position = Add4(position, step);
            emitHook(*this, i, particles[e]);
            ++liveCount, ++emitted;
            if (spawnOrigin == 1 && i > 0)
                particles[e].position =
                    Add4(particles[e].position, Scale4(Sub4(trailPoint, particles[e].position), float(i) / float(n)));
            if (i == 0) firstBorn = particles[e].position;
        }
        if (spawnOrigin == 1) trailPoint = firstBorn;
        position = saved;
    }
    if (attachedModel > 0 && (attachBits & 2)) {
        // The axes given at creation turn with the model as directions; they never compound.
        Matrix4 m;
        if (PSysAttachedWorldMatrix(attachedModel, m)) {
            const Vec3 a = Vec3TransformNormal(MakeVec3(createdAxisA.x, createdAxisA.y, createdAxisA.z), m);
            const Vec3 b = Vec3TransformNormal(MakeVec3(createdAxisB.x, createdAxisB.y, createdAxisB.z), m);
            axisA = SimNormalise({a.x, a.y, a.z, 0.0f}, createdAxisA);
            axisB = SimNormalise({b.x, b.y, b.z, 0.0f}, createdAxisB);
        }
    }
    if (skinModel > 0) UpdateSkinEmitter();
    if (!(status & 1) && emitted >= budget && state != kPSysArmed) stop = 1;
    baseMin = baseMax = drawnMin = drawnMax = XYZ(position);
    positionSum = {};
    weightSum = 0.0f;
    weightedSum = {};
    const Vec4 moved = Sub4(position, previousPosition);
    for (int32_t j = 0; j < liveCount;) {
        PSysParticle& p = particles[j];
        ++p.frame;
        p.age += ms;
        moveHook(*this, j, p);
        if (flags & kPSysEmitterSpace) p.position = Add4(p.position, XYZ(moved));
        const Vec4 s3 = GetParticleSize(j);
        const float r = std::max(s3.x, s3.y);
        if (control & 2) p.lifetime = 0.0f;
        weightSum += p.weight;
        weightedSum = Add4(weightedSum, Scale4(XYZ(p.position), p.weight));
        if (p.age > p.lifetime) {
            deathHook(*this, j, p);
            if (j != liveCount - 1) particles[j] = particles[liveCount - 1];
            --liveCount;
            continue;
        }
        const Vec4 q = XYZ(p.position);
        const Vec4 b = {p.baseSize, p.baseSize, p.baseSize, 0.0f}, rr = {r, r, r, 0.0f};
        auto grow = [](Vec4& lo, Vec4& hi, const Vec4& a, const Vec4& c) {
            lo = {std::min(lo.x, a.x), std::min(lo.y, a.y), std::min(lo.z, a.z), 0.0f};
            hi = {std::max(hi.x, c.x), std::max(hi.y, c.y), std::max(hi.z, c.z), 0.0f};
        };
        grow(baseMin, baseMax, Sub4(q, b), Add4(q, b));
        positionSum = Add4(positionSum, q);
        grow(drawnMin, drawnMax, Sub4(q, rr), Add4(q, rr));
        ++j;
    }
    if ((flags & kPSysLit) && liveCount > 0) {
        extension.lightCentre = weightSum > 0.01f ? Scale4(weightedSum, 1.0f / weightSum)
                                                  : Scale4(Add4(baseMin, baseMax), 0.5f);
        extension.lightCentre.w = 0.0f;
        if (flags & kPSysExactLightBox) {
            lightBoxMin = baseMin, lightBoxMax = baseMax;
        } else {
            // The box stays between the ceiling (its smallest z) and the floor (its largest z).
            Vec4 lo = baseMin, hi = baseMax;
            if (lo.z < ceilingHeight) lo.z = ceilingHeight;
            if (hi.z > floorHeight) hi.z = floorHeight;
            auto approach = [](float& v, float target) {
                const float d = target - v;
                v = std::fabs(d) < 1.0f ? target : v + (d > 0.0f ? 1.0f : -1.0f);
            };
            approach(lightBoxMin.x, lo.x), approach(lightBoxMin.y, lo.y), approach(lightBoxMin.z, lo.z);
            approach(lightBoxMax.x, hi.x), approach(lightBoxMax.y, hi.y), approach(lightBoxMax.z, hi.z);
        }
        if (renderMode != 5 || lightMode == 1) {
            const Vec3 hi = MakeVec3(lightBoxMax.x, lightBoxMax.y, lightBoxMax.z);
            const Vec3 lo = MakeVec3(lightBoxMin.x, lightBoxMin.y, lightBoxMin.z);
            const Vec4 centre = Scale4(Add4(lightBoxMin, lightBoxMax), 0.5f);
            const Vec4 c = {centre.x, centre.y, centre.z, SimLength(Sub4(lightBoxMax, centre))};
            if (lights)
                GatherAffectingLightsFrom(lights, lightCounter, extension.lights, &hi, &lo, c, 0, MaxLightsPerObject,
                                          0xFFFFFFFFu, nullptr, nullptr, 0);
            else
                GatherAffectingLights(extension.lights, &hi, &lo, c, 0, MaxLightsPerObject, 0xFFFFFFFFu, nullptr,
                                      nullptr, 0);
        }
    }
    if (stop && liveCount == 0) {
        if ((flags & kPSysOneShot) || spawnOrigin == 1 || spawnOrigin == 2 || stopForGood) {
            status &= ~1;
            state = kPSysFinished;
            budget = 0;
        } else {
            if (!waiting && delayMin > 0) waiting = 1, remaining = RandomInt(delayMax - delayMin) + delayMin;
            if (waiting) {
                remaining -= int32_t(ms);
                if (remaining <= 0) waiting = 0, remaining = 0;
            }
            if (remaining == 0) {
                // A new cycle emits its whole budget again.
                stop = 0, stopRequest = 0, emitted = 0;
                if ((flags & kPSysTriggered) || (control & 1)) state = kPSysArmed, budget = 0;
            }
        }
    }
    sphereCentre = Scale4(Add4(baseMin, baseMax), 0.5f);
    sphereRadius = SimLength(Sub4(baseMax, sphereCentre));
    if (liveCount != 0) {
        const float inv = 1.0f / float(liveCount);
        for (float& c : colourSum) c *= inv;
        positionSum = Scale4(positionSum, inv);
    }
    if (lightHandle) UpdateLight();
    colourSum[0] = colourSum[1] = colourSum[2] = 0.0f;
    colourWeight = 1.0f;
    previousPosition = position;
    if (stopRequest) stop = 1;
}

void PSysInstance::UpdateLight() {
    // The light API is the main thread's: the values wait in the slot for KLPSysMgr::ApplySystemLights.
    lightUpdate.position = positionSum;
    lightUpdate.colour = {colourSum[0], colourSum[1], colourSum[2], 1.0f};
    lightUpdate.radius = sphereRadius;
    lightUpdate.pending = 1;
}

void PSysEmitParticle(PSysInstance& s, int, PSysParticle& p) {
    p.animRate = float(RandomInt(s.animMax - s.animMin) + s.animMin);
    p.seed = int32_t(uint32_t(RandomInt(-1)) % 0x7fffffffu);
    Vec4 base = Add4(XYZ(s.position), XYZ(s.emitterOffset));
    Vec4 a = s.axisA, b = s.axisB;
    if (s.emissionPointCount > 0 && s.emissionPoints) {
        const int32_t k = std::min(int32_t(Fraction() * float(s.emissionPointCount)), s.emissionPointCount - 1);
        const float* e = s.emissionPoints + 6 * k;
        base = {e[0], e[1], e[2], 0.0f};
        const Vec4 n = SimNormalise({e[3], e[4], e[5], 0.0f}, {0, 0, -1, 0});
        // A normal along y gives no first axis: x stands in for it.
        a = SimNormalise(SimCross(n, {0, -1, 0, 0}), {1, 0, 0, 0});
        b = SimNormalise(SimCross(n, {1, 0, 0, 0}), {0, 1, 0, 0});
    }
    const Vec4 t = SimCross(a, b);
    s.thirdAxis = t;
    const float speed = RandomIn(s.speedMin, s.speedRange);
    const float r = Fraction();
    const double A = s.spread[0] * r + s.spread[2] * (1.0f - r);
    const double B = s.spread[1] * r + s.spread[3] * (1.0f - r);
    Vec4 dir = t;
    if (A > 0.0 || B > 0.0) {
        const float u = 0.5f - Fraction(), v = 0.5f - Fraction();
        const float l = std::sqrt(u * u + v * v);
        const float cu = l > 0.0f ? u / l : 1.0f, cv = l > 0.0f ? v / l : 0.0f;
        const Vec4 pa = Add4(Scale4(a, cu), Scale4(b, cv));
        const Vec4 q = SimCross(pa, t);
        const double kDeg = 3.14159265358979323846 / 180.0;
        const double ta = std::tan(A * kDeg), tb = std::tan(B * kDeg);
        const double den = std::sqrt(std::pow(std::fabs(cu) * tb, 2) + std::pow(std::fabs(cv) * ta, 2));
        const float theta = float(den > 0.0 ? std::atan(ta * tb / den) : 0.0);
        const float c = std::cos(theta), sn = std::sin(theta);
        dir = Add4(Add4(Scale4(t, c), Scale4(SimCross(q, t), sn)), Scale4(q, SimDot(q, t) * (1.0f - c)));
    }
    p.velocity[0] = dir.x * speed, p.velocity[1] = dir.y * speed, p.velocity[2] = dir.z * speed;
    const Vec4 bp = RandomBoxPoint(s.box);
    const Vec4 o = {bp.x - s.box[0] * 0.5f, bp.y - s.box[1] * 0.5f, bp.z - s.box[2] * 0.5f, 0.0f};
    p.position = XYZ(Add4(Add4(Add4(base, Scale4(a, o.x)), Scale4(b, o.y)), Scale4(t, o.z)));
    p.rotationRate = s.rotationDeath - s.rotationBirth;
    if ((s.flags & kPSysRandomSpin) && Fraction() > 0.5f) p.rotationRate = -p.rotationRate;
    p.frame = 0, p.age = 0.0f;
    p.lifetime = RandomIn(s.lifeMin, s.lifeRange);
    p.baseSize = RandomIn(s.sizeMin, s.sizeRange);
    p.child = {};
    if (s.birthTemplate.slot && s.birthChance >= Fraction()) {
        p.child = KLPSysMgr::CloneSystem(s.birthTemplate);
        if (PSysInstance* c = KLPSysMgr::Find(p.child)) {
            c->emitterOffset = {};
            c->position = c->previousPosition = c->trailPoint = p.position;
            c->axisA = c->createdAxisA = {1, 0, 0, 0};
            c->axisB = c->createdAxisB = {0, -1, 0, 0};
            c->SetMode(c->flags & ~kPSysTemplate);
            c->spawnOrigin = 1;
            c->stop = 0;
        }
    }
}

namespace {

void Push(float& vz, float f, float dt) { vz -= f * dt + f * dt * dt * 0.5f; }

// One of the floor (below, sign +1) or ceiling (above, sign -1) modes.
// Floor and ceiling work in heights (up is -z in the world): z, v.z and the limit are negated around them.
void ApplyLimitUp(int32_t mode, const float* params, float h, float sign, Vec4& p, Vec4& v, PSysParticle& P,
                  float dt);
void ApplyLimit(int32_t mode, const float* params, float h, float sign, Vec4& p, Vec4& v, PSysParticle& P, float dt) {
    if (mode < 1 || mode > 4) return;
    p.z = -p.z, v.z = -v.z;
    ApplyLimitUp(mode, params, -h, sign, p, v, P, dt);
    p.z = -p.z, v.z = -v.z;
}
void ApplyLimitUp(int32_t mode, const float* params, float h, float sign, Vec4& p, Vec4& v, PSysParticle& P,
                  float dt) {
    const float B = h + params[0], T = h + params[1], e = params[2];
    auto beyond = [&](float z, float limit) { return sign > 0.0f ? z < limit : z > limit; };
    switch (mode) {
    case 1:
        if (beyond(p.z, T) && B != T) Push(v.z, (p.z - T) * e / (B - T), dt);
        break;
    case 2:
        if (beyond(p.z, B)) p.z = 2.0f * B - p.z, v.z = -e * v.z;
        break;
    case 3: {
        if (!beyond(p.z, T) || !(sign > 0.0f ? v.z < 0.0f : v.z > 0.0f) || B == T) break;
        const float s = std::max(0.0f, 1.0f - (p.z - T) / (B - T));
        const float speed = SimLength(v);
        if (speed <= 0.0f) break;
        const Vec4 d = Scale4(v, 1.0f / speed);
        if (sign > 0.0f ? d.z < -s : d.z > s) {
            const float k = std::sqrt(std::max(0.0f, 1.0f - s * s)) / std::max(std::sqrt(std::max(0.0f, 1.0f - d.z * d.z)), 0.01f);
            const Vec4 nd = SimNormalise({d.x * k, d.y * k, sign > 0.0f ? -s : s, 0.0f}, d);
            v = Scale4(nd, speed);
        }
        break;
    }
    case 4:
        if (beyond(p.z, B)) P.lifetime = 0.0f;
        break;
    default: break;
    }
}

}  // namespace

void PSysMoveParticle(PSysInstance& s, int, PSysParticle& P) {
    const float dt = s.frameSeconds;
    const Vec4 g = s.acceleration;
    Vec4 v = {P.velocity[0] + g.x * dt + g.x * dt * dt * 0.5f, P.velocity[1] + g.y * dt + g.y * dt * dt * 0.5f,
              P.velocity[2] + g.z * dt + g.z * dt * dt * 0.5f, 0.0f};
    Vec4 p = Add4(XYZ(P.position), Scale4(v, dt));
    v.z += s.pull * dt + s.pull * dt * dt * 0.5f;
    if (s.drag > 0.0f) v = Scale4(v, 1.0f - (s.drag * dt + s.drag * dt * dt * 0.5f));
    ApplyLimit(s.floorMode, s.floorParams, s.floorHeight, 1.0f, p, v, P, dt);
    ApplyLimit(s.ceilingMode, s.ceilingParams, s.ceilingHeight, -1.0f, p, v, P, dt);
    for (int32_t k = 0; s.collisionPlanes && k < s.collisionCount; ++k) {
        const PSysPlane& pl = s.collisionPlanes[k];
        const Vec4 n = {pl.nx, pl.ny, pl.nz, 0.0f};
        if (SimDot(n, p) - pl.d >= 0.0f) continue;
        if (s.planeHitHook) s.planeHitHook(s, k, P);
        v = Sub4(v, Scale4(n, (1.0f + pl.e) * SimDot(n, v)));
        p = Add4(XYZ(P.position), Scale4(v, dt));
    }
    for (int32_t k = 0; s.killPlanes && k < s.killCount; ++k) {
        const PSysPlane& pl = s.killPlanes[k];
        const Vec4 n = {pl.nx, pl.ny, pl.nz, 0.0f};
        if (SimDot(n, p) - pl.d >= 0.0f) continue;
        if (s.planeHitHook) s.planeHitHook(s, k, P);
        P.position = p;
        P.velocity[0] = v.x, P.velocity[1] = v.y, P.velocity[2] = v.z;
        P.age = P.lifetime + 1.0f;
        P.frame = int32_t(P.lifetime + 1.0f);
        return;
    }
    P.position = XYZ(p);
    P.velocity[0] = v.x, P.velocity[1] = v.y, P.velocity[2] = v.z;
    if (PSysInstance* c = KLPSysMgr::Find(P.child)) {
        c->emitterOffset = {};
        c->position = c->previousPosition = P.position;
    }
}

void PSysParticleDied(PSysInstance& s, int, PSysParticle& P) {
    if (PSysInstance* c = KLPSysMgr::Find(P.child)) c->stop = 1;
    P.child = {};
    if (s.deathTemplate.slot && s.deathChance >= Fraction()) {
        const PSysHandle h = KLPSysMgr::CloneSystem(s.deathTemplate);
        if (PSysInstance* c = KLPSysMgr::Find(h)) {
            c->emitterOffset = {};
            c->position = c->previousPosition = c->trailPoint = XYZ(P.position);
            c->axisA = c->createdAxisA = {1, 0, 0, 0};
            c->axisB = c->createdAxisB = {0, 1, 0, 0};
            c->SetMode((c->flags & ~kPSysTemplate) | kPSysOneShot);
            c->spawnOrigin = 2;
        }
    }
}
