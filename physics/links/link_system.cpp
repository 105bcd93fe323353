#include "physics/links/link_system.h"

#include "app/core/console.h"
#include "app/core/world_axes.h"
#include "game/game_flow.h"
#include "physics/body_records.h"
#include "physics/links/attachments.h"
#include "physics/links/joint_links.h"
#include "physics/links/link_services.h"
#include "physics/links/movers.h"
#include "physics/links/ropes.h"
#include "physics/physics_lock.h"
#include "physics/physics_world.h"
#include "physics/content_bodies.h"
#include "platform/physics/phys_body.h"
#include "platform/physics/phys_shapes.h"
#include "platform/physics/phys_world.h"
#include "world/map.h"

QenLinkSystem g_QenLinkSystem;

namespace {

constexpr float kAnchorHalfExtent = 0.1f;
constexpr uint32_t kAnchorFilterInfo = kLayerNoCollision;

// Listeners whose joint the world removed: they leave the world at the next safe point, outside the
// world's own round of notifications.
KLTArrayOf<qentaConstraintListener*> s_retiredListeners;

template <class T>
void RemoveListEntries(KLTArrayOf<T>& list, int record, void (*drop)(T&)) {
    for (int k = list.Count() - 1; k >= 0; --k) {
        T* e = list.At(k);
        if (e && e->record == record) {
            if (drop) drop(*e);
            list.RemoveAt(k);
        }
    }
}

void RemoveListener(qentaConstraintListener* listener) {
    if (!listener) return;
    if (PhysWorld* world = GetPhysicsWorld()) world->RemoveConstraintListener(listener);
    KLTArrayOf<qentaConstraintListener*>& all = g_QenLinkSystem.listeners;
    for (int k = all.Count() - 1; k >= 0; --k)
        if (*all.At(k) == listener) all.RemoveAt(k);
    delete listener;
}

void FlushRetiredListeners() {
    for (qentaConstraintListener* l : s_retiredListeners) RemoveListener(l);
    s_retiredListeners.Clear();
}

// The listener kept for a joint: the one added with it (the entry list and the listener list grow
// together).
struct JointListener {
    int32_t record;
    PhysConstraintInstance* instance;
    qentaConstraintListener* listener;
};
KLTArrayOf<JointListener> s_jointListeners;

qentaConstraintListener* TakeJointListener(PhysConstraintInstance* instance) {
    for (int k = 0; k < s_jointListeners.Count(); ++k)
        if (s_jointListeners.At(k)->instance == instance) {
            qentaConstraintListener* l = s_jointListeners.At(k)->listener;
            s_jointListeners.RemoveAt(k);
            return l;
        }
    return nullptr;
}

// A stored placement of the record moves the body there before it is tied, at rest: a speed it had before (a fall
// while the record waited) would yank the new joint.
void PlaceAtStored(PhysRigidBody* body, const ZWPhysicsLink& l, int n) {
    Vec3 first = LinkPlacedAxis(l, n, 0);
    if (!body || Vec3LengthSquared(first) == 0.0f) return;
    Vec3 x = GameDirectionToPhysics(first), y = GameDirectionToPhysics(LinkPlacedAxis(l, n, 1));
    Vec3 z = Vec3Normalise(Vec3Cross(x, y));
    if (Vec3LengthSquared(z) == 0.0f) return;
    body->SetTransform({GameToPhysics(LinkPlacedPosition(l, n)), PhysRotationFromAxes(x, y, z)});
    body->SetLinearVelocity(MakeVec3(0, 0, 0));
    body->SetAngularVelocity(MakeVec3(0, 0, 0));
}

bool IsJointKind(int32_t kind) {
    return kind == kLinkBallSocket || kind == kLinkPrismatic || kind == kLinkHinge || kind == kLinkPathFollow ||
           kind == kLinkSpring;
}

bool IsAttachmentKind(int32_t kind) {
    return kind == kLinkAttachLight || kind == kLinkAttachParticles || kind == kLinkAttachSource ||
           kind == kLinkContentForce || kind == kLinkAttachFollow;
}

void ReleasePathAnchor(LinkPathAnchor& p) {
    RemoveLinkBody(p.anchor);
    if (p.curve) p.curve->Release();
    p.anchor = nullptr, p.curve = nullptr;
}

void ReleaseAnchorBody(LinkAnchorBody& a) {
    RemoveLinkBody(a.body);
    a.body = nullptr;
}

}  // namespace

