// The cover modifiers' steps: the four sensing modes and their queries, the entry classification, the
// trigger's entry event, and the surface clamp's transitions (paced by the entry animation's root
// motion) and continual hold with its end marks and loss of cover.
#include "hkAbi/cover_modifiers.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "app/core/console.h"
#include "app/core/hash.h"
#include "character/character_controller.h"
#include "hkAbi/behaviour_events.h"
#include "hkAbi/hkABIBehavUtils.h"
#include "hkAbi/node_vectors.h"
#include "platform/behaviour/bhv_animation.h"
#include "platform/behaviour/bhv_character.h"
#include "platform/behaviour/bhv_graph.h"
#include "platform/behaviour/bhv_output.h"

using namespace hkabi;

namespace {

constexpr float kHalfPi = 1.5707964f;
constexpr int32_t kStateCoverSprint = 333;
constexpr int32_t kVarCoverToCoverDistance = 109;  // "CoverLength"
constexpr int32_t kVarEntryBand = 179;   // "Cover_Entry_Distance"
constexpr int32_t kVarEntryHalf = 180;   // "Cover_Entry_Speed"
constexpr int32_t kMirroredStates[] = {55, 57, 59, 61, 63, 70, 71, 72, 73, 74, 75, 81, 83, 91, 93};
constexpr int32_t kNpcHoldStates[] = {64, 65, 70, 71, 76, 77, 78, 79};
constexpr int32_t kCoverIdleStates[] = {58, 59, 60, 61};

template <size_t N>
bool In(const int32_t (&set)[N], int32_t v) {
    return std::find(std::begin(set), std::end(set), v) != std::end(set);
}

CharacterController* ControllerOf(const CoverBlock* block) { return block ? block->owner : nullptr; }

bool EventWaiting(const BhvContext& context, int32_t event) {
    if (!context.character) return false;
    const BhvGraph* graph = context.character->Behavior();
    const int32_t internal = graph && graph->IsLinked() ? graph->EventIdToInternal(event) : event;
    return internal >= 0 && context.character->eventQueue.Contains(internal);
}

BhvQsTransform CharacterWorld(const BhvContext& context) {
    return context.character ? context.character->worldFromModel : BhvQsTransform{};
}

void WorldAxes(const BhvContext& context, const BhvQsTransform& world, Vec4& forward, Vec4& right, Vec4& up) {
    hkABIBehavUtils::getModelAxes(context, forward, right, up);
    const Vec4 q = BhvQuatNormalize(world.rotation);
    forward = Rotate(q, forward);
    right = Rotate(q, right);
    up = Rotate(q, up);
}

Vec4 CameraForward(const CharacterController& c) {
    return V4(c.stepCameraForward.x, c.stepCameraForward.y, -c.stepCameraForward.z);
}

void CommonQuery(const CoverBlock& block, CoverQuery& q, int32_t mode) {
    q.standOff = block.clampDistances[0];
    q.halfWidth = block.clampDistances[1];
    q.mode = mode;
}

void BuildInitialQuery(const hkABISurfaceClampFindSurfaceModifer& m, const BhvContext& context,
                       const BhvQsTransform& world, const CharacterController& c, CoverQuery& q) {
    Vec4 forward, right, up;
    WorldAxes(context, world, forward, right, up);
    const bool sprint = c.currentState == kStateCoverSprint;
    const Vec4 rot = BhvQuatNormalize(world.rotation);
    if (sprint || !m.flag) {
        q.direction = Rotate(rot, m.directionVector);
        q.position = Add(world.translation, Rotate(rot, m.probeVector));
    } else {
        const bool worldAxes = c.graphSet != kGraphSetPlayer ? m.switches[0] : m.switches[1];
        // World axes read the stick in the frame every non-player input is written in: up along world y,
        // right along world x (a move direction's (y, x)).
        Vec4 a = V4(0, 1, 0), b = V4(1, 0, 0);
        if (!worldAxes) {
            a = CameraForward(c);
            b = Cross(a, V4(0, 0, 1));
        }
        const float f = c.stepStick[0], s = c.stepStick[1];
        Vec4 d = std::fabs(f) < 0.001f && std::fabs(s) < 0.001f ? forward : Add(Scale(a, f), Scale(b, s));
        d = Normalised(d);
        q.direction = d;
        const Vec4 side = Cross(d, V4(0, 0, 1));
        q.position = Add(world.translation, Add(Scale(side, m.probeVector.x),
                                                Add(Scale(Horizontal(d), m.probeVector.y), V4(0, 0, m.probeVector.z))));
    }
    if (c.graphSet == kGraphSetPlayer && !sprint) {
        q.maxSurfaceAngle = (2.0f * m.secondAngle + m.firstAngle) * kRadiansToDegrees;
        q.preferredDirection = CameraForward(c);
        q.requireOnScreen = 1;
    } else {
        q.maxSurfaceAngle = 10.0f;
    }
    q.maxDistance = m.coverBlock->entryReach;
    q.requireLineOfSight = 1;
    q.minApproachAngle = 0.0f;
    q.maxApproachAngle = 60.0f;
    CommonQuery(*m.coverBlock, q, kCoverSenseInitial);
}

void BuildContinualQuery(const hkABISurfaceClampFindSurfaceModifer& m, const BhvQsTransform& world, CoverQuery& q) {
    const Vec4 rot = BhvQuatNormalize(world.rotation);
    q.position = Add(world.translation, Rotate(rot, m.probeVector));
    q.direction = Rotate(rot, m.directionVector);
    q.maxSurfaceAngle = 45.0f;
    q.maxDistance = 0.5f;
    q.ignoreApproachAngle = 1;
    q.maxApproachAngle = 60.0f;
    CommonQuery(*m.coverBlock, q, kCoverSenseContinual);
}

// Modes 2 and 3 need the end the character stands at; false (no query) when it stands at neither.
bool BuildCoverToCoverQuery(const CoverBlock& block, CoverQuery& q) {
    const CoverResult& r = block.senseResults[kCoverSenseContinual];
    const bool atStart = r.edgeFlags[0] & kCoverEdgePresent, atEnd = r.edgeFlags[1] & kCoverEdgePresent;
    if (!atStart && !atEnd) return false;
    q.position = r.coverPoint;
    q.direction = Scale(r.coverNormal, -1.0f);
    q.maxSurfaceAngle = 20.0f;
    q.maxDistance = 4.0f;
    q.ignoreFacingSide = 1;
    q.minApproachAngle = 70.0f;
    q.maxApproachAngle = 110.0f;
    q.preferredDirection = atStart ? Horizontal(Sub(r.start, r.end)) : Horizontal(Sub(r.end, r.start));
    CommonQuery(block, q, kCoverSenseCoverToCover);
    return true;
}

bool BuildCornerQuery(const CoverBlock& block, CoverQuery& q) {
    const CoverResult& r = block.senseResults[kCoverSenseContinual];
    Vec4 u{};
    bool any = false;
    if (r.edgeFlags[0] & kCoverEdgePresent) u = Horizontal(Sub(r.end, r.start)), any = true;
    if (r.edgeFlags[1] & kCoverEdgePresent) u = Horizontal(Sub(r.start, r.end)), any = true;
    if (!any) return false;
    q.position = r.coverPoint;
    q.direction = u;
    q.preferredDirection = Scale(u, -1.0f);
    q.maxSurfaceAngle = 5.0f;
    q.maxDistance = 1.75f;
    q.ignoreFacingSide = 1;
    q.ignoreApproachAngle = 1;
    CommonQuery(block, q, kCoverSenseExternalCorner);
    return true;
}

void Sense(hkABISurfaceClampFindSurfaceModifer& m, const BhvContext& context, const BhvQsTransform& world) {
    CoverBlock* block = m.coverBlock;
    CharacterController* c = ControllerOf(block);
    if (!block || !c || !block->coverSystem) return;
    const int32_t mode = m.sensingMode;
    if (mode < 0 || mode >= kCoverSenseModeCount) return;
    CoverQuery q;
    switch (mode) {
    case kCoverSenseInitial:
        for (int32_t e : kCoverEntryEvents)
            if (EventWaiting(context, e)) return;
        if (block->resultInUse[kCoverSenseInitial]) return;
        BuildInitialQuery(m, context, world, *c, q);
        if (!(c->coverSenseMode & 1)) return;
        break;
    case kCoverSenseContinual:
        if (c->graphSet != kGraphSetPlayer && In(kNpcHoldStates, c->currentState)) return;
        BuildContinualQuery(m, world, q);
        break;
    case kCoverSenseCoverToCover:
        if (block->resultInUse[mode]) return;
        if (!BuildCoverToCoverQuery(*block, q)) {
            block->senseResults[mode].surface = 0;
            return;
        }
        break;
    default:
        if (block->resultInUse[mode]) return;
        if (!BuildCornerQuery(*block, q)) {
            block->senseResults[mode].surface = 0;
            return;
        }
        break;
    }
    CoverResult& r = block->senseResults[mode];
    r.surface = 0;
    uint8_t found = 0;
    block->coverSystem->FindCover(found, q, r);
    if (!found) return;
    m.side = In(kMirroredStates, c->currentState) ? 1 : 0;
    r.surface = 1;
    CoverResult& continual = block->senseResults[kCoverSenseContinual];
    if (mode == kCoverSenseInitial) {
        if (m.flag) {
            Vec4 forward, right, up;
            WorldAxes(context, world, forward, right, up);
            ClassifyCoverEntry(m, r, forward, right);
            if (m.entryKind == 4 || !((c->coverDirectionMask >> m.entryKind) & 1)) r.surface = 0;
        }
    } else if (mode == kCoverSenseCoverToCover) {
        if (hkABIBehavUtils::hasVariable(kVarCoverToCoverDistance, context))
            hkABIBehavUtils::setVariableFloat(kVarCoverToCoverDistance, context, r.distance);
        for (int32_t& flags : continual.edgeFlags)
            if (flags & kCoverEdgePresent) flags |= (r.surfaceFlags & kCoverSurfaceLow) ? 0x20 : 0x10;
    } else if (mode == kCoverSenseExternalCorner) {
        for (int32_t& flags : continual.edgeFlags)
            if ((flags & (kCoverEdgePresent | 0x2)) == (kCoverEdgePresent | 0x2))
                flags |= (r.surfaceFlags & kCoverSurfaceLow) ? 0x100 : 0x200;
    }
}

void SenseActivate(hkABISurfaceClampFindSurfaceModifer& m, const BhvContext& context) {
    Sense(m, context, CharacterWorld(context));
}

void SenseModify(hkABISurfaceClampFindSurfaceModifer& m, const BhvContext& context, BhvGeneratorOutput& output) {
    Sense(m, context, hkABIBehavUtils::getWorldFromModel(context, output));
}

void TriggerModify(hkABISurfaceClampTriggerWallSidleModifier& t, const BhvContext& context, BhvGeneratorOutput&) {
    CoverBlock* block = t.coverBlock;
    CharacterController* c = ControllerOf(block);
    hkABISurfaceClampFindSurfaceModifer* sensing = t.sensingModifier.Get();
    if (!c || !sensing || c->IsInCover() || !sensing->isActive) return;
    // An entry under way holds the initial result (its clamp took it): the state it leaves still runs this
    // trigger while the two blend, in the step's second sub-step too, before the current state follows.
    if (block->resultInUse[kCoverSenseInitial]) return;
    // One trigger wraps every trigger state: two of them blending run it twice in one step.
    for (int32_t e : kCoverEntryEvents)
        if (EventWaiting(context, e)) return;
    if (!block->senseResults[kCoverSenseInitial].surface || (c->coverSenseMode & 3) != 3) return;
    const int32_t kind = sensing->entryKind;
    if (kind < 0 || kind >= 4 || !QueueBehaviourEvent(context, kCoverEntryEvents[kind])) return;
    if (c->graphSet != kGraphSetPlayer) return;
    static const char* const kNames[4] = {"Cover_Left_Side", "Cover_Left", "Cover_Right", "Cover_Right_Side"};
    const CoverResult& r = block->senseResults[kCoverSenseInitial];
    const Vec4 d = Sub(r.end, r.start);
    ConsolePrint("Cover: player took %s cover at %s %d (entry kind %d, event %d \"%s\", segment %.2f m)\n",
                 (r.surfaceFlags & kCoverSurfaceLow) ? "low" : "high",
                 r.surfaceKind == kCoverSourceEdge ? "edge" : "content", int(r.surfaceId), int(kind),
                 int(kCoverEntryEvents[kind]), kNames[kind], std::sqrt(d.x * d.x + d.y * d.y));
}

// --- Surface clamp ---

int32_t ClampMode(const hkABISurfaceClampModifier& m) {
    return m.sensingModifier ? m.sensingModifier->sensingMode : -1;
}

void Overrides(CharacterController* c, const Vec4* translation, const Vec4* rotation) {
    if (!c) return;
    c->SetTranslationOverride(translation);
    c->SetRotationOverride(rotation);
}

const BhvAnimation* CachedAnimation(const CharacterController& c, const char* file) {
    std::string path = hkABIBehavUtils::makePath(file, GetAnimationPoolFolder(c.animationPool));
    std::transform(path.begin(), path.end(), path.begin(), [](unsigned char ch) { return char(std::tolower(ch)); });
    return hkABIBehavUtils::findCachedAnimation(HashFileName(path.c_str()));
}

bool ResultLow(const CoverBlock& block, int32_t mode) {
    return (block.senseResults[mode].surfaceFlags & kCoverSurfaceLow) != 0;
}

void ChooseAnimation(hkABISurfaceClampModifier& m, const BhvContext& context) {
    CharacterController* c = ControllerOf(m.coverBlock);
    hkABISurfaceClampFindSurfaceModifer* s = m.sensingModifier.Get();
    if (!c || !s) return;
    const int32_t mode = s->sensingMode;
    const bool player = c->graphSet == kGraphSetPlayer;
    CoverAnimationChoice choice;
    if (mode == kCoverSenseInitial) {
        const float d = m.coverBlock->senseResults[mode].distance;
        choice = ChooseCoverEntryAnimation(s->entryKind, d, ResultLow(*m.coverBlock, mode),
                                           c->currentState == kStateCoverSprint);
        if (!player) {
            static constexpr float kOthers[4] = {0.5f, 0.37f, 0.37f, 0.5f};
            choice.duration = s->entryKind >= 0 && s->entryKind < 4 ? kOthers[s->entryKind] : 0.0f;
            choice.file = nullptr;
        } else if (choice.band >= 0) {
            const float bandValue[3] = {0.0f, 2.0f, 4.0f};
            if (hkABIBehavUtils::hasVariable(kVarEntryBand, context))
                hkABIBehavUtils::setVariableFloat(kVarEntryBand, context, bandValue[choice.band]);
            if (hkABIBehavUtils::hasVariable(kVarEntryHalf, context))
                hkABIBehavUtils::setVariableFloat(kVarEntryHalf, context, choice.band == 0 ? 2.0f : 1.0f);
        }
    } else if (player && mode == kCoverSenseCoverToCover) {
        choice = ChooseCoverToCoverAnimation(m.coverBlock->senseResults[mode].distance, ResultLow(*m.coverBlock, mode));
    } else if (player && mode == kCoverSenseExternalCorner) {
        choice = ChooseCoverCornerAnimation(s->side, ResultLow(*m.coverBlock, mode));
    } else {
        return;
    }
    m.limits[0] = choice.duration;
    // A name the pool has not loaded leaves no animation: the move is then linear.
    m.entryAnimation = choice.file ? CachedAnimation(*c, choice.file) : nullptr;
    m.limits[0] -= 1.0f / 30.0f;
}

void ClampActivate(hkABISurfaceClampModifier& m, const BhvContext& context) {
    const int32_t mode = ClampMode(m);
    if (mode != kCoverSenseContinual) ChooseAnimation(m, context);
    if (mode >= 0 && mode < kCoverSenseModeCount && m.coverBlock) m.coverBlock->resultInUse[mode] = 1;
}

void ClampDeactivate(hkABISurfaceClampModifier& m, const BhvContext&) {
    Overrides(ControllerOf(m.coverBlock), nullptr, nullptr);
    const int32_t mode = ClampMode(m);
    if (mode >= 0 && mode < kCoverSenseModeCount && m.coverBlock) m.coverBlock->resultInUse[mode] = 0;
}

float Progress(const Vec4& now, const Vec4& end, const Vec4& axis) {
    const Vec4 pn = Scale(axis, Dot(now, axis)), pe = Scale(axis, Dot(end, axis));
    const float le = Length(pe);
    if (!(le > 0.0f)) return 0.0f;
    return (Dot(pn, pe) < 0.0f ? -1.0f : 1.0f) * Length(pn) / le;
}

Vec4 RootMotionOffset(const hkABISurfaceClampModifier& m) {
    const float f = std::clamp(m.limits[1] / m.limits[0], 0.0f, 1.0f);
    const float T = m.entryAnimation->duration;
    const Vec4 end = m.entryAnimation->SampleReferenceFrame(T).translation;
    const Vec4 now = m.entryAnimation->SampleReferenceFrame(f * T).translation;
    return Add(Scale(m.directionA, Progress(now, end, m.axisA)), Scale(m.directionB, Progress(now, end, m.axisB)));
}

Vec4 LinearOffset(const hkABISurfaceClampModifier& m) {
    const float f = m.limits[0] > 0.0f ? std::clamp(m.limits[1] / m.limits[0], 0.0f, 1.0f) : 1.0f;
    return Scale(m.translation, f);
}

void SetAxes(hkABISurfaceClampModifier& m, int32_t mode) {
    const hkABISurfaceClampFindSurfaceModifer& s = *m.sensingModifier;
    const Vec4 zero{};
    if (mode == kCoverSenseInitial) {
        const int32_t k = s.entryKind;
        if (k < 0 || k > 3) return;
        m.axisA = V4(k == 0 ? -1.0f : 1.0f, 0, 0);
        m.axisB = V4(0, 1, 0);
        m.directionA = k == 0 || k == 3 ? m.translation : zero;
        m.directionB = k == 1 || k == 2 ? m.translation : zero;
    } else if (mode == kCoverSenseCoverToCover) {
        if (s.side != 0 && s.side != 1) return;
        m.axisA = V4(1, 0, 0);
        m.axisB = V4(0, 1, 0);
        m.directionA = m.translation;
        m.directionB = zero;
    } else if (mode == kCoverSenseExternalCorner) {
        if (s.side != 0 && s.side != 1) return;
        const CoverResult& r = m.coverBlock->senseResults[kCoverSenseContinual];
        const Vec4 along = Normalised(r.edgeFlags[0] & kCoverEdgePresent ? Sub(r.start, r.end) : Sub(r.end, r.start));
        const Vec4 inward = Normalised(Scale(r.coverNormal, -1.0f));
        m.axisA = V4(s.side == 0 ? 1.0f : -1.0f, 0, 0);
        m.axisB = V4(0, 1, 0);
        m.directionA = Scale(along, Dot(m.translation, along));
        m.directionB = Scale(inward, Dot(m.translation, inward));
    }
}

void MoveTo(CharacterController* c, const BhvContext& context, BhvGeneratorOutput& output, BhvQsTransform& world,
            const Vec4& position) {
    if (!IsFinite3(position)) {
        if (c) c->SetTranslationOverride(nullptr);
        return;
    }
    world.translation = V4(position.x, position.y, position.z);
    hkABIBehavUtils::setWorldFromModel(context, output, world);
    if (c) c->SetTranslationOverride(&world.translation);
}

void TurnBy(CharacterController* c, const BhvContext& context, BhvGeneratorOutput& output, BhvQsTransform& world,
            float angle) {
    Vec4 forward, right, up;
    hkABIBehavUtils::getModelAxes(context, forward, right, up);
    world.rotation = BhvQuatNormalize(BhvQuatMul(AxisAngle(Rotate(world.rotation, up), angle), world.rotation));
    hkABIBehavUtils::setWorldFromModel(context, output, world);
    if (c) c->SetRotationOverride(&world.rotation);
}

void ClampModify(hkABISurfaceClampModifier& m, const BhvContext& context, BhvGeneratorOutput& output) {
    CoverBlock* block = m.coverBlock;
    CharacterController* c = ControllerOf(block);
    hkABISurfaceClampFindSurfaceModifer* s = m.sensingModifier.Get();
    if (!block || !s) return;
    const int32_t mode = s->sensingMode;
    if (mode == kCoverSenseContinual &&
        (block->resultInUse[kCoverSenseInitial] || block->resultInUse[kCoverSenseCoverToCover] ||
         block->resultInUse[kCoverSenseExternalCorner]))
        return;
    if (!m.flag && c && c->graphSet != kGraphSetPlayer && In(kNpcHoldStates, c->currentState)) return;
    Overrides(c, nullptr, nullptr);
    BhvQsTransform world = hkABIBehavUtils::getWorldFromModel(context, output);
    if (m.flag && m.limits[1] >= 0.0f) {
        if (Length(m.translation) > 0.01f) {
            const Vec4 offset = m.entryAnimation ? RootMotionOffset(m) : LinearOffset(m);
            MoveTo(c, context, output, world, Add(m.startPosition, offset));
        }
        if (std::fabs(m.totalAngle) > 1e-4f) {
            const float f = m.limits[0] > 0.0f ? std::clamp(m.limits[1] / m.limits[0], 0.0f, 1.0f) : 1.0f;
            const float target = m.totalAngle * f;
            const float delta = target - m.appliedAngle;
            if (std::fabs(delta) > 1e-4f) TurnBy(c, context, output, world, delta);
            m.appliedAngle = target;
        }
        return;
    }
    if (mode < 0 || mode >= kCoverSenseModeCount || !block->senseResults[mode].surface) {
        block->coverLost = 1;
        if (c && In(kCoverIdleStates, c->currentState) && context.character) {
            context.character->eventQueue.Clear();
            QueueBehaviourEvent(context, c->graphSet == 1 ? kEventCoverDetachKind1 : kEventCoverDetach);
        }
        return;
    }
    CoverResult& r = block->senseResults[mode];
    const Vec4 P = world.translation;
    // The cover point stands at the query's height, the sensing offset above the root, not at the feet: the
    // clamp moves the character across the ground and leaves its height to the ground it stands on (taken
    // whole, the offset would lift it a little more with every move until the cover's height window lost it).
    const Vec4 v = V4(r.coverPoint.x - P.x, r.coverPoint.y - P.y, 0.0f);
    const bool starting = m.flag != 0;
    if (starting) {
        m.translation = v;
        m.startPosition = P;
        m.limits[1] = 0.0f;
        SetAxes(m, mode);
    } else if (Length(v) > 0.01f) {
        MoveTo(c, context, output, world, Add(P, v));
    }
    float h = m.firstFloat;
    if (mode == kCoverSenseCoverToCover) h = 0.0f;
    else if (mode == kCoverSenseExternalCorner) h = s->side == 1 ? kHalfPi : -kHalfPi;
    else if (s->flag && s->entryKind >= 0 && s->entryKind < 4) h = m.angles[s->entryKind];
    Vec4 forward, right, up;
    hkABIBehavUtils::getModelAxes(context, forward, right, up);
    const Vec4 worldUp = Rotate(world.rotation, up);
    const Vec4 wanted = Rotate(AxisAngle(worldUp, h), Scale(r.coverNormal, -1.0f));
    const Vec4 current = Rotate(world.rotation, forward);
    float angle = ClampedAcos(Dot(Normalised(wanted), Normalised(current)));
    if (Dot(Cross(current, wanted), worldUp) < 0.0f) angle = -angle;
    if (starting) {
        m.totalAngle = angle;
        m.appliedAngle = 0.0f;
        return;
    }
    if (std::fabs(angle) > 1e-4f) TurnBy(c, context, output, world, angle);
    if (mode != kCoverSenseContinual) return;
    Vec4 R = Rotate(world.rotation, right);
    if (c && In(kMirroredStates, c->currentState)) R = Scale(R, -1.0f);
    const Vec4 D = Normalised(Sub(r.end, r.start));
    const Vec4 here = V4(world.translation.x, world.translation.y, 0.0f);
    const auto near = [&](const Vec4& end) {
        const Vec4 d = Sub(V4(end.x, end.y, 0.0f), here);
        return d.x * d.x + d.y * d.y < 1e-4f;
    };
    if (!(r.edgeFlags[0] & kCoverEdgeContinues) && Dot(R, D) < 0.0f && near(r.start)) r.edgeFlags[0] |= kCoverEdgePresent;
    if (r.edgeFlags[1] & kCoverEdgeContinues) return;
    if (Dot(R, D) > 0.0f && near(r.end)) r.edgeFlags[1] |= kCoverEdgePresent;
}

}  // namespace

