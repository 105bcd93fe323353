#include "platform/behaviour/bhv_skeleton.h"

#include <algorithm>

namespace {

constexpr uint8_t kModelStale = 1;
constexpr uint8_t kLocalStale = 2;
// What a bone outside the pose reads as.
const BhvQsTransform kNoBone = BhvIdentityTransform();

char FoldAsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

bool NamesEqualIgnoringAsciiCase(const std::string& a, const char* b) {
    size_t i = 0;
    for (; i < a.size(); ++i) {
        if (b[i] == '\0' || FoldAsciiUpper(a[i]) != FoldAsciiUpper(b[i])) return false;
    }
    return b[i] == '\0';
}

}  // namespace

void BhvSkeleton::Describe(BhvFieldVisitor& v) {
    BhvObject::Describe(v);
    v.String("name", name);
    v.StringArray("boneNames", boneNames);
    v.Int16Array("parentIndices", parentIndices);
    v.TransformArray("referencePose", referencePose);
}

int16_t BhvSkeleton::FindBone(const char* boneName) const {
    if (!boneName) return -1;
    const size_t count = std::min<size_t>(boneNames.size(), 0x7fff);
    for (size_t i = 0; i < count; ++i)
        if (NamesEqualIgnoringAsciiCase(boneNames[i], boneName)) return int16_t(i);
    return -1;
}

bool BhvSkeleton::IsValid() const {
    if (boneNames.size() > 0x7fff) return false;
    if (parentIndices.size() != boneNames.size() || referencePose.size() != boneNames.size()) return false;
    for (size_t i = 0; i < parentIndices.size(); ++i) {
        const int16_t p = parentIndices[i];
        if (p < -1 || p >= int32_t(i)) return false;
    }
    return true;
}

namespace {

// The parent of a bone, treating anything that does not come before the bone as a root so a
// damaged skeleton can never make the pose read out of order.
int32_t ParentOf(const BhvSkeleton* skeleton, int32_t bone) {
    if (!skeleton || size_t(bone) >= skeleton->parentIndices.size()) return -1;
    const int32_t p = skeleton->parentIndices[size_t(bone)];
    return (p >= 0 && p < bone) ? p : -1;
}

}  // namespace

BhvPose::BhvPose(const BhvSkeleton* skeleton) : m_skeleton(skeleton) {
    const size_t count = skeleton ? skeleton->boneNames.size() : 0;
    m_local.resize(count);
    m_model.resize(count);
    m_dirty.assign(count, 0);
    SetToReferencePose();
}

void BhvPose::SetToReferencePose() {
    const size_t count = m_local.size();
    for (size_t i = 0; i < count; ++i)
        m_local[i] = (m_skeleton && i < m_skeleton->referencePose.size()) ? m_skeleton->referencePose[i]
                                                                          : BhvIdentityTransform();
    std::fill(m_dirty.begin(), m_dirty.end(), kModelStale);
    m_modelStale = count > 0;
    m_localStale = false;
}

void BhvPose::SyncModel() const {
    if (!m_modelStale) return;
    const int32_t count = BoneCount();
    for (int32_t i = 0; i < count; ++i) {
        if (!(m_dirty[i] & kModelStale)) continue;
        const int32_t p = ParentOf(m_skeleton, i);
        m_model[i] = p < 0 ? m_local[i] : BhvCompose(m_model[p], m_local[i]);
        m_dirty[i] = uint8_t(m_dirty[i] & ~kModelStale);
    }
    m_modelStale = false;
}

void BhvPose::SyncLocal() const {
    if (!m_localStale) return;
    // A stale local bone always has its model and its parent's model in step (see the setters).
    const int32_t count = BoneCount();
    for (int32_t i = 0; i < count; ++i) {
        if (!(m_dirty[i] & kLocalStale)) continue;
        const int32_t p = ParentOf(m_skeleton, i);
        m_local[i] = p < 0 ? m_model[i] : BhvComposeInverse(m_model[p], m_model[i]);
        m_dirty[i] = uint8_t(m_dirty[i] & ~kLocalStale);
    }
    m_localStale = false;
}

const std::vector<BhvQsTransform>& BhvPose::LocalPose() const {
    SyncLocal();
    return m_local;
}

const std::vector<BhvQsTransform>& BhvPose::ModelPose() const {
    SyncModel();
    return m_model;
}

const BhvQsTransform& BhvPose::LocalBone(int32_t bone) const {
    if (bone < 0 || bone >= BoneCount()) return kNoBone;
    SyncLocal();
    return m_local[size_t(bone)];
}

const BhvQsTransform& BhvPose::ModelBone(int32_t bone) const {
    if (bone < 0 || bone >= BoneCount()) return kNoBone;
    SyncModel();
    return m_model[size_t(bone)];
}

void BhvPose::SetLocalPose(const BhvQsTransform* bones, int32_t count) {
    const int32_t n = std::min(count, BoneCount());
    if (n < BoneCount()) SyncLocal();  // the bones not written keep their local transforms
    std::copy(bones, bones + std::max(n, 0), m_local.begin());
    std::fill(m_dirty.begin(), m_dirty.end(), kModelStale);
    m_modelStale = BoneCount() > 0;
    m_localStale = false;
}

void BhvPose::SetLocalBone(int32_t bone, const BhvQsTransform& t) {
    if (bone < 0 || bone >= BoneCount()) return;
    SyncLocal();
    m_local[size_t(bone)] = t;
    m_dirty[size_t(bone)] = kModelStale;
    // Every descendant comes after its ancestors: mark those whose parent is now stale.
    for (int32_t i = bone + 1; i < BoneCount(); ++i) {
        const int32_t p = ParentOf(m_skeleton, i);
        if (p >= 0 && (m_dirty[p] & kModelStale)) m_dirty[i] = uint8_t(m_dirty[i] | kModelStale);
    }
    m_modelStale = true;
}

void BhvPose::SetModelPose(const BhvQsTransform* bones, int32_t count) {
    const int32_t n = std::min(count, BoneCount());
    if (n < BoneCount()) {
        // The bones not written keep their model transforms.
        SyncLocal();
        SyncModel();
    }
    std::copy(bones, bones + std::max(n, 0), m_model.begin());
    std::fill(m_dirty.begin(), m_dirty.end(), kLocalStale);
    m_localStale = BoneCount() > 0;
    m_modelStale = false;
}

void BhvPose::SetModelBone(int32_t bone, const BhvQsTransform& t) {
    if (bone < 0 || bone >= BoneCount()) return;
    SyncLocal();
    SyncModel();
    const int32_t parent = ParentOf(m_skeleton, bone);
    m_model[size_t(bone)] = t;
    m_local[size_t(bone)] = parent < 0 ? t : BhvComposeInverse(m_model[size_t(parent)], t);
    // The children keep their local transforms and so follow the bone.
    for (int32_t i = bone + 1; i < BoneCount(); ++i) {
        const int32_t p = ParentOf(m_skeleton, i);
        if (p == bone || (p >= 0 && (m_dirty[p] & kModelStale))) {
            m_dirty[i] = kModelStale;
            m_modelStale = true;
        }
    }
}

void BhvPose::NormalizeRotations() {
    SyncLocal();
    for (BhvQsTransform& t : m_local) t.rotation = BhvQuatNormalize(t.rotation);
    std::fill(m_dirty.begin(), m_dirty.end(), kModelStale);
    m_modelStale = BoneCount() > 0;
}
