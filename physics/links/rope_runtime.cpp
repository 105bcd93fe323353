#include <algorithm>
#include <cmath>

#include "app/core/world_axes.h"
#include "models/content_models.h"
#include "models/instances/model_parts.h"
#include "models/instances/model_transforms.h"
#include "physics/body_records.h"
#include "physics/links/link_services.h"
#include "physics/links/link_system.h"
#include "physics/links/ropes.h"
#include "physics/physics_world.h"
#include "platform/physics/phys_body.h"
#include "platform/physics/phys_shapes.h"
#include "platform/physics/phys_world.h"
#include "world/map.h"

namespace {

constexpr float kStrongHit = 0.2f;
constexpr float kWeakHitDamage = 0.09f;
constexpr float kHitImpulseScale = -10.0f;
constexpr uint32_t kRopeItemKind = 9;
constexpr int kMaxAssetGroups = 128;

PhysRigidBody* BodyAt(const QenRope* r, int i) { return i >= 0 && i < int(r->bodies.size()) ? r->bodies[size_t(i)] : nullptr; }

int BodiesWithoutEnd(const QenRope* r) { return int(r->bodies.size()) - (r->endBody ? 1 : 0); }

// Where the creak sits and faces: the free end's tip, pointing out of the rope (game units).
void SoundPlacement(const QenRope* r, Vec3* point, Vec3* direction) {
    *point = MakeVec3(0, 0, 0);
    *direction = MakeVec3(0, 0, -1);
    const int first = r->FirstLink(), last = r->LastLink();
    PhysRigidBody* a = BodyAt(r, first);
    PhysRigidBody* z = BodyAt(r, last);
    if (r->startFree && a) {
        PhysTransform t = a->GetTransform();
        *point = PhysicsToGame(Vec3Add(t.position, PhysRotate(t.rotation, RopeAxisPoint(r->halfLength))));
        if (PhysRigidBody* next = BodyAt(r, first + 1))
            *direction = Vec3Normalise(PhysicsDirectionToGame(Vec3Sub(a->GetPosition(), next->GetPosition())));
    } else if (r->endFree && z) {
        PhysTransform t = z->GetTransform();
        *point = PhysicsToGame(Vec3Add(t.position, PhysRotate(t.rotation, RopeAxisPoint(-r->halfLength))));
        if (PhysRigidBody* before = BodyAt(r, last - 1))
            *direction = Vec3Normalise(PhysicsDirectionToGame(Vec3Sub(z->GetPosition(), before->GetPosition())));
    }
}

bool SoundAllowed(const QenRope* r) {
    if (r->startFree == r->endFree) return false;
    const ZWPhysicsLink* l = GetLinkRecord(LinkMap(), r->recordIndex);
    int mode = l ? LinkParamInt(*l, 7) : 0;
    if (mode == 1 && r->startFree) return false;
    if (mode == 2 && r->endFree) return false;
    return true;
}

bool RegionLoaded(ZWMap* map, int region) {
    if (!map) return false;
    if (region < 0) return true;
    ZWRegion* r = map->GetRegion(region);
    return r && r->loaded;
}

ModelInstanceHandle AssetModel(ZWMap* map, uint32_t reference) {
    if (!map || reference == 0xFFFFFFFFu || (reference >> 16) >= uint32_t(kMaxAssetGroups)) return 0;
    return LoadAssetModelCopy(*map, int32_t(reference));
}

void MoveModel(uint32_t handle, const Vec3& position, const Vec3& forward, const Vec3& up) {
    ModelInstanceHandle h = ModelInstanceHandle(handle);
    SetModelInstanceOrientation(h, forward.x, forward.y, forward.z, 0.0f, up.x, up.y, up.z, 0.0f);
    SetModelInstancePivotPosition(h, Vec4{position.x, position.y, position.z, 0.0f});
}

// A link body's model placement: its position and its first two axes, in game axes; the end model
// of a free start faces outwards.
void LinkModelPlacement(const PhysRigidBody* body, bool flip, Vec3* position, Vec3* forward, Vec3* up) {
    PhysTransform t = body->GetTransform();
    *position = PhysicsToGame(t.position);
    *forward = PhysicsDirectionToGame(PhysRotationAxis(t.rotation, 0));
    *up = PhysicsDirectionToGame(PhysRotationAxis(t.rotation, 1));
    if (flip) *up = Vec3Scale(*up, -1.0f);
}

void ClearRegionItem(ZWMap* map, int region, int item, uint32_t handle) {
    ZWRegion* r = map ? map->GetRegion(region) : nullptr;
    ZWRegionItem* it = r ? r->GetItem(item) : nullptr;
    if (it && uint32_t(it->value) == handle) it->value = 0;
}

// The item holding the handle in the region at the model's place and in the map-wide region.
void ClearRegionItemOf(ZWMap* map, uint32_t handle) {
    if (!map) return;
    Vec4 at = {};
    int region = GetModelInstancePosition(ModelInstanceHandle(handle), at) ? map->GetRegionAtFocus(MakeVec3(at.x, at.y, at.z)) : -1;
    for (int r : {region, -1}) {
        ZWRegion* reg = map->GetRegion(r);
        if (!reg) continue;
        for (int k = 0; k < reg->items.Count(); ++k)
            if (uint32_t(reg->items.At(k)->value) == handle) reg->items.At(k)->value = 0;
        if (r == -1) break;
    }
}

// The bodies of a piece and its placements by old body index.
std::vector<RopeLinkPlacement> CurrentPlacements(const QenRope* r) {
    std::vector<RopeLinkPlacement> p(r->bodies.size());
    for (size_t i = 0; i < r->bodies.size(); ++i) {
        PhysTransform t = r->bodies[i]->GetTransform();
        p[i] = {t.position, t.rotation};
    }
    return p;
}

// One piece of a cut rope: a new rope over its bodies, sharing the old rope's shapes.
QenRope* MakePiece(QenRope* old, std::vector<PhysRigidBody*>& bodies, const std::vector<Vec3>& pivots, int startFree,
                   int endFree, int side) {
    PhysConstraintChainInstance* chain = MakeRopeChain(pivots, bodies);
    if (!chain) {
        for (PhysRigidBody* b : bodies)
            if (b != old->startBody && b != old->endBody) RemoveLinkBody(b);
        return nullptr;
    }
    const ZWPhysicsLink* l = GetLinkRecord(LinkMap(), old->recordIndex);
    QenRope* piece = NewRope(old->recordIndex, l ? LinkParamFloat(*l, 3) : 0.0f, old->halfLength, chain, bodies,
                             old->breakable, 0, startFree, endFree);
    if (side == 0) SetRopeEnd(0, old->startBody, piece, old->startPivot);
    else SetRopeEnd(1, old->endBody, piece, old->endPivot);
    piece->pivots = pivots;
    piece->linkShape = old->linkShape;
    piece->endShape = old->endShape;
    if (piece->linkShape) piece->linkShape->AddRef();
    if (piece->endShape) piece->endShape->AddRef();
    piece->modelsPending = 1;
    if (old->health <= 0.0f) piece->soundTimer = old->startFree || old->endFree ? 1.0f : 10.0f;
    return piece;
}

}  // namespace

