#include "platform/behaviour/bhv_node.h"

#include <cstring>

#include "platform/behaviour/bhv_graph.h"

void BhvNode::Describe(BhvFieldVisitor& v) {
    v.Int64("userData", userData);
    v.String("name", name);
    v.Int16("id", id);
}

void BhvModifier::Describe(BhvFieldVisitor& v) {
    BhvNode::Describe(v);
    v.Bool("enable", enable);
}

void BhvVariableCondition::Describe(BhvFieldVisitor& v) {
    v.Int32("variableIndex", variableIndex);
    v.Int32("comparison", comparison);
    v.Float("value", value);
}

bool BhvVariableCondition::IsTrue(const BhvContext& context) const {
    if (!context.graph) return false;
    int32_t word = 0;
    if (!context.graph->GetVariableWord(variableIndex, word)) return false;
    float have = 0.0f;
    if (context.graph->VariableType(variableIndex) == kBhvVariableFloat) std::memcpy(&have, &word, sizeof have);
    else have = float(word);
    switch (comparison) {
    case kEqual: return have == value;
    case kNotEqual: return have != value;
    case kLess: return have < value;
    case kLessEqual: return have <= value;
    case kGreater: return have > value;
    case kGreaterEqual: return have >= value;
    default: return false;
    }
}

void BhvBlendingTransitionEffect::Describe(BhvFieldVisitor& v) {
    BhvTransitionEffect::Describe(v);
    v.Float("duration", duration);
    v.Float("toGeneratorStartTimeFraction", toGeneratorStartTimeFraction);
    v.Int32("flags", flags);
}

void BhvBlendingTransitionEffect::Finish() {
    m_from = nullptr;
    m_to = nullptr;
    m_time = 0.0f;
    m_active = false;
}

void BhvBlendingTransitionEffect::Setup(BhvGenerator* fromGenerator, BhvGenerator* toGenerator) {
    m_from = fromGenerator;
    m_to = toGenerator;
}

void BhvBlendingTransitionEffect::Activate(const BhvContext& context) {
    (void)context;
    m_time = 0.0f;
    m_active = true;
    if (m_to && toGeneratorStartTimeFraction > 0.0f) m_to->SetCycleFraction(toGeneratorStartTimeFraction);
}

void BhvBlendingTransitionEffect::Update(const BhvContext& context, float timestep) {
    (void)context;
    if (m_active) m_time += timestep;
}

void BhvBlendingTransitionEffect::Deactivate(const BhvContext& context) {
    (void)context;
    m_active = false;
    m_from = nullptr;
    m_to = nullptr;
}

float BhvBlendingTransitionEffect::BlendWeight() const {
    if (duration <= 0.0f) return 1.0f;
    const float w = m_time / duration;
    return w < 0.0f ? 0.0f : (w > 1.0f ? 1.0f : w);
}

int32_t BhvBlendingTransitionEffect::ActiveChildCount() const {
    if (!m_active) return 0;
    return (m_from ? 1 : 0) + (m_to ? 1 : 0);
}

BhvGenerator* BhvBlendingTransitionEffect::ActiveChild(int32_t i) const {
    if (!m_active) return nullptr;
    if (i == 0) return m_from ? m_from : m_to;
    if (i == 1 && m_from) return m_to;
    return nullptr;
}

void BhvBlendingTransitionEffect::Generate(const BhvContext& context, BhvGeneratorOutput& output, float timeOffset) {
    if (!m_from) {
        if (m_to) m_to->Generate(context, output, timeOffset);
        return;
    }
    // Sized once: the copy allocates only when the character's output sizes are first seen.
    if (m_fromOutput.TrackCount() != output.TrackCount() || m_fromOutput.PoseBoneCount() != output.PoseBoneCount() ||
        m_fromOutput.RagdollBoneCount() != output.RagdollBoneCount())
        m_fromOutput = output;
    m_fromOutput.ClearForStep();
    m_fromOutput.WorldFromModel() = BhvIdentityTransform();
    m_from->Generate(context, m_fromOutput, timeOffset);
    GenerateWithFromOutput(context, m_fromOutput, output);
}

