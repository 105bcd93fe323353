#include "physics/body_records.h"
#include "physics/dynamic_obstacles.h"

#include <atomic>
#include <cmath>
#include <cstring>

#include "app/core/sync.h"
#include "physics/physics_lock.h"
#include "physics/physics_world.h"
#include "platform/physics/phys_world.h"
#include "world/map.h"

BodyReleaseHooks g_BodyReleaseHooks = {};

namespace {

struct SortedPair {
    uint32_t handle;
    int32_t index;
};

struct Placement {
    Vec4 position, forward, up;
    int32_t content;
};

constexpr int kMaxUsed = kMaxBodyRecords - 1;
constexpr int kMaxPlacements = 256;

PhysicsBodyRecord s_records[kMaxBodyRecords];
int s_count = 0;
SortedPair s_sorted[kMaxBodyRecords];
int32_t s_lists[2][kMaxBodyRecords];
int s_listCounts[2] = {0, 0};
int32_t s_retire[kMaxBodyRecords];
int s_retireCount = 0;
Placement s_placements[kMaxPlacements];
int s_placementCount = 0;
CriticalSection s_tableLock;
// Records plus queued placements, kept under s_tableLock; read without it by the step.
std::atomic<int32_t> s_stepWork{0};

void NoteStepWork() { s_stepWork.store(s_count + s_placementCount); }

int ListOf(int32_t mode) { return mode == 1 ? 0 : 1; }

bool ListHas(int list, int32_t index) {
    for (int i = 0; i < s_listCounts[list]; ++i)
        if (s_lists[list][i] == index) return true;
    return false;
}

void ListRemove(int list, int32_t index) {
    int kept = 0;
    for (int i = 0; i < s_listCounts[list]; ++i)
        if (s_lists[list][i] != index) s_lists[list][kept++] = s_lists[list][i];
    s_listCounts[list] = kept;
}

void ListAdd(int list, int32_t index) {
    if (ListHas(list, index) || s_listCounts[list] >= kMaxBodyRecords) return;
    s_lists[list][s_listCounts[list]++] = index;
}

void InsertSorted(uint32_t handle, int32_t index) {
    int at = s_count;
    while (at > 0 && s_sorted[at - 1].handle > handle) --at;
    for (int i = s_count; i > at; --i) s_sorted[i] = s_sorted[i - 1];
    s_sorted[at] = {handle, index};
}

PhysicsBodyRecord* FindRecordOf(const PhysRigidBody* body) {
    if (!body) return nullptr;
    for (int i = 0; i < s_count; ++i)
        if (s_records[i].body == body) return &s_records[i];
    return nullptr;
}

void Retire(PhysicsBodyRecord* r) {
    if (!r || r->retiring) return;
    r->retiring = 1;
    int32_t index = int32_t(r - s_records);
    // A held body is let go before it is set aside: no character keeps driving a body that goes away.
    if (r->body && g_BodyReleaseHooks.releaseFromCharacters) g_BodyReleaseHooks.releaseFromCharacters(r->body);
    if (r->body) {
        r->savedFilterInfo = r->body->GetCollisionFilterInfo();
        r->body->SetCollisionFilterInfo(kLayerNoCollision);
        if (PhysWorld* w = r->body->World()) w->UpdateCollisionFilterOnEntity(r->body);
    }
    for (int i = 0; i < s_retireCount; ++i)
        if (s_retire[i] == index) return;
    if (s_retireCount < kMaxBodyRecords) s_retire[s_retireCount++] = index;
}

void DestroyRecord(int32_t r) {
    int kept = 0;
    for (int i = 0; i < s_count; ++i) {
        if (s_sorted[i].index == r) continue;
        SortedPair p = s_sorted[i];
        if (p.index > r) --p.index;
        s_sorted[kept++] = p;
    }
    for (int list = 0; list < 2; ++list) {
        ListRemove(list, r);
        for (int i = 0; i < s_listCounts[list]; ++i)
            if (s_lists[list][i] > r) --s_lists[list][i];
    }
    if (s_records[r].body && g_BodyReleaseHooks.releaseGrabSlots) g_BodyReleaseHooks.releaseGrabSlots(s_records[r].body);
    if (s_records[r].release) s_records[r].release(&s_records[r]);
    for (int i = r + 1; i < s_count; ++i) s_records[i - 1] = s_records[i];
    std::memset(&s_records[s_count - 1], 0, sizeof(PhysicsBodyRecord));
    for (int i = 0; i < s_retireCount; ++i)
        if (s_retire[i] > r) --s_retire[i];
    --s_count;
    NoteStepWork();
}
void ApplyPlacement(const Placement& p, PhysicsBodyRecord& r) {
    Vec3 f = Vec3FromVec4(p.forward), u = Vec3FromVec4(p.up);
    Vec3 side = Vec3Normalise(Vec3Cross(f, u));
    Vec3 third = Vec3Cross(side, f);
    // Game axes to physics axes: z negated on every axis and on the position.
    Vec3 x = GameDirectionToPhysics(Vec3Normalise(f));
    Vec3 y = GameDirectionToPhysics(side);
    Vec3 z = GameDirectionToPhysics(Vec3Normalise(third));
    // The mirror turns the frame's handedness; the third axis is flipped back to keep a rotation.
    z = Vec3Cross(x, y);
    PhysTransform t = {GameToPhysics(Vec3FromVec4(p.position)), PhysRotationFromAxes(x, y, z)};
    r.body->Activate();
    r.body->SetLinearVelocity(MakeVec3(0, 0, 0));
    r.body->SetAngularVelocity(MakeVec3(0, 0, 0));
    r.body->SetTransform(t);
}

}  // namespace

