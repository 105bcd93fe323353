#include "platform/behaviour/bhv_clip.h"

#include <climits>
#include <cmath>

#include "app/core/console.h"
#include "platform/behaviour/bhv_character.h"
#include "platform/behaviour/bhv_graph.h"

namespace {

// Bounds the wraps one looping update walks through trigger by trigger; a longer step skips the
// rest of its whole cycles.
constexpr int32_t kMaxWrapsPerUpdate = 16;
// Pose matching: metres of error per radian of a bone's rotation difference, and the error at
// which the shorter minimum switch time applies.
constexpr float kMatchMetresPerRadian = 0.2f;
constexpr float kMatchFullError = 1.0f;

float Clamp01(float x) { return x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x); }

float Wrap(float x, float length) {
    if (length <= 0.0f) return 0.0f;
    float r = std::fmod(x, length);
    return r < 0.0f ? r + length : r;
}
const BhvSkeleton* AnimationSkeleton(const BhvContext& context) {
    if (!context.character || !context.character->setup) return nullptr;
    return context.character->setup->animationSkeleton.Get();
}

// The world's up in the character's model space.
Vec3 WorldUpInModel(const BhvContext& context) {
    if (!context.character) return MakeVec3(0.0f, 0.0f, 1.0f);
    const BhvProjectData* project = context.character->projectData.Get();
    Vec3 up = project ? Vec3FromVec4(project->worldUpWS) : MakeVec3(0.0f, 0.0f, 1.0f);
    up = Vec3LengthSquared(up) > 1e-12f ? Vec3Normalise(up) : MakeVec3(0.0f, 0.0f, 1.0f);
    return BhvQuatRotate(BhvQuatConjugate(BhvQuatNormalize(context.character->worldFromModel.rotation)), up);
}

// The model's own up, in which a clip's first pose stands.
Vec3 ModelUp(const BhvContext& context) {
    if (context.character && context.character->setup) {
        Vec3 up = Vec3FromVec4(context.character->setup->ModelUpMS());
        if (Vec3LengthSquared(up) > 1e-12f) return Vec3Normalise(up);
    }
    return MakeVec3(0.0f, 0.0f, 1.0f);
}

float FloatVariable(const BhvContext& context, int32_t index) {
    float value = 0.0f;
    if (!context.graph || !context.graph->GetVariableFloat(index, value)) return 0.0f;
    return value;
}

// The graph's own id of an event name (annotations name the events they raise).
int32_t EventIdByName(const BhvContext& context, const std::string& name) {
    if (!context.graph || !context.graph->data) return -1;
    const std::vector<std::string>& names = context.graph->data->eventNames;
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i] == name) return int32_t(i);
    return -1;
}

bool SameSizes(const BhvGeneratorOutput& a, const BhvGeneratorOutput& b) {
    return a.TrackCount() == b.TrackCount() && a.PoseBoneCount() == b.PoseBoneCount() &&
           a.RagdollBoneCount() == b.RagdollBoneCount() &&
           a.Header(BhvGeneratorOutput::kTrackExtraBones).capacity ==
               b.Header(BhvGeneratorOutput::kTrackExtraBones).capacity &&
           a.Header(BhvGeneratorOutput::kTrackAttributes).capacity ==
               b.Header(BhvGeneratorOutput::kTrackAttributes).capacity;
}

// Sized like `like` on first use (the only allocation), emptied for a step.
void PrepareScratch(BhvGeneratorOutput& scratch, const BhvGeneratorOutput& like) {
    if (!SameSizes(scratch, like)) scratch = like;
    scratch.ClearForStep();
}

}  // namespace

// --- animation control ---------------------------------------------------------------------------

BhvAnimationControl::BhvAnimationControl(const BhvRef<BhvAnimationBinding>& b) : binding(b) {}

void BhvAnimationControl::Describe(BhvFieldVisitor& v) {
    v.Ref("binding", binding);
    v.Int32("maxCycles", maxCycles);
}

