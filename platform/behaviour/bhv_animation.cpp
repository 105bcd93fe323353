#include "platform/behaviour/bhv_animation.h"

#include <cmath>
#include <cstring>

#include "app/core/byte_io.h"
#include "app/core/console.h"

namespace {

constexpr uint8_t kKnownTrackFlags =
    BhvAnimation::kTranslationAnimated | BhvAnimation::kScaleAnimated | BhvAnimation::kRotationAnimated;
constexpr size_t kTrackHeaderBytes = 4;

Vec4 LerpVec4(const Vec4& a, const Vec4& b, float t) {
    return Vec4{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, 0.0f};
}

bool SameVec4(const Vec4& a, const Vec4& b, bool withW) {
    return a.x == b.x && a.y == b.y && a.z == b.z && (!withW || a.w == b.w);
}

// Reads n floats; false on a short blob or a value that is not finite.
bool ReadFinite(ByteReader& r, float* out, int n) {
    for (int i = 0; i < n; ++i)
        if (!r.F32(out[i]) || !std::isfinite(out[i])) return false;
    return true;
}

bool ReadChannel(ByteReader& r, std::vector<Vec4>& channel, size_t samples, int components) {
    channel.resize(samples);
    for (Vec4& v : channel) {
        float f[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        if (!ReadFinite(r, f, components)) return false;
        v = Vec4{f[0], f[1], f[2], f[3]};
    }
    return true;
}

// The reference pose of a skeleton in model space.
std::vector<BhvQsTransform> ReferenceModelPose(const BhvSkeleton& skeleton) {
    BhvPose pose(&skeleton);
    return pose.ModelPose();
}

}  // namespace

BhvSkeletonMapper::Pair BhvSkeletonMapper::MakePair(const std::vector<BhvQsTransform>& referenceModelA,
                                                    const std::vector<BhvQsTransform>& referenceModelB,
                                                    int16_t boneA, int16_t boneB) {
    Pair pair;
    pair.boneA = boneA;
    pair.boneB = boneB;
    pair.aFromBTransform = BhvComposeInverse(referenceModelA[size_t(boneA)], referenceModelB[size_t(boneB)]);
    return pair;
}

void BhvSkeletonMapper::Pair::Describe(BhvFieldVisitor& v) {
    v.Int16("boneA", boneA);
    v.Int16("boneB", boneB);
    v.Transform("aFromBTransform", aFromBTransform);
}

void BhvSkeletonMapper::Describe(BhvFieldVisitor& v) {
    BhvObject::Describe(v);
    v.Ref("skeletonA", skeletonA);
    v.Ref("skeletonB", skeletonB);
    v.RecordArray("pairs", pairs);
}

int BhvSkeletonMapper::AddPair(int16_t boneA, int16_t boneB) {
    if (!skeletonA || !skeletonB || boneA < 0 || boneA >= skeletonA->BoneCount() || boneB < 0 ||
        boneB >= skeletonB->BoneCount()) {
        ConsolePrint("BhvSkeletonMapper: bone pair %d, %d is outside the skeletons\n", boneA, boneB);
        return 0;
    }
    pairs.push_back(MakePair(ReferenceModelPose(*skeletonA), ReferenceModelPose(*skeletonB), boneA, boneB));
    return 1;
}

void BhvSkeletonMapper::BuildByName() {
    pairs.clear();
    if (!skeletonA || !skeletonB) return;
    const std::vector<BhvQsTransform> modelA = ReferenceModelPose(*skeletonA);
    const std::vector<BhvQsTransform> modelB = ReferenceModelPose(*skeletonB);
    for (int32_t b = 0; b < skeletonB->BoneCount(); ++b) {
        const int16_t a = skeletonA->FindBone(skeletonB->boneNames[size_t(b)].c_str());
        if (a >= 0) pairs.push_back(MakePair(modelA, modelB, a, int16_t(b)));
    }
}

void BhvSkeletonMapper::MapPose(const BhvPose& fromA, BhvPose& toB) const {
    toB.SetToReferencePose();
    const int32_t countA = fromA.BoneCount();
    const int32_t countB = toB.BoneCount();
    const std::vector<BhvQsTransform>& modelA = fromA.ModelPose();
    // Parents before children, so a mapped child lands where its pair says after its parent moved.
    for (int32_t b = 0; b < countB; ++b) {
        for (const Pair& pair : pairs) {
            if (pair.boneB != b) continue;
            if (pair.boneA < 0 || pair.boneA >= countA) break;
            toB.SetModelBone(b, BhvCompose(modelA[size_t(pair.boneA)], pair.aFromBTransform));
            break;
        }
    }
}

void BhvAnnotation::Describe(BhvFieldVisitor& v) {
    v.Float("time", time);
    v.String("text", text);
}

void BhvAnnotationTrack::Describe(BhvFieldVisitor& v) {
    v.String("trackName", trackName);
    v.RecordArray("annotations", annotations);
}

void BhvAnimation::Describe(BhvFieldVisitor& v) {
    BhvObject::Describe(v);
    v.Float("duration", duration);
    v.Int32("trackCount", trackCount);
    v.Bytes("keys", keys);
    v.TransformArray("referenceFrames", referenceFrames);
    v.RecordArray("annotationTracks", annotationTracks);
}

int32_t BhvAnimation::FrameCount() const {
    if (!(duration >= 0.0f) || !(duration <= kMaxDuration)) return 0;
    return int32_t(std::floor(duration * kSampleRate + 0.5f)) + 1;
}

void BhvAnimation::Finish() { Decode(); }

int BhvAnimation::Decode() {
    m_rotations.clear();
    m_translations.clear();
    m_scales.clear();
    const int32_t frames = FrameCount();
    if (frames <= 0 || trackCount < 0) {
        ConsolePrint("BhvAnimation: duration %g s or track count %d is out of range\n", double(duration), trackCount);
        return 0;
    }
    // Each track takes at least its header and one sample of each channel: bound the count by the
    // blob before sizing anything.
    constexpr size_t kMinTrackBytes = kTrackHeaderBytes + 10 * sizeof(float);
    if (size_t(trackCount) > keys.size() / kMinTrackBytes) {
        ConsolePrint("BhvAnimation: key data of %zu bytes is too short for %d tracks\n", keys.size(), trackCount);
        return 0;
    }
    ByteReader r(keys.data(), keys.size());
    const size_t n = size_t(trackCount);
    std::vector<std::vector<Vec4>> rotations(n), translations(n), scales(n);
    for (int32_t t = 0; t < trackCount; ++t) {
        uint8_t header[kTrackHeaderBytes];
        if (!r.ReadBytes(header, kTrackHeaderBytes)) {
            ConsolePrint("BhvAnimation: key data ends inside track %d of %d\n", t, trackCount);
            return 0;
        }
        const uint8_t flags = header[0];
        if ((flags & ~kKnownTrackFlags) || header[1] || header[2] || header[3]) {
            ConsolePrint("BhvAnimation: track %d has unknown flags 0x%02x%02x%02x%02x\n", t, header[3], header[2],
                         header[1], header[0]);
            return 0;
        }
        const auto count = [&](uint8_t bit) { return (flags & bit) ? size_t(frames) : size_t(1); };
        if (!ReadChannel(r, rotations[size_t(t)], count(kRotationAnimated), 4) ||
            !ReadChannel(r, translations[size_t(t)], count(kTranslationAnimated), 3) ||
            !ReadChannel(r, scales[size_t(t)], count(kScaleAnimated), 3)) {
            ConsolePrint("BhvAnimation: track %d of %d is short or holds a value that is not finite\n", t,
                         trackCount);
            return 0;
        }
        for (Vec4& q : rotations[size_t(t)]) q = BhvQuatNormalize(q);
    }
    if (r.Remaining() != 0) {
        ConsolePrint("BhvAnimation: %zu bytes follow the last of %d tracks\n", r.Remaining(), trackCount);
        return 0;
    }
    m_rotations = std::move(rotations);
    m_translations = std::move(translations);
    m_scales = std::move(scales);
    return 1;
}

int BhvAnimation::EncodeKeys(const std::vector<BhvQsTransform>& samples, int32_t frameCount, int32_t tracks) {
    if (frameCount <= 0 || frameCount > int32_t(kMaxDuration * kSampleRate) + 1 || tracks < 0 ||
        samples.size() != size_t(frameCount) * size_t(tracks)) {
        ConsolePrint("BhvAnimation: %zu samples are not %d frames of %d tracks\n", samples.size(), frameCount, tracks);
        return 0;
    }
    for (const BhvQsTransform& t : samples) {
        const float v[] = {t.translation.x, t.translation.y, t.translation.z, t.rotation.x, t.rotation.y,
                           t.rotation.z,    t.rotation.w,    t.scale.x,       t.scale.y,    t.scale.z};
        for (float x : v) {
            if (!std::isfinite(x)) {
                ConsolePrint("BhvAnimation: a key sample is not finite\n");
                return 0;
            }
        }
    }
    if (FrameCount() != frameCount) duration = float(frameCount - 1) / kSampleRate;
    trackCount = tracks;
    ByteWriter w;
    for (int32_t t = 0; t < tracks; ++t) {
        const auto at = [&](int32_t f) -> const BhvQsTransform& { return samples[size_t(f) * size_t(tracks) + size_t(t)]; };
        bool rotationAnimated = false, translationAnimated = false, scaleAnimated = false;
        for (int32_t f = 1; f < frameCount; ++f) {
            rotationAnimated |= !SameVec4(at(f).rotation, at(0).rotation, true);
            translationAnimated |= !SameVec4(at(f).translation, at(0).translation, false);
            scaleAnimated |= !SameVec4(at(f).scale, at(0).scale, false);
        }
        w.U8(uint8_t((translationAnimated ? kTranslationAnimated : 0) | (scaleAnimated ? kScaleAnimated : 0) |
                     (rotationAnimated ? kRotationAnimated : 0)));
        w.Zeros(3);
        for (int32_t f = 0; f < (rotationAnimated ? frameCount : 1); ++f) {
            const Vec4& q = at(f).rotation;
            w.F32(q.x);
            w.F32(q.y);
            w.F32(q.z);
            w.F32(q.w);
        }
        for (int32_t f = 0; f < (translationAnimated ? frameCount : 1); ++f) {
            const Vec4& p = at(f).translation;
            w.F32(p.x);
            w.F32(p.y);
            w.F32(p.z);
        }
        for (int32_t f = 0; f < (scaleAnimated ? frameCount : 1); ++f) {
            const Vec4& s = at(f).scale;
            w.F32(s.x);
            w.F32(s.y);
            w.F32(s.z);
        }
    }
    keys = std::move(w.Bytes());
    return Decode();
}

BhvAnimation::FramePosition BhvAnimation::PositionAt(float time, int32_t frames) const {
    FramePosition at;
    if (frames <= 1 || !(time > 0.0f)) return at;
    float f = std::fmin(time, duration) * kSampleRate;
    // A time that names a key up to rounding samples that key alone.
    const float nearest = std::floor(f + 0.5f);
    if (std::fabs(f - nearest) < 1e-4f) f = nearest;
    at.first = int32_t(f);
    if (at.first >= frames - 1) {
        at.first = at.second = frames - 1;
        return at;
    }
    at.second = at.first + 1;
    at.fraction = f - float(at.first);
    return at;
}

BhvQsTransform BhvAnimation::SampleAt(int32_t track, const FramePosition& at) const {
    const auto pick = [&](const std::vector<Vec4>& c, bool slerp) {
        if (c.size() == 1 || at.fraction == 0.0f) return c[c.size() == 1 ? 0 : size_t(at.first)];
        return slerp ? QuaternionSlerp(c[size_t(at.first)], c[size_t(at.second)], at.fraction)
                     : LerpVec4(c[size_t(at.first)], c[size_t(at.second)], at.fraction);
    };
    BhvQsTransform out;
    out.rotation = pick(m_rotations[size_t(track)], true);
    out.translation = pick(m_translations[size_t(track)], false);
    out.scale = pick(m_scales[size_t(track)], false);
    out.translation.w = 0.0f;
    out.scale.w = 0.0f;
    return out;
}

void BhvAnimation::SampleTracks(float time, BhvQsTransform* out, int32_t outCount) const {
    const FramePosition at = PositionAt(time, FrameCount());
    const int32_t n = std::min(DecodedTrackCount(), outCount);
    for (int32_t t = 0; t < n; ++t) out[t] = SampleAt(t, at);
}

BhvQsTransform BhvAnimation::SampleTrack(int32_t track, float time) const {
    if (track < 0 || track >= DecodedTrackCount()) return BhvIdentityTransform();
    return SampleAt(track, PositionAt(time, FrameCount()));
}

BhvQsTransform BhvAnimation::SampleReferenceFrame(float time) const {
    if (referenceFrames.empty()) return BhvIdentityTransform();
    const FramePosition at = PositionAt(time, int32_t(std::min<size_t>(referenceFrames.size(), size_t(INT32_MAX))));
    if (at.fraction == 0.0f) return referenceFrames[size_t(at.first)];
    return BhvBlend(referenceFrames[size_t(at.first)], referenceFrames[size_t(at.second)], at.fraction);
}

void BhvAnimationBinding::Describe(BhvFieldVisitor& v) {
    BhvObject::Describe(v);
    v.String("originalSkeletonName", originalSkeletonName);
    v.Ref("animation", animation);
    v.Int16Array("transformTrackToBoneIndices", transformTrackToBoneIndices);
}

void BhvAnimationContainer::Describe(BhvFieldVisitor& v) {
    BhvObject::Describe(v);
    v.RefArray("skeletons", skeletons);
    v.RefArray("animations", animations);
    v.RefArray("bindings", bindings);
}

void BhvSampleBinding(const BhvAnimationBinding& binding, const BhvSkeleton& skeleton, float time,
                      BhvQsTransform* localOut) {
    const int32_t bones = skeleton.BoneCount();
    for (int32_t b = 0; b < bones; ++b)
        localOut[b] = size_t(b) < skeleton.referencePose.size() ? skeleton.referencePose[size_t(b)]
                                                               : BhvIdentityTransform();
    const BhvAnimation* animation = binding.animation.Get();
    if (!animation) return;
    if (binding.transformTrackToBoneIndices.empty()) {
        animation->SampleTracks(time, localOut, bones);
        return;
    }
    const int32_t tracks =
        std::min(animation->DecodedTrackCount(), int32_t(binding.transformTrackToBoneIndices.size()));
    for (int32_t t = 0; t < tracks; ++t) {
        const int16_t bone = binding.transformTrackToBoneIndices[size_t(t)];
        if (bone >= 0 && bone < bones) localOut[bone] = animation->SampleTrack(t, time);
    }
}