PhysicsBodyRecord* CreatePhysicsBodyRecord(int32_t kind, BodyCreateFn create, BodyStepFn step, BodySyncFn sync,
                                           BodyReleaseFn release, const PhysicsObjectDesc* desc) {
    PhysicsWriteScope write;
    ScopedLock lock(s_tableLock);
    if (s_count >= kMaxUsed) return nullptr;
    PhysicsBodyRecord& r = s_records[s_count];
    std::memset(&r, 0, sizeof r);
    r.create = create, r.step = step, r.sync = sync, r.release = release;
    r.kind = kind;
    if (!create || !create(&r, desc)) {
        std::memset(&r, 0, sizeof r);
        return nullptr;
    }
    int32_t index = s_count;
    InsertSorted(r.modelHandle, index);
    int list = ListOf(desc ? desc->motionMode : 0);
    ListAdd(list, index);
    ++s_count;
    NoteStepWork();
    return &r;
}

int FindPhysicsBodySlot(uint32_t handle) {
    if (handle == 0 || s_count <= 0) return -1;
    int lo = 0, hi = s_count;
    while (hi - lo > 1) {
        int mid = lo + (hi - lo) / 2;
        if (s_sorted[mid].handle == handle) return mid;
        if (s_sorted[mid].handle > handle) hi = mid;
        else lo = mid;
    }
    return s_sorted[lo].handle == handle ? lo : -1;
}

PhysicsBodyRecord* GetPhysicsBodyByHandle(uint32_t handle) {
    int slot = FindPhysicsBodySlot(handle);
    if (slot < 0) return nullptr;
    int32_t index = s_sorted[slot].index;
    return index >= 0 && index < s_count ? &s_records[index] : nullptr;
}

PhysRigidBody* GetContentRigidBody(int content) {
    ZWMap* map = GetPhysicsMap() ? GetPhysicsMap() : GetLiveMap();
    ZWContent* item = map ? map->GetContent(content) : nullptr;
    if (!item) return nullptr;
    if (item->modelInstance) {
        PhysicsBodyRecord* r = GetPhysicsBodyByHandle(item->modelInstance);
        return r ? r->body : nullptr;
    }
    for (int i = 0; i < s_count; ++i)
        if (s_records[i].kind == kBodyRecordKindContent && !s_records[i].retiring && s_records[i].contentIndex == content)
            return s_records[i].body;
    return nullptr;
}

int GetContentOfRigidBody(const PhysRigidBody* body) {
    PhysicsBodyRecord* r = FindRecordOf(body);
    if (!r || r->kind == kBodyRecordKindEdge || r->retiring) return -1;
    return r->contentIndex;
}

uint32_t GetModelHandleOfRigidBody(const PhysRigidBody* body) {
    PhysicsBodyRecord* r = FindRecordOf(body);
    return r ? r->modelHandle : 0;
}

PhysicsBodyRecord* FindBodyRecordOfRigidBody(const PhysRigidBody* body) { return FindRecordOf(body); }

void ShiftContentIndices(int removed) {
    for (int i = 0; i < s_count; ++i)
        if (s_records[i].kind == kBodyRecordKindContent && s_records[i].contentIndex > removed) --s_records[i].contentIndex;
}

void SetContentBodyMotion(uint32_t handle, int32_t mode) {
    PhysicsBodyRecord* r = GetPhysicsBodyByHandle(handle);
    if (!r || r->kind == kBodyRecordKindEdge || r->motionMode == mode) return;
    int32_t index = int32_t(r - s_records);
    ListRemove(ListOf(r->motionMode), index);
    ListAdd(ListOf(mode), index);
    r->motionMode = mode;
    if (!r->body) return;
    PhysicsWriteScope write;
    if (mode == 1) r->body->SetMotionType(kPhysMotionBoxInertia, 1, 1);
    else if (mode == 2 || mode == 3) r->body->SetMotionType(kPhysMotionKeyframed, 1, 1);
    else return;
    r->body->Activate();
}

