#include "physics/mesher_collision.h"

#include <map>
#include <vector>

#include "app/core/console.h"
#include "app/core/sync.h"
#include "physics/content_bodies.h"
#include "physics/region_collision.h"
#include "app/core/world_axes.h"
#include "world/map.h"
#include "world/regions/region_services.h"
#include "world/streaming/mesher.h"
#include "world/uid_table.h"

namespace {

constexpr uint32_t kTagIndexMask = 0xFFFFu;

// A piece as the region's physics job will build it: the mesher's output (a mesh in world positions, one
// strip) or a static content item's shape at its place.
struct KeptPiece {
    int32_t sourceKind = kPieceSourceSurface;
    uint32_t sourceId = 0;
    int32_t shapeKind = kPieceMesh;
    int32_t collisionClass = 0;
    Vec3 size = MakeVec3(0, 0, 0);
    Vec3 position = MakeVec3(0, 0, 0);
    Vec3 forward = MakeVec3(1, 0, 0);
    Vec3 up = MakeVec3(0, 1, 0);
    float restitution = 0.2f, friction = 0.8f;
    std::vector<float> vertices;
    std::vector<int32_t> indices;
    std::vector<int32_t> strips;  // empty: one strip of all the indices
};

constexpr int kMaxContentPoints = 1024, kMaxContentInts = 4096;

// The centre of the asset's model in its own space (game units); zero when the model or its box is unknown.
Vec3 ModelCentre(const ZWAsset* asset) {
    const uint32_t model = g_ZWModelServices.assetModel ? g_ZWModelServices.assetModel(asset, 0, -1) : 0;
    Vec3 lo, hi;
    if (!model || !g_ZWModelServices.getBounds || !g_ZWModelServices.getBounds(model, lo, hi)) return MakeVec3(0, 0, 0);
    const Vec3 c = Vec3Scale(Vec3Add(lo, hi), 0.5f);
    return Vec3IsFinite(c) ? c : MakeVec3(0, 0, 0);
}

CriticalSection s_lock;
std::map<int, std::vector<KeptPiece>> s_regions;

void SourceOf(ZWMap* map, int region, uint32_t ownerTag, int32_t kind, KeptPiece& p) {
    p.sourceKind = kPieceSourceSurface;
    p.sourceId = ownerTag;
    switch (kind) {
        case kZWJobTiledWall:
        case kZWJobWallQuad:
        case kZWJobOpeningWall:
        case kZWJobPanelGrid: {
            const int edge = map ? map->FindIndexByUid(kUidEdge, ownerTag) : -1;
            if (edge >= 0) p.sourceKind = kPieceSourceEdge, p.sourceId = uint32_t(edge);
            break;
        }
        case kZWJobTiledFloor:
        case kZWJobFloorQuad: p.sourceKind = kPieceSourceRect; break;
        case kZWJobSegmentRun: {
            const ZWRegion* r = map ? map->GetRegion(region) : nullptr;
            const int32_t* index = r ? r->connectedContent.At(int(ownerTag & kTagIndexMask)) : nullptr;
            const ZWConnectedContent* c = index ? map->GetConnectedContent(*index) : nullptr;
            if (c) p.sourceKind = kPieceSourceConnected, p.sourceId = c->uid;
            break;
        }
        default: break;
    }
}

}  // namespace

void AddMesherCollision(ZWMap* map, int region, uint32_t ownerTag, int32_t kind, const ZWMesherCollisionOutput& out) {
    if (region < -1 || !out.vertices || !out.indices || out.vertexCount < 3 || out.indexCount < 3) return;
    KeptPiece p;
    SourceOf(map, region, ownerTag, kind, p);
    p.vertices.assign(out.vertices, out.vertices + 3 * size_t(out.vertexCount));
    p.indices.assign(out.indices, out.indices + size_t(out.indexCount));
    ScopedLock lock(s_lock);
    s_regions[region].push_back(std::move(p));
}

void TakeMesherCollision(uint32_t ownerTag, int32_t kind, const ZWMesherCollisionOutput& output) {
    ZWMap* map = GetLiveMap();
    if (map) AddMesherCollision(map, map->m_services.buildingRegion, ownerTag, kind, output);
}