void ClassifyCoverEntry(hkABISurfaceClampFindSurfaceModifer& m, CoverResult& r, const Vec4& f, const Vec4& right) {
    const Vec4 minusN = Scale(r.coverNormal, -1.0f);
    const float cosine = Dot(f, minusN);
    float v = std::fabs(cosine) >= 1.0f ? (cosine > 0.0f ? 0.0f : kPi) : std::acos(cosine);
    if (Dot(right, minusN) < 0.0f) v = -v;
    const float front = m.firstAngle, sideAngle = m.secondAngle;
    if (!(r.surfaceFlags & kCoverSurfaceLow)) {
        const Vec4 D = Normalised(Sub(r.end, r.start));
        const auto dist = [&](const Vec4& end, int32_t flags) {
            if (flags & (kCoverEdgeContinues | kCoverEdgeBlocked)) return 1e23f;
            const float dx = r.coverPoint.x - end.x, dy = r.coverPoint.y - end.y;
            return dx * dx + dy * dy;
        };
        const float dS = dist(r.start, r.edgeFlags[0]), dE = dist(r.end, r.edgeFlags[1]);
        const bool inFront = v >= -front && v <= front;
        if (dS < 0.25f && dE > dS) {
            r.coverPoint.x = r.start.x, r.coverPoint.y = r.start.y;
            r.edgeFlags[0] |= kCoverEdgeInitial;
            if (inFront && Dot(f, D) > 0.0f) v = -v;
        } else if (dE < 0.25f && dE < dS) {
            r.coverPoint.x = r.end.x, r.coverPoint.y = r.end.y;
            r.edgeFlags[1] |= kCoverEdgeInitial;
            if (inFront && Dot(f, D) < 0.0f) v = -v;
        }
    }
    if (v >= 0.0f && v <= front) m.entryKind = 2;
    else if (v >= -front && v <= 0.0f) m.entryKind = 1;
    else if (std::fabs(v - kHalfPi) < std::fabs(sideAngle)) m.entryKind = 3;
    else if (std::fabs(v + kHalfPi) < std::fabs(sideAngle)) m.entryKind = 0;
    else m.entryKind = 4;
}

