#pragma once
// What a behaviour graph generates in one step: a set of tracks, each with an on-fraction
// (how strongly it applies), flags and a data count. Sized once per character; nothing here
// allocates after construction.
#include <cstdint>
#include <vector>

#include "platform/behaviour/bhv_transform.h"

// Track flags. Written: the track holds data of this step. Sparse and list tracks grow their
// data count as they are written and are emptied at the start of every step.
enum : uint8_t {
    kBhvTrackWritten = 0x01,
    kBhvTrackSparse = 0x02,
    kBhvTrackList = 0x04,
};

struct BhvTrackHeader {
    float onFraction = 0.0f;
    uint8_t flags = 0;
    int32_t count = 0;     // elements holding data
    int32_t capacity = 0;  // elements the track can hold
};

// Powered ragdoll: motors drive each constraint toward the animated pose.
struct BhvPoweredRagdollControlData {
    float maxForce = 50.0f;
    float tau = 0.8f;
    float damping = 1.0f;
    float proportionalRecoveryVelocity = 2.0f;
    float constantRecoveryVelocity = 1.0f;
};

// Rigid-body ragdoll: the listed bodies are key-framed toward the animated pose.
struct BhvRigidBodyRagdollControlData {
    float durationToBlend = 0.0f;
    float hierarchyGain = 0.17f;
    float velocityDamping = 0.0f;
    float accelerationGain = 1.0f;
    float velocityGain = 0.6f;
    float positionGain = 0.05f;
    float positionMaxLinearVelocity = 1.4f;
    float positionMaxAngularVelocity = 1.8f;
    float snapGain = 0.1f;
    float snapMaxLinearVelocity = 0.3f;
    float snapMaxAngularVelocity = 0.3f;
    float snapMaxLinearDistance = 0.03f;
    float snapMaxAngularDistance = 0.1f;
};

// How the world-from-model follows a driven ragdoll: 0 use the animation's, 2 compute it from
// the ragdoll's pose-matching bones.
enum : int32_t {
    kBhvWorldFromModelModeUseAnimation = 0,
    kBhvWorldFromModelModeCompute = 2,
};
struct BhvWorldFromModelModeData {
    int32_t mode = 0;
    int16_t poseMatchingBone0 = -1;
    int16_t poseMatchingBone1 = -1;
    int16_t poseMatchingBone2 = -1;
};

struct BhvFootIkGains {
    float onOffGain = 0.2f;
    float groundAscendingGain = 1.0f;
    float groundDescendingGain = 1.0f;
    float footPlantedGain = 1.0f;
    float footRaisedGain = 1.0f;
    float footUnlockGain = 1.0f;
    float worldFromModelFeedbackGain = 0.0f;
    float errorUpDownBias = 1.0f;
    float alignWorldFromModelGain = 0.0f;
    float hipOrientationGain = 0.0f;
};

struct BhvFootIkControlData {
    BhvFootIkGains gains;
    float errorOut = 0.0f;  // the solver's vertical error of the last step, read back by the game
};

struct BhvHandIkControlData {
    Vec4 targetPosition{0, 0, 0, 0};
    Vec4 targetRotation{0, 0, 0, 1};
    Vec4 targetNormal{0, 0, 0, 0};
    float positionOnFraction = 0.0f;
    float normalOnFraction = 0.0f;
    float fadeInDuration = 0.0f;
    float fadeOutDuration = 0.0f;
};

class BhvGeneratorOutput {
public:
    enum Track : int32_t {
        kTrackWorldFromModel = 0,          // one transform, absolute in world space after generate
        kTrackPose,                        // local transforms of the animation skeleton
        kTrackRigidBodyRagdollControls,    // one BhvRigidBodyRagdollControlData
        kTrackRigidBodyRagdollBoneWeights, // a weight per ragdoll bone
        kTrackPoweredRagdollControls,      // one BhvPoweredRagdollControlData
        kTrackPoweredRagdollBoneWeights,   // a weight per ragdoll bone
        kTrackWorldFromModelMode,          // one BhvWorldFromModelModeData
        kTrackKeyframedRagdollBones,       // list of ragdoll bone indices that follow the animation exactly
        kTrackFootIkControls,              // one BhvFootIkControlData
        kTrackHandIkControls,              // two BhvHandIkControlData (left, right), each with its on-fraction
        kTrackExtraBones,                  // model-space transforms of the character's extra bones
        kTrackAttributes,                  // floats of the graph's attributes
        kStandardTrackCount,
    };
    static constexpr int32_t kHandCount = 2;

