#pragma once
// Skeletons and poses. A pose holds local (parent-relative) and model-space transforms and keeps
// them in step lazily: whichever side was written last is the truth until the other is asked for.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/behaviour/bhv_object.h"
#include "platform/behaviour/bhv_transform.h"

class BhvSkeleton : public BhvObject {
public:
    BHV_DECLARE_CLASS(BhvSkeleton)
    void Describe(BhvFieldVisitor& v) override;

    std::string name;
    std::vector<std::string> boneNames;
    std::vector<int16_t> parentIndices;          // -1 for a root; a parent comes before its children
    std::vector<BhvQsTransform> referencePose;   // local space

    int32_t BoneCount() const { return int32_t(boneNames.size()); }
    // Case-insensitive for A-Z only; -1 when absent.
    int16_t FindBone(const char* boneName) const;
    // True when every parent index is -1 or an earlier bone and the arrays agree in length.
    bool IsValid() const;
};

class BhvPose {
public:
    BhvPose() = default;
    explicit BhvPose(const BhvSkeleton* skeleton);  // starts at the reference pose

    const BhvSkeleton* Skeleton() const { return m_skeleton; }
    int32_t BoneCount() const { return int32_t(m_local.size()); }

    void SetToReferencePose();
    const std::vector<BhvQsTransform>& LocalPose() const;
    const std::vector<BhvQsTransform>& ModelPose() const;
    // A bone outside the pose reads as the identity.
    const BhvQsTransform& LocalBone(int32_t bone) const;
    const BhvQsTransform& ModelBone(int32_t bone) const;

    // Writes local transforms; model space is recomputed on demand.
    void SetLocalPose(const BhvQsTransform* bones, int32_t count);
    void SetLocalBone(int32_t bone, const BhvQsTransform& t);
    // Writes model transforms; local space is recomputed on demand.
    void SetModelPose(const BhvQsTransform* bones, int32_t count);
    // Sets one bone in model space; its children keep their local transforms, so they move with it.
    void SetModelBone(int32_t bone, const BhvQsTransform& t);
    void NormalizeRotations();

private:
    void SyncModel() const;
    void SyncLocal() const;

    const BhvSkeleton* m_skeleton = nullptr;
    mutable std::vector<BhvQsTransform> m_local;
    mutable std::vector<BhvQsTransform> m_model;
    mutable std::vector<uint8_t> m_dirty;  // per bone: 1 model stale, 2 local stale
    mutable bool m_modelStale = false;
    mutable bool m_localStale = false;
};
