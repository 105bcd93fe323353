#include "anim/position_trackers.h"

#include "app/core/engine_heap.h"
#include "app/core/world_axes.h"
#include "physics/physics_lock.h"
#include "physics/physics_world.h"
#include "platform/physics/phys_body.h"

#include <cstring>
#include <new>

namespace {

CharacterEffectTables s_tables = {};
QenCharacterPositionTrackerManager s_manager;

Vec4 ToGame(const Vec3& p) {
    const Vec3 g = PhysicsToGame(p);
    return Vec4{g.x, g.y, g.z, 0.0f};
}

Vec4 Conjugate(const Vec4& q) { return Vec4{-q.x, -q.y, -q.z, q.w}; }

// Under the reader side of the world lock (a reader must not nest: a waiting writer would stall it).
int InWorld(const PhysRigidBody* body) { return body && body->World() ? 1 : 0; }

}  // namespace

QenCharacterPositionTracker::QenCharacterPositionTracker(PhysRigidBody* followed) : body(followed) {
    if (body) body->AddRef();
}

QenCharacterPositionTracker::~QenCharacterPositionTracker() {
    if (body) body->Release();
    body = nullptr;
}

int QenCharacterPositionTracker::HasBody() {
    PhysicsReadScope read;
    return InWorld(body);
}

int QenCharacterPositionTracker::GetPosition(Vec4& out) {
    PhysicsReadScope read;
    if (!InWorld(body)) {
        out = lastPosition;
        return 0;
    }
    const PhysTransform t = body->GetTransform();
    const Vec3 local = MakeVec3(offset.x, offset.y, offset.z);
    lastPosition = ToGame(Vec3Add(PhysRotate(t.rotation, local), t.position));
    out = lastPosition;
    return 1;
}

int QenCharacterPositionTracker::GetVelocity(Vec4& out) {
    PhysicsReadScope read;
    if (!InWorld(body)) {
        out = Vec4{0, 0, 0, 0};
        return 0;
    }
    const PhysTransform t = body->GetTransform();
    const Vec3 point = Vec3Add(PhysRotate(t.rotation, MakeVec3(offset.x, offset.y, offset.z)), t.position);
    const Vec3 arm = Vec3Sub(point, body->GetCenterOfMassWorld());
    out = ToGame(Vec3Add(body->GetLinearVelocity(), Vec3Cross(body->GetAngularVelocity(), arm)));
    return 1;
}

void QenCharacterPositionTracker::SetOffset(const Vec4& v) {
    offset = Vec4{v.x * 0.01f, v.y * 0.01f, v.z * 0.01f, v.w * 0.01f};
}

namespace {

void FreeTracker(KLPositionTracker* tracker) {
    tracker->~KLPositionTracker();
    EngineHeapFree(tracker);
}

}  // namespace

int QenCharacterPositionTrackerManager::Adopt(QenCharacterPositionTracker* tracker) {
    if (!tracker) return 0;
    void* block = EngineHeapAlloc(sizeof(PositionTrackerNode));
    if (!block) {
        FreeTracker(tracker);
        return 0;
    }
    auto* node = new (block) PositionTrackerNode;
    node->tracker = tracker;
    node->previous = list.last;
    if (list.last) list.last->next = node;
    else list.first = node;
    list.last = node;
    tracker->useCount = 1;
    return 1;
}

void QenCharacterPositionTrackerManager::ReleaseTracker(KLPositionTracker** slot) {
    if (!slot || !*slot) return;
    KLPositionTracker* tracker = *slot;
    *slot = nullptr;
    for (PositionTrackerNode* n = list.first; n; n = n->next)
        if (n->tracker == tracker) {
            if (n->tracker->useCount > 0) --n->tracker->useCount;
            return;
        }
    FreeTracker(tracker);
}

void QenCharacterPositionTrackerManager::DeleteTracker(PositionTrackerNode* node) {
    if (!node || !node->tracker) return;
    FreeTracker(node->tracker);
    node->tracker = nullptr;
}

void QenCharacterPositionTrackerManager::Clear() {
    for (PositionTrackerNode* n = list.first; n;) {
        PositionTrackerNode* next = n->next;
        DeleteTracker(n);
        if (list.deleteHook) list.deleteHook(n);
        EngineHeapFree(n);
        n = next;
    }
    list.first = list.last = nullptr;
}

void PurgePositionTrackers(QenCharacterPositionTrackerManager& manager) {
    PositionTrackerList& list = manager.list;
    for (PositionTrackerNode* n = list.first; n;) {
        PositionTrackerNode* next = n->next;
        if (n->tracker && n->tracker->useCount != 0) {
            n = next;
            continue;
        }
        manager.DeleteTracker(n);
        if (n->previous) n->previous->next = next;
        else list.first = next;
        if (next) next->previous = n->previous;
        else list.last = n->previous;
        if (list.deleteHook) list.deleteHook(n);
        EngineHeapFree(n);
        n = next;
    }
}

QenCharacterPositionTracker* NewCharacterPositionTracker(PhysRigidBody* body) {
    void* block = EngineHeapAlloc(sizeof(QenCharacterPositionTracker));
    return block ? new (block) QenCharacterPositionTracker(body) : nullptr;
}

QenCharacterPositionTracker* CreateTrackerAtPoint(const Vec4& point, PhysRigidBody* body, void* storage) {
    if (!storage) return nullptr;
    auto* tracker = new (storage) QenCharacterPositionTracker(body);
    if (!body) return tracker;
    PhysicsReadScope read;
    const PhysTransform t = body->GetTransform();
    const Vec3 world = GameToPhysics(MakeVec3(point.x, point.y, point.z));
    const Vec3 local = PhysRotate(Conjugate(t.rotation), Vec3Sub(world, t.position));
    tracker->offset = Vec4{local.x, local.y, local.z, 0.0f};
    return tracker;
}

CharacterEffectTables& GetCharacterEffectTables() { return s_tables; }
QenCharacterPositionTrackerManager& GetCharacterTrackerManager() { return s_manager; }

void InitCharacterEffectTrackers(KLPositionTrackerManager* manager, uintptr_t c0, uintptr_t c1, uintptr_t c2,
                                 uintptr_t c3) {
    std::memset(&s_tables, 0, sizeof(s_tables));
    s_tables.manager = manager;
    s_tables.context[0] = c0, s_tables.context[1] = c1, s_tables.context[2] = c2, s_tables.context[3] = c3;
}