    BhvGeneratorOutput() = default;
    // Sized by the animation skeleton's bones, the ragdoll's bones (0 without one), the graph's
    // own float tracks, the extra bones, the attribute floats and extra float slots.
    BhvGeneratorOutput(int32_t poseBones, int32_t ragdollBones, int32_t graphTracks, int32_t extraBones,
                       int32_t attributeCount, int32_t extraFloats);

    int32_t TrackCount() const { return int32_t(m_headers.size()); }  // standard + graph tracks
    BhvTrackHeader& Header(int32_t track) { return m_headers[size_t(track)]; }
    const BhvTrackHeader& Header(int32_t track) const { return m_headers[size_t(track)]; }
    bool IsWritten(int32_t track) const { return (Header(track).flags & kBhvTrackWritten) != 0; }
    // Marks a track written with the given on-fraction.
    void MarkWritten(int32_t track, float onFraction = 1.0f);

    // Start of a step: every on-fraction 0, the written bit cleared, sparse and list tracks emptied.
    void ClearForStep();

    int32_t PoseBoneCount() const { return int32_t(m_pose.size()); }
    int32_t RagdollBoneCount() const { return int32_t(m_poweredWeights.size()); }

    BhvQsTransform& WorldFromModel() { return m_worldFromModel; }
    const BhvQsTransform& WorldFromModel() const { return m_worldFromModel; }
    BhvQsTransform* Pose() { return m_pose.data(); }
    const BhvQsTransform* Pose() const { return m_pose.data(); }
    BhvRigidBodyRagdollControlData& RigidBodyControls() { return m_rigidBody; }
    const BhvRigidBodyRagdollControlData& RigidBodyControls() const { return m_rigidBody; }
    float* RigidBodyBoneWeights() { return m_rigidBodyWeights.data(); }
    const float* RigidBodyBoneWeights() const { return m_rigidBodyWeights.data(); }
    BhvPoweredRagdollControlData& PoweredControls() { return m_powered; }
    const BhvPoweredRagdollControlData& PoweredControls() const { return m_powered; }
    float* PoweredBoneWeights() { return m_poweredWeights.data(); }
    const float* PoweredBoneWeights() const { return m_poweredWeights.data(); }
    BhvWorldFromModelModeData& WorldFromModelMode() { return m_worldFromModelMode; }
    const BhvWorldFromModelModeData& WorldFromModelMode() const { return m_worldFromModelMode; }
    // Appends a key-framed bone (list track); false when the track is full.
    bool AddKeyframedBone(int32_t ragdollBone);
    const int32_t* KeyframedBones() const { return m_keyframedBones.data(); }
    int32_t KeyframedBoneCount() const { return Header(kTrackKeyframedRagdollBones).count; }
    BhvFootIkControlData& FootIkControls() { return m_footIk; }
    BhvHandIkControlData& HandIk(int32_t hand) { return m_handIk[size_t(hand)]; }
    float& HandIkOnFraction(int32_t hand) { return m_handIkOnFraction[size_t(hand)]; }
    BhvQsTransform* ExtraBones() { return m_extraBones.data(); }
    float* Attributes() { return m_attributes.data(); }
    float* GraphTrack(int32_t i) { return m_graphTracks.data() + size_t(i); }  // one float each

    // Copies every track of another output of the same sizes (no allocation).
    void CopyFrom(const BhvGeneratorOutput& other);

private:
    std::vector<BhvTrackHeader> m_headers;
    BhvQsTransform m_worldFromModel;
    std::vector<BhvQsTransform> m_pose;
    BhvRigidBodyRagdollControlData m_rigidBody;
    std::vector<float> m_rigidBodyWeights;
    BhvPoweredRagdollControlData m_powered;
    std::vector<float> m_poweredWeights;
    BhvWorldFromModelModeData m_worldFromModelMode;
    std::vector<int32_t> m_keyframedBones;
    BhvFootIkControlData m_footIk;
    BhvHandIkControlData m_handIk[kHandCount];
    float m_handIkOnFraction[kHandCount] = {0.0f, 0.0f};
    std::vector<BhvQsTransform> m_extraBones;
    std::vector<float> m_attributes;
    std::vector<float> m_graphTracks;
};
