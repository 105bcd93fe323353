#include "climb/climb_probes.h"

#include <cmath>
#include <vector>

#include "character/character_controller.h"
#include "climb/climb_graph.h"
#include "climb/climb_nodes.h"
#include "climb/climb_states.h"
#include "hkAbi/custom_target.h"
#include "hkAbi/hkABIBehavUtils.h"
#include "hkAbi/node_vectors.h"
#include "hkAbi/position_modifiers.h"
#include "hkAbi/traversal_callbacks.h"
#include "platform/physics/phys_body.h"

using namespace hkabi;

namespace {

constexpr uint32_t kBodyPathLayer = 29;
const Vec4 kUp{0, 0, 1, 0};

bool Hits(const BhvContext& c, const Vec4& from, const Vec4& to, uint32_t layer = kClimbLayer,
          float* fraction = nullptr) {
    float f = 1.0f;
    Vec4 n{};
    const bool hit = hkABIBehavUtils::castRay(from, layer, c.world, to, f, n);
    if (fraction) *fraction = f;
    return hit;
}

Vec4 HeadroomStart(const Vec4& p, const Vec4& n) { return Add(Sub(p, Scale(n, 0.25f)), V4(0, 0, 0.25f)); }

// e = normalise(N x up) and the origin's offset from T along it.
Vec4 LateralOffset(const BhvContext& c, const BhvGeneratorOutput& o, const Vec4& ledge, const Vec4& normal) {
    const Vec4 e = Normalised(Cross(normal, hkABIBehavUtils::getWorldUp(c)));
    return Scale(e, Dot(Sub(GeneratorWorldOrigin(c, o), ledge), e));
}

}  // namespace

bool IsBehaviorGraph28Active(const BhvContext& c) {
    return hkABIBehavUtils::isStateMachineActiveFromContext(c, "BehaviorGraph28");
}
bool IsBehaviorGraph12Active(const BhvContext& c) {
    return hkABIBehavUtils::isStateMachineActiveFromContext(c, "BehaviorGraph12");
}
bool IsInState113OrGraph17Active(const BhvContext& c) {
    return hkABIBehavUtils::isInState(c, 113) || hkABIBehavUtils::isStateMachineActiveFromContext(c, "BehaviorGraph17");
}
bool IsZeptGraphInactive(const BhvContext& c) {
    CharacterController* controller = hkABIBehavUtils::getController(c);
    return !controller || !hkABIBehavUtils::isStateMachineActive("ZEPT_Graph", controller);
}

bool CanClimbNow(const BhvContext& c) {
    static const int32_t kStates[] = {215, 220, 216, 217, 329, 330};
    if (hkABIBehavUtils::isInAnyState(c, kStates, 6)) return false;
    return !hkABIBehavUtils::testControlBit(c, 17);
}

bool CanMountClimb(const BhvContext& c) {
    if (ClimbVarInt(c, 73) > 0 && ClimbVar(c, 86) > 0.0f && ClimbVar(c, 77) > 0.0f) return false;
    const CharacterController* controller = hkABIBehavUtils::getController(c);
    return !(controller && controller->airborneTime > 0.25f);
}

bool ProbeHeadroom(const Vec4& p, const Vec4& n, const BhvContext& c) {
    const Vec4 s = HeadroomStart(p, n);
    return !Hits(c, s, Add(s, V4(0, 0, 0.75f)));
}

bool ProbeHighHeadroomBlocked(const Vec4& p, const Vec4& n, const BhvContext& c) {
    const Vec4 s = HeadroomStart(p, n);
    return Hits(c, s, Add(s, V4(0, 0, 1.75f)));
}

bool IsWallAhead(const Vec4& p, const Vec4& n, const BhvContext& c) {
    const Vec4 s = Add(p, V4(0, 0, 0.6f));
    return Hits(c, s, Sub(s, Scale(n, 0.8f)));
}