// --- The step -------------------------------------------------------------------------------------

void StepRope(QenRope* rope) {
    if (!rope || rope->destroyed) return;
    if (rope->cutIndex >= 0) {
        SplitRope(rope, rope->cutIndex);
        rope->cutPending = 0;
    }
    if (rope->broken) DestroyRope(rope);
}

void SyncRopeModels(QenRope* rope) {
    if (!rope || rope->destroyed) return;
    const int first = rope->FirstLink();
    for (int i = first; i <= rope->LastLink(); ++i) {
        const uint32_t* model = rope->models.At(i - first);
        PhysRigidBody* body = BodyAt(rope, i);
        if (!model || !*model || !body) continue;
        Vec3 position, forward, up;
        LinkModelPlacement(body, i == first && rope->startFree, &position, &forward, &up);
        MoveModel(*model, position, forward, up);
    }
}

void HitRope(PhysRigidBody* body, float strength, const Vec4& v) {
    if (!body) return;
    body->Activate();
    body->ApplyLinearImpulse(Vec3Scale(GameDirectionToPhysics(MakeVec3(v.x, v.y, v.z)), kHitImpulseScale));
    QenRope* rope = FindRopeById(int32_t(uint32_t(reinterpret_cast<uintptr_t>(body->GetUserData())) & 0x7FFFFFFFu));
    if (!rope || !body->HasProperty(kBodyKeyRopeSegment)) return;
    float amount = strength >= kStrongHit ? rope->health : kWeakHitDamage;
    DamageRope(rope, GetRopeBodyIndex(rope, body), amount);
}

void RequestRopeCut(QenRope* rope, int link) {
    if (!rope || link < 0 || link >= BodiesWithoutEnd(rope) || rope->cutPending) return;
    rope->cutIndex = link;
    rope->cutPending = 1;
}

