#include "physics/water/body_water_forces.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "app/core/console.h"
#include "app/core/random.h"
#include "models/instances/model_parts.h"
#include "models/instances/model_transforms.h"
#include "physics/body_records.h"
#include "physics/physics_characters.h"
#include "physics/physics_lock.h"
#include "physics/physics_world.h"
#include "physics/water/water_forces.h"
#include "platform/physics/phys_body.h"
#include "platform/physics/phys_shapes.h"
#include "platform/physics/phys_world.h"
#include "world/map.h"

BodyWaterModelServices g_BodyWaterModels = {};

namespace {

std::atomic<int32_t> s_splashes{0}, s_sprays{0}, s_dropped{0};

constexpr float kSphereCorner = 0.70710677f;
constexpr float kHoverLift = 1.225f;
constexpr float kPushShare = 0.125f;
constexpr float kImpulseFloor = 0.001f;

// The corner order: (+,+,+), (+,-,+), (-,+,+), (-,-,+), then the same with -z.
constexpr float kCornerSigns[8][3] = {{1, 1, 1},  {1, -1, 1},  {-1, 1, 1},  {-1, -1, 1},
                                      {1, 1, -1}, {1, -1, -1}, {-1, 1, -1}, {-1, -1, -1}};

bool Has(const PhysRigidBody* b, uint32_t key) { return b->HasProperty(key) != 0; }

// Not through the instance's centre: that one caches into the instance, which the frame reads while the step runs.
float ModelRadius(uint32_t handle) { return GetModelInstanceRadius(ModelInstanceHandle(handle)); }

int ModelBounds(uint32_t handle, Vec3* lo, Vec3* hi) {
    Vec4 mx = {}, mn = {};
    if (!GetModelInstanceBounds(ModelInstanceHandle(handle), mx, mn)) return 0;
    *lo = MakeVec3(mn.x, mn.y, mn.z), *hi = MakeVec3(mx.x, mx.y, mx.z);
    return 1;
}

// The submersion of a hovering content body's position (cm); 0 without water.
float HoverSubmersion(const Vec3& p) {
    PhysicsWaterColumn c;
    const Vec3 g = Vec3Scale(p, 100.0f);
    if (!LookUpWaterColumn(g, &c, true)) return 0.0f;
    return c.depth > kWaterDryColumn && c.floor + c.depth > g.z ? c.floor + c.depth - g.z : 0.0f;
}

void FreezeBodies() {
    const int n = GetBodyMotionListCount(0);
    for (int i = 0; i < n; ++i) {
        PhysicsBodyRecord* r = GetBodyRecord(GetBodyMotionListEntry(0, i));
        if (!r || r->retiring || !r->body) continue;
        r->body->Activate();
        r->body->SetLinearVelocity(MakeVec3(0, 0, 0));
        r->body->Activate();
        r->body->SetAngularVelocity(MakeVec3(0, 0, 0));
    }
}

// The drag of one corner at most stops an eighth of the corner's motion through the water in one
// sub-step: a light body entering fast would otherwise be thrown back out faster than it came.
void LimitCornerDrag(Vec4* d, const Vec3& velocity, float mass, float dt) {
    const float len = std::sqrt(d->x * d->x + d->y * d->y + d->z * d->z);
    const float most = 0.125f * Vec3Length(velocity) * 0.01f * mass * mass / dt;
    if (len > most && len > 0.0f) {
        const float s = most / len;
        d->x *= s, d->y *= s, d->z *= s;
    }
}

constexpr float kLeaveWaterSeconds = 0.1f;

// The outside pushes (blasts, water powers, jets) go through the same inverse mass as the water's mass-squared
// terms, so the velocity a share gives is dt x 0.125 x push / mass^2: a 40 kg crate two metres from a grenade gains
// 0.17 m/s a sub-step, a 2 kg body 69. The eight corners' shares are scaled together so that they never take the
// body's speed along their sum past kOutsidePushSpeedLimit, the limit the ragdoll bones keep for their outside
// pushes; a heavy body's push is untouched.
float CornerPushScale(const Vec3* shares, const Vec3& velocity, float invMass) {
    Vec3 sum = MakeVec3(0, 0, 0);
    for (int i = 0; i < 8; ++i) sum = Vec3Add(sum, shares[i]);
    return OutsidePushScale(Vec3Scale(sum, invMass * invMass), velocity);
}

void Splash(PhysicsBodyRecord* r, const Vec3& p, const Vec3& v, float mass, const Vec3& lowest, float lowestVz,
            float halfLength, int wet) {
    s_splashes.fetch_add(1, std::memory_order_relaxed);
    if (r->kind == kBodyRecordKindContent) {
        if (g_BodyWaterModels.splashSound)
            g_BodyWaterModels.splashSound(MakeVec3(p.x * 100.0f, p.y * 100.0f, -p.z * 100.0f), Vec3Length(v), mass);
        if (wet)
            ConsolePrint("Water: content %d entered the water\n", r->contentIndex);
        else
            ConsolePrint("Water: content %d left the water at (%.0f, %.0f, %.0f), moving %.0f units a second\n",
                         r->contentIndex, double(p.x * 100.0f), double(p.y * 100.0f), double(-p.z * 100.0f),
                         double(Vec3Length(v) * 100.0f));
    }
    if (r->splashSuppression) return;
    const int n = 3 + RandomInt(5);
    const float u = halfLength / 3.0f;
    for (int k = 0; k < n; ++k) {
        const float r1 = RandomFloat() * 2.0f - 1.0f;
        const float r2 = RandomFloat() * 2.0f - 1.0f;
        const Vec3 at = MakeVec3((lowest.x + u * r2) * 100.0f, (lowest.y + u * r1) * 100.0f, lowest.z * 100.0f);
        if (g_PhysicsWater.spawnSpray) g_PhysicsWater.spawnSpray(-1, at, MakeVec3(0, 0, std::fabs(lowestVz)));
        s_sprays.fetch_add(1, std::memory_order_relaxed);
    }
}

void StepBody(PhysicsBodyRecord* r, float dt, ZWMap* map) {
    PhysRigidBody* body = r->body;
    Vec3 lo, hi;
    if (!g_BodyWaterModels.bounds || !g_BodyWaterModels.bounds(r->modelHandle, &lo, &hi)) return;
    float h[3] = {(hi.x - lo.x) * 0.5f, (hi.y - lo.y) * 0.5f, (hi.z - lo.z) * 0.5f};
    if (body->Shape() && body->Shape()->Type() == kPhysShapeSphere) h[0] = h[1] = std::max(h[0], h[1]) * kSphereCorner;
    for (float& e : h) e = std::fabs(e) * 0.01f;
    if (!std::isfinite(h[0] + h[1] + h[2])) return;
    const PhysTransform t = body->GetTransform();
    const Vec3 p = t.position;
    const Vec3 a0 = PhysRotationAxis(t.rotation, 0), a1 = PhysRotationAxis(t.rotation, 1), a2 = Vec3Cross(a0, a1);

    const BodyWaterFlags flags = ReadBodyWaterProperties(body);
    UpdateFloaterMass(body, flags.floats);
    UpdateFloaterExtentProperties(body, flags.floats, h[0], h[1], h[2]);
    const float mass = body->GetMass();
    const float invMass = mass > 0.0f ? 1.0f / mass : 0.0f;

    int hover = 0;
    float f = 1.0f, S = 0.0f;
    if (r->kind == kBodyRecordKindContent && !flags.floats && map) {
        const ZWContent* c = map->GetContent(r->contentIndex);
        if (c && (c->flags & kContentHoversFlag)) {
            hover = 1;
            S = HoverSubmersion(p);
            const float N = std::clamp(0.01f * (S - r->waterState[3]), -0.2f, 0.2f);
            f = 1.0f + N;
            if (S < 20.0f) hover = 0;
        }
    }
    const float dryBefore = r->waterState[4];
    for (float& w : r->waterState) w = 0.0f;

    Vec3 v = body->GetLinearVelocity();
    const Vec3 w = body->GetAngularVelocity();
    if (flags.floats) {
        if (flags.dampXY) v.x *= 0.25f, v.y *= 0.25f;
        if (flags.dampZ) v.z *= 0.01f;
    }

    const float reach = (g_BodyWaterModels.radius ? g_BodyWaterModels.radius(r->modelHandle) : 0.0f) * 0.01f;
    const int content = r->kind == kBodyRecordKindContent ? r->contentIndex : -1;
    const bool powers = g_PhysicsWater.waterPowerNear && g_PhysicsWater.waterPowerNear(p, reach, content);
    const bool blasts = g_PhysicsBlasts.blastNear && g_PhysicsBlasts.blastNear(p, reach);
    Vec4 jet = {};
    const bool jetOn = SampleJetPush(p, &jet);

    const float B = ComputeBuoyancyCap(mass, h[0], h[1], h[2], flags);

    Vec3 corners[8], offsets[8], velocities[8], pushShares[8] = {};
    for (int i = 0; i < 8; ++i) {
        offsets[i] = Vec3Add(Vec3Add(Vec3Scale(a0, kCornerSigns[i][0] * h[0]), Vec3Scale(a1, kCornerSigns[i][1] * h[1])),
                             Vec3Scale(a2, kCornerSigns[i][2] * h[2]));
        corners[i] = Vec3Add(p, offsets[i]);
        velocities[i] = Vec3Scale(Vec3Add(v, Vec3Cross(w, offsets[i])), 100.0f);
        Vec3 push = MakeVec3(0, 0, 0);
        if (blasts && g_PhysicsBlasts.sampleAtPoint) push = g_PhysicsBlasts.sampleAtPoint(corners[i], 2u, 1);
        if (powers && g_PhysicsWater.applyWaterPower) g_PhysicsWater.applyWaterPower(corners[i], dt, content, 0, -1, &push);
        if (jetOn) push = Vec3Add(push, MakeVec3(jet.x, jet.y, jet.z));
        pushShares[i] = Vec3Scale(push, dt * kPushShare);
    }
    if (blasts || powers || jetOn) {
        const float scale = CornerPushScale(pushShares, body->GetLinearVelocity(), invMass);
        if (scale < 1.0f)
            for (Vec3& share : pushShares) share = Vec3Scale(share, scale);
    }

    int lowest = 0, wet = 0;
    float totalUp = 0.0f;
    Vec3 flowSum = MakeVec3(0, 0, 0);
    for (int i = 0; i < 8; ++i) {
        if (corners[i].z < corners[lowest].z) lowest = i;
        const Vec3 P = Vec3Scale(corners[i], 100.0f);
        // One look-up a corner serves both samplers.
        PhysicsWaterColumn column;
        const PhysicsWaterColumn* found = LookUpWaterColumn(P, &column, true) ? &column : nullptr;
        Vec4 d, b;
        const int status = SampleWaterForceFrom(found, flags.floats != 0, P, velocities[i], &d, &b);
        if (status != kWaterDry) {
            ClampCornerWaterForce(&d, &b, B);
            LimitCornerDrag(&d, velocities[i], mass, dt);
            wet = 1;
        }
        Vec4 g;
        SampleFlowDragFrom(found, P, velocities[i], &g);
        const Vec3 F = MakeVec3(dt * (d.x + g.x), dt * (d.y + g.y), dt * (d.z + g.z));
        Vec3 U = MakeVec3(0, 0, dt * b.z);
        if (status == kWaterSubmergedFlat || hover) U = MakeVec3(0, 0, f * kHoverLift * mass * mass * dt);
        totalUp += U.z;
        flowSum = Vec3Add(flowSum, F);
        const Vec3 J = Vec3Add(Vec3Add(U, F), pushShares[i]);
        const Vec3 impulse = Vec3Scale(J, invMass);
        if (!IsFiniteVec(impulse)) {
            s_dropped.fetch_add(1, std::memory_order_relaxed);
            continue;
        }
        if (Vec3LengthSquared(impulse) > kImpulseFloor) {
            body->Activate();
            body->ApplyPointImpulse(impulse, corners[i]);
        }
    }
    if (wet && g_PhysicsWater.bodyWake) g_PhysicsWater.bodyWake(Vec3Scale(p, 100.0f), Vec3Scale(v, 100.0f));
    UpdateBuoyedFilter(body, totalUp, dt);
    if (IsFiniteVec(flowSum)) r->waterState[0] = flowSum.x, r->waterState[1] = flowSum.y, r->waterState[2] = flowSum.z;
    r->waterState[3] = S;
    // A body leaves the water once it has been dry for kLeaveWaterSeconds: a sub-step whose corners all read dry
    // (a trough under a floating body, its grid rebuilt under it) is no exit, and its return no second splash.
    const float dry = wet || !r->inWater ? 0.0f : dryBefore + dt;
    r->waterState[4] = dry;
    const int inWater = wet || (r->inWater && dry < kLeaveWaterSeconds);
    // A body already in the water at its first step was placed there: it enters nothing, and makes no splash.
    const bool placedInWater = !r->waterStepped && inWater;
    r->waterStepped = 1;
    if (inWater != r->inWater && !placedInWater)
        Splash(r, p, v, mass, corners[lowest], velocities[lowest].z,
               std::sqrt(h[0] * h[0] + h[1] * h[1] + h[2] * h[2]), inWater);
    r->inWater = inWater;
}

}  // namespace

