#include "climb/vertical_climb.h"

#include <cmath>
#include <utility>

#include "character/character_controller.h"
#include "climb/climb_graph.h"
#include "climb/climb_probes.h"
#include "climb/hang_moves.h"
#include "hkAbi/behaviour_events.h"
#include "hkAbi/custom_target.h"
#include "hkAbi/hkABIBehavUtils.h"
#include "hkAbi/node_vectors.h"
#include "hkAbi/position_modifiers.h"
#include "hkAbi/traversal_callbacks.h"
#include "platform/behaviour/bhv_character.h"
#include "platform/behaviour/bhv_ik.h"
#include "platform/behaviour/bhv_skeleton.h"

using namespace hkabi;

namespace {

constexpr const char* kVertical = "BehaviorGraph22";

int16_t HandBone(const BhvContext& c, size_t i) {
    const BodyPartMap* map = hkABIBehavUtils::getBodyPartMap(c, true);
    return map && map->hands.size() > i ? map->hands[i] : int16_t(-1);
}

bool TargetOf(hkABISenseBaseModifier* sensor, hkABICustomTarget*& target, Vec4& p, Vec4& n) {
    target = sensor ? sensor->senseTarget.Get() : nullptr;
    if (!target || target->senseStamp < 0) return false;
    p = target->bodyPosition;
    n = target->getAxis(false);
    return hkABIBehavUtils::checkVector(p, "TriggerCatGripSideEvent - vLH", false) &&
           hkABIBehavUtils::checkVector(n, "CatGripSideJumpCallBack - vNorm", false);
}

// Callbacks without a pose of their own take the character as it stood at the start of the step.
const BhvGeneratorOutput& StillOutput() {
    static thread_local BhvGeneratorOutput still = [] {
        BhvGeneratorOutput o(1, 0, 0, 0, 0, 0);
        o.WorldFromModel() = BhvIdentityTransform();
        return o;
    }();
    return still;
}

template <int32_t kSide>
void VerticalSideLeapOf(hkABISenseBaseModifier* s, const BhvContext& c, BhvGeneratorOutput& o, float) {
    VerticalSideLeapCallBack(s, c, o, kSide);
}
template <int32_t kSide>
void CatClimbReachOf(hkABISenseBaseModifier* s, const BhvContext& c, BhvGeneratorOutput& o, float) {
    CatClimbReachCallBack(s, c, o, kSide);
}
template <int32_t kFlag>
void CatClimbHandIkOf(hkABICallBackModifier*, const BhvContext& c, BhvGeneratorOutput& o) {
    CatClimbHandIkCallBack(c, o, kFlag);
}
bool AlwaysTrue(const BhvContext&, hkABIRBPositionCharModifier*) { return true; }

// A hand's sensor of groups F, G and I: from the animated hand, ledges only, level holds.
BhvRef<hkABIRBSenseModifier> HandSensor(const char* name, hkABICustomTarget* target, int16_t hand, const Vec4& lo,
                                        const Vec4& hi) {
    BhvRef<hkABIRBSenseModifier> m = BhvMake<hkABIRBSenseModifier>();
    m->name = name;
    m->setTarget(target);
    m->requiredProperties = {102};
    m->excludedProperties = {139, 140};
    m->maxAngle = 3.14159265f;
    m->requireProperty106 = true;
    m->allowProperty111 = false;
    m->originBone = hand;
    m->originFromAnimation = true;
    m->boxMin = lo;
    m->boxMax = hi;
    m->maxTiltAngle = 0.0872665f;
    return m;
}

template <class T>
void AttachCounted(CharacterController& c, const char* graph, const char* state, BhvRef<T> m,
                   TraversalSetupCount& n) {
    if (hkABIBehavUtils::findStateId(&c, graph, state) < 0) {
        n.Miss(graph, state);
        return;
    }
    m->attachState(&c, graph, state);
    m->AddReference();  // the call takes one reference over
    m->injectIntoState(m.Get());
    n.Serve(graph, state);
}

}  // namespace

