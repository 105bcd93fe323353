#include "physics/content_bodies.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "app/core/console.h"
#include "app/core/sync.h"
#include "app/core/world_axes.h"
#include "game/game_flow.h"
#include "physics/content_body_models.h"
#include "physics/death_fields.h"
#include "physics/door_bodies.h"
#include "physics/dynamic_obstacles.h"
#include "physics/part_hooks.h"
#include "physics/physics_characters.h"
#include "physics/physics_lock.h"
#include "physics/physics_world.h"
#include "physics/region_collision.h"
#include "physics/water/body_water_forces.h"
#include "platform/physics/phys_world.h"
#include "world/map.h"
#include "world/regions/region_walk.h"
#include "world/streaming/preset_runtime.h"
#include "world/uid_table.h"

ContentBodyHooks g_ContentBodyHooks = {};

namespace {

constexpr float kConvexRadius = 0.001f;
constexpr float kMaxContentLinearVelocity = 1000.0f;
constexpr float kRestEpsilon = 0.001f;
constexpr float kRotationEpsilon = 1e-4f;

struct ShapeCacheEntry {
    int32_t assetKind;
    uint32_t assetRef;
    PhysShape* shape;  // one reference held
};

std::vector<ShapeCacheEntry> s_shapeCache;
CriticalSection s_shapeCacheLock;

ContentBodyDesc* FullDesc(const PhysicsObjectDesc* d) { return d ? static_cast<ContentBodyDesc*>(d->user) : nullptr; }
Vec4 V4(const Vec3& v) { return Vec4{v.x, v.y, v.z, 0.0f}; }

// The body's rotation from the game's forward and up (the frame turned the way body placements are).
Vec4 RotationOf(const Vec4& forward, const Vec4& up) {
    Vec3 f = Vec3FromVec4(forward), u = Vec3FromVec4(up);
    if (!Vec3IsFiniteNonZero(f) || !Vec3IsFiniteNonZero(u)) return PhysIdentityRotation();
    f = Vec3Normalise(f);
    Vec3 side = Vec3Cross(f, u);
    if (!Vec3IsFiniteNonZero(side) || Vec3Length(side) < 1e-6f) return PhysIdentityRotation();
    Vec3 x = GameDirectionToPhysics(f), y = GameDirectionToPhysics(Vec3Normalise(side));
    return PhysRotationFromAxes(x, y, Vec3Cross(x, y));
}

// The inverse: forward and up (game axes) of a body rotation.
void AxesOf(const Vec4& rotation, Vec4& forward, Vec4& up) {
    Vec3 f = PhysicsDirectionToGame(PhysRotationAxis(rotation, 0));
    Vec3 side = PhysicsDirectionToGame(PhysRotationAxis(rotation, 1));
    forward = V4(f);
    up = V4(Vec3Cross(side, f));
}

float RotationDistance(const Vec4& a, const Vec4& b) {
    float dot = std::fabs(a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w);
    return dot >= 1.0f ? 0.0f : 2.0f * std::acos(dot);
}

PhysShape* FindCachedShape(int32_t assetKind, uint32_t assetRef) {
    ScopedLock lock(s_shapeCacheLock);
    for (const ShapeCacheEntry& e : s_shapeCache)
        if (e.assetKind == assetKind && e.assetRef == assetRef) {
            e.shape->AddRef();
            return e.shape;
        }
    return nullptr;
}

void CacheShape(int32_t assetKind, uint32_t assetRef, PhysShape* shape) {
    if (assetKind == kAssetKindNeverCached) return;
    ScopedLock lock(s_shapeCacheLock);
    shape->AddRef();
    s_shapeCache.push_back({assetKind, assetRef, shape});
}

const char* GroupName(uint32_t assetRef) {
    ZWMap* map = GetPhysicsOrLiveMap();
    ZWAssetGroup* g = map ? map->GetAssetGroup(int(assetRef >> 16)) : nullptr;
    return g && g->name[0] ? g->name : "Unknown list";
}

// A body of the description, in the world; null when the shape is refused or the kit says no.
PhysRigidBody* BuildBody(ContentBodyDesc& d) {
    PhysShape* shape = FindCachedShape(d.assetKind, d.assetRef);
    if (!shape) {
        shape = BuildContentShape(d.shapeKind, d.shape, GroupName(d.assetRef), d.asset ? d.asset->name : "");
        if (!shape) return nullptr;
        CacheShape(d.assetKind, d.assetRef, shape);
    }
    PhysBodyDesc b;
    b.shape = shape;
    b.motion = d.shapeKind == kContentShapeSphere ? kPhysMotionSphereInertia : kPhysMotionBoxInertia;
    if (d.shapeKind == kContentShapeMesh) b.motion = kPhysMotionKeyframed;  // meshes never move by themselves
    b.position = GameToPhysics(Vec3FromVec4(d.base.position));
    b.rotation = RotationOf(d.base.forward, d.base.up);
    b.mass = d.mass > 0.0f && std::isfinite(d.mass) ? d.mass : 1.0f;
    b.friction = std::isfinite(d.friction) ? d.friction : 0.5f;
    b.restitution = std::isfinite(d.restitution) ? d.restitution : 0.4f;
    b.quality = kPhysQualityMoving;
    b.filterInfo = d.filterInfo;
    PhysRigidBody* body = PhysRigidBody::Create(b);
    shape->Release();
    if (!body) return nullptr;
    if (!d.keepPivot && g_ContentBodyHooks.setPivotToCentre) g_ContentBodyHooks.setPivotToCentre(d.base.modelHandle);
    if (PhysWorld* w = GetPhysicsWorld()) {
        PhysicsWriteScope write;
        w->AddBody(body, 1);
        body->Release();  // the world holds it
    }
    if (d.base.motionMode == 2 || d.base.motionMode == 3) body->SetMotionType(kPhysMotionKeyframed, 1, 1);
    return body;
}

const ZWAsset* AssetOf(ContentBodyDesc* d) { return d ? d->asset : nullptr; }

int CreateContentRecord(PhysicsBodyRecord* r, const PhysicsObjectDesc* base) {
    ContentBodyDesc* d = FullDesc(base);
    if (!d) return 0;
    r->modelHandle = d->base.modelHandle;
    if (PhysicsBodyRecord* live = GetPhysicsBodyByHandle(r->modelHandle); live && !live->retiring) return 0;
    ZWMap* map = GetPhysicsOrLiveMap();
    r->contentIndex = map ? map->FindIndexByUid(kUidContent, d->uid) : -1;
    if (r->contentIndex < 0) r->contentIndex = d->base.contentIndex;
    r->motionMode = d->base.motionMode;
    Vec4 centre = {};
    r->centreOffsetW =
        g_ContentBodyHooks.modelCentreOffset && g_ContentBodyHooks.modelCentreOffset(r->modelHandle, &centre) ? centre.w
                                                                                                               : 0.0f;
    PhysRigidBody* body = d->body;
    if (body) {
        // The handed-over reference: the world keeps the body from here on.
        d->body = nullptr;
        body->SetCollisionFilterInfo(d->filterInfo);
        if (PhysWorld* w = body->World()) {
            w->UpdateCollisionFilterOnEntity(body);
            body->Release();
        } else if (PhysWorld* game = GetPhysicsWorld()) {
            game->AddBody(body, 1);
            body->Release();
        }
        body->SetMotionType(r->motionMode == 1 ? kPhysMotionBoxInertia : kPhysMotionKeyframed, 1, 1);
    } else {
        body = BuildBody(*d);
        if (!body) return 0;
    }
    r->body = body;
    body->SetProperty(kBodyKeyContent, 1);
    CopyContentWaterProperties(body, r->contentIndex);
    const ZWAsset* asset = AssetOf(d);
    if (asset && (asset->flags & kAssetFlagTripMineCarrier)) {
        body->SetMotionType(kPhysMotionKeyframed, 1, 1);
    } else {
        Vec3 lin = GameDirectionToPhysics(Vec3FromVec4(d->linearVelocity)), ang = GameDirectionToPhysics(Vec3FromVec4(d->angularVelocity));
        if (Vec3IsFinite(lin)) body->SetLinearVelocity(Vec3Scale(lin, 0.01f));
        if (Vec3IsFinite(ang)) body->SetAngularVelocity(Vec3Scale(ang, 0.01f));
        body->SetMaxLinearVelocity(kMaxContentLinearVelocity);
    }
    if (g_PhysicsStepHooks.attachImpactSound) g_PhysicsStepHooks.attachImpactSound(body, kBodyKeyContent);
    if (g_ContentBodyHooks.contentBodyChanged) g_ContentBodyHooks.contentBodyChanged(r->contentIndex, body);
    r->surfaceVelocity = Vec4{};
    Vec4 conveyor = {};
    if (r->motionMode == 2 && asset && g_ContentBodyHooks.conveyorVelocity &&
        g_ContentBodyHooks.conveyorVelocity(asset, &conveyor) && (conveyor.x || conveyor.y || conveyor.z))
        r->surfaceVelocity = conveyor;
    std::memset(r->kindState, 0, sizeof r->kindState);
    return 1;
}

void ReleaseContentRecord(PhysicsBodyRecord* r) {
    if (g_ContentBodyHooks.contentBodyChanged) g_ContentBodyHooks.contentBodyChanged(r->contentIndex, nullptr);
    if (g_PhysicsPartHooks.contentBodyReleased) g_PhysicsPartHooks.contentBodyReleased(r);
    if (PhysRigidBody* body = r->body) {
        r->body = nullptr;
        if (PhysWorld* w = body->World()) {
            PhysicsWriteScope write;
            w->RemoveBody(body);
        } else {
            body->Release();
        }
    }
}

ZWContent* ContentOf(ZWMap* map, int content) { return map ? map->GetContent(content) : nullptr; }

const ZWAsset* ContentAsset(ZWMap* map, ZWContent* c) {
    if (!map || !c) return nullptr;
    if (c->assetCache && c->assetCache != &g_ZWEmptyAsset) return c->assetCache;
    return map->GetAssetOfKind((c->attributes & kContentAttrBreakableSet) ? 2 : 5, c->assetRef);
}

int PhysicsKind(const ZWAsset* a) { return a ? int(a->flags & kAssetPhysicsKindMask) : 0; }

}  // namespace