void BhvAnimationControl::Finish() {
    m_weight = 1.0f;
    m_rate = 0.0f;
    m_status = kEasedIn;
}

float BhvAnimationControl::Duration() const {
    const BhvAnimation* animation = Animation();
    return animation ? animation->duration : 0.0f;
}

float BhvAnimationControl::StartEase(float target, float duration) {
    const bool in = target > 0.5f;
    if (duration <= 0.0f) {
        m_weight = target;
        m_rate = 0.0f;
        m_status = in ? kEasedIn : kEasedOut;
        return 0.0f;
    }
    m_rate = 1.0f / duration;
    m_status = in ? kEasingIn : kEasingOut;
    return std::fabs(target - m_weight) * duration;
}

float BhvAnimationControl::EaseIn(float duration) { return StartEase(1.0f, duration); }

float BhvAnimationControl::EaseOut(float duration) { return StartEase(0.0f, duration); }

void BhvAnimationControl::UpdateEase(float timestep) {
    if (m_status != kEasingIn && m_status != kEasingOut) return;
    const bool in = m_status == kEasingIn;
    const float target = in ? 1.0f : 0.0f;
    const float step = m_rate * timestep;
    if (std::fabs(target - m_weight) <= step) {
        m_weight = target;
        m_status = in ? kEasedIn : kEasedOut;
    } else {
        m_weight += in ? step : -step;
    }
}

// --- clip generator -----------------------------------------------------------------------------

void BhvClipTrigger::Describe(BhvFieldVisitor& v) {
    v.Float("localTime", localTime);
    v.Int32("eventId", eventId);
    v.Ref("payload", payload);
    v.Bool("relativeToEndOfClip", relativeToEndOfClip);
    v.Bool("acyclic", acyclic);
    v.Bool("isAnnotation", isAnnotation);
}

void BhvClipGenerator::Describe(BhvFieldVisitor& v) {
    BhvGenerator::Describe(v);
    v.String("animationName", animationName);
    v.Int32("mode", mode);
    v.Float("playbackSpeed", playbackSpeed);
    v.Float("cropStartAmountLocalTime", cropStartAmountLocalTime);
    v.Float("userControlledTimeFraction", userControlledTimeFraction);
    v.RecordArray("triggers", triggers);
    v.Ref("animationControl", animationControl);
    v.Int32("riseVariableIndex", riseVariableIndex);
    v.Float("riseBase", riseBase);
}

void BhvClipGenerator::Finish() {
    m_activeTriggers.clear();
    m_motion = BhvIdentityTransform();
    m_localTime = 0.0f;
    m_cycle = 0;
    m_active = false;
    m_started = false;
    m_reportedMismatch = false;
}

float BhvClipGenerator::CropStart() const {
    const float duration = animationControl ? animationControl->Duration() : 0.0f;
    const float crop = cropStartAmountLocalTime;
    return crop > 0.0f ? (crop < duration ? crop : duration) : 0.0f;  // NaN crops nothing
}

float BhvClipGenerator::PlayDuration() const {
    if (!animationControl) return 0.0f;
    const float d = animationControl->Duration() - CropStart();
    return d > 0.0f ? d : 0.0f;
}

float BhvClipGenerator::AnimationTime(float localTime) const { return CropStart() + localTime; }

float BhvClipGenerator::CycleDuration() const {
    float speed = std::fabs(playbackSpeed);
    return speed > 0.0f ? PlayDuration() / speed : 0.0f;
}

void BhvClipGenerator::SetCycleFraction(float fraction) {
    float length = PlayDuration();
    m_localTime = mode == kModeLooping ? Wrap(fraction * length, length) : Clamp01(fraction) * length;
}

float BhvClipGenerator::CycleFraction() const {
    float length = PlayDuration();
    return length > 0.0f ? m_localTime / length : 0.0f;
}