BodyWaterFlags ReadBodyWaterProperties(const PhysRigidBody* body) {
    BodyWaterFlags f;
    if (!Has(body, kBodyWaterFloats) || body->GetProperty(kBodyWaterFloats).bits == 0) return f;
    f.floats = 1;
    f.cap10 = Has(body, kBodyWaterCap10);
    f.cap15 = Has(body, kBodyWaterCap15);
    f.dampXY = Has(body, kBodyWaterDampXY);
    f.dampZ = Has(body, kBodyWaterDampZ);
    return f;
}

void UpdateFloaterMass(PhysRigidBody* body, int floats) {
    if (floats) {
        if (!Has(body, kBodyWaterOwnMass) && body->GetMass() - kFloaterMass > 0.001f) {
            body->AddProperty(kBodyWaterOwnMass, PhysPropertyValue::Float(body->GetMass()));
            body->SetMass(kFloaterMass);
        }
    } else if (Has(body, kBodyWaterOwnMass)) {
        body->SetMass(body->GetProperty(kBodyWaterOwnMass).AsFloat());
        body->RemoveProperty(kBodyWaterOwnMass);
    }
}

void UpdateFloaterExtentProperties(PhysRigidBody* body, int floats, float hx, float hy, float hz) {
    if (!floats) {
        for (uint32_t key : {kBodyWaterReach, kBodyWaterExtentA, kBodyWaterExtentB})
            if (Has(body, key)) body->RemoveProperty(key);
        return;
    }
    const float m = std::max({hx, hy, hz});
    if (!Has(body, kBodyWaterReach)) body->AddProperty(kBodyWaterReach, PhysPropertyValue::Float(std::sqrt(2.0f * m * m)));
    const float half[3] = {hx, hy, hz};
    const uint32_t pairs[2][2] = {{kBodyWaterAxisA, kBodyWaterExtentA}, {kBodyWaterAxisB, kBodyWaterExtentB}};
    for (const auto& pair : pairs) {
        if (!Has(body, pair[0]) || Has(body, pair[1])) continue;
        const int64_t sel = body->GetProperty(pair[0]).AsInt();
        const int64_t axis = sel > 0 ? sel - 1 : -sel - 1;
        if (sel == 0 || axis < 0 || axis > 2) continue;
        if (half[axis] > -1e10f) body->AddProperty(pair[1], PhysPropertyValue::Float(half[axis]));
    }
}

