#pragma once
// Ropes: a row of capsule bodies along a map spline joined by one ball-and-socket chain, tied at
// either end to a content body or a fixed anchor, or free. Built from a kind-6 link record; once
// built a rope follows its bodies, takes hits and damage, is cut into two ropes at a link, creaks
// while exactly one end is free, and is destroyed when its chain leaves the world.
#include <cstdint>
#include <vector>

#include "app/core/engine_array.h"
#include "app/core/maths.h"
#include "platform/physics/phys_constraints.h"

// The point z along a rope link's axis, in the link's frame (metres).
inline Vec3 RopeAxisPoint(float z) { return MakeVec3(0.0f, 0.0f, z); }

class PhysRigidBody;
class PhysShape;
class PhysConstraintChainInstance;
struct ZWSpline;

// Told of every constraint leaving the world; breaks the rope whose chain it was.
class qentaRopeConstraintListener : public PhysConstraintListener {
public:
    void ConstraintRemoved(PhysConstraintInstance* instance) override;
};

constexpr uint32_t kRopeUserWordBit = 0x80000000u;
constexpr float kRopeRadius = 0.049999997f;

struct QenRope {
    int32_t recordIndex = -1;
    int32_t region = -1;
    qentaRopeConstraintListener* listener = nullptr;
    KLTArrayOf<uint32_t> models;     // one link model per link body
    KLTArrayOf<int32_t> regionItems;  // each model's region item
    std::vector<PhysRigidBody*> bodies;  // start body, the links in spline order, end body
    std::vector<Vec3> pivots;            // two per joint, body space
    float health = 0.0f;
    float halfLength = 0.0f;  // metres
    int32_t id = 0;
    int32_t cutIndex = -1;
    int32_t soundSlot = -1;
    float soundTimer = -1.0f;  // seconds; -1 no limit
    int32_t breakable = 1;
    int32_t modelsPending = 0;
    int32_t broken = 0;
    int32_t destroyed = 0;
    int32_t cutPending = 0;
    int32_t chainRemoved = 0;
    int32_t endFree = 0;
    int32_t startFree = 0;
    int32_t wasSplit = 0;
    int32_t soundLoops = 0;
    int32_t snapSegment = -1;  // a graph's snap, kept until -1 clears it
    int32_t snapped = 0;
    int32_t linkedRecord = -1;  // the link record a graph tied this rope to, and its value
    float linkValue = 0.0f;
    PhysConstraintChainInstance* chain = nullptr;
    PhysRigidBody* startBody = nullptr;
    PhysRigidBody* endBody = nullptr;
    Vec3 startPivot = {};
    Vec3 endPivot = {};
    PhysShape* linkShape = nullptr;
    PhysShape* endShape = nullptr;

    // The link bodies: bodies without startBody and endBody.
    int FirstLink() const { return startBody ? 1 : 0; }
    int LastLink() const { return int(bodies.size()) - (endBody ? 2 : 1); }
};

// A link body's layout on the spline (metres, world axes).
struct RopeLinkPlacement {
    Vec3 position;
    Vec4 rotation;
};

// --- Building ---------------------------------------------------------------------------------

// Builds the rope of record i along its spline with n links; null when nothing was built.
QenRope* BuildRope(int recordIndex, const ZWSpline& spline, int n, const Vec3& offset);
// Makes the link bodies first .. end-1 at their placements and appends them to bodies; nothing
// when bodies plus end - first are fewer than 2. The number made.
int MakeRopeBodies(int first, int end, int loose, int startIsEnd, int endIsEnd, float mass, PhysShape* linkShape,
                   PhysShape* endShape, const RopeLinkPlacement* placements, std::vector<PhysRigidBody*>& bodies);
// The chain over the bodies with pivot pairs 2i, 2i + 1 between bodies i and i + 1, added to the
// world; null for fewer than 2 bodies.
PhysConstraintChainInstance* MakeRopeChain(const std::vector<Vec3>& pivots, const std::vector<PhysRigidBody*>& bodies);
QenRope* NewRope(int recordIndex, float health, float halfLength, PhysConstraintChainInstance* chain,
                 const std::vector<PhysRigidBody*>& bodies, int breakable, int modelsPending, int startFree, int endFree);
void SetRopeEnd(int side, PhysRigidBody* body, QenRope* rope, const Vec3& pivot);

// --- Runtime ----------------------------------------------------------------------------------

// Inside the world step: the requested cut, and the end of a broken rope.
void StepRope(QenRope* rope);
// On the main thread: the link models follow the bodies.
void SyncRopeModels(QenRope* rope);
// Once per game update; 1 when the rope was deleted.
int UpdateRope(QenRope* rope, float dt);
void HitRope(PhysRigidBody* body, float strength, const Vec4& hitVector);
void RequestRopeCut(QenRope* rope, int link);
// A graph's snap: -1 forgets the snap; a segment below the link count (the end body not counted) is
// cut in the next step, unless the rope is already snapped. 1 when the snap was taken or cleared.
int SnapRope(QenRope* rope, int segment);
void DamageRope(QenRope* rope, int link, float amount);
void SplitRope(QenRope* rope, int at);
void SetRopeSound(QenRope* rope, int on);
void DestroyRope(QenRope* rope);
// Destroys and deletes every rope, last first.
void DestroyAllRopes();
// Deletes a destroyed rope's storage.
void DeleteRope(QenRope* rope);
void MakeRopeModels(QenRope* rope);
// The queued model deletions (main thread).
void RunPendingModelDeletes();
// The map deleted the model itself: it is no longer a rope's or a pending deletion's.
void ForgetPendingModel(uint32_t handle);

QenRope* FindRopeById(int32_t id);
QenRope* FindRopeByRecord(int recordIndex);
int GetRopeBodyIndex(const QenRope* rope, const PhysRigidBody* body);
uint32_t GetRopeLinkModel(const QenRope* rope, int i);
int CountRopeBodies();