void BhvClipGenerator::BuildActiveTriggers(const BhvContext& context) {
    m_activeTriggers.clear();
    const float length = PlayDuration();
    for (const BhvClipTrigger& t : triggers) {
        ActiveTrigger a;
        a.time = t.relativeToEndOfClip ? length + t.localTime : t.localTime;
        a.eventId = t.eventId;
        a.payload = t.payload.Get();
        a.acyclic = t.acyclic;
        m_activeTriggers.push_back(a);
    }
    const BhvAnimation* animation = animationControl ? animationControl->Animation() : nullptr;
    if (!animation) return;
    for (const BhvAnnotationTrack& track : animation->annotationTracks) {
        for (const BhvAnnotation& annotation : track.annotations) {
            float time = annotation.time - CropStart();
            if (time < 0.0f) continue;
            int32_t id = EventIdByName(context, annotation.text);
            if (id < 0) continue;
            ActiveTrigger a;
            a.time = time;
            a.eventId = id;
            m_activeTriggers.push_back(a);
        }
    }
}

void BhvClipGenerator::FireTriggers(const BhvContext& context, float from, float to, bool includeFrom) {
    if (!context.character) return;
    const bool forward = to >= from;
    for (const ActiveTrigger& t : m_activeTriggers) {
        if (t.acyclic && m_cycle > 0) continue;
        bool hit = forward ? ((includeFrom ? t.time >= from : t.time > from) && t.time <= to)
                           : ((includeFrom ? t.time <= from : t.time < from) && t.time >= to);
        if (hit) context.character->RaiseEvent(t.eventId, t.payload);
    }
}

BhvQsTransform BhvClipGenerator::MotionBetween(float fromLocal, float toLocal) const {
    const BhvAnimation* animation = animationControl ? animationControl->Animation() : nullptr;
    if (!animation || fromLocal == toLocal) return BhvIdentityTransform();
    return BhvComposeInverse(animation->SampleReferenceFrame(AnimationTime(fromLocal)),
                             animation->SampleReferenceFrame(AnimationTime(toLocal)));
}

float BhvClipGenerator::RiseScale(const BhvContext& context) const {
    const BhvAnimation* animation = animationControl ? animationControl->Animation() : nullptr;
    if (riseVariableIndex < 0 || !animation) return 1.0f;
    const float own = animation->SampleReferenceFrame(AnimationTime(PlayDuration())).translation.z -
                      animation->SampleReferenceFrame(AnimationTime(0.0f)).translation.z;
    // A clip that does not rise of its own has nothing to scale.
    if (!(std::fabs(own) > 1e-4f)) return 1.0f;
    const float height = FloatVariable(context, riseVariableIndex);
    if (height < 0.0f) return 0.0f;  // a negative height asks for no move
    const float scale = (height - riseBase) / own;
    return std::isfinite(scale) ? scale : 0.0f;
}

void BhvClipGenerator::Activate(const BhvContext& context) {
    m_active = true;
    m_cycle = 0;
    m_started = false;
    m_motion = BhvIdentityTransform();
    const float length = PlayDuration();
    if (mode == kModeUserControlled)
        m_localTime = Clamp01(userControlledTimeFraction) * length;
    else
        m_localTime = playbackSpeed < 0.0f ? length : 0.0f;
    BuildActiveTriggers(context);
}

void BhvClipGenerator::Deactivate(const BhvContext& context) {
    (void)context;
    m_active = false;
}