float ComputeBuoyancyCap(float mass, float hx, float hy, float hz, const BodyWaterFlags& flags) {
    if (!(mass > 0.0f)) return 0.0f;
    float k = hx * hy * hz * 9800.0f / mass;
    if (flags.floats) {
        k = std::min(k, 20.0f);
        if (flags.cap15) k = std::min(k, 15.0f);
        if (flags.cap10) k = std::min(k, 10.0f);
    }
    k = std::min(k, 98.0f);
    return k * mass * mass * 0.125f;
}

void ClampCornerWaterForce(Vec4* d, Vec4* b, float cap) {
    const float xy = std::sqrt(d->x * d->x + d->y * d->y);
    if (xy > kWaterFlowDragLimit) d->x *= kWaterFlowDragLimit / xy, d->y *= kWaterFlowDragLimit / xy;
    if (b->z > cap) b->z = cap;
    if (d->z < 0.0f && -d->z > 1.25f * b->z && -d->z > kWaterFlowDragLimit) d->z = -1.25f * b->z;
}

void UpdateBuoyedFilter(PhysRigidBody* body, float total, float dt) {
    const float m = 0.85f * body->GetMass();
    const bool above = total > m * m * dt * 9.8f;
    if (above) {
        if (!Has(body, kBodyWaterBuoyed)) body->AddProperty(kBodyWaterBuoyed, 1);
    } else if (Has(body, kBodyWaterBuoyed)) {
        body->RemoveProperty(kBodyWaterBuoyed);
    }
    const uint32_t info = body->GetCollisionFilterInfo();
    if (info != kLayerBuoyable && info != kLayerBuoyed) return;
    const uint32_t want = above ? kLayerBuoyed : kLayerBuoyable;
    if (want == info) return;
    body->SetCollisionFilterInfo(want);
    if (PhysWorld* world = body->World()) world->UpdateCollisionFilterOnEntity(body);
}

