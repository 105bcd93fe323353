#include "climb/water_manipulation.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "app/core/console.h"
#include "character/behaviour_node_hooks.h"
#include "character/character_controller.h"
#include "climb/climb_probes.h"
#include "hkAbi/behaviour_events.h"
#include "hkAbi/behaviour_variables.h"
#include "hkAbi/body_queries.h"
#include "hkAbi/custom_target.h"
#include "hkAbi/hkABIBehavUtils.h"
#include "hkAbi/node_vectors.h"
#include "hkAbi/position_modifiers.h"
#include "hkAbi/water_modifiers.h"
#include "platform/physics/phys_body.h"

using namespace hkabi;

namespace {

constexpr const char* kTreadwater = "Treadwater_Graph";
constexpr int32_t kGrabEvent = 107;
constexpr int32_t kReleaseEvent = 10;
constexpr uint32_t kBarQueryLayer = 7;
constexpr uint32_t kRoomLayer = 21;
constexpr float kBarQueryRange = 2.0f;  // a sphere of 0.2 and a tolerance of 1.8
constexpr float kParallel = 0.999999f;
constexpr uint32_t kGrabAllowedBit = 1u << 8;  // of variable 69

// A property's value as a signed word; a missing key counts as -1.
int64_t PropertyOr(const PhysRigidBody* body, int32_t key) {
    if (!body->HasProperty(uint32_t(key))) return -1;
    return int64_t(body->GetProperty(uint32_t(key)).bits);
}

bool IsBar(const PhysRigidBody* body) { return HasNonZeroProperty(body, 102) && HasNonZeroProperty(body, 140); }

// The bars of a query in hit order (a body hit at several points once, at its first).
std::vector<PhysRigidBody*> Bars(const PhysAllCdPointCollector& points) {
    std::vector<PhysRigidBody*> bars;
    for (int i = 0; i < points.Count(); ++i) {
        PhysRigidBody* b = points.At(i).body;
        if (!b || !IsBar(b) || std::find(bars.begin(), bars.end(), b) != bars.end()) continue;
        bars.push_back(b);
    }
    return bars;
}

bool CheckedTargetVectors(const hkABICustomTarget& t, Vec4& p, Vec4& n) {
    p = t.getPosition(false);
    n = t.getAxis(false);
    return hkABIBehavUtils::checkVector(p, "ToCatGripUpCallBack - vTarget", false) &&
           hkABIBehavUtils::checkVector(n, "ToCatGripUpCallBack - vNorm", false);
}

bool RayHits(const BhvContext& c, const Vec4& from, const Vec4& to) {
    float fraction = 1.0f;
    Vec4 normal{};
    return hkABIBehavUtils::castRay(from, kRoomLayer, c.world, to, fraction, normal);
}

// Room for the swimmer between the pair and itself: three rays clear, then the hand and body room.
bool PairHasRoom(const BhvContext& c, const BhvGeneratorOutput& o, const Vec4& origin, const Vec4& h,
                 const Vec4& q) {
    const Vec4 along = Horizontal(Sub(q, h));
    const Vec4 away = Cross(along, V4(0, 0, 1));
    const Vec4 m = Add(Scale(Add(h, q), 0.5f), Scale(away, 0.1f));
    if (RayHits(c, Add(h, Scale(away, 0.1f)), Add(h, Scale(away, 0.6f)))) return false;
    if (RayHits(c, Add(q, Scale(away, 0.1f)), Add(q, Scale(away, 0.6f)))) return false;
    const Vec4 across = Add(m, Scale(away, 0.25f));
    if (RayHits(c, Sub(across, Scale(along, 0.375f)), Add(across, Scale(along, 0.375f)))) return false;
    if (!TestLedgeHandRoom(c, Add(m, Scale(away, 0.3f)), away, 0.0f, -1.375f)) return false;
    const float weights[5] = {0.5f, 0.0f, 0.5f, -0.75f, 0.5f};
    if (!TestLedgeBodyRoom(c, o, origin, m, away, weights)) return false;
    hkABIBehavUtils::setAuxControlBit(c, 0, true, false);
    return true;
}

// Strictly inside the facing window, except that the head-on end (-1) belongs to the first window:
// a pair squarely facing the character is the one the first pass is for.
bool InWindow(float facing, const float (&window)[2]) {
    return (window[0] <= -1.0f ? facing >= window[0] : facing > window[0]) && facing < window[1];
}

void FillBar(hkABICustomTarget& bar, PhysRigidBody* body, int32_t stamp) {
    bar.rigidBody = body;
    bar.bodyPosition = V4(body->GetPosition());
    bar.propertyKey = 102;
    bar.senseStamp = stamp;
}

}  // namespace