int AddStaticContentPiece(ZWMap* map, int region, int content, int collisionClass) {
    ZWContent* c = map ? map->GetContent(content) : nullptr;
    if (region < -1 || !c || RegionCollisionLayer(collisionClass) < 0) return 0;
    std::vector<float> points(3 * kMaxContentPoints);
    std::vector<int32_t> ints(kMaxContentInts);
    ContentBodyDesc d;
    if (!DescribeContentBody(*map, content, d, points.data(), kMaxContentPoints, ints.data(), kMaxContentInts) ||
        !d.asset || (d.asset->flags & kAssetPhysicsKindMask) != 1)
        return 0;
    char why[64] = "a convex hull";
    const bool known = d.shapeKind == kContentShapeBox || d.shapeKind == kContentShapeSphere ||
                       d.shapeKind == kContentShapeMesh;
    if (!known || !CheckContentShape(d.shapeKind, d.shape, why, int(sizeof why))) {
        ConsolePrint("Static content %u (asset %s) has no collision: %s\n", c->uid, d.asset->name, why);
        return 0;
    }
    KeptPiece p;
    p.sourceKind = kPieceSourceContent;
    p.sourceId = c->uid;
    p.collisionClass = collisionClass;
    p.shapeKind = d.shapeKind == kContentShapeBox ? kPieceBox : d.shapeKind == kContentShapeSphere ? kPieceSphere : kPieceMesh;
    p.size = MakeVec3(d.shape.size[0], d.shape.size[1], d.shape.size[2]);
    // Where the item's model is drawn: the model's axes along forward, up and forward x up, its middle on the
    // item's place.
    const Vec3 centre = ModelCentre(d.asset);
    p.forward = Vec3FromVec4(d.base.forward);
    p.up = Vec3FromVec4(d.base.up);
    p.position = Vec3FromVec4(d.base.position);
    p.friction = d.friction;
    p.restitution = d.restitution;
    if (p.shapeKind == kPieceMesh) {
        // The asset's mesh is about the model's origin: about its centre here.
        const Vec3 offset = GameToPhysics(centre);
        for (int i = 0; i < d.shape.vertexCount; ++i) {
            const float* v = d.shape.vertices + 3 * i;
            p.vertices.insert(p.vertices.end(), {v[0] - offset.x, v[1] - offset.y, v[2] - offset.z});
        }
        p.strips.assign(d.shape.stripLengths, d.shape.stripLengths + d.shape.stripCount);
        p.indices.assign(d.shape.indices, d.shape.indices + d.shape.indexCount);
    }
    ScopedLock lock(s_lock);
    s_regions[region].push_back(std::move(p));
    return 1;
}

void TakeMesherPlacement(uint32_t ownerTag, int32_t kind, uint32_t batchClass, uint32_t part) {
    // One piece an item: a model of several parts has a placement for each.
    if (kind == kZWJobPlacementWord && part != 0) return;
    ZWMap* map = GetLiveMap();
    if (map) AddStaticContentPiece(map, map->m_services.buildingRegion, int(ownerTag), int(batchClass));
}

int HasMesherCollision(int region) {
    ScopedLock lock(s_lock);
    return s_regions.count(region) ? 1 : 0;
}

int MesherCollisionPieceCount(int region) {
    ScopedLock lock(s_lock);
    auto it = s_regions.find(region);
    return it == s_regions.end() ? 0 : int(it->second.size());
}

void DropMesherCollision(int region) {
    ScopedLock lock(s_lock);
    s_regions.erase(region);
}

void DropAllMesherCollision() {
    ScopedLock lock(s_lock);
    s_regions.clear();
}

int FillRegionPiecesFromMesher(ZWMap*, int region, RegionCollisionInput* out) {
    if (!out) return 0;
    std::vector<KeptPiece> pieces;
    {
        ScopedLock lock(s_lock);
        auto it = s_regions.find(region);
        if (it == s_regions.end()) return 0;
        pieces.swap(it->second);
        s_regions.erase(it);
    }
    size_t floats = 0, ints = 0;
    for (const KeptPiece& p : pieces)
        floats += p.vertices.size(), ints += (p.strips.empty() ? 1 : p.strips.size()) + p.indices.size();
    // Own storage first, pointers after: the arrays do not move once filled.
    float* v = floats ? out->ownVertices.PushBackN(int(floats)) : nullptr;
    int32_t* n = ints ? out->ownInts.PushBackN(int(ints)) : nullptr;
    if ((floats && !v) || (ints && !n)) return 0;
    for (const KeptPiece& k : pieces) {
        RegionPhysicsPiece* p = out->pieces.PushBack();
        if (!p) break;
        *p = RegionPhysicsPiece{};
        std::copy(k.vertices.begin(), k.vertices.end(), v);
        const int32_t strips = k.strips.empty() ? 1 : int32_t(k.strips.size());
        if (k.strips.empty()) n[0] = int32_t(k.indices.size());
        else std::copy(k.strips.begin(), k.strips.end(), n);
        std::copy(k.indices.begin(), k.indices.end(), n + strips);
        // The mesher's output is in world positions (physics units): its body sits at the origin, unturned.
        p->size = k.size;
        p->position = k.position;
        p->forward = k.forward;
        p->up = k.up;
        p->sourceKind = k.sourceKind;
        p->sourceId = k.sourceId;
        p->cacheKind = p->cacheKey = -1;
        p->firstSharedVertex = -1;
        p->vertexCount = int32_t(k.vertices.size() / 3);
        p->vertices = k.vertices.empty() ? nullptr : v;
        p->stripCount = k.indices.empty() ? 0 : strips;
        p->stripLengths = k.indices.empty() ? nullptr : n;
        p->indexCount = int32_t(k.indices.size());
        p->indices = k.indices.empty() ? nullptr : n + strips;
        p->shapeKind = k.shapeKind;
        p->collisionClass = k.collisionClass;
        p->restitution = k.restitution;
        p->friction = k.friction;
        v += k.vertices.size();
        n += strips + k.indices.size();
    }
    return 1;
}

void InstallMesherCollision() {
    g_ZWMesherPhysicsHooks.takeCollision = TakeMesherCollision;
    g_ZWMesherPhysicsHooks.takePlacement = TakeMesherPlacement;
}