CoverAnimationChoice ChooseCoverEntryAnimation(int32_t kind, float d, bool low, bool sprinting) {
    static const char* const kNames[4][3][2] = {
        {{"BackCoverLWP_L_Attach.hkx", "Cover_Wall_Left_Attach.hkx"},
         {"CrouchCover_Wall_Left_Attach_side_2m.HKX", "Cover_Wall_Left_Attach_2m.HKX"},
         {"CrouchCover_Wall_Left_Attach_side_4m.HKX", "Cover_Wall_Left_Attach_4m.HKX"}},
        {{"BackCoverLWP_L_Pistol.hkx", "BackCover_Into_Wall_L_Unholster.hkx"},
         {"CCover_Into_Wall_L_Unholster_2m.HKX", "BackCover_Into_Wall_L_Unholster_2m.HKX"},
         {"CCover_Into_Wall_L_Unholster_4m.HKX", "BackCover_Into_Wall_L_Unholster_4m.HKX"}},
        {{"BackCoverLWP_R_Pistol.hkx", "BackCover_Into_Wall_R_Unholster.hkx"},
         {"CCover_Into_Wall_R_Unholster_2m.HKX", "BackCover_Into_Wall_R_Unholster_2m.HKX"},
         {"CCover_Into_Wall_R_Unholster_4m.HKX", "BackCover_Into_Wall_R_Unholster_4m.HKX"}},
        {{"BackCoverLWP_R_Attach.hkx", "Cover_Wall_Right_Attach.hkx"},
         {"CrouchCover_Wall_Right_Attach_side_2m.HKX", "Cover_Wall_Right_Attach_2m.HKX"},
         {"CrouchCover_Wall_Right_Attach_side_4m.HKX", "Cover_Wall_Right_Attach_4m.HKX"}},
    };
    CoverAnimationChoice c;
    if (kind < 0 || kind > 3) return c;
    int band = d < 0.6f ? 0 : (d < 2.0f ? 1 : 2);
    if ((kind == 1 || kind == 2) && sprinting && band == 2) band = 1;
    c.band = band;
    c.file = kNames[kind][band][low ? 0 : 1];
    c.duration = kind == 0 || kind == 3 ? 1.0f : 0.6666667f;
    if (band == 0) c.duration *= 0.5f;
    return c;
}