ZWMap* LinkMap() { return GetPhysicsMap(); }

void ListUnrecordedConstraint(PhysConstraintInstance* instance) {
    if (!instance || IsUnrecordedConstraintListed(instance)) return;
    g_QenLinkSystem.constraints.PushBack(LinkConstraintEntry{kLinkNoRecord, instance});
}

void UnlistUnrecordedConstraint(PhysConstraintInstance* instance) {
    KLTArrayOf<LinkConstraintEntry>& list = g_QenLinkSystem.constraints;
    for (int k = list.Count() - 1; k >= 0; --k)
        if (list.At(k)->record == kLinkNoRecord && list.At(k)->instance == instance) list.RemoveAt(k);
}

bool IsUnrecordedConstraintListed(const PhysConstraintInstance* instance) {
    for (const LinkConstraintEntry& e : g_QenLinkSystem.constraints)
        if (e.record == kLinkNoRecord && e.instance == instance) return true;
    return false;
}

const char* LinkKindName(int32_t kind) {
    switch (kind) {
    case kLinkBallSocket: return "ball-and-socket";
    case kLinkPrismatic: return "prismatic";
    case kLinkHinge: return "hinge";
    case kLinkPathFollow: return "path";
    case kLinkTrack: return "track";
    case kLinkSplineTrack: return "spline track";
    case kLinkRope: return "rope";
    case kLinkSpring: return "spring";
    case kLinkTrackChain: return "mover";
    case kLinkContentForce: return "content force";
    default: return IsAttachmentKind(kind) ? "attachment" : "unknown";
    }
}

PhysRigidBody* MakeAnchorBody(const Vec3& gamePoint) {
    PhysWorld* world = GetPhysicsWorld();
    if (!world) return nullptr;
    PhysShape* box = PhysCreateBox(MakeVec3(kAnchorHalfExtent, kAnchorHalfExtent, kAnchorHalfExtent), 0.0f);
    if (!box) return nullptr;
    PhysBodyDesc d;
    d.shape = box;
    d.motion = kPhysMotionFixed;
    d.position = GameToPhysics(gamePoint);
    d.filterInfo = kAnchorFilterInfo;
    PhysRigidBody* body = PhysRigidBody::Create(d);
    box->Release();
    if (!body) return nullptr;
    world->AddBody(body, 1);
    body->Release();
    return body;
}

PhysRigidBody* MakeRecordAnchor(int recordIndex, const Vec3& gamePoint) {
    PhysRigidBody* body = MakeAnchorBody(gamePoint);
    if (body) g_QenLinkSystem.anchorBodies.PushBack(LinkAnchorBody{recordIndex, body});
    return body;
}

void RemoveLinkBody(PhysRigidBody* body) {
    if (body && body->World()) body->World()->RemoveBody(body);
}

Vec3 PointInBodySpace(const PhysTransform& t, const Vec3& p) {
    Vec4 inverse = {-t.rotation.x, -t.rotation.y, -t.rotation.z, t.rotation.w};
    return PhysRotate(inverse, Vec3Sub(p, t.position));
}

Vec4 RotationAlongZ(const Vec3& direction) {
    Vec3 z = Vec3Normalise(direction);
    if (Vec3LengthSquared(z) == 0.0f) return PhysIdentityRotation();
    Vec3 x, y;
    BuildBasisFromDirection(z, x, y);
    return PhysRotationFromAxes(x, y, z);
}

// --- The queues ---------------------------------------------------------------------------------

QenLinkSystem::QenLinkSystem() { InitLists(); }

void QenLinkSystem::InitLists() {
    ropes.Init();
    pendingModelDeletes.Init();
    constraints.Init();
    pathAnchors.Init();
    anchorBodies.Init();
    movers.Init();
    listeners.Init();
    attachments.Init();
    bodyAttachments.Init();
    watches.Init();
    activationQueue.Init();
    deactivationQueue.Init();
    heldBodies.Init();
    waitingForBody.Init();
}

