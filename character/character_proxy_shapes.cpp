// The prepared proxy shapes a character switches between, the proxy's collision layer and the
// strength with which the proxy pushes dynamic bodies.
#include <bit>
#include <cmath>
#include <cstdint>

#include "character/behaviour_numbers.h"
#include "character/character_controller.h"
#include "physics/physics_world.h"
#include "platform/physics/phys_phantoms.h"
#include "platform/physics/phys_proxy.h"
#include "platform/physics/phys_shapes.h"

namespace {

// Every lifted capsule is raised by this much, so that it clears the ground it stands on.
constexpr float kLift = 0.05f;
// End points closer in height than this count as level: both are lifted.
constexpr float kLevelHeights = 0.01f;

// The strength of a proxy that must not be pushed by what it meets (just below the largest float).
constexpr uint32_t kUnyieldingStrengthBits = 0x7F7FFFEEu;
constexpr float kDefaultStrength = 110.0f;
constexpr float kManipulatingStrength = 1000.0f;

Vec3 Scaled(const Vec4& v, float s) { return MakeVec3(v.x * s, v.y * s, v.z * s); }

void Lift(Vec3& a, Vec3& b) {
    if (std::fabs(a.z - b.z) < kLevelHeights) {
        a.z += kLift;
        b.z += kLift;
    } else if (a.z < b.z) {
        a.z += kLift;
    } else {
        b.z += kLift;
    }
}

enum class SlotUse { kNew, kInPlace };

// Fills one slot with a capsule. kNew makes a new shape, releasing the one the slot held (a
// controller set up again must not leak its first shapes); kInPlace rewrites the end points of the
// capsule already there, keeping its radius and identity, and makes one only for an empty slot.
// A capsule the kit refuses (non-finite input) leaves the slot as it was.
void PlaceCapsule(PhysShape*& slot, Vec3 a, Vec3 b, float radius, bool lift, SlotUse use) {
    if (lift) Lift(a, b);
    if (use == SlotUse::kInPlace && slot && slot->Type() == kPhysShapeCapsule) {
        slot->SetVertex(0, a);
        slot->SetVertex(1, b);
        return;
    }
    PhysShape* shape = PhysCreateCapsule(a, b, radius);
    if (!shape) return;
    if (slot) slot->Release();
    slot = shape;
}

bool IsDeadKind(int32_t graphSet) { return graphSet == 2 || graphSet == 6 || graphSet == 7; }

// A capsule standing along the up axis from height `from` to height `to`, moved `ahead` along y.
struct UprightShape {
    int slot;
    float from, to, ahead, radius;
    bool lift;
    SlotUse use;
};
constexpr UprightShape kLowShape{3, 0.62f, 0.4f, 0.0f, 0.4f, true, SlotUse::kNew};
constexpr UprightShape kForwardStandShape{6, 0.55f, 1.15f, 0.3f, 0.55f, true, SlotUse::kInPlace};
constexpr UprightShape kForwardCrouchShape{7, 0.55f, 0.725f, 0.35f, 0.55f, true, SlotUse::kInPlace};
constexpr UprightShape kTallShape{13, 1.3f, 0.5f, 0.0f, 0.5f, false, SlotUse::kNew};
constexpr UprightShape kForwardLowShape{14, 0.86f, 0.4f, 0.3f, 0.4f, true, SlotUse::kNew};
constexpr UprightShape kThinShape{15, 1.625f, 0.175f, 0.0f, 0.175f, true, SlotUse::kNew};
constexpr UprightShape kMidShape{17, 1.35f, 0.45f, 0.0f, 0.45f, true, SlotUse::kNew};
constexpr UprightShape kSlimShape{18, 1.45f, 0.35f, 0.0f, 0.35f, true, SlotUse::kNew};
constexpr UprightShape kSlimShapeUnlifted{19, 1.45f, 0.35f, 0.0f, 0.35f, false, SlotUse::kNew};
constexpr UprightShape kStandardShape{29, 1.13f, 0.67f, 0.0f, 0.67f, false, SlotUse::kNew};

void PlaceUpright(PhysShape* (&slots)[kProxyShapeSlots], const Vec4& up, const UprightShape& u) {
    const Vec3 ahead = MakeVec3(0.0f, u.ahead, 0.0f);
    PlaceCapsule(slots[u.slot], Vec3Add(Scaled(up, u.from), ahead), Vec3Add(Scaled(up, u.to), ahead), u.radius, u.lift,
                 u.use);
}

}  // namespace

