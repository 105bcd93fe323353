// The climbing mount conditions of the graphs' transitions: whether the two sensed hand targets form
// a grab the character can mount (handing the controller its request when they do), and the custom
// form's plain test of its sensing modifier and target.
#include <cmath>
#include <string>

#include "character/character_controller.h"
#include "hkAbi/hkABIBehavUtils.h"
#include "hkAbi/node_classes.h"
#include "hkAbi/node_vectors.h"
#include "platform/physics/phys_body.h"
#include "platform/physics/phys_world.h"

using namespace hkabi;

namespace {

constexpr uint32_t kProbeFilter = 4;
constexpr float kMaxSpanSquared = 4.0f;

bool Near(const Vec4& a, const Vec4& b, float within) {
    return std::fabs(a.x - b.x) <= within && std::fabs(a.y - b.y) <= within;
}

bool OnGrabLayer(const PhysRigidBody* body) {
    const uint32_t layer = body ? body->GetCollisionFilterInfo() & 0x1fu : 0u;
    return layer == 5 || layer == 8;
}

bool Hits(const CharacterController& c, const Vec4& from, const Vec4& to) {
    float fraction = 0.0f;
    Vec4 normal{};
    return hkABIBehavUtils::castRay(from, kProbeFilter, c.physicsWorld, to, fraction, normal);
}

std::string CheckRays(const void* node, const BhvContext& context) {
    (void)context;
    return static_cast<const hkABIClimbMountingPredicate*>(node)->CheckLoadedFields();
}

}  // namespace

std::string hkABIClimbMountingPredicate::CheckLoadedFields() const {
    if (rayStarts.size() == rayEnds.size()) return {};
    return "rayStarts holds " + std::to_string(rayStarts.size()) + " rays and rayEnds " + std::to_string(rayEnds.size());
}

bool hkABIClimbMountingPredicate::FreeSpace(const Vec4& a, const Vec4& b, bool sameBody) const {
    const Vec4 up = V4(0.0f, 0.0f, 1.0f);
    const Vec4 position = controller->behaviourCharacter.worldFromModel.translation;
    if (rayStarts.empty()) {
        const Vec4 n = sameBody ? Horizontal(Sub(a, position)) : Scale(Cross(Normalised(Sub(b, a)), up), -1.0f);
        const Vec4 bases[3] = {a, Scale(Add(a, b), 0.5f), b};
        const float along[3] = {alongMin, 0.5f * (alongMin + alongMax), alongMax};
        const float height[3] = {heightMin, 0.5f * (heightMin + heightMax), heightMax};
        for (const Vec4& p : bases) {
            for (float s : along) {
                const Vec4 from = Add(p, Add(Scale(n, s), Scale(up, heightMin)));
                if (Hits(*controller, from, Add(from, Scale(up, heightMax - heightMin)))) return false;
            }
            for (float h : height) {
                const Vec4 from = Add(p, Add(Scale(up, h), Scale(n, alongMin)));
                if (Hits(*controller, from, Add(from, Scale(n, alongMax - alongMin)))) return false;
            }
        }
        return true;
    }
    if (rayEnds.size() != rayStarts.size() || sameBody || Near(a, b, 0.01f)) return false;
    const Vec4 l = Normalised(Sub(b, a));
    const Vec4 n = Scale(Cross(l, up), -1.0f);
    const Vec4 m = Scale(Add(a, b), 0.5f);
    const auto place = [&](const Vec4& v) { return Add(m, Add(Scale(l, v.x), Add(Scale(n, v.y), Scale(up, v.z)))); };
    for (size_t i = 0; i < rayStarts.size(); ++i)
        if (Hits(*controller, place(rayStarts[i]), place(rayEnds[i]))) return false;
    return true;
}

bool hkABIClimbMountingPredicate::IsTrue(const BhvContext& context) const {
    if (!m_fieldCheck.Passes(this, ClassName(), std::string(), context, CheckRays)) return false;
    hkABICustomTarget* ta = targetA.Get();
    hkABICustomTarget* tb = targetB.Get();
    if (!ta || !tb || !ta->rigidBody || !tb->rigidBody || !senseModifierA || !senseModifierB ||
        !senseModifierA->isActive || !senseModifierB->isActive)
        return false;
    if (ta->senseStamp != tb->senseStamp) {
        ta->release();
        tb->release();
        return false;
    }
    const PhysRigidBody* bodyA = ta->rigidBody;
    const PhysRigidBody* bodyB = tb->rigidBody;
    if (HasBodyLink(bodyA) || HasBodyLink(bodyB)) {
        const bool same = bodyA->GetUserData() == bodyB->GetUserData();
        const bool grabLayers = HasBodyLink(bodyA) && HasBodyLink(bodyB) && OnGrabLayer(LinkedBody(context.world, bodyA)) &&
                                OnGrabLayer(LinkedBody(context.world, bodyB));
        if (!same && !grabLayers) return false;
    }
    const Vec4 a = V4(bodyA->GetPosition()), b = V4(bodyB->GetPosition());
    const bool sameBody = bodyA == bodyB;
    bool result = true;
    if (checkFacing) {
        if (Near(a, b, 0.1f) || !controller || sameBody || Near(a, b, 0.01f)) return false;
        const Vec4 n = Scale(Normalised(Cross(Normalised(Sub(b, a)), V4(0.0f, 0.0f, 1.0f))), -1.0f);
        const BhvQsTransform& world = controller->behaviourCharacter.worldFromModel;
        const float side = Dot(Sub(a, world.translation), n);
        if ((sideSign > 0.0f && side < 0.0f) || (sideSign < 0.0f && side > 0.0f)) return false;
        const Vec4 facing = V4(PhysRotationAxis(BhvQuatNormalize(world.rotation), 1));
        result = ClampedAcos(Dot(n, facing)) * kRadiansToDegrees < maxFacingAngle;
    }
    if (LengthSquared(Sub(b, a)) > kMaxSpanSquared) return false;
    if (result) {
        // Without a controller the grid probe is skipped (the grab counts as free); the custom rays fail.
        if (controller) result = FreeSpace(a, b, sameBody);
        else if (!rayStarts.empty()) result = false;
    }
    if (result && requestKind != -1 && controller) controller->CanRequest(requestKind);
    return result;
}

bool hkABICustomClimbMountingPredicate::IsTrue(const BhvContext& context) const {
    (void)context;
    return targetA && targetA->rigidBody && senseModifierA && senseModifierA->isActive;
}
