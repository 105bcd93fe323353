// A character's body as the proxy solver sees it: the one-time set-up of its prepared shapes, its
// phantom, its proxy and the proxy's listener, and the assists the proxy step calls (pushing loose
// bodies aside, the squeeze test, the ceiling push-down under water, the foot-IK speed limit).
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "character/behaviour_numbers.h"
#include "character/char_proxy_listener.h"
#include "character/character_controller.h"
#include "physics/physics_world.h"
#include "platform/behaviour/bhv_modifiers.h"
#include "platform/physics/phys_body.h"
#include "platform/physics/phys_filter.h"
#include "platform/physics/phys_phantoms.h"
#include "platform/physics/phys_proxy.h"
#include "platform/physics/phys_shapes.h"

namespace {

constexpr float kHullConvexRadius = 0.05f;

// Layer of a phantom that is moving loose bodies out of its way.
constexpr int kLayerPushing = 30;
constexpr int32_t kPushingFlags = 0x100 | 0x200;
constexpr float kPushSpeed = 4.0f;
constexpr float kPushPointAhead = 0.5f;
// Loose bodies at most this heavy (kg) hold no character up: dropped weapons, small items, a dead body's hands and feet.
constexpr float kProxyLightBodyMass = 2.0f;

constexpr float kHeadOnDot = -0.75f;
constexpr float kAimingDownPitch = -15.0f;
constexpr float kPowerSwimImpactDot = -0.7f;

// |n.z| at least this: a floor or a ceiling; else a wall.
constexpr float kFloorNormalZ = 0.7071068f;

constexpr uint32_t kCeilingRayFilter = 4;
constexpr float kHeadroom = 1.8f;
constexpr float kLargestPushDown = 1.75f;
constexpr float kDeepWater = 1.8f;
int PhantomLayer(const PhysSimpleShapePhantom* phantom) {
    return phantom ? PhysGroupFilter::LayerOf(phantom->GetCollisionFilterInfo()) : -1;
}

// A hull shape into a slot, releasing the one it held (a refused hull keeps the slot).
void PlaceHull(PhysShape*& slot, const Vec3* points, int count) {
    PhysShape* hull = PhysCreateConvexHull(points, count, kHullConvexRadius);
    if (!hull) return;
    if (slot) slot->Release();
    slot = hull;
}

// Heights of the wedge's three rings and the depth of its nose along the direction.
struct WedgeSize {
    float top, middle, nose;
};

void BuildWedge(PhysShape*& slot, const Vec4& d, const WedgeSize& w) {
    const float px = d.y, py = -d.x;  // across the direction
    const Vec3 points[8] = {
        MakeVec3(-0.16f * px, -0.16f * py, w.top),  MakeVec3(0.16f * px, 0.16f * py, w.top),
        MakeVec3(-0.4f * px, -0.4f * py, w.middle), MakeVec3(0.4f * px, 0.4f * py, w.middle),
        MakeVec3(-0.2f * px, -0.2f * py, 0.05f),    MakeVec3(0.2f * px, 0.2f * py, 0.05f),
        MakeVec3(w.nose * d.x, w.nose * d.y, w.top), MakeVec3(w.nose * d.x, w.nose * d.y, 0.05f),
    };
    PlaceHull(slot, points, 8);
}

}  // namespace

uint8_t CharacterController::IsHeadOnContact(const Vec4& a, const Vec4& b) const {
    if (aimPitch < kAimingDownPitch) return 0;
    return a.x * b.x + a.y * b.y + a.z * b.z < kHeadOnDot ? 1 : 0;
}

void CharacterController::OnPowerSwimImpact(const Vec4& normal) {
    if (currentState != kStatePowerSwim) return;
    if (normal.x * facing.x + normal.y * facing.y + normal.z * facing.z <= kPowerSwimImpactDot) powerSwimSpeed = 0.0f;
}

void CharacterController::BuildStandWedge(const Vec4& direction) {
    BuildWedge(proxyShapes[4], direction, WedgeSize{1.7f, 0.85f, 0.2f});
}

void CharacterController::BuildCrouchWedge(const Vec4& direction) {
    BuildWedge(proxyShapes[5], direction, WedgeSize{0.9f, 0.45f, 0.6f});
}