int CheckContentShape(int32_t kind, const ContentShapeBlock& s, char* why, int whySize) {
    auto fail = [&](const char* text) {
        if (why && whySize > 0) std::snprintf(why, size_t(whySize), "%s", text);
        return 0;
    };
    switch (kind) {
    case kContentShapeSphere:
    case kContentShapeBox:
    case kContentShapeCylinder:
        for (float v : s.size)
            if (!std::isfinite(v)) return fail("a size is not a finite number");
        for (float v : s.size)
            if (std::fabs(v) < kMinContentShapeSize) return fail("a size is below 0.005");
        return 1;
    case kContentShapeHull:
    case kContentShapeMesh: {
        const int cap = kind == kContentShapeHull ? kMaxHullPoints : kMaxContentMeshVertices;
        if (s.vertexCount < 3 || !s.vertices) return fail("fewer than 3 points");
        if (s.vertexCount > cap) return fail("more points than a shape may have");
        for (int i = 0; i < 3 * s.vertexCount; ++i)
            if (!std::isfinite(s.vertices[i])) return fail("a point is not a finite number");
        if (kind == kContentShapeHull) return 1;
        if (s.stripCount < 1 || !s.stripLengths || s.indexCount < 3 || !s.indices) return fail("no triangle strips");
        int64_t used = 0;
        for (int i = 0; i < s.stripCount; ++i) {
            if (s.stripLengths[i] < 3) return fail("a strip shorter than 3");
            used += s.stripLengths[i];
        }
        if (used > s.indexCount) return fail("strips past the indices");
        for (int64_t i = 0; i < used; ++i)
            if (s.indices[i] < 0 || s.indices[i] >= s.vertexCount) return fail("an index past the points");
        return 1;
    }
    default:
        return fail("an unknown shape kind");
    }
}