// Outside any namespace: the traversal set-up's swim ledge sensor uses the same states.
const char* const kSwimStates[25] = {
    "Barrel_Roll_Left", "Barrel_Roll_Right", "Breaststroke", "Breaststroke_Boost", "Power_Swim",
    "Push_Left", "Push_Left_Surface", "Push_Right", "Push_Right_Surface", "Surface",
    "Surface_Dive_Pistol", "Surface_Pistol", "SurfaceDive", "Swim_Transition", "Swim_Underwater_Pistol",
    "TreadWater", "Treadwater Transition", "Treadwater_Pistol", "Underwater_Graph", "Underwater_Idle",
    "UW_Push_Backwards", "UW_Push_Forwards", "UW_Push_Left", "UW_Push_Right", "UW_Target_Idle"};

bool FindWaterManipulatePair(hkABISenseBaseModifier* sensor, const BhvContext& c, const BhvGeneratorOutput& o) {
    auto* s = dynamic_cast<hkABIWaterManipulateRBSenseModifer*>(sensor);
    if (!s) return false;
    hkABICustomTarget* w1 = s->extraTargets[0].Get();
    hkABICustomTarget* w2 = s->extraTargets[1].Get();
    hkABICustomTarget* target = s->senseTarget.Get();
    if (target) {
        if (w1) w1->release();
        if (w2) w2->release();
    }
    if (!target || target->senseStamp < 0 || s->holdMode != hkABISenseBaseModifier::kHoldSearching) return false;
    if (!w1 || !w2 || !c.world) return false;
    Vec4 p, n;
    if (!CheckedTargetVectors(*target, p, n)) return false;

    const BhvQsTransform world = hkABIBehavUtils::getWorldFromModel(c, o);
    const Vec4 origin = V4(world.translation.x, world.translation.y, world.translation.z);
    Vec4 f, r, u;
    hkABIBehavUtils::getWorldAxes(c, o, f, r, u);
    const Vec4 toward = Horizontal(Sub(p, origin));
    const Vec4 side = V4(-toward.y, toward.x, 0.0f);

    hkABISphereQuery queryA, queryB;
    const std::vector<PhysRigidBody*> left = Bars(queryA.Run(*c.world, Add(p, Scale(side, 0.25f)), kBarQueryRange, kBarQueryLayer));
    const std::vector<PhysRigidBody*> right = Bars(queryB.Run(*c.world, Sub(p, Scale(side, 0.25f)), kBarQueryRange, kBarQueryLayer));

    PhysRigidBody* h = nullptr;
    PhysRigidBody* q = nullptr;
    const float windows[2][2] = {{-1.0f, -0.5f}, {-0.5f, 0.0f}};
    for (const auto& window : windows) {
        for (PhysRigidBody* a : left) {
            for (PhysRigidBody* b : right) {
                if (a == b) continue;
                const Vec4 pa = V4(a->GetPosition()), pb = V4(b->GetPosition());
                if (Dot(f, Sub(pa, p)) > 0.5f || Dot(f, Sub(pb, p)) > 0.5f) continue;
                const Vec4 axisA = hkABICustomTarget::BodyAxis(a), axisB = hkABICustomTarget::BodyAxis(b);
                const float fa = Dot(f, axisA), fb = Dot(f, axisB);
                if (!InWindow(fa, window) || !InWindow(fb, window)) continue;
                if (Dot(axisA, axisB) < kParallel) continue;
                if (PropertyOr(a, 142) != PropertyOr(b, 142) || PropertyOr(a, 143) != PropertyOr(b, 143)) continue;
                const Vec4 d = Sub(pb, pa);
                const float flat = d.x * d.x + d.y * d.y;
                if (!(std::fabs(d.z) < 0.6f) || !(flat > 0.0f && flat < 10.0f)) continue;
                const Vec4 mid = Scale(Add(pa, pb), 0.5f);
                if (!(Dot(f, V4(mid.x - origin.x, mid.y - origin.y, 0.0f)) > 0.5f)) continue;
                if (!(Dot(Normalised(d), r) > 0.0f)) continue;
                h = a, q = b;
                break;
            }
            if (h) break;
        }
        if (h) break;
    }
    if (!h) return false;
    const bool room = PairHasRoom(c, o, origin, V4(h->GetPosition()), V4(q->GetPosition()));
    const bool allowed = (uint32_t(hkABIBehavUtils::getVariableInt(kBhvVarRequiredBits, c)) & kGrabAllowedBit) != 0;
    if (!room || !allowed) return false;
    FillBar(*w1, h, target->senseStamp);
    FillBar(*w2, q, target->senseStamp);
    return true;
}

void WaterManipulateSenseCallBack(hkABISenseBaseModifier* sensor, const BhvContext& c, BhvGeneratorOutput& o,
                                  float) {
    if (!sensor || !sensor->senseTarget || sensor->senseTarget->senseStamp < 0) return;
    if (sensor->holdMode == hkABISenseBaseModifier::kHoldSearching) {
        Vec4 p, n;
        if (!CheckedTargetVectors(*sensor->senseTarget, p, n)) return;
        if (!FindWaterManipulatePair(sensor, c, o)) return;
        sensor->senseTarget->setHeld(true);
        sensor->setHoldMode(hkABISenseBaseModifier::kHoldReportSensed);
        sensor->callbackEventId = kGrabEvent;
        sensor->callbackEventPayload = nullptr;
    } else if (sensor->holdMode == hkABISenseBaseModifier::kHoldReportSensed) {
        hkABIBehavUtils::setControlBit(c, 5, true, false);
        RaiseBehaviourEvent(c, sensor->callbackEventId, sensor->callbackEventPayload);
        for (int32_t number : {40, 42, 43, 3}) SetClimbVar(c, number, 0.0f);
        hkABIBehavUtils::setAuxControlBit(c, 2, true, false);
    }
}