void RetireBodyRecord(const PhysRigidBody* body) {
    PhysicsWriteScope write;
    ScopedLock lock(s_tableLock);
    Retire(FindRecordOf(body));
}

void RetireBodyRecordByHandle(uint32_t handle) {
    PhysicsWriteScope write;
    ScopedLock lock(s_tableLock);
    for (int i = 0; i < s_count; ++i)
        if (s_records[i].modelHandle == handle) {
            Retire(&s_records[i]);
            return;
        }
}

void CancelBodyRetire(PhysicsBodyRecord* record) {
    PhysicsWriteScope write;
    ScopedLock lock(s_tableLock);
    if (!record || record < s_records || record >= s_records + s_count) return;
    int32_t index = int32_t(record - s_records);
    int at = -1;
    for (int i = 0; i < s_retireCount; ++i)
        if (s_retire[i] == index) at = i;
    if (at < 0) return;
    record->retiring = 0;
    if (record->body) {
        record->body->SetCollisionFilterInfo(record->savedFilterInfo);
        if (PhysWorld* w = record->body->World()) w->UpdateCollisionFilterOnEntity(record->body);
    }
    for (int i = at + 1; i < s_retireCount; ++i) s_retire[i - 1] = s_retire[i];
    --s_retireCount;
}

void QueueBodyPlacement(const Vec4& position, const Vec4& forward, const Vec4& up, int content) {
    ScopedLock lock(s_tableLock);
    if (s_placementCount >= kMaxPlacements) return;
    s_placements[s_placementCount++] = {position, forward, up, content};
    NoteStepWork();
}

void ClearBodyPlacementQueue() {
    ScopedLock lock(s_tableLock);
    s_placementCount = 0;
    NoteStepWork();
}

int BodyRecordsNeedStep() { return s_stepWork.load() > 0 ? 1 : 0; }

void StepBodyRecords(float dt) {
    {
        ScopedLock lock(s_tableLock);
        // Destroying r shifts the later retire-list entries down, so each entry is read fresh.
        for (int i = 0; i < s_retireCount; ++i) {
            int32_t r = s_retire[i];
            if (r >= 0 && r < s_count) DestroyRecord(r);
        }
        s_retireCount = 0;
        for (int q = 0; q < s_placementCount; ++q)
            for (int i = 0; i < s_count; ++i) {
                PhysicsBodyRecord& r = s_records[i];
                if (r.kind == kBodyRecordKindContent && r.contentIndex == s_placements[q].content && r.body)
                    ApplyPlacement(s_placements[q], r);
            }
        s_placementCount = 0;
        NoteStepWork();
    }
    for (int i = 0; i < s_count; ++i)
        if (s_records[i].step) s_records[i].step(&s_records[i], dt);
}

void SyncBodyRecords() {
    for (int i = 0; i < s_count; ++i)
        if (!s_records[i].retiring && s_records[i].sync) s_records[i].sync(&s_records[i]);
}

void ShakeShipBodies(const Vec3& impulse) {
    PhysicsWriteScope write;
    for (int i = 0; i < s_listCounts[0]; ++i) {
        int32_t index = s_lists[0][i];
        if (index < 0 || index >= s_count) continue;
        PhysicsBodyRecord& r = s_records[index];
        if (r.retiring || !r.body) continue;
        r.body->Activate();
        r.body->ApplyPointImpulse(impulse, r.body->GetCenterOfMassWorld());
    }
}

int ActivateBodyLocked(uint32_t handle) {
    PhysicsWriteScope write;
    ScopedLock lock(s_tableLock);
    for (int i = 0; i < s_count; ++i) {
        PhysicsBodyRecord& r = s_records[i];
        if (r.modelHandle != handle || r.retiring || !r.body) continue;
        r.body->Activate();
        return 1;
    }
    return 0;
}

int GetBodyRecordCount() { return s_count; }
PhysicsBodyRecord* GetBodyRecord(int index) { return index >= 0 && index < s_count ? &s_records[index] : nullptr; }
int GetSortedBodyRecordIndex(int i) { return i >= 0 && i < s_count ? s_sorted[i].index : -1; }
int GetBodyMotionListCount(int list) { return list == 0 || list == 1 ? s_listCounts[list] : 0; }
int GetBodyMotionListEntry(int list, int i) {
    return (list == 0 || list == 1) && i >= 0 && i < s_listCounts[list] ? s_lists[list][i] : -1;
}
int GetRetiringBodyCount() { return s_retireCount; }

void ClearBodyRecords() {
    ClearDynamicObstacles();
    PhysicsWriteScope write;
    ScopedLock lock(s_tableLock);
    while (s_count > 0) DestroyRecord(s_count - 1);
    s_retireCount = 0;
    s_placementCount = 0;
    NoteStepWork();
}