int SnapRope(QenRope* rope, int segment) {
    if (!rope) return 0;
    if (segment == -1) {
        // A cut this snap asked for and the step has not made yet goes with it.
        if (rope->snapped && rope->cutPending && rope->cutIndex == rope->snapSegment) {
            rope->cutIndex = -1;
            rope->cutPending = 0;
        }
        rope->snapSegment = -1;
        rope->snapped = 0;
        return 1;
    }
    if (rope->snapped || segment < 0 || segment >= BodiesWithoutEnd(rope)) return 0;
    rope->snapSegment = segment;
    rope->snapped = 1;
    RequestRopeCut(rope, segment);
    return 1;
}

void DamageRope(QenRope* rope, int link, float amount) {
    if (!rope || !rope->breakable) return;
    const float before = rope->health;
    rope->health = std::min(1.0f, std::max(0.0f, rope->health - amount));
    if (rope->health > 0.0f) return;
    ZWPhysicsLink* l = GetLinkRecord(LinkMap(), rope->recordIndex);
    // One break is counted per record: the record is broken once the rope is cut, and a rope already
    // at 0 counts no further hits.
    if (l && !(l->flags & kLinkBroken) && before > 0.0f) CountCollection(kScoreEventBrokenRope);
    if (link == -1) rope->cutIndex = -1;
    else RequestRopeCut(rope, link);
    if (l) l->flags |= kLinkRopeDamaged;
}

void SplitRope(QenRope* rope, int a) {
    const int count = rope->chain ? rope->chain->EntityCount() : int(rope->bodies.size());
    if (a <= 0 || a >= count || a >= BodiesWithoutEnd(rope)) {
        rope->cutIndex = -1;
        return;
    }
    rope->wasSplit = 1;
    const ZWPhysicsLink* l = GetLinkRecord(LinkMap(), rope->recordIndex);
    const float mass = l ? LinkParamFloat(*l, 5) : 0.0f;
    const float h = rope->halfLength;
    const int first = rope->FirstLink(), lastLink = rope->LastLink();
    std::vector<RopeLinkPlacement> at = CurrentPlacements(rope);

    // First piece: the start body and the links first .. a; link a becomes a half-length end.
    std::vector<PhysRigidBody*> bodies;
    if (rope->startBody) bodies.push_back(rope->startBody);
    if (MakeRopeBodies(first, a + 1, rope->startFree, rope->startFree, 1, mass, rope->linkShape, rope->endShape, at.data(),
                       bodies) > 0) {
        std::vector<Vec3> pivots(rope->pivots.begin(), rope->pivots.begin() + std::min(size_t(2 * a), rope->pivots.size()));
        if (pivots.size() >= size_t(2 * a)) pivots[size_t(2 * (a - 1) + 1)] = RopeAxisPoint(h * 0.5f);
        MakePiece(rope, bodies, pivots, rope->startFree, 1, 0);
    }

    // Second piece: the links a .. last and the end body; link a starts it as a half-length end.
    bodies.clear();
    if (MakeRopeBodies(a, lastLink + 1, rope->endFree, 1, rope->endFree, mass, rope->linkShape, rope->endShape, at.data(),
                       bodies) > 0) {
        if (rope->endBody) bodies.push_back(rope->endBody);
        std::vector<Vec3> pivots;
        if (rope->pivots.size() > size_t(2 * a)) pivots.assign(rope->pivots.begin() + 2 * a, rope->pivots.end());
        if (pivots.size() >= 2) pivots[0] = RopeAxisPoint(-h * 0.5f), pivots[1] = RopeAxisPoint(h);
        MakePiece(rope, bodies, pivots, 1, rope->endFree, 1);
    }

    rope->broken = 1;
    if (ZWPhysicsLink* record = GetLinkRecord(LinkMap(), rope->recordIndex)) {
        record->flags |= kLinkBroken | kLinkGoneA;
        SetLinkParamInt(*record, 2, a);
    }
    rope->cutIndex = -1;
    rope->cutPending = 0;
}

void DestroyRope(QenRope* rope) {
    if (!rope) return;
    SetRopeSound(rope, 0);
    if (!rope->destroyed) {
        for (PhysRigidBody* b : rope->bodies)
            if (b != rope->startBody && b != rope->endBody) RemoveLinkBody(b);
        if (rope->linkShape) rope->linkShape->Release();
        if (rope->endShape) rope->endShape->Release();
        rope->linkShape = rope->endShape = nullptr;
        rope->chain = nullptr;
        rope->bodies.clear();
    }
    rope->destroyed = 1;
    if (rope->listener) {
        if (PhysWorld* world = GetPhysicsWorld()) world->RemoveConstraintListener(rope->listener);
        delete rope->listener;
        rope->listener = nullptr;
    }
    ZWMap* map = LinkMap();
    if (map && rope->models.Count() > 0) {
        ZWRegion::LockItems(*map);
        for (int j = 0; j < rope->models.Count(); ++j) {
            uint32_t handle = *rope->models.At(j);
            if (!handle) continue;
            if (const int32_t* item = rope->regionItems.At(j)) ClearRegionItem(map, rope->region, *item, handle);
            g_QenLinkSystem.pendingModelDeletes.PushBack(handle);
        }
        map->m_regionItemLock.Leave();
    } else {
        for (uint32_t handle : rope->models)
            if (handle) g_QenLinkSystem.pendingModelDeletes.PushBack(handle);
    }
    rope->models.Clear();
    rope->regionItems.Clear();
}