void QenLinkSystem::QueueActivation(int recordIndex) {
    ScopedLock lock(queueLock);
    activationQueue.PushBack(int32_t(recordIndex));
}

void QenLinkSystem::QueueDeactivation(int recordIndex) {
    ScopedLock lock(queueLock);
    for (int32_t i : deactivationQueue)
        if (i == recordIndex) return;
    for (int k = activationQueue.Count() - 1; k >= 0; --k)
        if (*activationQueue.At(k) == recordIndex) activationQueue.RemoveAt(k);
    deactivationQueue.PushBack(int32_t(recordIndex));
}

int QenLinkSystem::QueuedActivationCount() {
    ScopedLock lock(queueLock);
    return activationQueue.Count();
}

int QenLinkSystem::QueuedDeactivationCount() {
    ScopedLock lock(queueLock);
    return deactivationQueue.Count();
}

void QenLinkSystem::ProcessDeactivations() {
    ScopedLock lock(queueLock);
    FlushRetiredListeners();
    for (int k = 0; k < deactivationQueue.Count(); ++k) DestroyLinkObjects(*deactivationQueue.At(k));
    deactivationQueue.Free();
}

void QenLinkSystem::ProcessActivations() {
    ScopedLock lock(queueLock);
    ZWMap* map = LinkMap();
    for (int k = 0; k < activationQueue.Count(); ++k) {
        int i = *activationQueue.At(k);
        ZWPhysicsLink* l = GetLinkRecord(map, i);
        if (!l || (l->flags & kLinkDisabled) || !GetPhysicsWorld()) continue;
        PhysicsWriteScope write;
        if (l->flags & kLinkBuilt) {
            // Built already: a second queueing builds nothing more; a broken record gives up what is
            // left of it and is built again.
            if (!(l->flags & kLinkBroken)) continue;
            DestroyLinkObjects(i);
        }
        l->flags &= ~(kLinkStatusBits | kLinkBuilt | kLinkRestoredMover);
        BuildLink(i, MakeVec3(0, 0, 0));
    }
    activationQueue.Free();
    RetryWaitingRecords();
    FlushRetiredListeners();
}

// A record whose A had no body when it was activated (an item out of play, shown later) is built once it has one.
void QenLinkSystem::RetryWaitingRecords() {
    ZWMap* map = LinkMap();
    for (int k = waitingForBody.Count() - 1; k >= 0; --k) {
        const int i = *waitingForBody.At(k);
        ZWPhysicsLink* l = GetLinkRecord(map, i);
        if (!l || (l->flags & (kLinkDisabled | kLinkBuilt))) {
            waitingForBody.RemoveAt(k);
            continue;
        }
        if (!GetPhysicsWorld() || !GetContentRigidBody(ResolveLinkPart(map, *l, 0))) continue;
        waitingForBody.RemoveAt(k);
        PhysicsWriteScope write;
        l->flags &= ~(kLinkStatusBits | kLinkRestoredMover);
        BuildLink(i, MakeVec3(0, 0, 0));
    }
}

// Until its joint is built an item hinged or slung by a record hangs from nothing: it is held fixed where the map
// put it (no fall, no speed the moving-body list would see) and let go, at the same place, when the joint comes.
void QenLinkSystem::HoldUnbuiltJointBodies() {
    ZWMap* map = LinkMap();
    if (!map || !GetPhysicsWorld()) return;
    PhysicsWriteScope write;
    for (int i = 0; i < GetLinkRecordCount(map); ++i) {
        const ZWPhysicsLink* l = GetLinkRecord(map, i);
        if (!IsJointKind(int32_t(l->kind)) || (l->flags & (kLinkBuilt | kLinkDisabled))) continue;
        for (int n = 0; n < 2; ++n) {
            if (l->refTable[n] != kLinkTableContent) continue;
            const int content = ResolveLinkPart(map, *l, n);
            PhysRigidBody* body = content >= 0 && !IsContentHidden(map, content) ? GetContentRigidBody(content) : nullptr;
            const int32_t motion = body ? body->GetMotionType() : kPhysMotionFixed;
            if (motion == kPhysMotionFixed || motion == kPhysMotionKeyframed) continue;
            body->SetLinearVelocity(MakeVec3(0, 0, 0));
            body->SetAngularVelocity(MakeVec3(0, 0, 0));
            body->SetMotionType(kPhysMotionFixed, 0, 0);
            heldBodies.PushBack(LinkHeldBody{int32_t(i), int32_t(content), body, motion});
        }
    }
}