PhysShape* BuildContentShape(int32_t kind, const ContentShapeBlock& s, const char* groupName, const char* assetName) {
    char why[64];
    if (!CheckContentShape(kind, s, why, int(sizeof why))) {
        ConsolePrint("Content body of asset %s (%s) refused: shape kind %d, %s; no body\n", assetName ? assetName : "",
                     groupName ? groupName : "Unknown list", kind, why);
        return nullptr;
    }
    switch (kind) {
    case kContentShapeSphere:
        return PhysCreateSphere(std::fmax(std::fabs(s.size[0]), std::fmax(std::fabs(s.size[1]), std::fabs(s.size[2]))));
    case kContentShapeBox:
        return PhysCreateBox(MakeVec3(std::fabs(s.size[0]), std::fabs(s.size[1]), std::fabs(s.size[2])), kConvexRadius);
    case kContentShapeCylinder:
        return PhysCreateCylinder(MakeVec3(0, 0, -s.size[2]), MakeVec3(0, 0, s.size[2]),
                                  std::fmax(std::fabs(s.size[0]), std::fabs(s.size[1])), kConvexRadius);
    case kContentShapeHull: {
        if (s.vertexCount > kHullWarningPoints) {
            char text[160];
            std::snprintf(text, sizeof text, "convex hull %d verts group: %s asset: %s", s.vertexCount,
                          groupName ? groupName : "Unknown list", assetName ? assetName : "");
            // The pending on-screen message keeps pointing at the last warning (made under the writer side); the
            // HUD shows it outside release mode.
            static char s_shown[160];
            std::snprintf(s_shown, sizeof s_shown, "%s", text);
            PendingScreenMessage = s_shown;
            ConsolePrint("%s\n", text);
        }
        std::vector<Vec3> points(size_t(s.vertexCount));
        for (int i = 0; i < s.vertexCount; ++i)
            points[size_t(i)] = MakeVec3(s.vertices[3 * i], s.vertices[3 * i + 1], s.vertices[3 * i + 2]);
        PhysShape* hull = PhysCreateConvexHull(points.data(), s.vertexCount, kConvexRadius);
        if (!hull) ConsolePrint("Content body of asset %s: its hull spans no volume; no body\n", assetName ? assetName : "");
        return hull;
    }
    default: {
        PhysMeshDesc m = {};
        m.vertices = s.vertices;
        m.vertexCount = s.vertexCount;
        m.indices = s.indices;
        m.indexCount = s.indexCount;
        m.stripLengths = s.stripLengths;
        m.stripCount = s.stripCount;
        m.convexRadius = kConvexRadius;
        m.twoSidedWelding = 1;
        PhysShape* mesh = PhysCreateMesh(m);
        if (!mesh) ConsolePrint("Content body of asset %s: its mesh has no triangle; no body\n", assetName ? assetName : "");
        return mesh;
    }
    }
}