void VerticalSideLeapCallBack(hkABISenseBaseModifier* sensor, const BhvContext& c, BhvGeneratorOutput& o,
                              int32_t side) {
    hkABICustomTarget* target;
    Vec4 p, n;
    if (!TargetOf(sensor, target, p, n) || !CanGrabNow(c, true, 1e20f) ||
        sensor->holdMode != hkABISenseBaseModifier::kHoldSearching || !TestLedgeHandRoom(c, p, n, 0.0f, -1.0f))
        return;
    const Vec4 h = hkABIBehavUtils::getBonePosition(o, c, HandBone(c, side == 0 ? 1 : 0), true);
    const float e = FloatClamp(p.z - h.z, 0.5f, 1.0f);
    const float f = (e - 0.5f) * 0.3f;
    const float t = sensor->timeSinceActivate;
    if (f < t && t < f + 0.1f && t < 0.25f) {
        target->setHeld(true);
        sensor->setHoldMode(hkABISenseBaseModifier::kHoldReportSensed);
        SideLeapState.accumulated += e;
        SideLeapState.lastRise = e;
        const float r = hkABIBehavUtils::randomRange(0.0f, 1.0f);
        if (r < (SideLeapState.accumulated - 2.0f) * 0.25f) {
            SideLeapState.pending = false;
            return;
        }
        RaiseBehaviourEvent(c, 560);
        SetClimbVar(c, 147, 2.25f + hkABIBehavUtils::randomRange(0.0f, 0.0f));
        SideLeapState.startHeight = p.z;
        SideLeapState.pending = true;
    } else if (t >= f + 0.1f) {
        SideLeapState.pending = false;
    }
}

void CatClimbReachCallBack(hkABISenseBaseModifier* sensor, const BhvContext& c, BhvGeneratorOutput& o,
                           int32_t side) {
    if (!SideLeapState.pending) return;
    hkABICustomTarget* target;
    Vec4 p, n;
    if (!TargetOf(sensor, target, p, n)) return;
    const size_t i = side == 1 ? 0 : 1;
    const Vec4 h = hkABIBehavUtils::getBonePosition(o, c, HandBone(c, i), true);
    Vec4 f, r, up;
    hkABIBehavUtils::getWorldAxes(c, o, f, r, up);
    const float g = std::fmax(0.5f, 2.0f * (FloatClamp(SideLeapState.lastRise, 0.5f, 1.0f) - 0.5f));
    const float x = side == 1 ? g * 0.175f : g * -0.175f;
    const float y = Dot(f, Sub(p, h)) - 0.15f;
    const float z = std::fabs(x) / 3.0f - 0.03f + (p.z - h.z);
    SideLeapState.handReachFresh[i] = true;
    SideLeapState.handReach[i] = Vec4{x, y, z, 0.0f};
}

void CatClimbHandIkCallBack(const BhvContext& c, BhvGeneratorOutput& o, int32_t handFlag) {
    const size_t i = handFlag == 1 ? 0 : 1;
    Vec4& offset = SideLeapState.handReach[i];
    const float length = Length(offset);
    if (!(length > 1e-6f)) return;
    if (SideLeapState.handReachFresh[i]) {
        SideLeapState.handReachFresh[i] = false;
    } else if (length <= 0.05f) {
        offset = Vec4{0.0f, 0.0f, 0.0f, 0.0f};
        return;
    } else {
        offset = Sub(offset, Scale(offset, 0.05f / length));
    }
    const BodyPartMap* map = hkABIBehavUtils::getBodyPartMap(c, true);
    const BhvSkeleton* skeleton =
        c.character && c.character->Setup() ? c.character->Setup()->animationSkeleton.Get() : nullptr;
    if (!map || !skeleton || skeleton->BoneCount() != o.PoseBoneCount()) return;
    BhvCcdIk ik;
    for (const std::vector<int16_t>* chain : {&map->clavicles, &map->upperArms, &map->forearms, &map->hands})
        if (chain->size() > i && (*chain)[i] >= 0) ik.AddBone((*chain)[i]);
    if (ik.boneCount < 2) return;
    BhvPose pose(skeleton);
    pose.SetLocalPose(o.Pose(), o.PoseBoneCount());
    const BhvQsTransform& hand = pose.ModelBone(ik.bones[ik.boneCount - 1]);
    const Vec3 target{hand.translation.x + offset.x, hand.translation.y + offset.y, hand.translation.z + offset.z,
                      0.0f};
    if (ik.Solve(pose, target, 8, 0.5f) < 0) return;
    const std::vector<BhvQsTransform>& local = pose.LocalPose();
    for (int32_t b = 0; b < o.PoseBoneCount(); ++b) o.Pose()[b] = local[size_t(b)];
}

bool* VerticalGripAcceptCallBack(bool* out, hkABISenseBaseModifier* sensor, const BhvContext& c,
                                 BhvGeneratorOutput& o) {
    hkABIControlPredicate up;
    up.target.stickXMin = 0.01f;
    *out = up.evaluate(c, o);
    if (!*out && sensor && sensor->timeSinceActivate > 0.25f) SideLeapState.pending = false;
    return out;
}