void QenLinkSystem::ReleaseHeldBodies(int recordIndex) {
    for (int k = heldBodies.Count() - 1; k >= 0; --k) {
        const LinkHeldBody h = *heldBodies.At(k);
        if (recordIndex >= 0 && h.record != recordIndex) continue;
        heldBodies.RemoveAt(k);
        PhysRigidBody* body = GetContentRigidBody(h.content);
        if (body && body == h.body && body->GetMotionType() == kPhysMotionFixed) body->SetMotionType(h.motion, 1, 0);
    }
}

// --- Building -------------------------------------------------------------------------------------

void QenLinkSystem::BuildLink(int i, const Vec3& offset) {
    ZWMap* map = LinkMap();
    ZWPhysicsLink* l = GetLinkRecord(map, i);
    if (!l) return;
    l->flags |= kLinkBuilt;
    int a = ResolveLinkPart(map, *l, 0), b = ResolveLinkPart(map, *l, 1), c = ResolveLinkPart(map, *l, 2);
    if (a < 0) return;
    const int32_t kind = int32_t(l->kind);
    PhysRigidBody* bodyA = nullptr;
    if (kind == kLinkRope) {
        if (l->refTable[0] != kLinkTableSpline) return;
        if (l->refTable[1] == kLinkTableContent && IsContentHidden(map, b)) l->flags |= kLinkBroken | kLinkGoneB;
        if (l->refTable[2] == kLinkTableContent && IsContentHidden(map, c)) l->flags |= kLinkBroken | kLinkGoneC;
    } else {
        if (l->refTable[0] != kLinkTableContent) return;
        bodyA = GetContentRigidBody(a);
        bool needsBody = (kind >= kLinkBallSocket && kind <= kLinkSplineTrack) || kind == kLinkSpring || kind == kLinkAttachSource;
        if (needsBody) {
            if (IsContentHidden(map, a)) l->flags |= kLinkBroken | kLinkGoneA;
            else if (!bodyA) {
                // Not built: it is tried again when A has its body.
                l->flags &= ~kLinkBuilt;
                bool listed = false;
                for (int32_t w : waitingForBody) listed = listed || w == i;
                if (!listed) waitingForBody.PushBack(int32_t(i));
                return;
            }
        }
    }
    if (l->flags & kLinkBroken) return;
    ReleaseHeldBodies(i);

    Vec3 position = MakeVec3(l->position.x, l->position.y, l->position.z);
    Vec3 axis = Vec3Cross(GameDirectionToPhysics(MakeVec3(l->axis1.x, l->axis1.y, l->axis1.z)),
                          GameDirectionToPhysics(MakeVec3(l->axis2.x, l->axis2.y, l->axis2.z)));
    PhysRigidBody* bodyB = l->refTable[1] == kLinkTableContent ? GetContentRigidBody(b) : nullptr;
    if (bodyA) PlaceAtStored(bodyA, *l, 0);
    if (bodyB) PlaceAtStored(bodyB, *l, 1);

    bool built = false;
    PhysConstraintInstance* joint = nullptr;
    if (IsJointKind(kind)) {
        JointLinkInput in = {i, bodyA, bodyB, GameToPhysics(Vec3Add(position, offset)), axis};
        joint = BuildJointLink(*l, in);
        built = joint != nullptr;
    } else if (kind == kLinkRope) {
        const ZWSpline* spline = GetLinkSpline(map, a);
        int n = LinkParamInt(*l, 1);
        QenRope* rope = spline && n > 0 ? BuildRope(i, *spline, n, offset) : nullptr;
        if (rope && LinkParamInt(*l, 2) >= 0) RequestRopeCut(rope, LinkParamInt(*l, 2));
        built = rope != nullptr;
    } else if (IsAttachmentKind(kind)) {
        built = BuildAttachment(i, l->refTable[0], l->refUid[0], l->refTable[1], l->refUid[1]) != 0;
    } else if (kind == kLinkTrackChain) {
        built = CreateMover(i, a, bodyA) != 0;
    }

    if (joint) {
        joint->SetUserData(intptr_t(i) + 1);
        auto* listener = new qentaConstraintListener;
        if (PhysWorld* world = GetPhysicsWorld()) world->AddConstraintListener(listener);
        listeners.PushBack(listener);
        constraints.PushBack(LinkConstraintEntry{i, joint});
        s_jointListeners.PushBack(JointListener{i, joint, listener});
    }
    if (built) ConsolePrint("Links: record %u built (%s)\n", l->uid, LinkKindName(kind));
}

