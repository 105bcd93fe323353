#include "physics/region_collision.h"

#include <cmath>

#include "app/core/console.h"
#include "app/core/sync.h"
#include "physics/physics_characters.h"
#include "physics/physics_lock.h"
#include "physics/physics_world.h"
#include "world/map.h"
#include "world/uid_table.h"

namespace {

constexpr float kConvexRadius = 0.001f;
constexpr uint32_t kRectBlockerFlag = 0x40;

struct RegionSlot {
    int32_t owner = kZWRegionNone;  // region index, -2 free
    int32_t noPieces = 0;
    int32_t built = 0;
    KLTArrayOf<PhysRigidBody*> bodies;
};

struct CacheEntry {
    int32_t refs;
    int32_t kind;
    int32_t key;
    PhysShape* shape;
};

RegionSlot s_slots[kRegionCollisionSlots];
CriticalSection s_slotLock;  // the region-item lock of the slots, taken alone
KLTArrayOf<CacheEntry> s_cache;
CriticalSection s_cacheLock;
RegionPieceSource_Fn s_source = FillRegionPiecesFromRects;
RegionSlot* SlotOf(int region) {
    for (RegionSlot& s : s_slots)
        if (s.owner == region) return &s;
    return nullptr;
}

Vec4 PieceRotation(const RegionPhysicsPiece& p) {
    Vec3 x = GameDirectionToPhysics(p.forward), y = GameDirectionToPhysics(p.up);
    if (!Vec3IsFiniteNonZero(x) || !Vec3IsFiniteNonZero(y)) return PhysIdentityRotation();
    x = Vec3Normalise(x);
    Vec3 z = Vec3Cross(x, y);
    if (!Vec3IsFiniteNonZero(z) || Vec3Length(z) < 1e-4f) return PhysIdentityRotation();
    z = Vec3Normalise(z);
    y = Vec3Cross(z, x);
    return PhysRotationFromAxes(x, y, z);
}

// Checks a mesh piece's arrays against each other; a message and 0 for a broken one.
int CheckMeshPiece(int region, int index, const RegionPhysicsPiece& p) {
    if (p.vertexCount < 3 || !p.vertices || p.stripCount < 1 || !p.stripLengths || p.indexCount < 3 || !p.indices) {
        ConsolePrint("Region %d collision: mesh piece %d has %d vertices, %d strips and %d indices; no body\n", region,
                     index, p.vertexCount, p.stripCount, p.indexCount);
        return 0;
    }
    int64_t used = 0;
    for (int s = 0; s < p.stripCount; ++s) {
        if (p.stripLengths[s] < 3) {
            ConsolePrint("Region %d collision: mesh piece %d strip %d is %d long; no body\n", region, index, s,
                         p.stripLengths[s]);
            return 0;
        }
        used += p.stripLengths[s];
    }
    if (used > p.indexCount) {
        ConsolePrint("Region %d collision: mesh piece %d strips need %lld indices of %d; no body\n", region, index,
                     (long long)used, p.indexCount);
        return 0;
    }
    for (int i = 0; i < used; ++i)
        if (p.indices[i] < 0 || p.indices[i] >= p.vertexCount) {
            ConsolePrint("Region %d collision: mesh piece %d index %d names vertex %d of %d; no body\n", region, index, i,
                         p.indices[i], p.vertexCount);
            return 0;
        }
    for (int i = 0; i < 3 * p.vertexCount; ++i)
        if (!std::isfinite(p.vertices[i])) {
            ConsolePrint("Region %d collision: mesh piece %d has a vertex that is not a number; no body\n", region, index);
            return 0;
        }
    return 1;
}

// The shape of a piece with a reference for the caller; null (with a message for bad data) when
// the piece gets no body.
PhysShape* PieceShape(int region, int index, const RegionPhysicsPiece& p, bool* cachedMesh) {
    *cachedMesh = false;
    Vec3 s = p.size;
    switch (p.shapeKind) {
    case kPieceSphere: {
        float r = std::fmax(s.x, std::fmax(s.y, s.z));
        return PhysCreateSphere(r);
    }
    case kPieceBox:
        return PhysCreateBox(MakeVec3(std::fabs(s.x), std::fabs(s.y), std::fabs(s.z)), kConvexRadius);
    case kPieceCylinder:
        return PhysCreateCylinder(MakeVec3(0, 0, -s.z), MakeVec3(0, 0, s.z), std::fmax(std::fabs(s.x), std::fabs(s.y)),
                                  kConvexRadius);
    case kPieceMesh:
    case kPieceSharedMesh: {
        if (PhysShape* shared = FindCachedMeshShape(p.cacheKey, p.cacheKind)) {
            *cachedMesh = true;
            return shared;
        }
        if (!CheckMeshPiece(region, index, p)) return nullptr;
        PhysMeshDesc d = {};
        d.vertices = p.vertices;
        d.vertexCount = p.vertexCount;
        d.indices = p.indices;
        d.indexCount = p.indexCount;
        d.stripLengths = p.stripLengths;
        d.stripCount = p.stripCount;
        d.convexRadius = kConvexRadius;
        d.twoSidedWelding = 1;
        PhysShape* mesh = PhysCreateMesh(d);
        if (!mesh) {
            ConsolePrint("Region %d collision: mesh piece %d has no triangle; no body\n", region, index);
            return nullptr;
        }
        *cachedMesh = AddCachedMeshShape(mesh, p.cacheKind, p.cacheKey) == 1;
        return mesh;
    }
    default:
        ConsolePrint("Region %d collision: piece %d has shape kind %d; no body\n", region, index, p.shapeKind);
        return nullptr;
    }
}

// A new piece of a rectangle, centred on it at the given height, unturned and uncached.
RegionPhysicsPiece* RectPiece(RegionCollisionInput* in, const ZWRect& rect, float height) {
    RegionPhysicsPiece* p = in->pieces.PushBack();
    if (!p) return nullptr;
    p->position = MakeVec3((rect.x1 + rect.x2) * 0.5f, (rect.y1 + rect.y2) * 0.5f, height);
    p->forward = MakeVec3(1, 0, 0);
    p->up = MakeVec3(0, 1, 0);
    p->sourceKind = kPieceSourceRect;
    p->sourceId = rect.uid;
    p->cacheKind = -1;
    p->cacheKey = -1;
    p->firstSharedVertex = -1;
    return p;
}

void AppendBlockers(ZWMap* map, int region, RegionCollisionInput* in) {
    ZWRegion* r = map ? map->GetRegion(region) : nullptr;
    if (!r) return;
    for (int k = 0; k < r->rects.Count(); ++k) {
        ZWRect* rect = map->GetRect(*r->rects.At(k));
        if (!rect || !(rect->flags & kRectBlockerFlag)) continue;
        RegionPhysicsPiece* p = RectPiece(in, *rect, (rect->top + rect->base) * 0.5f);
        if (!p) return;
        p->size = MakeVec3((rect->MaxX() - rect->MinX()) * 0.005f, (rect->MaxY() - rect->MinY()) * 0.005f,
                           std::fabs(rect->top - rect->base) * 0.005f);
        p->shapeKind = kPieceBox;
        p->collisionClass = 4;
        p->restitution = 0.1f;
        p->friction = 1.0f;
    }
}

}  // namespace