void UpdateBodyWaterForces(float dt) {
    if (WorldFreezeFlag) {
        FreezeBodies();
        return;
    }
    ZWMap* map = GetPhysicsMap();
    const int n = GetBodyMotionListCount(0);
    for (int i = 0; i < n; ++i) {
        PhysicsBodyRecord* r = GetBodyRecord(GetBodyMotionListEntry(0, i));
        if (!r || r->retiring || !r->body || !r->body->IsInWorld()) continue;
        StepBody(r, dt, map);
    }
}

BodyWaterStats GetBodyWaterStats() {
    BodyWaterStats s;
    s.splashes = s_splashes.load(), s.sprays = s_sprays.load(), s.droppedImpulses = s_dropped.load();
    return s;
}

void ResetBodyWaterStats() { s_splashes.store(0), s_sprays.store(0), s_dropped.store(0); }

void CopyContentWaterProperties(PhysRigidBody* body, int content) {
    ZWMap* map = GetPhysicsMap();
    const ZWContent* c = map && body ? map->GetContent(content) : nullptr;
    if (!c || !c->fixedPairs.data) return;
    for (int k = 0; k < c->fixedPairs.count && k < kZWContentFixedPairs; ++k) {
        const ZWContentPair& pair = c->fixedPairs.data[k];
        if (pair.key < kBodyWaterBuoyed || pair.key > kBodyWaterExtentB || !std::isfinite(pair.value)) continue;
        // Selectors are integers, the rest floats as the body keeps them.
        const bool selector = pair.key == kBodyWaterAxisA || pair.key == kBodyWaterAxisB;
        // A selector outside -3..3 picks no axis; clamped first, it converts safely.
        const float clamped = std::clamp(pair.value, -4.0f, 4.0f);
        body->SetProperty(pair.key, selector ? PhysPropertyValue(uint64_t(int64_t(clamped)))
                                             : pair.key == kBodyWaterFloats ? PhysPropertyValue(pair.value != 0.0f ? 1 : 0)
                                                                            : PhysPropertyValue::Float(pair.value));
    }
}

