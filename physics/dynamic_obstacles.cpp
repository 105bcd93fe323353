#include "physics/dynamic_obstacles.h"

#include <atomic>
#include <cmath>

#include "app/core/world_axes.h"
#include "game/dynamic_objects.h"
#include "physics/body_records.h"
#include "platform/physics/phys_body.h"
#include "platform/physics/phys_shapes.h"

namespace {

// One box per body-record slot; the list holds pointers into this pool, which changes only under the lock
// (the readers keep the lock while they read the boxes). The step gathers into the staging copy first.
ActiveBoxVolume s_obstacleBoxes[kMaxBodyRecords];
ActiveBoxVolume s_stagedBoxes[kMaxBodyRecords];
// Written by the step's worker, read by the main thread between steps.
std::atomic<int> s_peakListed{0}, s_peakActive{0};

void RaisePeak(std::atomic<int>& peak, int n) {
    int seen = peak.load();
    while (n > seen && !peak.compare_exchange_weak(seen, n)) {
    }
}

bool IsOwnBox(const ActiveBoxVolume* v) {
    return v >= s_obstacleBoxes && v < s_obstacleBoxes + kMaxBodyRecords;
}

// Drops this side's pointers from the list, keeping the order of the rest. Under the lock.
void RemoveOwnBoxes(DynamicObjectLists& lists) {
    for (int i = lists.boxVolumes.Count() - 1; i >= 0; --i)
        if (IsOwnBox(*lists.boxVolumes.At(i))) lists.boxVolumes.RemoveAt(i);
}

// A body the water holds drifts and bobs with its surface and never comes to rest: a walk would wait for it for ever.
bool IsMoving(const PhysicsBodyRecord& r) {
    const PhysRigidBody& body = *r.body;
    const Vec3 v = body.GetLinearVelocity();
    return body.IsActive() && !r.inWater && Vec3Dot(v, v) >= kMovingBodySpeed * kMovingBodySpeed;
}

}  // namespace

int PublishDynamicObstacles() {
    int used = 0, active = 0;
    for (int i = 0; i < GetBodyMotionListCount(0) && used < kMaxBodyRecords; ++i) {
        const PhysicsBodyRecord* r = GetBodyRecord(GetBodyMotionListEntry(0, i));
        if (!r || r->kind != kBodyRecordKindContent || r->retiring || !r->body || !r->body->IsInWorld()) continue;
        const PhysRigidBody& body = *r->body;
        if (body.GetMotionType() == kPhysMotionFixed || body.GetMotionType() == kPhysMotionKeyframed || !body.Shape())
            continue;
        Vec3 lo, hi;
        body.Shape()->GetAabb(body.GetTransform(), 0.0f, &lo, &hi);
        const Vec3 a = PhysicsToGame(lo), b = PhysicsToGame(hi);
        ActiveBoxVolume& box = s_stagedBoxes[used++];
        box.centre = Vec3Scale(Vec3Add(a, b), 0.5f);
        box.halfExtents = MakeVec3(std::fabs(b.x - a.x) * 0.5f, std::fabs(b.y - a.y) * 0.5f, std::fabs(b.z - a.z) * 0.5f);
        box.kind = kBoxVolumeKindMovingBody;
        box.active = IsMoving(*r) ? 1 : 0;
        active += box.active;
    }
    DynamicObjectLists& lists = DynamicObjects();
    ScopedLock lock(DynamicObjectLock);
    RemoveOwnBoxes(lists);
    for (int i = 0; i < used; ++i) {
        s_obstacleBoxes[i] = s_stagedBoxes[i];
        lists.boxVolumes.PushBack(&s_obstacleBoxes[i]);
    }
    RaisePeak(s_peakListed, used);
    RaisePeak(s_peakActive, active);
    return active;
}

void ClearDynamicObstacles() {
    ScopedLock lock(DynamicObjectLock);
    RemoveOwnBoxes(DynamicObjects());
}

int DynamicObstacleCount(int* active) {
    ScopedLock lock(DynamicObjectLock);
    const DynamicObjectLists& lists = DynamicObjects();
    int n = 0, a = 0;
    for (int i = 0; i < lists.boxVolumes.Count(); ++i) {
        const ActiveBoxVolume* v = *lists.boxVolumes.At(i);
        if (!IsOwnBox(v)) continue;
        ++n;
        a += v->active ? 1 : 0;
    }
    if (active) *active = a;
    return n;
}

void GetDynamicObstaclePeaks(int* listed, int* active) {
    if (listed) *listed = s_peakListed.load();
    if (active) *active = s_peakActive.load();
}

void ResetDynamicObstaclePeaks() {
    s_peakListed.store(0);
    s_peakActive.store(0);
}
