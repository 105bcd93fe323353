#pragma once
// Ray-cast interfaces the runtime asks the game to implement (the foot IK's ground probe and the
// ragdoll penetration test), and the detector that finds ragdoll bones stuck in the world.
#include <cstdint>
#include <vector>

#include "app/core/maths.h"
#include "platform/behaviour/bhv_skeleton.h"
#include "platform/behaviour/bhv_transform.h"

class PhysAabbPhantom;

// The foot IK's ground probe. Physics space (metres, z up).
class BhvRaycastInterface {
public:
    virtual ~BhvRaycastInterface() = default;
    // The general form with the ray's collision filter info; answers that nothing was hit unless
    // a caller overrides it.
    virtual bool castRayWithFilter(uint32_t filterInfo, const Vec4& from, const Vec4& to, float& fraction,
                                   Vec4& normal) {
        (void)filterInfo, (void)from, (void)to, (void)fraction, (void)normal;
        return false;
    }
    // True on a hit: fraction along from -> to (0 at from) and the hit normal. Nothing is
    // written on a miss.
    virtual bool castRay(const Vec4& from, const Vec4& to, float& fraction, Vec4& normal) = 0;
};

// One segment of a penetration check: from -> to in, whether it hit and where out.
struct BhvRagdollRay {
    Vec4 from{0, 0, 0, 0};
    Vec4 to{0, 0, 0, 0};
    Vec4 point{0, 0, 0, 0};
    Vec4 normal{0, 0, 0, 0};
    bool hit = false;
};

// The penetration detector's ray, cast through a phantom that holds the bodies near the ragdoll.
class BhvRagdollRaycastInterface {
public:
    virtual ~BhvRagdollRaycastInterface() = default;
    // True on a hit: the hit point and the hit normal (facing the ray).
    virtual bool castRay(const PhysAabbPhantom* phantom, const Vec4& from, const Vec4& to, Vec4& point,
                         Vec4& normal) = 0;
    // Every segment of one check, the world unchanged between them, each answered as castRay would
    // (an implementation may gather the phantom's bodies once for them all). By default castRay each.
    virtual void castRays(const PhysAabbPhantom* phantom, BhvRagdollRay* rays, int count) {
        for (int i = 0; i < count; ++i)
            rays[i].hit = castRay(phantom, rays[i].from, rays[i].to, rays[i].point, rays[i].normal);
    }
};

// One bone found stuck: where the ray from its parent met the world, and that surface's normal.
struct BhvRagdollPenetration {
    int16_t boneIndex = -1;
    Vec4 penetrationPoint{0, 0, 0, 0};
    Vec4 penetrationNormal{0, 0, 0, 0};
};

// Casts a ray along every bone segment (parent's position to the bone's) of a ragdoll pose: a hit
// means the body of the segment's bone (the parent, whose body spans it) passes through the world.
// Such a bone is marked penetrating and its descendants probably penetrating until Reset.
class BhvRagdollPenetrationDetector {
public:
    enum BoneStatus : uint8_t {
        kBoneNotPenetrating = 0,
        kBonePenetrating = 1,
        kBoneProbablyPenetrating = 2,  // below a penetrating bone
    };

    // Holds a reference on the phantom; the skeleton and the interface are not owned.
    BhvRagdollPenetrationDetector(const BhvSkeleton* ragdollSkeleton, BhvRagdollRaycastInterface* raycast,
                                  PhysAabbPhantom* phantom);
    ~BhvRagdollPenetrationDetector();
    BhvRagdollPenetrationDetector(const BhvRagdollPenetrationDetector&) = delete;
    BhvRagdollPenetrationDetector& operator=(const BhvRagdollPenetrationDetector&) = delete;

    // Over a pose of one world transform per ragdoll bone: the phantom's box is moved onto the
    // pose, then every segment is cast. Results are appended to `results` (left as it is when
    // null); true when any bone penetrates. Marks gather until Reset.
    bool DetectPenetration(const BhvQsTransform* poseWorldSpace, std::vector<BhvRagdollPenetration>* results);
    uint8_t GetBoneStatus(int32_t bone) const;
    const std::vector<uint8_t>& BoneStatus() const { return m_status; }
    bool HasPenetration() const { return m_penetrating; }
    // Clears every mark.
    void Reset();

    PhysAabbPhantom* Phantom() const { return m_phantom; }

private:
    const BhvSkeleton* m_skeleton;
    BhvRagdollRaycastInterface* m_raycast;
    PhysAabbPhantom* m_phantom;
    std::vector<uint8_t> m_status;
    std::vector<BhvRagdollRay> m_rays;  // one check's segments, kept for their storage
    bool m_penetrating = false;
};