void RegionCollisionInput::Free() {
    pieces.Free();
    sharedVertices.Free();
    ownVertices.Free();
    ownInts.Free();
}

int RegionCollisionLayer(int collisionClass) {
    switch (collisionClass) {
    case 0: return kLayerStaticClass0;
    case 1: return kLayerNoCollision;
    case 2: return kLayerStaticClass2;
    case 3: return kLayerStaticClass3;
    case 4: return kLayerBlocker;
    default: return -1;
    }
}

void SetRegionPieceSource(RegionPieceSource_Fn source) { s_source = source; }

int FillRegionPiecesFromRects(ZWMap* map, int region, RegionCollisionInput* out) {
    ZWRegion* r = map ? map->GetRegion(region) : nullptr;
    if (!r || !out) return 0;
    int rects = r->rects.Count() > 0 ? r->rects.Count() : 0;
    // Own storage first, pointers after: the arrays do not move once filled.
    float* verts = rects ? out->ownVertices.PushBackN(12 * rects) : nullptr;
    int32_t* ints = rects ? out->ownInts.PushBackN(5 * rects) : nullptr;
    if (rects && (!verts || !ints)) return 0;
    int made = 0;
    for (int k = 0; k < rects; ++k) {
        ZWRect* rect = map->GetRect(*r->rects.At(k));
        if (!rect || (rect->flags & kRectBlockerFlag)) continue;
        float hx = (rect->MaxX() - rect->MinX()) * 0.005f, hy = (rect->MaxY() - rect->MinY()) * 0.005f;
        if (!(hx > 0.0f) || !(hy > 0.0f)) continue;
        float* v = verts + 12 * made;
        const float corners[4][2] = {{-hx, -hy}, {hx, -hy}, {-hx, hy}, {hx, hy}};
        for (int c = 0; c < 4; ++c) v[3 * c] = corners[c][0], v[3 * c + 1] = corners[c][1], v[3 * c + 2] = 0.0f;
        int32_t* strip = ints + 5 * made;
        strip[0] = 4;
        strip[1] = 0, strip[2] = 1, strip[3] = 2, strip[4] = 3;
        RegionPhysicsPiece* p = RectPiece(out, *rect, rect->base);
        if (!p) return made ? 1 : 0;
        p->size = MakeVec3(hx, hy, 0.0f);
        p->vertexCount = 4;
        p->vertices = v;
        p->stripCount = 1;
        p->stripLengths = strip;
        p->indexCount = 4;
        p->indices = strip + 1;
        p->shapeKind = kPieceMesh;
        p->collisionClass = 0;
        p->restitution = 0.2f;
        p->friction = 0.8f;
        ++made;
    }
    return 1;
}