TraversalSetupCount InjectWaterManipulation(CharacterController& c) {
    TraversalSetupCount n;
    BhvRef<hkABICustomTarget> water = BhvMake<hkABICustomTarget>();
    BhvRef<hkABICustomTarget> first = BhvMake<hkABICustomTarget>();
    BhvRef<hkABICustomTarget> second = BhvMake<hkABICustomTarget>();
    const bool player = c.graphSet == kGraphSetPlayer;

    BhvRef<hkABIWaterManipulateRBSenseModifer> sensor = BhvMake<hkABIWaterManipulateRBSenseModifer>();
    sensor->name = "WaterManipulateSensor";
    ConfigureWaterManipulationSensor(*sensor, water.Get(), player);
    sensor->extraTargets[0] = BhvRef<hkABICustomTarget>::Share(first.Get());
    sensor->extraTargets[1] = BhvRef<hkABICustomTarget>::Share(second.Get());
    sensor->sensedCallback = WaterManipulateSenseCallBack;

    BhvRef<hkABIRBPositionCharModifier> positioner = BhvMake<hkABIRBPositionCharModifier>();
    positioner->name = "WaterManipulatePositioner";
    positioner->setTargetA(first.Get());
    positioner->setTargetB(second.Get());
    positioner->axisOffsets = V4(0.0f, -0.45f, -1.6f);
    positioner->startDelay = -1.0f;
    positioner->continuous = true;
    positioner->maxStepDistance = 10.0f;
    positioner->maxStepAngle = 10.0f;
    positioner->blendDuration = 0.3f;
    positioner->useTargetBodies = true;
    positioner->targetFilter = WaterGripTargetFilter;
    positioner->onTargetTaken = WaterGripTargetTaken;

    const std::vector<int16_t>& hands = c.ragdollPartMap.hands;
    const auto hand = [&hands](size_t i) { return hands.size() > i ? int32_t(hands[i]) : -1; };
    const auto constraint = [&](int32_t bone, hkABICustomTarget* target, hkABICustomTarget* partner) {
        BhvRef<hkABIWaterRBInteract2ConstrainMod> m = BhvMake<hkABIWaterRBInteract2ConstrainMod>();
        m->name = "WaterManipulateHand";
        m->constrainedBone = bone;
        m->target = BhvRef<hkABICustomTarget>::Share(target);
        m->partnerTarget = BhvRef<hkABICustomTarget>::Share(partner);
        m->constraintType = 2;  // limited hinge
        m->maxAngle = 2.3561945f;
        m->hingeMinAngle = 0.0f;
        m->hingeMaxAngle = 0.0f;
        m->attachDelay = 0.1f;
        m->attachTime = 0.4f;
        m->handIkFadeIn = 0.25f;
        m->handIkFadeOut = 0.5f;
        m->releaseEvent = kReleaseEvent;
        m->releaseEventPayload = nullptr;
        m->angleCheckBone = int8_t(c.ragdollPartMap.head);
        return m;
    };
    BhvRef<hkABIWaterRBInteract2ConstrainMod> idleLeft = constraint(hand(0), first.Get(), second.Get());
    BhvRef<hkABIWaterRBInteract2ConstrainMod> idleRight = constraint(hand(1), second.Get(), first.Get());
    BhvRef<hkABIWaterRBInteract2ConstrainMod> targetLeft = constraint(hand(0), first.Get(), second.Get());
    if (!player) return n;  // made and let go: the nodes are the player's only

    for (const char* state : kSwimStates) InjectCounted(c, kTreadwater, state, sensor.Get(), n);
    InjectCounted(c, kTreadwater, "Water_Manipulate_Idle", positioner.Get(), n);
    InjectCounted(c, kTreadwater, "Water_Manipulate_Idle", idleLeft.Get(), n);
    InjectCounted(c, kTreadwater, "Water_Manipulate_Idle", idleRight.Get(), n);
    InjectCounted(c, kTreadwater, "Water_Manipulate_Target", targetLeft.Get(), n);
    ConsolePrint("Climbing: water-manipulation set-up: %d pairs served, %d missing\n", int(n.served),
                 int(n.missing));
    return n;
}

namespace {
void WaterManipulationHook(CharacterController& c) { InjectWaterManipulation(c); }
}  // namespace

int InstallWaterManipulationSetup() {
    g_CharacterBehaviourHooks.waterManipulationSetUp = WaterManipulationHook;
    return 1;
}
