#include "physics/mesher_collision.h"

#include <map>
#include <vector>

#include "app/core/sync.h"
#include "physics/region_collision.h"
#include "world/map.h"
#include "world/streaming/mesher.h"
#include "world/uid_table.h"

namespace {

constexpr uint32_t kTagIndexMask = 0xFFFFu;

struct KeptPiece {
    int32_t sourceKind;
    uint32_t sourceId;
    std::vector<float> vertices;
    std::vector<int32_t> indices;
};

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
    for (const KeptPiece& p : pieces) floats += p.vertices.size(), ints += 1 + p.indices.size();
    // Own storage first, pointers after: the arrays do not move once filled.
    float* v = floats ? out->ownVertices.PushBackN(int(floats)) : nullptr;
    int32_t* n = ints ? out->ownInts.PushBackN(int(ints)) : nullptr;
    if ((floats && !v) || (ints && !n)) return 0;
    for (const KeptPiece& k : pieces) {
        RegionPhysicsPiece* p = out->pieces.PushBack();
        if (!p) break;
        *p = RegionPhysicsPiece{};
        std::copy(k.vertices.begin(), k.vertices.end(), v);
        n[0] = int32_t(k.indices.size());
        std::copy(k.indices.begin(), k.indices.end(), n + 1);
        // The output is in world positions (physics units): the body sits at the origin, unturned.
        p->forward = MakeVec3(1, 0, 0);
        p->up = MakeVec3(0, 1, 0);
        p->sourceKind = k.sourceKind;
        p->sourceId = k.sourceId;
        p->cacheKind = p->cacheKey = -1;
        p->firstSharedVertex = -1;
        p->vertexCount = int32_t(k.vertices.size() / 3);
        p->vertices = v;
        p->stripCount = 1;
        p->stripLengths = n;
        p->indexCount = n[0];
        p->indices = n + 1;
        p->shapeKind = kPieceMesh;
        p->collisionClass = 0;
        p->restitution = 0.2f;
        p->friction = 0.8f;
        v += k.vertices.size();
        n += 1 + k.indices.size();
    }
    return 1;
}

void InstallMesherCollision() { g_ZWMesherPhysicsHooks.takeCollision = TakeMesherCollision; }