void CharacterController::BuildStandShape(const Vec4& v) {
    Vec3 a = Vec3Add(Scaled(v, 0.125f), Scaled(upAxis, 1.4f));
    Vec3 b = Vec3Add(Scaled(v, 0.125f), Scaled(upAxis, 0.4f));
    PlaceCapsule(proxyShapes[0], a, b, 0.4f, true, SlotUse::kNew);
}

void CharacterController::BuildLyingShape(const Vec4& v) {
    PlaceCapsule(proxyShapes[1], MakeVec3(0.6f * v.x, 0.6f * v.y, v.z), MakeVec3(-0.6f * v.x, -0.6f * v.y, -v.z),
                 0.5f, false, SlotUse::kInPlace);
}

void CharacterController::TiltLyingShape(const Vec4& v, float angleDegrees) {
    const float a = angleDegrees * (3.14159265358979f / 180.0f);
    const float c = std::cos(a), s = std::sin(a);
    const float q = v.x * v.x + v.y * v.y;
    PlaceCapsule(proxyShapes[1], MakeVec3(0.6f * v.x * c, 0.6f * v.y * c, 0.6f * q * s + 1.2f),
                 MakeVec3(-0.6f * v.x * c, -0.6f * v.y * c, -0.6f * q * s + 1.2f), 0.5f, false, SlotUse::kInPlace);
}

void CharacterController::BuildCrawlShape(const Vec4& v) {
    PlaceCapsule(proxyShapes[2], MakeVec3(0.385f * v.x, 0.385f * v.y, 0.4f), MakeVec3(-0.35f * v.x, -0.35f * v.y, 0.4f),
                 0.35f, false, SlotUse::kNew);
}

void CharacterController::BuildLowShape() { PlaceUpright(proxyShapes, upAxis, kLowShape); }

void CharacterController::BuildForwardStandShape() { PlaceUpright(proxyShapes, upAxis, kForwardStandShape); }

void CharacterController::BuildForwardCrouchShape() { PlaceUpright(proxyShapes, upAxis, kForwardCrouchShape); }

void CharacterController::BuildHighLyingShape(const Vec4& v) {
    PlaceCapsule(proxyShapes[8], MakeVec3(0.6f * v.x, 0.6f * v.y, 1.13f + v.z),
                 MakeVec3(-0.6f * v.x, -0.6f * v.y, 1.13f - v.z), 0.7f, false, SlotUse::kInPlace);
}

void CharacterController::BuildTallShape() { PlaceUpright(proxyShapes, upAxis, kTallShape); }

void CharacterController::BuildForwardLowShape() { PlaceUpright(proxyShapes, upAxis, kForwardLowShape); }

void CharacterController::BuildThinShape() { PlaceUpright(proxyShapes, upAxis, kThinShape); }

void CharacterController::BuildBodyAxisShape(const Vec4& axis, float angle, float b, float c, const Vec4& direction) {
    Vec3 pa = Scaled(axis, 0.5f), pb = Scaled(axis, -0.5f);
    pa.z += 1.1f;
    pb.z += 1.1f;
    const float factor = ((angle > 90.0f && angle < 270.0f) || (b == 0.0f && c == 1.0f)) ? 0.1f : 0.5f;
    const Vec3 offset = Scaled(direction, factor);
    PlaceCapsule(proxyShapes[16], Vec3Add(pa, offset), Vec3Add(pb, offset), 0.5f, false, SlotUse::kInPlace);
}

void CharacterController::BuildMidShape() { PlaceUpright(proxyShapes, upAxis, kMidShape); }

void CharacterController::BuildSlimShape() { PlaceUpright(proxyShapes, upAxis, kSlimShape); }