bool IsAboveHeadClear(const BhvGeneratorOutput& o, const BhvContext& c) {
    const BhvQsTransform t = hkABIBehavUtils::getWorldFromModel(c, o);
    Vec4 forward, right, up;
    hkABIBehavUtils::getModelAxes(c, forward, right, up);
    const Vec4 m = V4(t.translation.x, t.translation.y, t.translation.z);
    const Vec4 head = V4(0.0f, 0.0f, t.scale.z * 1.104f);  // s o (0, 0, 1.104)
    const Vec4 a = Add(m, Rotate(t.rotation, head));
    const Vec4 b = Add(a, Rotate(t.rotation, Scale(up, 0.25f)));
    return !Hits(c, a, b);
}

float FreeHangProbe(const BhvGeneratorOutput& o, const BhvContext& c) {
    if (!HasClimbVar(c, 65) || !HasClimbVar(c, 133)) return 0.0f;
    if (hkABIBehavUtils::testControlBit(c, 14) || ClimbVar(c, 133) < 1.0f) return 0.0f;
    Vec4 forward, right, up;
    hkABIBehavUtils::getWorldAxes(c, o, forward, right, up);
    const Vec4 m = GeneratorWorldOrigin(c, o);
    for (float offset : {-1.0f, 0.0f, 0.9f}) {
        const Vec4 s = Add(m, V4(0, 0, offset));
        if (Hits(c, s, Add(s, Scale(forward, 2.0f)))) return 0.0f;
    }
    return 1.0f;
}

void MeasureWallBelowLedge(bool lateral, const BhvGeneratorOutput& o, const BhvContext& c, const Vec4& t,
                           const Vec4& n) {
    Vec4 b = Scale(n, 0.114f);
    if (lateral) b = Add(b, LateralOffset(c, o, t, n));
    Vec4 s = Add(t, b);
    s.z = t.z - 0.3f;
    float fraction = 1.0f;
    const bool hit = Hits(c, s, Sub(s, Scale(n, 0.85f)), kClimbLayer, &fraction);
    SetClimbVar(c, 174, !hit ? 1.0f : fraction < 0.0f ? 0.0f : fraction > 1.0f ? 1.0f : fraction);
}

void SenseDangle(const hkABICustomTarget* target, const BhvContext& c, const BhvGeneratorOutput& o, const Vec4& t,
                 const Vec4& n, bool lateral, bool) {
    if (!target || target->propertyKey != 102) return;
    if (target->hasKey(132)) {
        SetClimbVar(c, 133, 0.0f);
        return;
    }
    if (target->hasKey(133)) {
        SetClimbVar(c, 133, 1.0f);
        return;
    }
    Vec4 d = Scale(n, 0.28f);
    if (lateral) d = Add(d, LateralOffset(c, o, t, n));
    Vec4 a = Add(t, d);
    a.z = t.z - 1.11f;  // leg height, in front of the wall
    const Vec4 b = Sub(a, Scale(n, 0.3f));
    if (!HasClimbVar(c, 133)) return;
    if (Hits(c, a, b)) {
        SetClimbVar(c, 133, 0.0f);
        return;
    }
    const Vec4 side = Scale(Cross(kUp, n), 0.35f);
    if (Hits(c, Add(a, side), Add(b, side)) || Hits(c, Sub(a, side), Sub(b, side))) {
        SetClimbVar(c, 133, 0.0f);
        return;
    }
    const bool floor = Hits(c, Add(a, Scale(kUp, 0.25f)), Sub(a, kUp));
    SetClimbVar(c, 133, floor ? 0.0f : 1.0f);
}