void BhvClipGenerator::Update(const BhvContext& context, float timestep) {
    m_motion = BhvIdentityTransform();
    const float length = PlayDuration();
    const bool includeFrom = !m_started;
    m_started = true;
    if (length <= 0.0f) return;

    if (mode == kModeUserControlled) {
        m_localTime = Clamp01(userControlledTimeFraction) * length;
        return;
    }

    float step = timestep * playbackSpeed;
    if (!std::isfinite(step)) step = 0.0f;  // a damaged speed holds the clip where it is
    float from = m_localTime;
    float to = from + step;
    if (mode != kModeLooping) {
        to = to < 0.0f ? 0.0f : (to > length ? length : to);
        FireTriggers(context, from, to, includeFrom);
        m_motion = MotionBetween(from, to);
        m_motion.translation.z *= RiseScale(context);
        m_localTime = to;
        return;
    }

    // Looping: walk each wrap so triggers at the seam fire once per cycle and the motion of the
    // whole cycles is kept.
    bool include = includeFrom;
    BhvQsTransform motion = BhvIdentityTransform();
    const bool forward = step >= 0.0f;
    const float seamFrom = forward ? length : 0.0f;  // where a cycle ends
    const float seamTo = forward ? 0.0f : length;    // where the next begins
    int32_t wraps = 0;
    while ((forward ? to > length : to < 0.0f) && wraps < kMaxWrapsPerUpdate) {
        FireTriggers(context, from, seamFrom, include);
        motion = BhvCompose(motion, MotionBetween(from, seamFrom));
        to += forward ? -length : length;
        from = seamTo;
        include = true;
        ++m_cycle;
        ++wraps;
    }
    if (forward ? to > length : to < 0.0f) {
        float rest = Wrap(to, length);
        const double cycles = std::fabs(double(to) - double(rest)) / double(length);
        m_cycle = cycles < double(INT32_MAX - m_cycle) ? m_cycle + int32_t(cycles) : INT32_MAX;
        to = rest;
    }
    FireTriggers(context, from, to, include);
    m_motion = BhvCompose(motion, MotionBetween(from, to));
    m_localTime = to;
}

void BhvClipGenerator::Generate(const BhvContext& context, BhvGeneratorOutput& output, float timeOffset) {
    const BhvSkeleton* skeleton = AnimationSkeleton(context);
    const int32_t bones = output.PoseBoneCount();
    if (skeleton && skeleton->BoneCount() == bones) {
        const BhvAnimationBinding* binding = animationControl ? animationControl->binding.Get() : nullptr;
        if (binding && binding->animation) {
            const float length = PlayDuration();
            float local = m_localTime + timeOffset;
            local = mode == kModeLooping ? Wrap(local, length) : (local < 0.0f ? 0.0f : (local > length ? length : local));
            BhvSampleBinding(*binding, *skeleton, AnimationTime(local), output.Pose());
        } else {
            for (int32_t i = 0; i < bones && i < int32_t(skeleton->referencePose.size()); ++i)
                output.Pose()[i] = skeleton->referencePose[size_t(i)];
        }
        output.MarkWritten(BhvGeneratorOutput::kTrackPose, 1.0f);
    } else if (skeleton && !m_reportedMismatch) {
        ConsolePrint("behaviour: clip \"%s\" has a %d-bone skeleton but a %d-bone output; it writes no pose\n",
                     name.c_str(), int(skeleton->BoneCount()), int(bones));
        m_reportedMismatch = true;
    }
    output.WorldFromModel() = m_motion;
    output.MarkWritten(BhvGeneratorOutput::kTrackWorldFromModel, 1.0f);
}

// --- weighted children --------------------------------------------------------------------------