PhysicsBodyRecord* CreateContentBody(ContentBodyDesc& desc) {
    desc.base.user = &desc;
    if (desc.uidKind == kUidKindDoorObject) {
        // The door or window part of the edge with that uid: its door record's kind-1 record.
        ZWMap* map = GetPhysicsOrLiveMap();
        const ZWEdge* edge = map ? map->GetEdge(map->FindIndexByUid(kUidEdge, desc.uid)) : nullptr;
        if (!edge || edge->doorRecord < 0) return nullptr;
        DoorPartDesc part = {};
        part.door = edge->doorRecord;
        part.leaf = desc.leaf;
        part.halfExtents = MakeVec3(desc.shape.size[0], desc.shape.size[1], desc.shape.size[2]);
        part.mass = desc.mass;
        part.friction = desc.friction;
        part.restitution = desc.restitution;
        return CreateDoorPartBody(part);
    }
    if (desc.uidKind != kUidKindContent) return nullptr;
    PhysicsBodyRecord* r = CreatePhysicsBodyRecord(kBodyRecordKindContent, CreateContentRecord, StepContentBody,
                                                   SyncContentBody, ReleaseContentRecord, &desc.base);
    if (!r) {
        // A ready body that found no record is given back.
        if (PhysRigidBody* body = desc.body) {
            desc.body = nullptr;
            if (PhysWorld* w = body->World()) {
                PhysicsWriteScope write;
                w->RemoveBody(body);
            }
            body->Release();
        }
        return nullptr;
    }
    // The trip mines of a carrier that is not part of a breakable set.
    if (g_PhysicsPartHooks.contentBodyCreated) g_PhysicsPartHooks.contentBodyCreated(r, desc.asset, r->contentIndex);
    return r;
}