void DeleteRope(QenRope* rope) {
    if (!rope) return;
    KLTArrayOf<QenRope*>& list = g_QenLinkSystem.ropes;
    for (int k = list.Count() - 1; k >= 0; --k)
        if (*list.At(k) == rope) list.RemoveAt(k);
    rope->models.Free();
    rope->regionItems.Free();
    delete rope;
}

void DestroyAllRopes() {
    KLTArrayOf<QenRope*>& list = g_QenLinkSystem.ropes;
    while (list.Count() > 0) {
        QenRope* rope = *list.At(list.Count() - 1);
        DestroyRope(rope);
        DeleteRope(rope);
    }
}

int UpdateRope(QenRope* rope, float dt) {
    ZWMap* map = LinkMap();
    if (rope->modelsPending && !rope->destroyed && RegionLoaded(map, rope->region)) {
        MakeRopeModels(rope);
        rope->modelsPending = 0;
    }
    if (rope->destroyed) {
        DeleteRope(rope);
        return 1;
    }
    if (rope->soundSlot >= 0) {
        Vec3 point, direction;
        SoundPlacement(rope, &point, &direction);
        SetTrackedSoundPlacement(rope->soundSlot, point, direction);
    }
    if (rope->soundTimer != -1.0f) {
        rope->soundTimer -= dt;
        if (rope->soundTimer <= 0.0f) {
            SetRopeSound(rope, 0);
            if (ZWPhysicsLink* l = GetLinkRecord(map, rope->recordIndex)) l->flags &= ~kLinkOption800;
        }
    }
    return 0;
}

void SetRopeSound(QenRope* rope, int on) {
    if (!rope) return;
    const bool allowed = SoundAllowed(rope);
    if (allowed && on && rope->soundSlot < 0) {
        const ZWPhysicsLink* l = GetLinkRecord(LinkMap(), rope->recordIndex);
        float volume = l ? LinkParamFloat(*l, 8) : 0.0f;
        Vec3 point, direction;
        SoundPlacement(rope, &point, &direction);
        rope->soundLoops = volume > 0.0f ? 1 : 0;
        rope->soundSlot = StartTrackedSound(point, direction, l ? LinkRegion(LinkMap(), *l) : -1, std::fabs(volume), 1);
    } else if (rope->soundSlot >= 0 && (!on || !allowed)) {
        StopTrackedSound(rope->soundSlot);
        rope->soundSlot = -1;
    }
}

void MakeRopeModels(QenRope* rope) {
    ZWMap* map = LinkMap();
    const ZWPhysicsLink* l = GetLinkRecord(map, rope->recordIndex);
    if (!map || !l) return;
    const uint32_t linkRef = LinkModelAsset(*l, 0), endRef = LinkModelAsset(*l, 1);
    ModelInstanceHandle probe = AssetModel(map, linkRef);
    if (!probe) return;
    Vec4 linkSize = {};
    GetModelInstanceBoundsSize(probe, linkSize);
    DeleteModelInstance(probe);
    const uint32_t endModelRef = endRef != 0 ? endRef : linkRef;
    Vec4 endSize = linkSize;
    if (endModelRef != linkRef)
        if (ModelInstanceHandle e = AssetModel(map, endModelRef)) GetModelInstanceBoundsSize(e, endSize), DeleteModelInstance(e);
    const int first = rope->FirstLink(), last = rope->LastLink();
    for (int i = first; i <= last; ++i) {
        bool end = (i == first && rope->startFree) || (i == last && rope->endFree);
        ModelInstanceHandle h = AssetModel(map, end ? endModelRef : linkRef);
        if (!h) {
            rope->models.PushBack(0u);
            continue;
        }
        Vec4 centre = {};
        if (GetModelInstanceCentre(centre, h, 0)) centre.w = 0.0f, SetModelInstancePivot(h, centre);
        SetModelInstanceHidden(h, 0);
        const Vec4& s = end ? endSize : linkSize;
        if (end)
            SetModelInstanceScale(h, 1.2f, 1.2f, s.z > 0.0f ? rope->halfLength * 103.0f / s.z : 1.0f);
        else
            SetModelInstanceScale(h, s.x > 0.0f ? 5.0f / s.x : 1.0f, s.y > 0.0f ? 5.0f / s.y : 1.0f,
                                  s.z > 0.0f ? rope->halfLength * 206.0f / s.z : 1.0f);
        rope->models.PushBack(uint32_t(h));
        if (PhysRigidBody* body = BodyAt(rope, i)) {
            Vec3 position, forward, up;
            LinkModelPlacement(body, i == first && rope->startFree, &position, &forward, &up);
            MoveModel(uint32_t(h), position, forward, up);
        }
    }
    ZWRegion::LockItems(*map);
    ZWRegion* region = map->GetRegion(rope->region);
    for (uint32_t handle : rope->models)
        rope->regionItems.PushBack(region && handle ? region->SetItem(kRopeItemKind, int32_t(handle), uint32_t(rope->id)) : -1);
    map->m_regionItemLock.Leave();
}