void CharacterController::BuildHangHull(const Vec4& f, bool deep, bool narrow, int32_t index) {
    if (index < 0 || index >= kProxyShapeSlots) return;
    const float e = narrow ? 0.5f : 1.0f;
    const float rx = 0.5f * e * f.y, ry = -0.5f * e * f.x;
    const float bottom = -0.1f * f.z - (deep ? 1.0f : 0.0f);
    const float nearTop = 0.8f - 0.1f * f.z, farTop = 1.1f - 0.1f * f.z;
    // Near the character a quarter of the width, a little behind it; the far edge full width.
    const float nx = -0.1f * f.x, ny = -0.1f * f.y, fx = 0.3f * f.x, fy = 0.3f * f.y;
    const Vec3 points[8] = {
        MakeVec3(nx - 0.25f * rx, ny - 0.25f * ry, nearTop), MakeVec3(nx + 0.25f * rx, ny + 0.25f * ry, nearTop),
        MakeVec3(nx - 0.25f * rx, ny - 0.25f * ry, bottom),  MakeVec3(nx + 0.25f * rx, ny + 0.25f * ry, bottom),
        MakeVec3(fx - rx, fy - ry, farTop),                  MakeVec3(fx + rx, fy + ry, farTop),
        MakeVec3(fx - rx, fy - ry, bottom),                  MakeVec3(fx + rx, fy + ry, bottom),
    };
    PlaceHull(proxyShapes[index], points, 8);
}

void CharacterController::BuildHangHulls() {
    BuildHangHull(facing, false, false, 24);
    BuildHangHull(facing, true, false, 25);
    BuildHangHull(facing, false, true, 26);
    BuildHangHull(facing, true, true, 27);
}

void CharacterController::SetUpProxy(int32_t layer) {
    // A controller set up before gives back its old phantom, proxy and listener; its shapes are
    // rewritten in place or replaced by the builders, which release what they replace.
    ReleaseProxy();
    const Vec4 f = facing;
    BuildStandShape(f);
    BuildThinShape();
    BuildLyingShape(f);
    BuildHighLyingShape(f);
    BuildCrawlShape(f);
    BuildLowCapsules();
    BuildLowShape();
    const Vec4 back{-f.x, -f.y, -f.z, 0.0f};
    BuildStandWedge(back);
    BuildCrouchWedge(back);
    BuildForwardStandShape();
    BuildForwardCrouchShape();
    BuildTallShape();
    BuildForwardLowShape();
    BuildBodyAxisShape(Vec4{1.0f, 0.0f, 0.0f, 0.0f}, 0.5f, 0.0f, 0.0f, f);
    BuildStandardShape();
    BuildMidShape();
    BuildSlimShape();
    BuildSlimShapeUnlifted();
    BuildLowForwardShape(f);
    BuildHangHulls();
    BuildOffsetShapes(f);
    BuildProbeSphere();

    proxyLayer = layer;
    proxyShapeIndex = 0;
    airborneTime = descentTime = ragdollTime = 0.0f;
    if (!physicsWorld || !proxyShapes[0]) return;
    PhysSimpleShapePhantom* phantom = PhysSimpleShapePhantom::Create(
        proxyShapes[0], PhysIdentityTransform(), (uint32_t(collisionGroup) << 16) | uint32_t(layer));
    if (!phantom) return;
    physicsWorld->AddPhantom(phantom);

    PhysCharacterProxyDesc d;
    d.position = MakeVec3(0, 0, 0);
    d.velocity = MakeVec3(0, 0, 0);
    d.dynamicFriction = 1.0f;
    d.staticFriction = 0.0f;
    const Vec3 g = physicsWorld->GetGravity();
    const float gl = Vec3Length(g);
    d.up = gl > 0.0f ? Vec3Scale(g, -1.0f / gl) : MakeVec3(0, 0, 1);
    d.shapePhantom = phantom;
    d.keepDistance = 0.05f;
    d.userPlanes = 4;
    d.characterStrength = 110.0f;
    d.maxSlope = 1.2217305f;
    d.penetrationRecoverySpeed = 5.0f;
    // Loose things as light as a dropped weapon are kicked aside, never stood on or risen out of.
    d.lightBodyMass = kProxyLightBodyMass;
    proxy = PhysCharacterProxy::Create(d);
    if (!proxy) {
        physicsWorld->RemovePhantom(phantom);
        phantom->Release();
        return;
    }
    proxyPhantom = phantom;
    proxyListener = new CharProxyListener(proxy);
    proxy->AddListener(proxyListener);
    // The proxy and the world keep the phantom; the set-up's own reference goes.
    phantom->Release();
}

void CharacterController::ReleaseProxy() {
    if (proxy && proxyListener) proxy->RemoveListener(proxyListener);
    delete proxyListener;
    proxyListener = nullptr;
    if (proxyPhantom) {
        if (PhysWorld* world = proxyPhantom->World()) world->RemovePhantom(proxyPhantom);
    }
    if (proxy) proxy->Release();
    proxy = nullptr;
    proxyPhantom = nullptr;
}