int DescribeContentBody(ZWMap& map, int content, ContentBodyDesc& d, float* vertices, int maxVertices, int32_t* ints,
                        int maxInts) {
    ZWContent* c = map.GetContent(content);
    const ZWAsset* asset = ContentAsset(&map, c);
    if (!c || !asset) return 0;
    ZWObjectDescription w = {};
    map.SetupObjectDescription(asset, w);
    map.ApplyContentToObject(content, w);
    d = ContentBodyDesc{};
    d.base.motionMode = w.motion;
    d.base.modelHandle = c->modelInstance;
    d.base.contentIndex = content;
    std::memcpy(&d.base.position, w.placement, sizeof(float) * 4);
    std::memcpy(&d.base.forward, w.placement + 4, sizeof(float) * 4);
    std::memcpy(&d.base.up, w.placement + 8, sizeof(float) * 4);
    std::memcpy(&d.linearVelocity, w.second, sizeof(float) * 4);
    std::memcpy(&d.angularVelocity, w.second + 4, sizeof(float) * 4);
    d.uidKind = int32_t(w.ownerKind);
    d.uid = w.ownerUid;
    d.assetKind = int32_t(w.kind);
    d.assetRef = uint32_t(c->assetRef);
    d.asset = asset;
    // The map's shapes: 0 and 1 boxes (the model's or the asset's), 2 round, 3 and 5 stored points.
    d.shapeKind = w.shape == 2 ? kContentShapeSphere : w.shape == 3 ? kContentShapeHull : w.shape == 5 ? kContentShapeMesh
                                                                                                        : kContentShapeBox;
    for (int a = 0; a < 3; ++a) d.shape.size[a] = w.half[a];
    if (d.shapeKind == kContentShapeHull || d.shapeKind == kContentShapeMesh) {
        int indexCount = 0;
        int n = g_ContentBodyHooks.assetGeometry && vertices && ints
                    ? g_ContentBodyHooks.assetGeometry(&map, asset, vertices, maxVertices, ints + maxInts / 2, maxInts / 2,
                                                       &indexCount)
                    : 0;
        d.shape.vertexCount = n;
        d.shape.vertices = vertices;
        if (d.shapeKind == kContentShapeMesh) {
            // Triangles become strips of three.
            int triangles = indexCount / 3 < maxInts / 2 ? indexCount / 3 : maxInts / 2;
            for (int t = 0; t < triangles; ++t) ints[t] = 3;
            d.shape.stripCount = triangles;
            d.shape.stripLengths = ints;
            d.shape.indexCount = indexCount;
            d.shape.indices = ints + maxInts / 2;
        }
    }
    d.filterInfo = w.collisionLayer > 0 ? uint32_t(w.collisionLayer) : kLayerContentBody;
    d.friction = w.friction;
    d.restitution = 0.4f;
    d.mass = w.mass;
    // The item's own body mass over its asset's.
    for (int k = 0; c->fixedPairs.data && k < c->fixedPairs.count && k < kZWContentFixedPairs; ++k)
        if (c->fixedPairs.data[k].key == kContentPairBodyMass && c->fixedPairs.data[k].value >= 1.0f &&
            std::isfinite(c->fixedPairs.data[k].value))
            d.mass = c->fixedPairs.data[k].value;
    return 1;
}

PhysicsBodyRecord* GetOrCreateContentBody(int content, int32_t layer) {
    ZWMap* map = GetPhysicsOrLiveMap();
    ZWContent* c = ContentOf(map, content);
    if (!c || (c->flags & kContentHiddenFlag) || GetContentRigidBody(content)) return nullptr;
    const ZWAsset* asset = ContentAsset(map, c);
    if (!asset) return nullptr;
    int kind = PhysicsKind(asset);
    if (kind < 2) {
        SetContentPhysicsState(content, kind);
        return nullptr;
    }
    constexpr int kMaxPoints = 1024, kMaxInts = 4096;
    static thread_local std::vector<float> points(3 * kMaxPoints);
    static thread_local std::vector<int32_t> ints(kMaxInts);
    ContentBodyDesc d;
    if (!DescribeContentBody(*map, content, d, points.data(), kMaxPoints, ints.data(), kMaxInts)) return nullptr;
    if (layer > 0) d.filterInfo = uint32_t(layer);
    if (d.base.motionMode == 0) d.base.motionMode = 1;
    return CreateContentBody(d);
}