float HandReachDangle(const BhvContext& c, const BhvGeneratorOutput& o, const Vec4& p, const Vec4& n,
                      const hkABICustomTarget* target, bool lateral, bool further) {
    const float saved = ClimbVar(c, 133);
    SenseDangle(target, c, o, p, n, lateral, further);
    const float r = ClimbVar(c, 133);
    SetClimbVar(c, 133, saved);
    return r;
}

void HandReachCallBack(hkABICallBackModifier* modifier, const BhvContext& c) {
    if (!modifier) return;
    const auto* target = dynamic_cast<const hkABICustomTarget*>(modifier->callbackTarget.Get());
    if (!target) return;
    Vec4 p = target->bodyPosition;
    Vec4 n = target->getAxis(false);
    if (!hkABIBehavUtils::checkVector(p, "ToCatGripUpCallBack - vLH", false)) return;
    if (!hkABIBehavUtils::checkVector(n, "ToCatGripUpCallBack - vNorm", false)) return;
    const float r = HandReachDangle(c, StillOutput(), p, n, target, false, false);
    if (ClimbVar(c, 133) < 0.001f && r > 0.999f) SetClimbVar(c, 133, 0.001f);
}

TraversalSetupCount InjectVerticalClimbModifiers(CharacterController& c, hkABICustomTarget* catGripTarget) {
    TraversalSetupCount n;
    const std::vector<int16_t>& hands = c.animationPartMap.hands;
    const auto hand = [&](size_t i) { return hands.size() > i ? hands[i] : int16_t(-1); };
    static const char* const kVertical2[2] = {"Left_Climb_Vertical2", "Right_Climb_Vertical2"};
    static const char* const kVertical1[2] = {"Left_Climb_Vertical", "Right_Climb_Vertical"};
    // C: the rail side leaps.
    for (int32_t side = 0; side < 2; ++side) {
        BhvRef<hkABIRBSenseModifier> m = BhvMake<hkABIRBSenseModifier>();
        m->name = "VerticalSideLeapSensor";
        ConfigureSideLeapSensor(*m, false, catGripTarget);
        m->gateOnPredicate = false;
        m->boxMin.x = -0.7f;
        m->boxMax.x = 0.7f;
        m->boxMax.z -= 1.0f;
        m->copiedProperties.insert(m->copiedProperties.end(), {132, 133});
        m->acceptCallback = VerticalGripAcceptCallBack;
        m->sensedCallback = side == 0 ? VerticalSideLeapOf<1> : VerticalSideLeapOf<0>;
        m->candidateCallback = [](bool* out, hkABIRBSenseModifier*, const BhvContext&, BhvGeneratorOutput&,
                                  PhysRigidBody* body, const BehaviourTransform&, const Vec4&, const Vec4&, const Vec4&,
                                  bool) {
            *out = AboveJumpStartFilter(body);
            return out;
        };
        InjectCounted(c, kVertical, kVertical2[side], m.Get(), n);
    }
    // D: the climb height and side of the next hold, and the body off the rail.
    for (int32_t side = 0; side < 2; ++side) {
        BhvRef<hkABISetClimbVariableModifier> height = BhvMake<hkABISetClimbVariableModifier>();
        height->name = "VerticalClimbHeight";
        height->writeSide = false;
        height->offset = V4(0, 0, 1.15f);
        height->setTargetA(catGripTarget);
        height->useTargetB = false;
        height->heightMin = 0.01f;
        height->heightMax = 2.0f;
        height->heightVariable = side == 0 ? 185 : 186;
        AttachCounted(c, kVertical, kVertical1[side], std::move(height), n);
        BhvRef<hkABISetClimbVariableModifier> across = BhvMake<hkABISetClimbVariableModifier>();
        across->name = "VerticalClimbSide";
        across->writeHeight = false;
        across->setTargetA(catGripTarget);
        across->useTargetB = false;
        across->sideMin = -1.25f;
        across->sideMax = 1.25f;
        across->sideVariable = side == 0 ? 187 : 188;
        AttachCounted(c, kVertical, kVertical1[side], std::move(across), n);
        BhvRef<hkABIRBPositionCharModifier> body = MakeSingleTargetPositioner("VerticalClimbBody", catGripTarget, V4(kFree, -0.54f, kFree));
        body->blendDuration = 0.3f;
        body->startDelay = 0.2f;
        AttachCounted(c, kVertical, kVertical1[side], std::move(body), n);
    }
    // E: entering the upper vertical states checks the reach's dangle.
    {
        BhvRef<hkABICallBackModifier> m = BhvMake<hkABICallBackModifier>();
        m->name = "VerticalHandReachEnter";
        m->setTarget(catGripTarget);
        m->activateCallback = HandReachCallBack;
        for (const char* state : kVertical2) InjectCounted(c, kVertical, state, m.Get(), n);
    }
    // F: the hands onto the rail.
    BhvRef<hkABICustomTarget> handTarget = BhvMake<hkABICustomTarget>();
    for (size_t i = 0; i < 2; ++i) {
        BhvRef<hkABIRBSenseModifier> s = HandSensor("VerticalHandSensor", handTarget.Get(), hand(i),
                                                    V4(-0.5f, -0.5f, -0.15f), V4(0.5f, 0.5f, 0.2f));
        s->holdOnSense = true;
        InjectCounted(c, kVertical, kVertical2[i], s.Get(), n);
        BhvRef<hkABIRBPositionCharModifier> m = MakeSingleTargetPositioner("VerticalHand", handTarget.Get(), V4(kFree, kFree, -0.05f));
        m->referenceBone = hand(i);
        m->referenceFromPose = true;
        m->continuous = true;
        m->maxStepDistance = 0.4f;
        m->targetFilter = AlwaysTrue;
        InjectCounted(c, kVertical, kVertical2[i], m.Get(), n);
    }
    // G: Cat_Climb's hands find the next hold.
    BhvRef<hkABICustomTarget> climbTargets[2] = {BhvMake<hkABICustomTarget>(), BhvMake<hkABICustomTarget>()};
    for (size_t i = 0; i < 2; ++i) {
        BhvRef<hkABIRBSenseModifier> s = HandSensor("CatClimbHandSensor", climbTargets[i].Get(), hand(i),
                                                    V4(-0.5f, -0.75f, -0.15f), V4(0.5f, 0.5f, 0.2f));
        s->sensedCallback = i == 0 ? CatClimbReachOf<1> : CatClimbReachOf<0>;
        InjectCounted(c, kClimb, "Cat_Climb", s.Get(), n);
    }
    // H: the hands' IK, left then right.
    for (const auto& [graph, state] : {std::pair{kClimb, "Cat_Climb"}, std::pair{kClimb, "Climb_Idle"}})
        for (int32_t flag : {1, 0}) {
            BhvRef<hkABICallBackModifier> m = BhvMake<hkABICallBackModifier>();
            m->name = "CatClimbHandIk";
            m->modifyCallback = flag ? CatClimbHandIkOf<1> : CatClimbHandIkOf<0>;
            InjectCounted(c, graph, state, m.Get(), n);
        }
    // I: the hands along the rail to the side.
    BhvRef<hkABICustomTarget> sideTarget = BhvMake<hkABICustomTarget>();
    for (size_t i = 0; i < 2; ++i) {
        BhvRef<hkABIRBSenseModifier> s =
            HandSensor("VerticalSideSensor", sideTarget.Get(), hand(i),
                       i == 0 ? V4(0.0f, -0.5f, -0.15f) : V4(-0.25f, -0.5f, -0.15f),
                       i == 0 ? V4(0.25f, 0.5f, 0.2f) : V4(0.0f, 0.5f, 0.2f));
        s->copiedProperties = {111};
        s->allowProperty111 = true;
        s->candidateCallback = RequireProperty111Candidate;
        s->holdOnSense = true;
        InjectCounted(c, kVertical, kVertical2[i], s.Get(), n);
        BhvRef<hkABIRBPositionCharModifier> m = MakeSingleTargetPositioner("VerticalSide", sideTarget.Get(), V4(0.0f, kFree, kFree));
        m->referenceBone = hand(i);
        m->referenceFromPose = true;
        m->continuous = true;
        m->maxStepDistance = 0.2f;
        InjectCounted(c, kVertical, kVertical2[i], m.Get(), n);
    }
    // J: leaving the lower vertical states checks the reach's dangle.
    {
        BhvRef<hkABICallBackModifier> m = BhvMake<hkABICallBackModifier>();
        m->name = "VerticalHandReachLeave";
        m->setTarget(catGripTarget);
        m->deactivateCallback = HandReachCallBack;
        for (const char* state : kVertical1) InjectCounted(c, kVertical, state, m.Get(), n);
    }
    return n;
}
