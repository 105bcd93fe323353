#include "platform/behaviour/bhv_penetration.h"

#include <algorithm>

#include "platform/physics/phys_phantoms.h"

namespace {

// Room around the pose's bones so the bodies' shapes lie inside the phantom's box.
constexpr float kPhantomMargin = 0.5f;

}  // namespace

BhvRagdollPenetrationDetector::BhvRagdollPenetrationDetector(const BhvSkeleton* ragdollSkeleton,
                                                             BhvRagdollRaycastInterface* raycast,
                                                             PhysAabbPhantom* phantom)
    : m_skeleton(ragdollSkeleton), m_raycast(raycast), m_phantom(phantom) {
    if (m_phantom) m_phantom->AddRef();
    m_status.assign(size_t(ragdollSkeleton ? ragdollSkeleton->BoneCount() : 0), kBoneNotPenetrating);
}

BhvRagdollPenetrationDetector::~BhvRagdollPenetrationDetector() {
    if (m_phantom) m_phantom->Release();
}

uint8_t BhvRagdollPenetrationDetector::GetBoneStatus(int32_t bone) const {
    return bone >= 0 && bone < int32_t(m_status.size()) ? m_status[size_t(bone)] : uint8_t(kBoneNotPenetrating);
}

void BhvRagdollPenetrationDetector::Reset() {
    std::fill(m_status.begin(), m_status.end(), uint8_t(kBoneNotPenetrating));
    m_penetrating = false;
}

bool BhvRagdollPenetrationDetector::DetectPenetration(const BhvQsTransform* pose,
                                                      std::vector<BhvRagdollPenetration>* results) {
    if (!m_skeleton || !m_raycast || !pose) return false;
    const int32_t count = int32_t(m_status.size());
    if (count == 0) return false;

    if (m_phantom) {
        Vec3 lo = MakeVec3(pose[0].translation.x, pose[0].translation.y, pose[0].translation.z), hi = lo;
        for (int32_t bone = 1; bone < count; ++bone) {
            const Vec4& t = pose[bone].translation;
            lo = MakeVec3(std::min(lo.x, t.x), std::min(lo.y, t.y), std::min(lo.z, t.z));
            hi = MakeVec3(std::max(hi.x, t.x), std::max(hi.y, t.y), std::max(hi.z, t.z));
        }
        const Vec3 margin = MakeVec3(kPhantomMargin, kPhantomMargin, kPhantomMargin);
        m_phantom->SetAabb(Vec3Sub(lo, margin), Vec3Add(hi, margin));
    }

    m_rays.clear();
    for (int32_t bone = 0; bone < count; ++bone) {
        const int32_t parent = m_skeleton->parentIndices[size_t(bone)];
        if (parent < 0) continue;
        BhvRagdollRay ray;
        ray.from = pose[parent].translation;
        ray.to = pose[bone].translation;
        m_rays.push_back(ray);
    }
    m_raycast->castRays(m_phantom, m_rays.data(), int(m_rays.size()));
    bool any = false;
    size_t next = 0;
    for (int32_t bone = 0; bone < count; ++bone) {
        const int32_t parent = m_skeleton->parentIndices[size_t(bone)];
        if (parent < 0) continue;
        const BhvRagdollRay& ray = m_rays[next++];
        if (!ray.hit) continue;
        any = true;
        m_status[size_t(parent)] = kBonePenetrating;
        if (results) {
            BhvRagdollPenetration p;
            p.boneIndex = int16_t(parent);
            p.penetrationPoint = ray.point;
            p.penetrationNormal = ray.normal;
            results->push_back(p);
        }
    }
    // Below a penetrating bone everything is probably stuck as well (parents come first).
    for (int32_t bone = 0; bone < count; ++bone) {
        const int32_t parent = m_skeleton->parentIndices[size_t(bone)];
        if (parent >= 0 && m_status[size_t(bone)] == kBoneNotPenetrating && m_status[size_t(parent)] != kBoneNotPenetrating)
            m_status[size_t(bone)] = kBoneProbablyPenetrating;
    }
    m_penetrating = m_penetrating || any;
    return any;
}