PhysicsBodyRecord* CreateFreePartContentBody(const FreePartBodyRequest& q) {
    ZWMap* map = GetPhysicsOrLiveMap();
    ZWContent* c = ContentOf(map, q.content);
    ContentBodyDesc d = {};
    d.body = q.readyBody;
    if (c) {
        d.base.modelHandle = c->modelInstance;
        d.base.position = c->position, d.base.forward = c->orientationA, d.base.up = c->orientationB;
        d.uid = c->uid;
        d.assetRef = uint32_t(c->assetRef);
        d.asset = ContentAsset(map, c);
        std::memcpy(&d.linearVelocity, c->runtimeBlock1, sizeof d.linearVelocity);
    }
    d.base.motionMode = 1;
    d.base.contentIndex = q.content;
    d.uidKind = kUidKindContent;
    d.assetKind = kAssetKindNeverCached;
    d.shapeKind = kContentShapeBox;
    d.angularVelocity = V4(q.angularVelocity);
    d.filterInfo = q.filterInfo;
    d.mass = q.readyBody ? q.readyBody->GetMass() : 1.0f;
    d.keepPivot = 1;
    PhysicsBodyRecord* r = c ? CreateContentBody(d) : nullptr;
    if (!r) {
        if (PhysRigidBody* body = d.body) {
            if (PhysWorld* w = body->World()) {
                PhysicsWriteScope write;
                w->RemoveBody(body);
            }
            body->Release();
        }
        return nullptr;
    }
    PhysicsWriteScope write;
    r->body->Activate();
    // The push adds impulse / mass to the item's own velocity.
    const float mass = r->body->GetMass();
    if (mass > 0.0f) r->body->SetLinearVelocity(Vec3Add(r->body->GetLinearVelocity(), Vec3Scale(q.impulse, 1.0f / mass)));
    return r;
}

void SetContentPhysicsState(int content, int state) {
    ZWMap* map = GetPhysicsOrLiveMap();
    ZWContent* c = ContentOf(map, content);
    const ZWAsset* asset = ContentAsset(map, c);
    if (!c || !asset) return;
    if (PhysicsKind(asset) >= 2) {
        if (state == 1) c->flags = (c->flags | kContentKeyframedFlag) & ~kContentDynamicFlag;
        if (state == 2) c->flags = (c->flags | kContentDynamicFlag) & ~kContentKeyframedFlag;
    } else {
        if (state == 0) c->flags |= kContentCollisionOffFlag;
        if (state == 1) c->flags &= ~kContentCollisionOffFlag;
    }
    if (PhysicsBodyRecord* r = c->modelInstance ? GetPhysicsBodyByHandle(c->modelInstance) : nullptr) {
        if (state == 1) SetContentBodyMotion(r->modelHandle, 2);
        if (state == 2) SetContentBodyMotion(r->modelHandle, 1);
    } else {
        SetContentCollisionLayer(content, state);
    }
}

void SetContentCollisionLayer(int content, int mode) {
    ZWMap* map = GetPhysicsOrLiveMap();
    ZWContent* c = ContentOf(map, content);
    if (!c) return;
    PhysRigidBody* body = FindContentStaticBody(c->region, c->uid);
    if (!body) return;
    const ZWAsset* asset = ContentAsset(map, c);
    PhysicsWriteScope write;
    uint32_t layer = body->GetCollisionFilterInfo();
    if (mode == 0) layer = kLayerNoCollision;
    else if (mode == 1) layer = asset && (asset->flags & kAssetFlagBreakable) ? kLayerStaticClass3 : kLayerStaticClass0;
    body->SetCollisionFilterInfo(layer);
    if (auto* user = static_cast<RegionBodyRecord*>(body->GetUserData())) user->filterInfo = layer;
    if (PhysWorld* w = body->World()) w->UpdateCollisionFilterOnEntity(body);
}

void SetContentBodyMass(int content, float mass) {
    PhysRigidBody* body = GetContentRigidBody(content);
    if (!body || !std::isfinite(mass)) return;
    PhysicsWriteScope write;
    body->SetMass(mass);
}

void DisableContentCollision(int content) {
    ZWMap* map = GetPhysicsOrLiveMap();
    ZWContent* c = ContentOf(map, content);
    if (!c) return;
    if (PhysRigidBody* body = GetContentRigidBody(content)) {
        RetireBodyRecord(body);
        return;
    }
    const ZWAsset* asset = ContentAsset(map, c);
    if (asset && PhysicsKind(asset) < 2) c->flags |= kContentCollisionOffFlag;
    SetContentCollisionLayer(content, 0);
}

