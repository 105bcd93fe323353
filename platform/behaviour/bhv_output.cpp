#include "platform/behaviour/bhv_output.h"

BhvGeneratorOutput::BhvGeneratorOutput(int32_t poseBones, int32_t ragdollBones, int32_t graphTracks,
                                       int32_t extraBones, int32_t attributeCount, int32_t extraFloats) {
    poseBones = poseBones > 0 ? poseBones : 0;
    ragdollBones = ragdollBones > 0 ? ragdollBones : 0;
    graphTracks = graphTracks > 0 ? graphTracks : 0;
    extraBones = extraBones > 0 ? extraBones : 0;
    attributeCount = attributeCount > 0 ? attributeCount : 0;
    extraFloats = extraFloats > 0 ? extraFloats : 0;
    m_pose.resize(size_t(poseBones));
    m_rigidBodyWeights.assign(size_t(ragdollBones), 0.0f);
    m_poweredWeights.assign(size_t(ragdollBones), 0.0f);
    m_keyframedBones.assign(size_t(ragdollBones), -1);
    m_extraBones.resize(size_t(extraBones));
    m_attributes.assign(size_t(attributeCount), 0.0f);
    m_graphTracks.assign(size_t(graphTracks + extraFloats), 0.0f);

    m_headers.resize(size_t(kStandardTrackCount + graphTracks));
    auto set = [&](int32_t track, int32_t capacity, uint8_t flags) {
        m_headers[size_t(track)].capacity = capacity;
        m_headers[size_t(track)].count = (flags & (kBhvTrackSparse | kBhvTrackList)) ? 0 : capacity;
        m_headers[size_t(track)].flags = flags;
    };
    set(kTrackWorldFromModel, 1, 0);
    set(kTrackPose, poseBones, 0);
    set(kTrackRigidBodyRagdollControls, 1, 0);
    set(kTrackRigidBodyRagdollBoneWeights, ragdollBones, 0);
    set(kTrackPoweredRagdollControls, 1, 0);
    set(kTrackPoweredRagdollBoneWeights, ragdollBones, 0);
    set(kTrackWorldFromModelMode, 1, 0);
    set(kTrackKeyframedRagdollBones, ragdollBones, kBhvTrackList);
    set(kTrackFootIkControls, 1, 0);
    set(kTrackHandIkControls, kHandCount, 0);
    set(kTrackExtraBones, extraBones, kBhvTrackSparse);
    set(kTrackAttributes, attributeCount, 0);
    for (int32_t i = 0; i < graphTracks; ++i) set(kStandardTrackCount + i, 1, 0);
}

void BhvGeneratorOutput::MarkWritten(int32_t track, float onFraction) {
    BhvTrackHeader& h = Header(track);
    h.flags |= kBhvTrackWritten;
    h.onFraction = onFraction;
}

void BhvGeneratorOutput::ClearForStep() {
    for (BhvTrackHeader& h : m_headers) {
        h.onFraction = 0.0f;
        h.flags &= uint8_t(~kBhvTrackWritten);
        if (h.flags & (kBhvTrackSparse | kBhvTrackList)) h.count = 0;
    }
    m_handIkOnFraction[0] = m_handIkOnFraction[1] = 0.0f;
}

bool BhvGeneratorOutput::AddKeyframedBone(int32_t ragdollBone) {
    BhvTrackHeader& h = Header(kTrackKeyframedRagdollBones);
    if (h.count >= h.capacity) return false;
    m_keyframedBones[size_t(h.count++)] = ragdollBone;
    h.flags |= kBhvTrackWritten;
    if (h.onFraction < 1.0f) h.onFraction = 1.0f;
    return true;
}

void BhvGeneratorOutput::CopyFrom(const BhvGeneratorOutput& o) {
    if (&o == this) return;
    auto copy = [](auto& to, const auto& from) {
        size_t n = to.size() < from.size() ? to.size() : from.size();
        for (size_t i = 0; i < n; ++i) to[i] = from[i];
    };
    copy(m_headers, o.m_headers);
    m_worldFromModel = o.m_worldFromModel;
    copy(m_pose, o.m_pose);
    m_rigidBody = o.m_rigidBody;
    copy(m_rigidBodyWeights, o.m_rigidBodyWeights);
    m_powered = o.m_powered;
    copy(m_poweredWeights, o.m_poweredWeights);
    m_worldFromModelMode = o.m_worldFromModelMode;
    copy(m_keyframedBones, o.m_keyframedBones);
    m_footIk = o.m_footIk;
    for (int32_t i = 0; i < kHandCount; ++i) {
        m_handIk[i] = o.m_handIk[i];
        m_handIkOnFraction[i] = o.m_handIkOnFraction[i];
    }
    copy(m_extraBones, o.m_extraBones);
    copy(m_attributes, o.m_attributes);
    copy(m_graphTracks, o.m_graphTracks);
}