void QenLinkSystem::DestroyLinkObjects(int i) {
    {
        PhysicsWriteScope write;
        for (int k = constraints.Count() - 1; k >= 0; --k) {
            LinkConstraintEntry e = *constraints.At(k);
            if (e.record != i) continue;
            constraints.RemoveAt(k);
            qentaConstraintListener* listener = TakeJointListener(e.instance);
            if (PhysWorld* world = e.instance->World()) {
                for (int n = 0; n < e.instance->EntityCount(); ++n) e.instance->EntityAt(n)->Activate();
                world->RemoveConstraint(e.instance);
            }
            RemoveListener(listener);
        }
        RemoveListEntries<LinkAnchorBody>(anchorBodies, i, ReleaseAnchorBody);
        DropMoversOf(i);
        for (int k = 0; k < pathAnchors.Count(); ++k)
            if (pathAnchors.At(k)->record == i) {
                ReleasePathAnchor(*pathAnchors.At(k));
                pathAnchors.RemoveAt(k);
                break;
            }
        while (QenRope* rope = FindRopeByRecord(i)) {
            DestroyRope(rope);
            DeleteRope(rope);
        }
        for (int k = 0; k < attachments.Count(); ++k)
            if (attachments.At(k)->record == i) {
                attachments.RemoveAt(k);
                break;
            }
        for (int k = waitingForBody.Count() - 1; k >= 0; --k)
            if (*waitingForBody.At(k) == i) waitingForBody.RemoveAt(k);
    }
    if (ZWPhysicsLink* l = GetLinkRecord(LinkMap(), i)) l->flags &= ~kLinkBuilt;
}

// --- The world's notice -----------------------------------------------------------------------------

void qentaConstraintListener::ConstraintRemoved(PhysConstraintInstance* instance) {
    intptr_t u = instance->GetUserData();
    if (u <= 0) return;
    int record = int(u - 1);
    ZWMap* map = LinkMap();
    ZWPhysicsLink* l = GetLinkRecord(map, record);
    if (!l) return;
    for (int n = 0; n < 2; ++n) {
        PhysicsBodyRecord* r = FindBodyRecordOfRigidBody(instance->EntityAt(n));
        if (r && r->kind == kBodyRecordKindContent && IsContentHidden(map, r->contentIndex))
            l->flags |= n == 0 ? kLinkGoneA : kLinkGoneB;
    }
    if (instance->GetReferenceCount() == 1) {
        KLTArrayOf<LinkConstraintEntry>& list = g_QenLinkSystem.constraints;
        for (int k = list.Count() - 1; k >= 0; --k) {
            if (list.At(k)->record != record) continue;
            if (qentaConstraintListener* retired = TakeJointListener(list.At(k)->instance))
                s_retiredListeners.PushBack(retired);
            list.RemoveAt(k);
        }
    }
    l->flags |= kLinkBroken;
}

// --- Records and reset ------------------------------------------------------------------------------