void StepContentBody(PhysicsBodyRecord* r, float dt) {
    if (!r || r->retiring || !r->body || !(dt > 0.0f)) return;
    if (r->motionMode != 2 && r->motionMode != 1) return;
    ZWContent* c = ContentOf(GetPhysicsOrLiveMap(), r->contentIndex);
    if (!c) return;
    PhysRigidBody* body = r->body;
    Vec3 target = GameToPhysics(Vec3FromVec4(c->position));
    Vec4 rotation = RotationOf(c->orientationA, c->orientationB);
    if (!Vec3IsFinite(target)) return;
    if (r->motionMode == 1) {
        // A loose item waits where the map put it until its region has the collision it would land on; it would
        // fall through the floor otherwise. It is held at the map's place (its record follows the body, which each
        // step lets sink a little) and kept awake: held still long enough, the kit puts it to sleep in mid-air and
        // it would never fall.
        const Vec3 placed = GameToPhysics(Vec3FromVec4(c->savedPosition));
        if (c->region >= 0 && !IsRegionCollisionBuilt(c->region) && body->GetMotionType() != kPhysMotionFixed &&
            Vec3IsFinite(placed)) {
            body->SetLinearVelocity(MakeVec3(0, 0, 0));
            body->SetAngularVelocity(MakeVec3(0, 0, 0));
            body->SetTransform({placed, rotation});
            body->Activate();
        }
        return;
    }
    Vec3 at = body->GetPosition();
    Vec3 delta = Vec3Sub(target, at);
    if (Vec3Length(delta) / dt > body->GetMaxLinearVelocity()) {
        body->SetLinearVelocity(MakeVec3(0, 0, 0));
        body->SetAngularVelocity(MakeVec3(0, 0, 0));
        body->SetTransform({target, rotation});
    } else if (Vec3Length(body->GetLinearVelocity()) > 0.0f || Vec3Length(body->GetAngularVelocity()) > 0.0f ||
               RotationDistance(body->GetRotation(), rotation) > kRotationEpsilon || std::fabs(delta.x) > kRestEpsilon ||
               std::fabs(delta.y) > kRestEpsilon || std::fabs(delta.z) > kRestEpsilon) {
        PhysApplyHardKeyframe(body, target, rotation, 1.0f / dt);
    }
}

void SyncContentBody(PhysicsBodyRecord* r) {
    if (!r || !r->body) return;
    ZWMap* map = GetPhysicsOrLiveMap();
    ZWContent* c = ContentOf(map, r->contentIndex);
    PhysRigidBody* body = r->body;
    Vec4 position = V4(PhysicsToGame(body->GetPosition()));
    Vec4 forward, up;
    AxesOf(body->GetRotation(), forward, up);
    if (g_ContentBodyHooks.moveModel && r->modelHandle) g_ContentBodyHooks.moveModel(r->modelHandle, position, forward, up);
    if (!c) return;
    if (r->motionMode != 2) {
        position.w = c->position.w;
        c->position = position;
        c->orientationA = forward;
        c->orientationB = up;
        Vec4 lin = V4(Vec3Scale(PhysicsDirectionToGame(body->GetLinearVelocity()), 100.0f));
        Vec4 ang = V4(Vec3Scale(PhysicsDirectionToGame(body->GetAngularVelocity()), 100.0f));
        std::memcpy(c->runtimeBlock1, &lin, sizeof lin);
        std::memcpy(c->runtimeBlock1 + sizeof lin, &ang, sizeof ang);
    }
    if (body->IsActive() && map) map->GetContentRect(c->region, r->contentIndex);
}

void ClearContentShapeCache() {
    ScopedLock lock(s_shapeCacheLock);
    for (ShapeCacheEntry& e : s_shapeCache) e.shape->Release();
    s_shapeCache.clear();
}

int ContentShapeCacheCount() {
    ScopedLock lock(s_shapeCacheLock);
    return int(s_shapeCache.size());
}

PhysicsBodyRecord* CreateBoxContentBody(int content, float halfSize, int32_t motion, float mass) {
    ZWContent* c = ContentOf(GetPhysicsOrLiveMap(), content);
    if (!c) return nullptr;
    ContentBodyDesc d = {};
    d.base.motionMode = motion;
    d.base.modelHandle = c->modelInstance;
    d.base.contentIndex = content;
    d.base.position = c->position, d.base.forward = c->orientationA, d.base.up = c->orientationB;
    d.uidKind = kUidKindContent;
    d.uid = c->uid;
    d.assetKind = kAssetKindNeverCached;
    d.shapeKind = kContentShapeBox;
    d.shape.size[0] = d.shape.size[1] = d.shape.size[2] = halfSize;
    d.filterInfo = kLayerContentBody;
    d.mass = mass;
    d.keepPivot = 1;
    return CreateContentBody(d);
}

