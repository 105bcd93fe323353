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
    // Per track: u8 flags (1 translation animated, 2 scale animated), then 30 samples a second of
    // rotation (4 floats) and, when animated, translation and scale (3 floats each); a constant
    // channel stores one sample. See the writer for the byte layout.
    std::vector<uint8_t> keys;
    std::vector<BhvQsTransform> referenceFrames;  // extracted motion, relative to frame 0
    std::vector<BhvAnnotationTrack> annotationTracks;

    int32_t FrameCount() const;
    // Every track at time t (clamped to [0, duration]), interpolated between the two nearest samples.
    void SampleTracks(float time, BhvQsTransform* out, int32_t outCount) const;
    // The extracted motion at time t relative to the start.
    BhvQsTransform SampleReferenceFrame(float time) const;
    // Builds `keys` from per-frame samples of every track (frames x tracks, frame-major).
    void EncodeKeys(const std::vector<BhvQsTransform>& samples, int32_t frameCount, int32_t tracks);

    bool HasSamples() const { return !m_rotations.empty(); }

private:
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
};