void CharacterController::PushAsideBodies(float dt, const Vec4& velocity) {
    if (!(behaviourFlags & kPushingFlags) || !proxy || !physicsWorld) return;
    if (PhantomLayer(proxyPhantom) != kLayerPushing || !(dt > 0.0f)) return;
    const Vec3 at = proxy->GetPosition();
    proxy->SetPosition(at);
    proxy->SetLinearVelocity(Vec3FromVec4(velocity));
    PhysAllCdPointCollector starts, casts;
    const PhysStepInfo step{0.0f, dt, dt, 1.0f / dt};
    proxy->Integrate(step, physicsWorld->GetGravity(), starts, casts);
    // The trial leaves the character where it was.
    proxy->SetPosition(at);
    proxy->SetLinearVelocity(MakeVec3(0, 0, 0));
    footIkErrorSum = 0.0f;
    if (!casts.HasHit()) return;
    casts.SortByDistance();
    const Vec3 pushPoint = Vec3Add(at, Vec3Scale(Vec3FromVec4(forwardAxis), kPushPointAhead));
    for (int i = 0; i < casts.Count(); ++i) {
        PhysRigidBody* body = casts.At(i).body;
        if (!body) continue;
        if (PhysGroupFilter::LayerOf(body->GetCollisionFilterInfo()) == kLayerStaticClass0) continue;
        Vec3 c = Vec3Sub(pushPoint, body->GetCenterOfMassWorld());
        c.z = 0.0f;
        const float len = Vec3Length(c);
        body->Activate();
        body->SetLinearVelocity(len > 0.0f ? Vec3Scale(c, -kPushSpeed / len) : MakeVec3(0, 0, 0));
    }
}

uint8_t CharacterController::TestSqueeze(const PhysProxyContact* contacts, int32_t count) const {
    if (!SqueezeHook || !contacts) return 0;
    const PhysProxyContact* floors[2] = {};
    int32_t floorCount = 0;
    for (int32_t i = 0; i < count && floorCount < 2; ++i)
        if (std::fabs(contacts[i].normal.z) >= kFloorNormalZ) floors[floorCount++] = &contacts[i];
    if (floorCount == 2 && Vec3Dot(floors[0]->normal, floors[1]->normal) < 0.0f &&
        SqueezeHook(actorHandle, *floors[0], *floors[1]))
        return 1;
    for (int32_t i = 0; i < count; ++i) {
        if (std::fabs(contacts[i].normal.z) >= kFloorNormalZ) continue;
        for (int32_t j = i + 1; j < count; ++j) {
            if (std::fabs(contacts[j].normal.z) >= kFloorNormalZ) continue;
            if (Vec3Dot(contacts[i].normal, contacts[j].normal) < 0.0f &&
                SqueezeHook(actorHandle, contacts[i], contacts[j]))
                return 1;
        }
    }
    return 0;
}

void CharacterController::PushDownFromCeiling(const CharacterStepInput& input) {
    if (!proxy || !physicsWorld || PhantomLayer(proxyPhantom) != kLayerCharacterProxy) return;
    if (regionUnderPoint[0] == -1 || regionUnderPoint[0] != regionUnderPoint[2]) return;
    if (!(input.waterBelowPelvis > kDeepWater) || !(input.waterDepthImmersed > kDeepWater)) return;
    const Vec3 at = proxy->GetPosition();
    const Vec3 up = Vec3FromVec4(upAxis);
    static constexpr float kOffsets[] = {-0.25f, 0.0f, 0.25f};
    for (float dx : kOffsets) {
        for (float dy : kOffsets) {
            const Vec3 start = MakeVec3(at.x + dx, at.y + dy, at.z);
            PhysClosestRayCollector ceiling;
            physicsWorld->CastRay(PhysRayInput{start, Vec3Add(start, Vec3Scale(up, kHeadroom)), kCeilingRayFilter},
                                  ceiling);
            if (!ceiling.HasHit()) continue;
            const float gap = kHeadroom - kHeadroom * ceiling.Hit().fraction;
            if (!(gap > 0.0f && gap < kLargestPushDown)) continue;
            const Vec3 lowered = Vec3Sub(at, Vec3Scale(up, gap));
            PhysClosestRayCollector below;
            physicsWorld->CastRay(PhysRayInput{start, lowered, kCeilingRayFilter}, below);
            if (!below.HasHit()) {
                proxy->SetPosition(lowered);
                PhysFirstCdBodyPairCollector stuck;
                proxyPhantom->GetPenetrations(stuck);
                if (stuck.HasHit()) proxy->SetPosition(at);
            }
            return;
        }
    }
}

void CharacterController::LimitSpeedByFootIk(const CharacterStepInput& input) {
    if (!footIkModifier) return;
    if (IsInFixedStateList(true, false, false) && !(input.waterAbovePelvis > -0.1f)) return;
    footIkErrorSum = std::clamp(footIkErrorSum + 0.1f * footIkModifier->errorOut, -0.5f, 0.5f);
    float c = 1.0f - 4.0f * std::fabs(footIkErrorSum);
    const bool descending = proxy && proxy->GetLinearVelocity().z < -0.5f;
    c = std::max(c, descending ? 0.6f : 1.0f);
    speedScale = std::min(speedScale, c);
}