bool BhvChildBlend::Generate(const BhvContext& context, BhvGenerator* const* children, const float* weights,
                             int32_t count, BhvGeneratorOutput& output, float timeOffset) {
    int32_t heaviest = -1;
    for (int32_t i = 0; i < count; ++i)
        if (children[i] && weights[i] > 0.0f && (heaviest < 0 || weights[i] > weights[heaviest])) heaviest = i;
    if (heaviest < 0) return false;

    children[heaviest]->Generate(context, output, timeOffset);
    float total = weights[heaviest];
    for (int32_t i = 0; i < count; ++i) {
        if (i == heaviest || !children[i] || weights[i] <= 0.0f) continue;
        PrepareScratch(m_scratch, output);
        children[i]->Generate(context, m_scratch, timeOffset);
        total += weights[i];
        const float t = weights[i] / total;

        if (m_scratch.IsWritten(BhvGeneratorOutput::kTrackPose)) {
            BhvQsTransform* to = output.Pose();
            const BhvQsTransform* from = m_scratch.Pose();
            const int32_t n = output.PoseBoneCount();
            const bool blend = output.IsWritten(BhvGeneratorOutput::kTrackPose);
            for (int32_t b = 0; b < n; ++b) to[b] = blend ? BhvBlend(to[b], from[b], t) : from[b];
            if (!blend) output.MarkWritten(BhvGeneratorOutput::kTrackPose, 1.0f);
        }
        if (m_scratch.IsWritten(BhvGeneratorOutput::kTrackWorldFromModel)) {
            if (output.IsWritten(BhvGeneratorOutput::kTrackWorldFromModel)) {
                output.WorldFromModel() = BhvBlend(output.WorldFromModel(), m_scratch.WorldFromModel(), t);
            } else {
                output.WorldFromModel() = m_scratch.WorldFromModel();
                output.MarkWritten(BhvGeneratorOutput::kTrackWorldFromModel, 1.0f);
            }
        }
    }
    return true;
}

// --- pose matcher -------------------------------------------------------------------------------

void BhvPoseMatchingGenerator::Describe(BhvFieldVisitor& v) {
    BhvGenerator::Describe(v);
    v.Float("blendSpeed", blendSpeed);
    v.Float("minSwitchTimeNoError", minSwitchTimeNoError);
    v.Float("minSwitchTimeFullError", minSwitchTimeFullError);
    v.Int32("flags", flags);
    v.Int16("rootBoneIndex", rootBoneIndex);
    v.Int16("otherBoneIndex", otherBoneIndex);
    v.Int16("anotherBoneIndex", anotherBoneIndex);
    v.Int16("pelvisIndex", pelvisIndex);
    v.Int32("startPlayingEventId", startPlayingEventId);
    v.Int32("startMatchingEventId", startMatchingEventId);
    v.RefArray("children", children);
}

void BhvPoseMatchingGenerator::Finish() {
    m_childFeatures.clear();
    m_haveFeatures.clear();
    m_weights.clear();
    m_blendWeights.clear();
    m_childPointers.clear();
    m_mode = kModeMatch;
    m_chosen = -1;
    m_chosenError = 0.0f;
    m_timeSinceSwitch = 0.0f;
    m_active = false;
}

void BhvPoseMatchingGenerator::GetChildren(std::vector<BhvNode*>& out) const {
    for (const BhvRef<BhvGenerator>& c : children)
        if (c) out.push_back(c.Get());
}

void BhvPoseMatchingGenerator::GetActiveChildren(std::vector<BhvNode*>& out) const {
    for (size_t i = 0; i < m_childPointers.size() && i < m_blendWeights.size(); ++i)
        if (m_childPointers[i] && m_blendWeights[i] > 0.0f) out.push_back(m_childPointers[i]);
}

void BhvPoseMatchingGenerator::Activate(const BhvContext& context) {
    const size_t n = children.size();
    m_childFeatures.resize(n);
    m_haveFeatures.assign(n, 0);
    m_weights.assign(n, 0.0f);
    m_blendWeights.assign(n, 0.0f);
    m_childPointers.resize(n);
    for (size_t i = 0; i < n; ++i) m_childPointers[i] = children[i].Get();
    m_mode = kModeMatch;
    m_chosen = -1;
    m_chosenError = 0.0f;
    m_timeSinceSwitch = 0.0f;
    m_active = true;
    for (BhvGenerator* c : m_childPointers)
        if (c) c->Activate(context);
}

void BhvPoseMatchingGenerator::Deactivate(const BhvContext& context) {
    for (BhvGenerator* c : m_childPointers)
        if (c) c->Deactivate(context);
    m_active = false;
}

void BhvPoseMatchingGenerator::ResetChildren(const BhvContext& context) {
    for (BhvGenerator* c : m_childPointers) {
        if (!c) continue;
        c->Deactivate(context);
        c->Activate(context);
    }
}

