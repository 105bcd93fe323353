#pragma once
// Physics body records: every movable physics object of the map (a content item with a body, a
// door or window part on an edge) owns one record of a fixed table, found by its model-instance
// handle through a sorted index. Removal is deferred: a retired record leaves collision at once
// (layer 20) and is destroyed in the next sub-step.
//
// Lock order: the writer side of the world lock first, the body-table lock inside it. The
// look-ups read the table without a lock (main thread or inside the step; the game update waits
// for the step before it changes the table).
#include <cstdint>

#include "app/core/maths.h"

class PhysRigidBody;

constexpr int kMaxBodyRecords = 1024;  // slots; at most 1023 are used
constexpr int kBodyRecordKindContent = 0;
constexpr int kBodyRecordKindEdge = 1;

// What the map hands to a record's creation (the content bodies fill it from the asset).
struct PhysicsObjectDesc {
    int32_t motionMode;  // 1 dynamic, 2 or 3 keyframed, 0 none
    uint32_t modelHandle;
    int32_t contentIndex;
    Vec4 position, forward, up;  // game units
    void* user;
};

struct PhysicsBodyRecord;
using BodyCreateFn = int (*)(PhysicsBodyRecord* record, const PhysicsObjectDesc* desc);
using BodyStepFn = void (*)(PhysicsBodyRecord* record, float dt);
using BodySyncFn = void (*)(PhysicsBodyRecord* record);
using BodyReleaseFn = void (*)(PhysicsBodyRecord* record);

struct PhysicsBodyRecord {
    BodyCreateFn create;
    BodyStepFn step;
    BodySyncFn sync;
    BodyReleaseFn release;
    int32_t kind;
    PhysRigidBody* body;
    void* surfaceVelocityUtility;
    uint32_t modelHandle;
    int32_t inWater;
    float waterState[8];
    int32_t retiring;
    int32_t splashSuppression;
    int32_t waterStepped;  // the water step has run for it once
    uint32_t savedFilterInfo;
    Vec4 surfaceVelocity;
    union {
        int32_t contentIndex;      // kind 0
        PhysRigidBody* secondBody;  // kind 1
    };
    union {
        float centreOffsetW;  // kind 0
        int32_t maxHitPoints;  // kind 1
    };
    union {
        int32_t motionMode;  // kind 0
        int32_t hitPoints;   // kind 1
    };
    uint8_t kindState[64];
};

// Null when 1023 records exist or create fails (nothing is left behind then).
PhysicsBodyRecord* CreatePhysicsBodyRecord(int32_t kind, BodyCreateFn create, BodyStepFn step, BodySyncFn sync,
                                           BodyReleaseFn release, const PhysicsObjectDesc* desc);
// Position in the sorted index of a pair with the handle; -1 (also for handle 0 or an empty index).
int FindPhysicsBodySlot(uint32_t handle);
PhysicsBodyRecord* GetPhysicsBodyByHandle(uint32_t handle);
PhysRigidBody* GetContentRigidBody(int content);
int GetContentOfRigidBody(const PhysRigidBody* body);
uint32_t GetModelHandleOfRigidBody(const PhysRigidBody* body);
PhysicsBodyRecord* FindBodyRecordOfRigidBody(const PhysRigidBody* body);
void ShiftContentIndices(int removed);
void SetContentBodyMotion(uint32_t handle, int32_t mode);
// The seam through which a body set aside leaves every character's hands first: called for the body of a record
// as it is retired, under the physics writer lock. Filled by the character controller.
struct BodyReleaseHooks {
    void (*releaseFromCharacters)(PhysRigidBody* body);
    // Called as a record's body is dropped, before its release function frees it: the grab points give up every
    // slot the body owns, so a body made later under the same model handle never finds a slot naming this one.
    // Filled by the climbing's grab points.
    void (*releaseGrabSlots)(PhysRigidBody* body);
};
extern BodyReleaseHooks g_BodyReleaseHooks;

void RetireBodyRecord(const PhysRigidBody* body);
void RetireBodyRecordByHandle(uint32_t handle);
void CancelBodyRetire(PhysicsBodyRecord* record);
void QueueBodyPlacement(const Vec4& position, const Vec4& forward, const Vec4& up, int content);
void ClearBodyPlacementQueue();
// The body-table phase of a sub-step (inside the writer side).
void StepBodyRecords(float dt);
// 1 while records or queued placements give StepBodyRecords work; no lock taken.
int BodyRecordsNeedStep();
void SyncBodyRecords();
void ShakeShipBodies(const Vec3& impulse);
// Wakes the body of the record with that model handle (under the physics writer side and the table lock); 1 when
// a live record has it.
int ActivateBodyLocked(uint32_t handle);

int GetBodyRecordCount();
PhysicsBodyRecord* GetBodyRecord(int index);
// The record index of sorted pair i; -1 outside.
int GetSortedBodyRecordIndex(int i);
// The motion lists: list 0 dynamic, 1 keyframed.
int GetBodyMotionListCount(int list);
int GetBodyMotionListEntry(int list, int i);
int GetRetiringBodyCount();
// Destroys every record at once (tests and the world's reset).
void ClearBodyRecords();