void QenLinkSystem::ResetLinkRecords() {
    ZWMap* map = LinkMap();
    for (int i = 0; i < GetLinkRecordCount(map); ++i) {
        ZWPhysicsLink* l = GetLinkRecord(map, i);
        if (!(GameFlags.loadingCheckpoint && l->placements.resolved)) {
            ZWConstraintPlacements placements;
            map->FetchLinkedPlacements(*l, placements);
        }
        map->UpdateLinkRegions(i);
        // A record the checkpoint's link section has just restored keeps what it restored.
        const bool restored = GameFlags.loadingCheckpoint && l->runtime1 != 0;
        l->runtime1 = 0;
        const int32_t kind = int32_t(l->kind);
        if (!restored && (kind == kLinkTrack || kind == kLinkSplineTrack || kind == kLinkTrackChain)) {
            l->flags &= ~(0x5Fu | kMoverRunningBits);
            if (l->flags & kMoverInitialReverse) l->flags |= kMoverReverse;
            if (l->flags & kMoverInitialPause) l->flags |= kMoverPaused;
            l->arrivals = 0;
            if (l->refTable[1] == kLinkTableSpline) {
                if (const ZWSpline* spline = GetLinkSpline(map, ResolveLinkPart(map, *l, 1))) {
                    l->flags |= kLinkOption400;
                    float f = NearestSplineFraction(*spline, MakeVec3(l->position.x, l->position.y, l->position.z));
                    l->elapsed = float(TimeAtFraction(*l, f)) * 0.01f;
                }
            }
        }
        if (!restored && kind == kLinkRope) SetLinkParamInt(*l, 2, -1);
        if (l->flags & kLinkAlwaysActive) QueueActivation(i);
    }
    HoldUnbuiltJointBodies();
}

void QenLinkSystem::Clear() {
    {
        PhysicsWriteScope write;
        PhysWorld* world = GetPhysicsWorld();
        // The joints leave the world first, so that none holds its bodies after the reset.
        for (LinkConstraintEntry& e : constraints)
            if (e.instance && e.instance->World()) e.instance->World()->RemoveConstraint(e.instance);
        for (LinkAnchorBody& a : anchorBodies) ReleaseAnchorBody(a);
        for (LinkPathAnchor& p : pathAnchors) ReleasePathAnchor(p);
        for (qentaConstraintListener* l : listeners) {
            if (world) world->RemoveConstraintListener(l);
            delete l;
        }
        s_retiredListeners.Free();
        s_jointListeners.Free();
        DropAllMovers();
        DestroyAllRopes();
        if (world) ReleaseHeldBodies(-1);
        for (LinkBodyAttachment& e : bodyAttachments)
            if (e.body) e.body->Release();
    }
    RunPendingModelDeletes();
    {
        ScopedLock lock(queueLock);
        ropes.Free(), constraints.Free(), pathAnchors.Free(), anchorBodies.Free(), movers.Free(), listeners.Free();
        attachments.Free(), bodyAttachments.Free(), watches.Free(), activationQueue.Free(), deactivationQueue.Free(), pendingModelDeletes.Free();
        heldBodies.Free(), waitingForBody.Free();
    }
    ResetLockedPairGroups();
}

void QenLinkSystem::SyncLinkModels() {
    for (int k = 0; k < ropes.Count(); ++k) SyncRopeModels(*ropes.At(k));
    ZWMap* map = LinkMap();
    for (int k = 0; k < movers.Count(); ++k) {
        QenMover& m = *movers.At(k);
        // The map's axes: forward in the first slot, up in the second.
        ZWContent* c = m.modelDirty && !m.body && map ? map->GetContent(m.contentIndex) : nullptr;
        if (c && c->modelInstance && g_ContentBodyHooks.moveModel)
            g_ContentBodyHooks.moveModel(c->modelInstance, c->position, c->orientationA, c->orientationB);
        m.modelDirty = 0;
        const ZWPhysicsLink* l = GetLinkRecord(map, m.recordIndex);
        if (l && (l->flags & kMoverStreams)) StreamMoverContent(m);
        if (l && l->arrivals > m.reportedArrivals) {
            const ZWContent* item = map->GetContent(m.contentIndex);
            if (item)
                ConsolePrint("Links: record %u mover at a path end (%.0f, %.0f, %.0f), %d arrivals\n", l->uid,
                             item->position.x, item->position.y, item->position.z, l->arrivals);
        }
        if (l) m.reportedArrivals = l->arrivals;
    }
}

void QenLinkSystem::UpdateRopes(float dt) {
    for (int k = 0; k < ropes.Count();) {
        if (UpdateRope(*ropes.At(k), dt)) continue;
        ++k;
    }
    RunPendingModelDeletes();
}

void QenLinkSystem::StepRopes() {
    for (int k = 0; k < ropes.Count(); ++k) StepRope(*ropes.At(k));
}