void CharacterController::BuildSlimShapeUnlifted() { PlaceUpright(proxyShapes, upAxis, kSlimShapeUnlifted); }

void CharacterController::BuildLowForwardShape(const Vec4& v) {
    PlaceCapsule(proxyShapes[20], MakeVec3(0.2f * v.x, 0.2f * v.y, 0.5f), MakeVec3(0.0f, 0.0f, 0.5f), 0.5f, true,
                 SlotUse::kNew);
}

void CharacterController::BuildOffsetShapes(const Vec4& direction) {
    struct Offset {
        int slot;
        float radius, shift, height;
    };
    static constexpr Offset kOffsets[] = {{21, 0.4f, 0.3f, 0.25f}, {22, 0.4f, 0.3f, 0.35f}, {23, 0.25f, 0.2f, 0.35f}};
    for (const Offset& o : kOffsets) {
        const Vec3 shift = Scaled(direction, o.shift - o.radius);
        Vec3 a = Vec3Add(Scaled(upAxis, 1.8f - o.height - o.radius), shift);
        Vec3 b = Vec3Add(Scaled(upAxis, o.radius), shift);
        a.z += o.height;
        b.z += o.height;
        PlaceCapsule(proxyShapes[o.slot], a, b, o.radius, false, SlotUse::kNew);
    }
}

void CharacterController::BuildLowCapsules() {
    const Vec4& f = facing;
    const float along[4][2] = {{f.x, f.y}, {-f.x, -f.y}, {-f.y, f.x}, {f.y, -f.x}};
    for (int i = 0; i < 4; ++i) {
        PhysShape*& slot = proxyShapes[9 + i];
        PlaceCapsule(slot, MakeVec3(0.7f * along[i][0], 0.7f * along[i][1], 0.35f), MakeVec3(0.0f, 0.0f, 0.35f), 0.35f,
                     true, SlotUse::kInPlace);
        if (slot) slot->SetRadius(0.35f);
    }
}

void CharacterController::BuildProbeSphere() {
    PhysShape*& slot = proxyShapes[28];
    if (slot && slot->Type() == kPhysShapeSphere) {
        slot->SetRadius(1.0f);
        return;
    }
    PhysShape* sphere = PhysCreateSphere(1.0f);
    if (!sphere) return;
    if (slot) slot->Release();
    slot = sphere;
}

void CharacterController::BuildStandardShape() { PlaceUpright(proxyShapes, upAxis, kStandardShape); }

void CharacterController::SetProxyCollisionLayer(bool on) {
    int32_t layer = kLayerNoCollision;
    uint32_t info = kLayerNoCollision;
    if (on) {
        layer = IsDeadKind(graphSet) ? kLayerNoCollision : kLayerCharacterProxy;
        info = CharacterFilterInfo(collisionGroup, layer);
    }
    proxyLayer = layer;
    if (!proxyPhantom) return;
    proxyPhantom->SetCollisionFilterInfo(info);
    if (PhysWorld* world = proxyPhantom->World()) world->UpdateCollisionFilterOnPhantom(proxyPhantom);
}

uint8_t CharacterController::SwapProxyLayer(int32_t layerA, int32_t layerB) {
    if (!proxyPhantom) return 0;
    const uint32_t info = proxyPhantom->GetCollisionFilterInfo();
    if (info == CharacterFilterInfo(collisionGroup, layerA)) return 1;
    if (info != CharacterFilterInfo(collisionGroup, layerB)) return 0;
    proxyPhantom->SetCollisionFilterInfo(CharacterFilterInfo(collisionGroup, layerA));
    proxyLayer = layerA;
    if (PhysWorld* world = proxyPhantom->World()) world->UpdateCollisionFilterOnPhantom(proxyPhantom);
    return 1;
}

void CharacterController::UpdateProxyStrength() {
    if (!proxy) return;
    float strength = currentState == 104 ? kManipulatingStrength : kDefaultStrength;
    if (IsInCover() || currentState == 78 || currentState == 79 || currentState == 84 || currentState == 85)
        strength = std::bit_cast<float>(kUnyieldingStrengthBits);
    proxy->SetCharacterStrength(strength);
}
