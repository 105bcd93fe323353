#pragma once
// The bone-chain solver: after the mixer has posed a skeleton, bends a short chain of bones (an arm
// from the shoulder through its roll bones to the hand) so that its end bone reaches a target
// position, optionally keeping the free joints in a plane and turning the end bone toward a target
// rotation. Points are moved by ten rounds of distance-constraint relaxation, then each parent bone
// is turned to point at its child's solved point. The rotations written are ordinary relative
// rotations: they hold until the next pose. All storage is inside the request.
#include "anim/kin_maths.h"

#include <cstdint>

class KinBone;

constexpr int32_t kPoseChainMaxEntries = 8;
constexpr int32_t kPoseChainMaxFreeBones = 2;

// Entry roles.
constexpr int32_t kChainFreeJoint = 0;
constexpr int32_t kChainEndBone = 1;
constexpr int32_t kChainAnchor = 2;

struct PoseChainEntry {
    KinBone* bone = nullptr;
    int32_t role = kChainFreeJoint;
    // Working position; the target of an end bone. Model space.
    KinVector position = MakeVec3(0, 0, 0);
    int32_t targetGiven = 0;
    // A roll bone is kept on the segment between its parent and child entries, not by links.
    int32_t roll = 0;
    KinQuaternion rotation = QuaternionIdentity();     // last relative rotation given to the parent bone
    KinQuaternion endRotation = QuaternionIdentity();  // last relative rotation given to the end bone
};

struct PoseChainLink {
    int32_t a = 0, b = 0;
    int32_t fixed = 0;  // a fixed link moves only a
    float restLength = 0.0f;
};

struct PoseChainTriple {
    int32_t a = 0, b = 0, c = 0;  // b kept on the segment a..c at distance from a
    float distance = 0.0f;
};

class PoseChainRequest {
public:
    // entryCount, finalWeight and freeCount to 0; links and triples are rebuilt by buildLinks.
    void reset();
    // 1, or 0 when the chain is full. Entries go in chain order: anchor first, end bone last.
    int addEntry(KinBone* bone, int32_t role, int32_t roll);
    // A bone whose relative rotation returns to identity after each solve; 1, or 0 when 2 exist.
    int addFreeBone(KinBone* bone, int32_t value);
    // The entry of that bone takes the position as its target; 1 (nothing happens without one).
    int setTarget(KinBone* bone, const KinVector& position);
    // Free joints stay in the plane of normal (x, y, z) through the end target, for one solve.
    void setPlane(float x, float y, float z, float w);
    // The end bone ends with this absolute rotation, for one solve.
    void setFinalRotation(const KinQuaternion& q);
    // Distance links (rest lengths from the bind pose) and roll triples; 0 when an entry that is not
    // an anchor has no parent entry (the links built so far stay).
    int buildLinks();
    // 1. A target within 0.0001 of the end bone leaves the pose alone.
    int solve();

    // The entry whose bone is the parent of entry i's bone (first in entry order); -1 when none.
    int32_t parentEntry(int32_t i) const;

    PoseChainEntry entries[kPoseChainMaxEntries];
    int32_t entryCount = 0;
    PoseChainLink links[kPoseChainMaxEntries];
    int32_t linkCount = 0;
    PoseChainTriple triples[kPoseChainMaxEntries];
    int32_t tripleCount = 0;
    float finalWeight = 0.0f;
    int32_t finalRotationGiven = 0;
    int32_t planeActive = 0;
    int32_t planeFromEnd = 0;
    KinVector planePoint = MakeVec3(0, 0, 0);
    float plane[4] = {};
    KinQuaternion finalRotation = QuaternionIdentity();
    KinBone* freeBones[kPoseChainMaxFreeBones] = {};
    int32_t freeValues[kPoseChainMaxFreeBones] = {};
    int32_t freeCount = 0;

private:
    void addLink(int32_t parent, int32_t child, float restLength);
};

// The parent runtime bone of a bone; null for a root.
KinBone* KinParentBone(const KinBone* bone);
// Gives the bone a relative rotation that computeAbsolute keeps: a bone the pose left untouched
// first takes its bind transform as its posed one.
void KinSetPosedRotation(KinBone* bone, const KinQuaternion& rotation);
void KinSetPosedTranslation(KinBone* bone, const KinVector& translation);