int ActivateLoadedRegionContent(ZWMap& map) {
    int made = 0;
    for (int r = 0; r < map.GetRegionCount(); ++r) {
        ZWRegion* region = map.GetRegion(r);
        if (!region || !region->IsLoaded() || region->objectDescs.Count() <= 0) continue;
        // Door leaves take their bodies from the door parts' own pass; content items here.
        for (int i = 0; const ZWObjectDescription* d = GetRegionObjectDesc(*region, i); ++i)
            if (d->ownerKind == uint32_t(kUidKindContent) && GetOrCreateContentBody(map.FindIndexByUid(kUidContent, d->ownerUid)))
                ++made;
        region->objectDescs.Clear();
    }
    return made;
}

int CreateAreaDeathFields(ZWMap& map) {
    int made = 0;
    for (int c = 0; c < map.GetContentCount(); ++c)
        if (ZWContent* item = map.GetContent(c); item && item->spawnState != kZWContentPooled)
            made += CreateDeathField(c, ContentAsset(&map, item), item->modelInstance);
    return made;
}

int CreateAreaContentBodies(ZWMap& map) {
    int made = 0;
    // A pooled item is out of play: it has no body until play takes it again.
    for (int c = 0; c < map.GetContentCount(); ++c)
        if (const ZWContent* item = map.GetContent(c); item && item->spawnState != kZWContentPooled && GetOrCreateContentBody(c))
            ++made;
    return made;
}

namespace {

// Play starts (after the content models): every movable item of the area gets its body, and every item of a
// death-field asset its field, keyed by the item's model (the map queues the field's removal when it releases it).
void StartOfPlay(void*) {
    ZWMap* map = GetPhysicsMap();
    if (!map || !GetPhysicsWorld()) return;
    if (int made = CreateAreaContentBodies(*map)) ConsolePrint("Content bodies: %d made\n", made);
    if (int fields = CreateAreaDeathFields(*map)) ConsolePrint("Death fields: %d made\n", fields);
}

// Play is reset: the items' bodies go with the next sub-step and the shapes are given back; the death fields go.
void ResetPlay(void*) {
    ClearDynamicObstacles();
    if (GetPhysicsWorld()) ClearDeathFields();
    if (GetPhysicsWorld())
        for (int i = 0; i < GetBodyRecordCount(); ++i)
            if (GetBodyRecord(i)->kind == kBodyRecordKindContent) RetireBodyRecord(GetBodyRecord(i)->body);
    ClearContentShapeCache();
}

}  // namespace

void PushContentBody(int content, const Vec4& push) {
    PhysRigidBody* body = GetContentRigidBody(content);
    if (!body || !std::isfinite(push.x) || !std::isfinite(push.y) || !std::isfinite(push.z)) return;
    PhysicsWriteScope write;
    body->ApplyLinearImpulse(GameToPhysics(MakeVec3(push.x, push.y, push.z)));
}

int InstallContentBodies() {
    g_PhysicsPartHooks.createFreePartBody = CreateFreePartContentBody;
    // The presets' content actions: a shown item gets its body (or its physics state), a hidden one loses its
    // collision, a pushed one is made dynamic and pushed.
    PresetRuntimeServices& presets = g_PresetRuntimeServices;
    presets.showContentBody = [](QenMap&, int content) {
        if (!GetContentRigidBody(content)) GetOrCreateContentBody(content);
    };
    presets.suspendContentBody = [](QenMap&, int content) { DisableContentCollision(content); };
    presets.hasContentBody = [](uint32_t handle) { return GetPhysicsBodyByHandle(handle) ? 1 : 0; };
    presets.setContentBodyMotion = [](uint32_t handle, int motion) { SetContentBodyMotion(handle, motion); };
    presets.pushContentBody = [](QenMap&, int content, const Vec4& push) { PushContentBody(content, push); };
    InstallContentBodyModelServices();
    int ok = RegisterGameFlowStep(kStepsStartOfPlay, StartOfPlay, nullptr);
    ok &= RegisterGameFlowStep(kStepsResetPlaySession, ResetPlay, nullptr);
    return ok;
}