int BuildRegionCollision(ZWMap* map, int region, RegionCollisionInput* in) {
    RegionSlot* slot = nullptr;
    {
        ScopedLock lock(s_slotLock);
        if (SlotOf(region)) return 0;
        slot = SlotOf(kZWRegionNone);
        if (!slot) {
            ConsolePrint("Region %d collision: all %d slots are in use; the region has no collision\n", region,
                         kRegionCollisionSlots);
            return 0;
        }
        slot->owner = region;
        slot->noPieces = 0;
        slot->built = 0;
        slot->bodies.Clear();
    }
    // Without an input the build fills one of its own (with the blockers), freed when it returns.
    struct OwnedInput {
        RegionCollisionInput input = {};
        ~OwnedInput() { input.Free(); }
    } own;
    if (!in) in = &own.input;
    AppendBlockers(map, region, in);
    if (in->pieces.Count() <= 0) {
        slot->noPieces = 1;
        slot->built = 1;
        return 1;
    }
    if (in->sharedVertices.Count() >= 3) {
        // Eight copies of the last vertex, as the mesher's readers expect past the end.
        int last = in->sharedVertices.Count() - 3;
        // Copied out first: growing the array frees the block the last vertex lies in.
        const float vertex[3] = {*in->sharedVertices.At(last), *in->sharedVertices.At(last + 1),
                                 *in->sharedVertices.At(last + 2)};
        for (int copy = 0; copy < 8; ++copy)
            for (float v : vertex) in->sharedVertices.PushBack(v);
    }
    PhysWorld* world = GetPhysicsWorld();
    int sharedVertexCount = in->sharedVertices.Count() / 3;
    for (int i = 0; i < in->pieces.Count(); ++i) {
        RegionPhysicsPiece p = *in->pieces.At(i);
        if (slot->bodies.Count() >= kMaxRegionBodies) {
            ConsolePrint("Region %d collision: more than %d pieces; the rest are left out\n", region, kMaxRegionBodies);
            break;
        }
        if (!Vec3IsFinite(p.position) || !Vec3IsFinite(p.size) || !Vec3IsFinite(p.forward) || !Vec3IsFinite(p.up) ||
            !std::isfinite(p.friction) || !std::isfinite(p.restitution)) {
            ConsolePrint("Region %d collision: piece %d has numbers that are not finite; no body\n", region, i);
            continue;
        }
        int layer = RegionCollisionLayer(p.collisionClass);
        if (layer < 0) {
            ConsolePrint("Region %d collision: piece %d has collision class %d; no body\n", region, i, p.collisionClass);
            continue;
        }
        if ((p.shapeKind == kPieceMesh || p.shapeKind == kPieceSharedMesh) && p.firstSharedVertex >= 0) {
            if (int64_t(p.firstSharedVertex) + p.vertexCount > sharedVertexCount) {
                ConsolePrint("Region %d collision: piece %d names vertices past the region's %d; no body\n", region, i,
                             sharedVertexCount);
                continue;
            }
            p.vertices = in->sharedVertices.At(3 * p.firstSharedVertex);
        }
        bool cachedMesh = false;
        PhysShape* shape = PieceShape(region, i, p, &cachedMesh);
        if (!shape) continue;
        auto* record = new RegionBodyRecord{uint32_t(layer), p.sourceKind, p.sourceId, p.cacheKind, p.cacheKey};
        PhysBodyDesc d;
        d.shape = shape;
        d.motion = kPhysMotionFixed;
        d.position = GameToPhysics(p.position);
        d.rotation = PieceRotation(p);
        d.friction = p.friction;
        d.restitution = p.restitution;
        d.filterInfo = uint32_t(layer);
        d.userData = record;
        PhysRigidBody* body = PhysRigidBody::Create(d);
        shape->Release();
        if (!body) {
            if (cachedMesh) ReleaseCachedMeshShape(p.cacheKind, p.cacheKey);
            delete record;
            continue;
        }
        if (!cachedMesh) record->cacheKind = -1;
        slot->bodies.PushBack(body);
    }
    int n = slot->bodies.Count();
    if (n > 0 && world) {
        {
            PhysicsWriteScope write;
            world->AddBodies(slot->bodies.begin(), n, 1);
        }
        for (int i = 0; i < n; ++i) {
            PhysRigidBody* body = *slot->bodies.At(i);
            body->Release();  // the world holds it now
            body->SetProperty(kBodyKeyRegionStatic, 1);
            if (g_PhysicsStepHooks.attachImpactSound) g_PhysicsStepHooks.attachImpactSound(body, kBodyKeyRegionStatic);
        }
    }
    slot->built = 1;
    CollectPhysicsGarbage();
    return 1;
}

