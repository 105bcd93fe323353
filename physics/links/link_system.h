#pragma once
// The link runtime: the map's link records become physics objects while their region is active
// and go when it leaves. The map queues records for activation and deactivation; every game update
// (and every area change) processes the queues, updates the ropes and steps the attachments; the
// world step moves the movers and ropes in each sub-step. One global object, working on the map's
// current area.
//
// Lock order: the queue lock, then the writer side of the physics world lock. Building and
// destroying take the world lock as writers; StepMovers and StepRopes run inside the step's writer
// phase. Model instances are only changed on the main thread (SyncLinkModels, UpdateRopes).
#include <cstdint>

#include "app/core/engine_array.h"
#include "app/core/maths.h"
#include "app/core/sync.h"
#include "physics/links/link_records.h"
#include "platform/physics/phys_constraints.h"

class PhysRigidBody;
class PhysConstraintInstance;
class hkpQentaLinearParametricCurve;
struct QenRope;
class ZWMap;

// Told of every constraint leaving the world; marks the record of a link joint broken.
class qentaConstraintListener : public PhysConstraintListener {
public:
    void ConstraintRemoved(PhysConstraintInstance* instance) override;
};

struct LinkConstraintEntry {
    int32_t record;
    PhysConstraintInstance* instance;
};
struct LinkPathAnchor {
    int32_t record;
    uint32_t splineKey;
    hkpQentaLinearParametricCurve* curve;
    PhysRigidBody* anchor;
};
struct LinkAnchorBody {
    int32_t record;
    PhysRigidBody* body;
};
// A content body that a joint record not yet built holds fixed where the map put it, and the motion it gets back
// (only while the content still has that body).
struct LinkHeldBody {
    int32_t record;
    int32_t content;
    PhysRigidBody* body;
    int32_t motion;
};

struct MoverPathEntry {
    int32_t segment;   // record index of a kind-4 or kind-5 segment
    int32_t reversed;  // 1: run from its end to its start
};

// One content item carried along a path of track segments; times in hundredths of a second.
struct QenMover {
    KLTArrayOf<MoverPathEntry> path;
    float offset[3];        // from the path point along the content's forward, up and side axes
    float splineFrame[12];  // the content's rotation against the spline frame (rows forward, up, side)
    int32_t recordIndex;
    PhysRigidBody* body;
    int32_t contentIndex;
    int32_t splineIndex;
    int32_t time;
    float timeCarry;  // the part of a hundredth the last steps ran beyond time
    int32_t total, accel, decel, cruise, delay;
    int32_t current, start;
    int32_t nextRecord;
    int32_t switchMode;  // 0 on arriving forward, 1 on arriving in reverse, 2 at once
    int32_t soundOn;
    int32_t modelDirty;  // a body-less mover moved its content: its model follows on the main thread
    int32_t reportedArrivals;  // the record's arrivals last told on the console
};

struct LinkAttachment {
    int32_t record;  // -1 none
    int32_t tableA;
    uint32_t uidA;
    int32_t tableB;
    uint32_t uidB;
    Vec4 relativePosition;  // B's position in A's frame
    float relativeRotation[12];  // B's axes in A's frame (rows forward, up, side)
};

// A map object B carried by a body that no link record names (a stuck device on a struck body): B's placement in the
// body's frame, game units. The entry keeps a reference on the body and ends when the body leaves the world or B
// is gone.
struct LinkBodyAttachment {
    int32_t id;  // the struck object's id as the hit named it
    PhysRigidBody* body;
    int32_t tableB;
    uint32_t uidB;
    Vec4 relativePosition;
    float relativeRotation[12];
};

struct LinkDeviceWatch {
    int32_t device;
    int32_t state;
    int32_t table;
    uint32_t uid;
};

class QenLinkSystem {
public:
    QenLinkSystem();
    QenLinkSystem(const QenLinkSystem&) = delete;
    QenLinkSystem& operator=(const QenLinkSystem&) = delete;

    void QueueActivation(int recordIndex);
    void QueueDeactivation(int recordIndex);
    void ProcessDeactivations();
    void ProcessActivations();
    void UpdateRopes(float dt);
    void StepAttachments();
    // Inside the world step's writer phase.
    void StepMovers(float dt);
    void StepRopes();
    void ResetLinkRecords();
    void Clear();
    // Under the writer side of the world lock.
    void BuildLink(int recordIndex, const Vec3& offset);
    void DestroyLinkObjects(int recordIndex);
    // On the main thread after the step: rope link models follow their bodies, body-less movers'
    // models their content, and streaming movers bring their content in or out.
    void SyncLinkModels();

    int QueuedActivationCount();
    int QueuedDeactivationCount();

    KLTArrayOf<QenRope*> ropes;
    KLTArrayOf<uint32_t> pendingModelDeletes;
    int32_t nextRopeId = 1;
    KLTArrayOf<LinkConstraintEntry> constraints;
    KLTArrayOf<LinkPathAnchor> pathAnchors;
    KLTArrayOf<LinkAnchorBody> anchorBodies;
    KLTArrayOf<QenMover> movers;
    KLTArrayOf<qentaConstraintListener*> listeners;
    KLTArrayOf<LinkAttachment> attachments;
    KLTArrayOf<LinkBodyAttachment> bodyAttachments;
    KLTArrayOf<LinkDeviceWatch> watches;
    KLTArrayOf<int32_t> activationQueue;
    KLTArrayOf<int32_t> deactivationQueue;
    // Joint records waiting for their bodies: the content bodies they hold still until they are built, and the
    // active records whose build found no body for A yet (tried again at every activation pass).
    KLTArrayOf<LinkHeldBody> heldBodies;
    KLTArrayOf<int32_t> waitingForBody;
    CriticalSection queueLock;

private:
    void InitLists();
    void HoldUnbuiltJointBodies();
    void ReleaseHeldBodies(int recordIndex);
    void RetryWaitingRecords();
};

extern QenLinkSystem g_QenLinkSystem;

// A constraint that no link record builds (a stuck device's fixed hold, kept by its owner): listed among the links'
// constraints under no record, so that the clear at the end of play takes it out of the world with the links'
// joints. Its owner unlists it before it lets the instance go; listing twice lists once. Under the writer side of
// the world lock.
constexpr int32_t kLinkNoRecord = -1;
void ListUnrecordedConstraint(PhysConstraintInstance* instance);
void UnlistUnrecordedConstraint(PhysConstraintInstance* instance);
bool IsUnrecordedConstraintListed(const PhysConstraintInstance* instance);

// The map the links work on (the physics world's map).
ZWMap* LinkMap();
// The record's built-link line: "Links: record %u built (%s)".
const char* LinkKindName(int32_t kind);

// The fixed anchor body of a link (a 0.1 m box on layer 20, added to the world); null without a
// world.
PhysRigidBody* MakeAnchorBody(const Vec3& gamePoint);
// An anchor body listed for a record (its anchor-bodies entry), null without a world.
PhysRigidBody* MakeRecordAnchor(int recordIndex, const Vec3& gamePoint);
// Takes a body out of its world (the world's reference goes with it).
void RemoveLinkBody(PhysRigidBody* body);
// A world point in a body's own space.
Vec3 PointInBodySpace(const PhysTransform& body, const Vec3& point);
// A rotation whose local z axis is the direction (identity for a zero direction).
Vec4 RotationAlongZ(const Vec3& direction);