bool IsBodyPathClear(const BhvGeneratorOutput& o, const BhvContext& c, bool side, bool measure, bool slide,
                     const Vec4& point, int32_t* rays) {
    if (rays) *rays = 0;
    if (measure && !slide) return true;
    Vec4 f, r, up;
    hkABIBehavUtils::getWorldAxes(c, o, f, r, up);
    const Vec4 m = GeneratorWorldOrigin(c, o);
    const BodyPartMap* map = hkABIBehavUtils::getBodyPartMap(c, true);
    const auto bone = [&](int16_t b) { return hkABIBehavUtils::getBonePosition(o, c, map ? b : -1, true); };
    const int16_t leftFoot = map && !map->feet.empty() ? map->feet[0] : -1;
    const int16_t rightFoot = map && map->feet.size() > 1 ? map->feet[1] : -1;
    const int16_t leftHand = map && !map->hands.empty() ? map->hands[0] : -1;
    const Vec4 head = bone(map ? map->head : -1), pelvis = bone(map ? map->pelvis : -1);
    const Vec4 feet = Scale(Add(bone(leftFoot), bone(rightFoot)), 0.5f);
    const Vec4 hand = bone(leftHand);
    const float g = measure ? std::fabs(Dot(r, Sub(point, m))) + 0.5f : 0.612f;
    const Vec4 step = Scale(r, side ? g : -g);
    const Vec4 q = Add(m, Scale(f, 0.25f));
    std::vector<Vec4> from = {V4(q.x, q.y, head.z), V4(q.x, q.y, pelvis.z), V4(q.x, q.y, feet.z),
                              V4(q.x, q.y, hand.z), Sub(pelvis, Scale(f, 0.2f))};
    std::vector<Vec4> to;
    for (const Vec4& s : from) to.push_back(Add(s, step));
    if (measure)
        for (size_t i = 0; i < 5; ++i) {
            from.push_back(to[i]);
            to.push_back(Add(to[i], Scale(f, g)));
        }
    for (size_t i = 0; i < from.size(); ++i) {
        if (rays) ++*rays;
        if (Hits(c, from[i], to[i], kBodyPathLayer)) return false;
    }
    return true;
}

bool FacingMisalignedCallBack(bool* out, hkABIRBPositionCharModifier* m, const BhvContext& c,
                              BhvGeneratorOutput& o) {
    bool result = false;
    if (m && m->targetA && m->targetA->senseStamp >= 0) {
        Vec4 f, r, up;
        hkABIBehavUtils::getWorldAxes(c, o, f, r, up);
        const Vec4 axis = m->targetA->getAxis(false);
        const float dot = -(axis.x * f.x + axis.y * f.y + axis.z * f.z + axis.w * f.w);
        result = dot < 0.9961947f;
    }
    if (out) *out = result;
    return result;
}

bool AboveJumpStartFilter(const PhysRigidBody* body) {
    return body && body->GetTransform().position.z >= SideLeapState.startHeight + 0.2f;
}

bool TestLedgeHandRoom(const BhvContext& c, const Vec4& p, const Vec4& n, float base, float top) {
    return hkABIBehavUtils::isSpaceClear(top, c.world, p, n, base);
}

bool TestLedgeBodyRoom(const BhvContext& c, const BhvGeneratorOutput& o, const Vec4& origin, const Vec4& p,
                       const Vec4& n, const float a[5]) {
    if (n.z != 0.0f && Length(V4(n.x, n.y, 0.0f)) < 0.001f) return false;
    Vec4 hit, hitNormal;
    if (hkABIBehavUtils::testControlBit(c, 7)) {
        const float start[3] = {0, 0, 0.5f};
        const float end[3] = {a[4], 0, origin.z - p.z + 0.5f};
        if (hkABIBehavUtils::castRayAlongAxes(n, c, o, p, start, -1, true, end, hit, hitNormal)) return false;
    }
    const BodyPartMap* map = hkABIBehavUtils::getBodyPartMap(c, true);
    const int16_t pelvis = map ? map->pelvis : -1, head = map ? map->head : -1;
    const float zero[3] = {0, 0, 0};
    const float pelvisEnd[3] = {a[0], 0, a[1]};
    if (hkABIBehavUtils::castRayAlongAxes(n, c, o, p, zero, pelvis, true, pelvisEnd, hit, hitNormal)) return false;
    const float headStart[3] = {-0.1f, 0, 0};
    const float headEnd[3] = {a[2], 0, a[3]};
    return !hkABIBehavUtils::castRayAlongAxes(n, c, o, p, headStart, head, true, headEnd, hit, hitNormal);
}