int BuildRegionCollisionFromSource(ZWMap* map, int region) {
    RegionCollisionInput input = {};
    if (s_source) s_source(map, region, &input);
    int ok = BuildRegionCollision(map, region, &input);
    input.Free();
    return ok;
}

void RemoveRegionCollision(int region) {
    RegionSlot* slot;
    {
        ScopedLock lock(s_slotLock);
        slot = SlotOf(region);
        if (!slot || region == kZWRegionNone) return;
    }
    int n = slot->bodies.Count() > 0 ? slot->bodies.Count() : 0;
    KLTArrayOf<RegionBodyRecord*> records = {};
    KLTArrayOf<int32_t> meshes = {};
    for (int i = 0; i < n; ++i) {
        PhysRigidBody* body = *slot->bodies.At(i);
        records.PushBack(static_cast<RegionBodyRecord*>(body->GetUserData()));
        meshes.PushBack(body->Shape()->Type() == kPhysShapeMesh ? 1 : 0);
    }
    if (n > 0) {
        PhysicsWriteScope write;
        for (int i = 0; i < n; ++i) {
            PhysRigidBody* body = *slot->bodies.At(i);
            // A body never added to a world is still held by the slot.
            if (body->World()) body->World()->RemoveBody(body);
            else body->Release();
        }
    }
    for (int i = 0; i < n; ++i) {
        RegionBodyRecord* r = *records.At(i);
        if (r && *meshes.At(i) && r->cacheKind >= 0) ReleaseCachedMeshShape(r->cacheKind, r->cacheKey);
        delete r;
    }
    records.Free();
    meshes.Free();
    ScopedLock lock(s_slotLock);
    slot->bodies.Free();
    slot->owner = kZWRegionNone;
    slot->noPieces = 0;
    slot->built = 0;
}

void RemoveAllRegionCollision() {
    for (RegionSlot& s : s_slots)
        if (s.owner != kZWRegionNone) RemoveRegionCollision(s.owner);
}