void BhvPoseMatchingGenerator::StartPlaying() {
    if (m_chosen >= 0) m_mode = kModePlay;
}

void BhvPoseMatchingGenerator::StartMatching(const BhvContext& context) {
    if (m_mode == kModeMatch) return;
    m_mode = kModeMatch;
    m_timeSinceSwitch = 0.0f;
    ResetChildren(context);
}

void BhvPoseMatchingGenerator::HandleEvent(const BhvContext& context, const BhvEvent& event) {
    if (event.id < 0) return;
    if (event.id == startPlayingEventId)
        StartPlaying();
    else if (event.id == startMatchingEventId)
        StartMatching(context);
}

float BhvPoseMatchingGenerator::ChildWeight(int32_t child) const {
    return child >= 0 && size_t(child) < m_blendWeights.size() ? m_blendWeights[size_t(child)] : 0.0f;
}

void BhvPoseMatchingGenerator::Update(const BhvContext& context, float timestep) {
    m_timeSinceSwitch += timestep;
    const float step = blendSpeed > 0.0f ? blendSpeed * timestep : 1.0f;
    for (size_t i = 0; i < m_weights.size(); ++i) {
        float target = int32_t(i) == m_chosen ? 1.0f : 0.0f;
        float& w = m_weights[i];
        w = w < target ? (w + step > target ? target : w + step) : (w - step < target ? target : w - step);
    }
    if (m_mode == kModePlay && m_chosen >= 0 && m_childPointers[size_t(m_chosen)])
        m_childPointers[size_t(m_chosen)]->Update(context, timestep);
}

bool BhvPoseMatchingGenerator::ComputeFeatures(const BhvSkeleton& skeleton, const BhvQsTransform* localPose,
                                               int32_t boneCount, const Vec3& up, Features& out) const {
    const int32_t n = boneCount < skeleton.BoneCount() ? boneCount : skeleton.BoneCount();
    if (int32_t(skeleton.parentIndices.size()) < n) return false;
    const int16_t bones[3] = {rootBoneIndex, otherBoneIndex, anotherBoneIndex};
    auto model = [&](int32_t bone) {
        BhvQsTransform t = localPose[bone];
        int32_t parent = skeleton.parentIndices[size_t(bone)];
        for (int32_t guard = 0; parent >= 0 && parent < n && guard < n; ++guard) {
            t = BhvCompose(localPose[parent], t);
            parent = skeleton.parentIndices[size_t(parent)];
        }
        return t;
    };
    if (pelvisIndex < 0 || pelvisIndex >= n) return false;
    for (int16_t b : bones)
        if (b < 0 || b >= n) return false;
    const BhvQsTransform pelvis = model(pelvisIndex);
    for (int32_t i = 0; i < 3; ++i) out.bones[i] = BhvComposeInverse(pelvis, model(bones[i]));
    out.up = BhvQuatRotate(BhvQuatConjugate(BhvQuatNormalize(pelvis.rotation)), up);
    return true;
}

float BhvPoseMatchingGenerator::FeatureError(const Features& a, const Features& b) {
    float error = Vec3Length(Vec3Sub(a.up, b.up));
    for (int32_t i = 0; i < 3; ++i) {
        error += Vec3Length(Vec3Sub(Vec3FromVec4(a.bones[i].translation), Vec3FromVec4(b.bones[i].translation)));
        const Vec4& p = a.bones[i].rotation;
        const Vec4& q = b.bones[i].rotation;
        float dot = std::fabs(p.x * q.x + p.y * q.y + p.z * q.z + p.w * q.w);
        error += 2.0f * std::acos(dot > 1.0f ? 1.0f : dot) * kMatchMetresPerRadian;
    }
    return error;
}