void ReportFloatingBodies() {
    PhysicsReadScope read;
    const int n = GetBodyMotionListCount(0);
    for (int i = 0; i < n; ++i) {
        const PhysicsBodyRecord* r = GetBodyRecord(GetBodyMotionListEntry(0, i));
        if (!r || r->retiring || !r->body || r->kind != kBodyRecordKindContent || !r->inWater ||
            !ReadBodyWaterProperties(r->body).floats)
            continue;
        const Vec3 p = Vec3Scale(r->body->GetPosition(), 100.0f);
        PhysicsWaterColumn c;
        const float surface = LookUpWaterColumn(p, &c, true) ? c.floor + c.depth : 0.0f;
        ConsolePrint("Water: content %d floats, its centre at height %.1f by the surface at %.1f, moving %.1f units a "
                     "second, at (%.0f, %.0f)\n",
                     r->contentIndex, double(p.z), double(surface), double(Vec3Length(r->body->GetLinearVelocity()) * 100.0f),
                     double(p.x), double(p.y));
    }
}

void InstallBodyWaterForces() {
    g_PhysicsStepHooks.bodyWaterForces = UpdateBodyWaterForces;
    if (!g_BodyWaterModels.bounds) g_BodyWaterModels.bounds = ModelBounds;
    if (!g_BodyWaterModels.radius) g_BodyWaterModels.radius = ModelRadius;
    if (!g_BodyWaterModels.hidden)
        g_BodyWaterModels.hidden = [](uint32_t handle) { return IsModelInstanceHidden(handle) ? 1 : 0; };
}