int IsRegionCollisionBuilt(int region) {
    if (region < -1) return 0;
    ScopedLock lock(s_slotLock);
    RegionSlot* s = SlotOf(region);
    return s && s->built ? 1 : 0;
}

int RegionCollisionBodyCount(int region) {
    ScopedLock lock(s_slotLock);
    RegionSlot* s = region == kZWRegionNone ? nullptr : SlotOf(region);
    return s && s->bodies.Count() > 0 ? s->bodies.Count() : 0;
}

PhysRigidBody* RegionCollisionBody(int region, int i) {
    ScopedLock lock(s_slotLock);
    RegionSlot* s = region == kZWRegionNone ? nullptr : SlotOf(region);
    PhysRigidBody** b = s ? s->bodies.At(i) : nullptr;
    return b ? *b : nullptr;
}

int RegionCollisionSlotsInUse() {
    ScopedLock lock(s_slotLock);
    int n = 0;
    for (const RegionSlot& s : s_slots) n += s.owner != kZWRegionNone;
    return n;
}

PhysRigidBody* FindContentStaticBody(int region, uint32_t contentUid) {
    ScopedLock lock(s_slotLock);
    RegionSlot* s = region == kZWRegionNone ? nullptr : SlotOf(region);
    if (!s) return nullptr;
    for (int i = 0; i < s->bodies.Count(); ++i) {
        PhysRigidBody* body = *s->bodies.At(i);
        auto* r = static_cast<RegionBodyRecord*>(body->GetUserData());
        if (r && r->sourceKind == kPieceSourceContent && r->sourceId == contentUid) return body;
    }
    return nullptr;
}

uint32_t RegionBodyModelInstance(ZWMap& map, const PhysRigidBody* body) {
    if (!body || !body->HasProperty(kBodyKeyRegionStatic)) return 0;
    const auto* r = static_cast<const RegionBodyRecord*>(body->GetUserData());
    if (!r) return 0;
    switch (r->sourceKind) {
    case kPieceSourceRect:
    case kPieceSourceRectB: {
        const ZWRect* rect = map.GetRect(map.FindIndexByUid(kUidRect, r->sourceId));
        return rect ? rect->modelHandle[r->sourceKind == kPieceSourceRect ? 1 : 0] : 0;
    }
    case kPieceSourceEdge: {
        const ZWEdge* e = map.GetEdge(int(r->sourceId));
        return e ? e->modelInstance : 0;
    }
    case kPieceSourceContent: {
        const ZWContent* c = map.GetContent(map.FindIndexByUid(kUidContent, r->sourceId));
        return c ? c->modelInstance : 0;
    }
    default: return 0;
    }
}

int AddCachedMeshShape(PhysShape* shape, int32_t cacheKind, int32_t cacheKey) {
    if (!shape || cacheKind != kCacheKindShared) return 0;
    ScopedLock lock(s_cacheLock);
    CacheEntry* e = s_cache.PushBack();
    if (!e) return 0;
    shape->AddRef();
    *e = {1, cacheKind, cacheKey, shape};
    return 1;
}

PhysShape* FindCachedMeshShape(int32_t cacheKey, int32_t cacheKind) {
    if (cacheKind != kCacheKindShared) return nullptr;
    ScopedLock lock(s_cacheLock);
    for (int i = 0; i < s_cache.Count(); ++i) {
        CacheEntry* e = s_cache.At(i);
        if (e->kind == cacheKind && e->key == cacheKey) {
            ++e->refs;
            e->shape->AddRef();
            return e->shape;
        }
    }
    return nullptr;
}

void ReleaseCachedMeshShape(int32_t cacheKind, int32_t cacheKey) {
    ScopedLock lock(s_cacheLock);
    for (int i = 0; i < s_cache.Count(); ++i) {
        CacheEntry* e = s_cache.At(i);
        if (e->kind != cacheKind || e->key != cacheKey) continue;
        if (--e->refs <= 0) {
            e->shape->Release();
            s_cache.RemoveAt(i);
        }
        return;
    }
}

int CachedMeshShapeCount() {
    ScopedLock lock(s_cacheLock);
    return s_cache.Count() > 0 ? s_cache.Count() : 0;
}