void BhvPoseMatchingGenerator::Generate(const BhvContext& context, BhvGeneratorOutput& output, float timeOffset) {
    const int32_t n = int32_t(m_childPointers.size());
    if (n == 0) return;

    const BhvSkeleton* skeleton = AnimationSkeleton(context);
    // The character's latest pose; before its first, what the output still holds.
    const BhvGeneratorOutput* latest = context.character ? context.character->generatedPose : nullptr;
    if (!latest) latest = &output;
    Features current;
    if (m_mode == kModeMatch && skeleton &&
        ComputeFeatures(*skeleton, latest->Pose(), latest->PoseBoneCount(), WorldUpInModel(context), current)) {
        const Vec3 modelUp = ModelUp(context);
        int32_t best = -1;
        float bestError = 0.0f;
        float chosenError = 0.0f;
        for (int32_t i = 0; i < n; ++i) {
            BhvGenerator* child = m_childPointers[size_t(i)];
            if (!child) continue;
            if (!m_haveFeatures[size_t(i)]) {
                PrepareScratch(m_first, output);
                child->Generate(context, m_first, 0.0f);
                m_haveFeatures[size_t(i)] = ComputeFeatures(*skeleton, m_first.Pose(), m_first.PoseBoneCount(),
                                                            modelUp, m_childFeatures[size_t(i)]);
                if (!m_haveFeatures[size_t(i)]) continue;
            }
            float error = FeatureError(current, m_childFeatures[size_t(i)]);
            if (best < 0 || error < bestError) {
                best = i;
                bestError = error;
            }
            if (i == m_chosen) chosenError = error;
        }
        if (best >= 0) {
            if (m_chosen < 0) {
                m_chosen = best;
                m_weights[size_t(best)] = 1.0f;
                m_timeSinceSwitch = 0.0f;
                chosenError = bestError;
            } else if (best != m_chosen && bestError < chosenError) {
                float f = Clamp01(chosenError / kMatchFullError);
                float minSwitch = minSwitchTimeNoError + (minSwitchTimeFullError - minSwitchTimeNoError) * f;
                if (m_timeSinceSwitch >= minSwitch) {
                    m_chosen = best;
                    m_timeSinceSwitch = 0.0f;
                    chosenError = bestError;
                }
            }
            m_chosenError = chosenError;
        }
    }
    if (m_chosen < 0) {
        for (int32_t i = 0; i < n && m_chosen < 0; ++i)
            if (m_childPointers[size_t(i)]) m_chosen = i;
        if (m_chosen < 0) return;
        m_weights[size_t(m_chosen)] = 1.0f;
    }

    const bool smooth = (flags & kFlagSmoothGeneratorWeights) != 0;
    for (int32_t i = 0; i < n; ++i) {
        float w = m_weights[size_t(i)];
        m_blendWeights[size_t(i)] = smooth ? w * w * (3.0f - 2.0f * w) : w;
    }
    m_blend.Generate(context, m_childPointers.data(), m_blendWeights.data(), n, output, timeOffset);
}

// --- blender ------------------------------------------------------------------------------------

void BhvBlenderChild::Describe(BhvFieldVisitor& v) {
    v.Ref("generator", generator);
    v.Float("value", value);
}

void BhvBlenderGenerator::Describe(BhvFieldVisitor& v) {
    BhvGenerator::Describe(v);
    v.Int32("variableIndex", variableIndex);
    v.RecordArray("children", children);
}

void BhvBlenderGenerator::Finish() {
    m_weights.clear();
    m_childPointers.clear();
    m_fraction = 0.0f;
    m_active = false;
}

void BhvBlenderGenerator::GetChildren(std::vector<BhvNode*>& out) const {
    for (const BhvBlenderChild& c : children)
        if (c.generator) out.push_back(c.generator.Get());
}

void BhvBlenderGenerator::GetActiveChildren(std::vector<BhvNode*>& out) const {
    for (size_t i = 0; i < m_childPointers.size() && i < m_weights.size(); ++i)
        if (m_childPointers[i] && m_weights[i] > 0.0f) out.push_back(m_childPointers[i]);
}