CoverAnimationChoice ChooseCoverToCoverAnimation(float d, bool low) {
    CoverAnimationChoice c;
    if (d <= 0.988f) c = {low ? "Cover_Lateral_Low_Left_0m.hkx" : "Cover_Lateral_High_Left_0m.hkx", 0.5555556f, -1};
    else if (d <= 2.486f) c = {low ? "Cover_Lateral_Low_Left.hkx" : "Cover_Lateral_High_Left.hkx", 0.6666667f, -1};
    else if (d <= 3.945f)
        c = {low ? "Cover_Lateral_Low_Left_1-5m.hkx" : "Cover_Lateral_High_Left_1-5m.hkx", 0.8888889f, -1};
    else c = {low ? "Cover_Lateral_Low_Left_3m.hkx" : "Cover_Lateral_High_Left_3m.hkx", 0.8888889f, -1};
    return c;
}

CoverAnimationChoice ChooseCoverCornerAnimation(int32_t side, bool low) {
    CoverAnimationChoice c;
    c.duration = low ? 1.3333334f : 0.95238096f;
    if (side == 1) c.file = low ? "CrouchCover_ShimeyRight.hkx" : "Stood_Cover_ShimeyRight.hkx";
    else c.file = low ? "CrouchCover_ShimeyLeft.hkx" : "Stood_Cover_ShimeyLeft.hkx";
    return c;
}

void InstallCoverModifiers() {
    g_CoverModifierHooks = {SenseActivate, SenseModify, TriggerModify, ClampActivate, ClampDeactivate, ClampModify};
}