namespace {

float Lerp(float a, float b, float t) { return a + (b - a) * t; }

void BlendFloats(float* to, const float* from, int32_t n, bool both, float w) {
    for (int32_t i = 0; i < n; ++i) to[i] = both ? Lerp(from[i], to[i], w) : from[i];
}

void BlendTransforms(BhvQsTransform* to, const BhvQsTransform* from, int32_t n, bool both, float w) {
    for (int32_t i = 0; i < n; ++i) to[i] = both ? BhvBlend(from[i], to[i], w) : from[i];
}

}  // namespace

void BhvBlendingTransitionEffect::GenerateWithFromOutput(const BhvContext& context, const BhvGeneratorOutput& fromOutput,
                                                         BhvGeneratorOutput& output) {
    using Out = BhvGeneratorOutput;
    const BhvQsTransform toMotion = output.WorldFromModel();
    if (m_to) {
        output.WorldFromModel() = BhvIdentityTransform();
        m_to->Generate(context, output, 0.0f);
    }
    const float w = BlendWeight();
    // Read-only access to the from-output's arrays (the accessors are non-const).
    Out& from = const_cast<Out&>(fromOutput);
    output.WorldFromModel() = BhvBlend(from.WorldFromModel(), m_to ? output.WorldFromModel() : toMotion, w);
    if (from.TrackCount() != output.TrackCount()) return;

    for (int32_t t = 0; t < output.TrackCount(); ++t) {
        if (t == Out::kTrackWorldFromModel) continue;
        const bool fw = from.IsWritten(t);
        const bool tw = output.IsWritten(t);
        if (!fw) {
            // Only the to-state wrote: its influence grows with the blend.
            if (tw) output.Header(t).onFraction *= w;
            continue;
        }
        const bool both = tw;
        const float on = Lerp(from.Header(t).onFraction, tw ? output.Header(t).onFraction : 0.0f, w);
        switch (t) {
            case Out::kTrackPose:
                if (from.PoseBoneCount() == output.PoseBoneCount())
                    BlendTransforms(output.Pose(), from.Pose(), output.PoseBoneCount(), both, w);
                break;
            case Out::kTrackRigidBodyRagdollBoneWeights:
                BlendFloats(output.RigidBodyBoneWeights(), from.RigidBodyBoneWeights(), output.RagdollBoneCount(), both, w);
                break;
            case Out::kTrackPoweredRagdollBoneWeights:
                BlendFloats(output.PoweredBoneWeights(), from.PoweredBoneWeights(), output.RagdollBoneCount(), both, w);
                break;
            case Out::kTrackAttributes:
                BlendFloats(output.Attributes(), from.Attributes(), output.Header(t).capacity, both, w);
                break;
            case Out::kTrackExtraBones: {
                const int32_t n = from.Header(t).count;
                BlendTransforms(output.ExtraBones(), from.ExtraBones(), n, both && output.Header(t).count >= n, w);
                if (output.Header(t).count < n) output.Header(t).count = n;
                break;
            }
            case Out::kTrackKeyframedRagdollBones:
                if (!both)
                    for (int32_t i = 0; i < from.KeyframedBoneCount(); ++i) output.AddKeyframedBone(from.KeyframedBones()[i]);
                break;
            case Out::kTrackRigidBodyRagdollControls:
                if (!both) output.RigidBodyControls() = from.RigidBodyControls();
                break;
            case Out::kTrackPoweredRagdollControls:
                if (!both) output.PoweredControls() = from.PoweredControls();
                break;
            case Out::kTrackWorldFromModelMode:
                if (!both) output.WorldFromModelMode() = from.WorldFromModelMode();
                break;
            case Out::kTrackFootIkControls:
                if (!both) output.FootIkControls() = from.FootIkControls();
                break;
            case Out::kTrackHandIkControls:
                for (int32_t h = 0; h < Out::kHandCount; ++h) {
                    if (!both) output.HandIk(h) = from.HandIk(h);
                    output.HandIkOnFraction(h) = Lerp(from.HandIkOnFraction(h), both ? output.HandIkOnFraction(h) : 0.0f, w);
                }
                break;
            default:
                if (t >= Out::kStandardTrackCount) {
                    float* to = output.GraphTrack(t - Out::kStandardTrackCount);
                    *to = both ? Lerp(*from.GraphTrack(t - Out::kStandardTrackCount), *to, w)
                               : *from.GraphTrack(t - Out::kStandardTrackCount);
                }
                break;
        }
        output.MarkWritten(t, on);
    }
}