void RunPendingModelDeletes() {
    KLTArrayOf<uint32_t>& list = g_QenLinkSystem.pendingModelDeletes;
    ZWMap* map = LinkMap();
    for (int k = list.Count() - 1; k >= 0; --k) {
        uint32_t handle = *list.At(k);
        if (handle < 1 || !IsModelInstanceAlive(ModelInstanceHandle(handle))) continue;
        if (map) {
            ZWRegion::LockItems(*map);
            ClearRegionItemOf(map, handle);
            map->m_regionItemLock.Leave();
        }
        DeleteModelInstance(ModelInstanceHandle(handle));
    }
    list.Clear();
}

void ForgetPendingModel(uint32_t handle) {
    if (!handle) return;
    KLTArrayOf<uint32_t>& list = g_QenLinkSystem.pendingModelDeletes;
    for (int k = list.Count() - 1; k >= 0; --k)
        if (*list.At(k) == handle) list.RemoveAt(k);
    for (QenRope* rope : g_QenLinkSystem.ropes)
        for (uint32_t& model : rope->models)
            if (model == handle) model = 0;
}

QenRope* FindRopeById(int32_t id) {
    for (QenRope* rope : g_QenLinkSystem.ropes)
        if (rope->id == id) return rope;
    return nullptr;
}

QenRope* FindRopeByRecord(int recordIndex) {
    for (QenRope* rope : g_QenLinkSystem.ropes)
        if (rope->recordIndex == recordIndex) return rope;
    return nullptr;
}

int GetRopeBodyIndex(const QenRope* rope, const PhysRigidBody* body) {
    if (!rope) return -1;
    for (int i = 0; i < BodiesWithoutEnd(rope); ++i)
        if (rope->bodies[size_t(i)] == body) return i;
    return -1;
}

uint32_t GetRopeLinkModel(const QenRope* rope, int i) {
    if (!rope || i < 0 || i >= BodiesWithoutEnd(rope) || i >= rope->models.Count()) return 0;
    return *rope->models.At(i);
}

int CountRopeBodies() {
    int n = 0;
    for (QenRope* rope : g_QenLinkSystem.ropes)
        if (!rope->destroyed) n += int(rope->bodies.size()) - (rope->startBody ? 1 : 0) - (rope->endBody ? 1 : 0);
    return n;
}

void qentaRopeConstraintListener::ConstraintRemoved(PhysConstraintInstance* instance) {
    const int32_t u = int32_t(instance->GetUserData());
    if (u >= 0) return;
    QenRope* rope = FindRopeById(int32_t(uint32_t(u) & 0x7FFFFFFFu));
    if (!rope) return;
    ZWMap* map = LinkMap();
    ZWPhysicsLink* l = GetLinkRecord(map, rope->recordIndex);
    const PhysRigidBody* ends[2] = {rope->startBody, rope->endBody};
    const uint32_t bits[2] = {kLinkGoneB | kLinkBroken, kLinkGoneC | kLinkBroken};
    for (int k = 0; k < 2; ++k) {
        PhysicsBodyRecord* r = ends[k] ? FindBodyRecordOfRigidBody(ends[k]) : nullptr;
        if (l && r && r->kind == kBodyRecordKindContent && IsContentHidden(map, r->contentIndex)) l->flags |= bits[k];
    }
    if (instance == rope->chain) {
        rope->chainRemoved = 1;
        rope->broken = 1;
        rope->chain = nullptr;
    }
}