void BhvBlenderGenerator::ComputeWeights(float value, float* out) const {
    const int32_t n = int32_t(children.size());
    for (int32_t i = 0; i < n; ++i) out[i] = 0.0f;
    if (n == 0) return;
    if (n == 1 || value <= children[0].value) {
        out[0] = 1.0f;
        return;
    }
    if (value >= children[size_t(n - 1)].value) {
        out[n - 1] = 1.0f;
        return;
    }
    for (int32_t i = 0; i + 1 < n; ++i) {
        const float lo = children[size_t(i)].value;
        const float hi = children[size_t(i + 1)].value;
        if (value < lo || value >= hi) continue;
        const float t = (value - lo) / (hi - lo);
        out[i] = 1.0f - t;
        out[i + 1] = t;
        return;
    }
    out[n - 1] = 1.0f;  // values out of order: the last child alone
}

float BhvBlenderGenerator::ChildWeight(int32_t child) const {
    return child >= 0 && size_t(child) < m_weights.size() ? m_weights[size_t(child)] : 0.0f;
}

void BhvBlenderGenerator::RefreshWeights(const BhvContext& context) {
    m_weights.resize(children.size());
    ComputeWeights(FloatVariable(context, variableIndex), m_weights.data());
    for (size_t i = 0; i < children.size(); ++i)
        if (!m_childPointers[i]) m_weights[i] = 0.0f;
}

float BhvBlenderGenerator::CycleDuration() const {
    float weighted = 0.0f;
    float total = 0.0f;
    for (size_t i = 0; i < m_childPointers.size() && i < m_weights.size(); ++i) {
        if (!m_childPointers[i] || m_weights[i] <= 0.0f) continue;
        float cycle = m_childPointers[i]->CycleDuration();
        if (cycle <= 0.0f) continue;
        weighted += m_weights[i] * cycle;
        total += m_weights[i];
    }
    return total > 0.0f ? weighted / total : 0.0f;
}

void BhvBlenderGenerator::SetCycleFraction(float fraction) {
    m_fraction = Wrap(fraction, 1.0f);
    for (BhvGenerator* c : m_childPointers)
        if (c) c->SetCycleFraction(m_fraction);
}

void BhvBlenderGenerator::Activate(const BhvContext& context) {
    m_childPointers.resize(children.size());
    for (size_t i = 0; i < children.size(); ++i) m_childPointers[i] = children[i].generator.Get();
    m_fraction = 0.0f;
    m_active = true;
    for (BhvGenerator* c : m_childPointers)
        if (c) c->Activate(context);
    RefreshWeights(context);
}

void BhvBlenderGenerator::Deactivate(const BhvContext& context) {
    for (BhvGenerator* c : m_childPointers)
        if (c) c->Deactivate(context);
    m_active = false;
}

void BhvBlenderGenerator::Update(const BhvContext& context, float timestep) {
    RefreshWeights(context);
    const float cycle = CycleDuration();
    // Children that take weight again join the shared cycle where it stands.
    for (size_t i = 0; i < m_childPointers.size(); ++i) {
        BhvGenerator* c = m_childPointers[i];
        if (c && m_weights[i] > 0.0f && c->CycleDuration() > 0.0f && cycle > 0.0f) c->SetCycleFraction(m_fraction);
    }
    if (cycle > 0.0f) m_fraction = Wrap(m_fraction + timestep / cycle, 1.0f);
    for (size_t i = 0; i < m_childPointers.size(); ++i) {
        BhvGenerator* c = m_childPointers[i];
        if (!c || m_weights[i] <= 0.0f) continue;
        const float own = c->CycleDuration();
        c->Update(context, own > 0.0f && cycle > 0.0f ? timestep * own / cycle : timestep);
    }
}

void BhvBlenderGenerator::Generate(const BhvContext& context, BhvGeneratorOutput& output, float timeOffset) {
    m_blend.Generate(context, m_childPointers.data(), m_weights.data(), int32_t(m_childPointers.size()), output,
                     timeOffset);
}
