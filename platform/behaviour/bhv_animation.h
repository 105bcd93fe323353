#pragma once
// Animations and their bindings to skeletons. Keys are sampled 30 times a second; a track is one
// bone's local transform over time; the reference track carries the extracted (root) motion.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/behaviour/bhv_object.h"
#include "platform/behaviour/bhv_skeleton.h"

struct BhvAnnotation {
    float time = 0.0f;
    std::string text;
    void Describe(BhvFieldVisitor& v);
};

struct BhvAnnotationTrack {
    std::string trackName;
    std::vector<BhvAnnotation> annotations;  // by time
    void Describe(BhvFieldVisitor& v);
};

class BhvAnimation : public BhvObject {
public:
    BHV_DECLARE_CLASS(BhvAnimation)
    void Describe(BhvFieldVisitor& v) override;
    void Finish() override;  // decodes `keys` into samples; a damaged blob leaves no tracks

    static constexpr float kSampleRate = 30.0f;

    float duration = 0.0f;
    int32_t trackCount = 0;
    // Per track, in track order: u8 flags (1 translation animated, 2 scale animated, 4 rotation
    // animated), three zero bytes, then the rotation samples (x, y, z, w), the translation samples
    // (x, y, z) and the scale samples (x, y, z), each a little-endian float32. An animated channel
    // stores FrameCount() samples (30 a second, the first at time 0, the last at `duration`), a
    // constant one a single sample; a track with flags 0 is constant and stores one sample of
    // each. The blob holds exactly trackCount tracks and nothing after them.
    std::vector<uint8_t> keys;
    std::vector<BhvQsTransform> referenceFrames;  // extracted motion, relative to frame 0
    std::vector<BhvAnnotationTrack> annotationTracks;

    static constexpr uint8_t kTranslationAnimated = 1;
    static constexpr uint8_t kScaleAnimated = 2;
    static constexpr uint8_t kRotationAnimated = 4;
    static constexpr float kMaxDuration = 3600.0f;

    // Samples per animated channel: duration x 30 rounded, plus 1; 0 for a duration that is
    // negative, not finite or above kMaxDuration.
    int32_t FrameCount() const;
    // Tracks decoded by Finish or EncodeKeys (0 after a refused blob).
    int32_t DecodedTrackCount() const { return int32_t(m_rotations.size()); }
    // Every track at time t (clamped to [0, duration]), interpolated between the two nearest samples.
    // Writes the first min(DecodedTrackCount(), outCount) entries of out.
    void SampleTracks(float time, BhvQsTransform* out, int32_t outCount) const;
    // One track at time t; the identity for a track that is not there.
    BhvQsTransform SampleTrack(int32_t track, float time) const;
    // The extracted motion at time t relative to the start.
    BhvQsTransform SampleReferenceFrame(float time) const;
    // Builds `keys` from per-frame samples of every track (frames x tracks, frame-major), storing
    // a channel whose samples are all equal once, and decodes them. Sets trackCount, and duration
    // to (frameCount - 1) / 30 unless it already gives frameCount frames. 1, or 0 (with a message,
    // nothing changed) when samples does not hold frameCount x tracks transforms or holds a value
    // that is not finite.
    int EncodeKeys(const std::vector<BhvQsTransform>& samples, int32_t frameCount, int32_t tracks);

    bool HasSamples() const { return !m_rotations.empty(); }

private:
    struct FramePosition {
        int32_t first = 0;
        int32_t second = 0;
        float fraction = 0.0f;
    };
    FramePosition PositionAt(float time, int32_t frames) const;
    BhvQsTransform SampleAt(int32_t track, const FramePosition& at) const;
    int Decode();

    // Decoded channels: per track, either one sample or FrameCount() samples.
    std::vector<std::vector<Vec4>> m_rotations;
    std::vector<std::vector<Vec4>> m_translations;
    std::vector<std::vector<Vec4>> m_scales;
};

class BhvAnimationBinding : public BhvObject {
public:
    BHV_DECLARE_CLASS(BhvAnimationBinding)
    void Describe(BhvFieldVisitor& v) override;

    std::string originalSkeletonName;
    BhvRef<BhvAnimation> animation;
    std::vector<int16_t> transformTrackToBoneIndices;  // empty: track i drives bone i
};

class BhvAnimationContainer : public BhvObject {
public:
    BHV_DECLARE_CLASS(BhvAnimationContainer)
    void Describe(BhvFieldVisitor& v) override;

    std::vector<BhvRef<BhvSkeleton>> skeletons;
    std::vector<BhvRef<BhvAnimation>> animations;
    std::vector<BhvRef<BhvAnimationBinding>> bindings;

    BhvAnimationBinding* FirstBinding() const { return bindings.empty() ? nullptr : bindings[0].Get(); }
};

// Samples a bound animation into a local pose of the skeleton: bones without a track keep the
// reference pose.
void BhvSampleBinding(const BhvAnimationBinding& binding, const BhvSkeleton& skeleton, float time,
                      BhvQsTransform* localOut);

class BhvSkeletonMapper : public BhvObject {
public:
    BHV_DECLARE_CLASS(BhvSkeletonMapper)
    void Describe(BhvFieldVisitor& v) override;

    struct Pair {
        int16_t boneA = -1;
        int16_t boneB = -1;
        BhvQsTransform aFromBTransform;  // model space of b = model of a * this
        void Describe(BhvFieldVisitor& v);
    };
    BhvRef<BhvSkeleton> skeletonA;
    BhvRef<BhvSkeleton> skeletonB;
    std::vector<Pair> pairs;

    // Builds pairs for every bone of B whose name A also has, with offsets from the reference poses.
    void BuildByName();
    // Adds one pair with its offset from the reference poses: 1, or 0 (with a message) when a bone
    // is outside its skeleton.
    int AddPair(int16_t boneA, int16_t boneB);
    // Maps a model-space pose of A onto B; unmapped bones of B keep their reference (local) pose.
    void MapPose(const BhvPose& fromA, BhvPose& toB) const;

private:
    static Pair MakePair(const std::vector<BhvQsTransform>& referenceModelA,
                         const std::vector<BhvQsTransform>& referenceModelB, int16_t boneA, int16_t boneB);
};
