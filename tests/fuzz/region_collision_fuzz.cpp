// Region collision: the bytes are decoded (little-endian, bounded) into a region's physics pieces and shared
// vertices, as the mesher would hand them over from map data, then the region's collision is built and removed
// again.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "app/core/byte_io.h"
#include "physics/physics_world.h"
#include "physics/region_collision.h"
#include "tests/fuzz/fuzz_support.h"
#include "world/map.h"
#include "world/sections/demo_act.h"
#include "world/sections/map_data.h"

namespace {

// The limits the decoder folds its counts and small fields into (each -1 .. limit - 1).
constexpr int32_t kMaxPieces = 33, kMaxShared = 257, kMaxCacheKind = 7, kMaxCacheKey = 4, kMaxFirstShared = 300,
                  kMaxVertices = 65, kMaxStrips = 9, kMaxIndices = 129, kMaxShapeKind = 7, kMaxClass = 6;

float F(ByteReader& r) {
    float v = 0;
    r.F32(v);
    return v;
}

// A word; with a limit, folded into -1 .. limit - 1.
int32_t I(ByteReader& r, int32_t limit = 0) {
    uint32_t v = 0;
    r.U32(v);
    return limit > 0 ? int32_t(v % uint32_t(limit + 1)) - 1 : int32_t(v);
}

Vec3 V(ByteReader& r) {
    float x = F(r), y = F(r), z = F(r);
    return MakeVec3(x, y, z);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool started = false;
    if (!started) {
        StartPhysicsWorld(nullptr);
        started = true;
    }
    ByteReader r(data, size);
    int pieces = I(r, kMaxPieces), shared = I(r, kMaxShared);
    RegionCollisionInput in = {};
    for (int i = 0; i < 3 * shared; ++i) in.sharedVertices.PushBack(F(r));
    std::vector<std::vector<float>> vertices;
    std::vector<std::vector<int32_t>> ints;
    for (int p = 0; p < pieces && !r.Failed(); ++p) {
        RegionPhysicsPiece piece = {};
        piece.size = V(r);
        piece.position = V(r);
        piece.forward = V(r);
        piece.up = V(r);
        piece.sourceKind = I(r);
        piece.sourceId = uint32_t(I(r));
        piece.cacheKind = I(r, kMaxCacheKind);
        piece.cacheKey = I(r, kMaxCacheKey);
        piece.firstSharedVertex = I(r, kMaxFirstShared);
        int vertexCount = I(r, kMaxVertices), stripCount = I(r, kMaxStrips), indexCount = I(r, kMaxIndices);
        vertexCount = vertexCount < 0 ? 0 : vertexCount;
        stripCount = stripCount < 0 ? 0 : stripCount;
        indexCount = indexCount < 0 ? 0 : indexCount;
        piece.shapeKind = I(r, kMaxShapeKind);
        piece.collisionClass = I(r, kMaxClass);
        piece.restitution = F(r);
        piece.friction = F(r);
        // The arrays are as long as the counts say: the mesher's contract; their contents are free.
        vertices.emplace_back(size_t(3 * vertexCount));
        for (float& v : vertices.back()) v = F(r);
        ints.emplace_back(size_t(stripCount + indexCount));
        for (int32_t& v : ints.back()) v = I(r);
        piece.vertexCount = vertexCount;
        piece.vertices = vertices.back().data();
        piece.stripCount = stripCount;
        piece.stripLengths = ints.back().data();
        piece.indexCount = indexCount;
        piece.indices = ints.back().data() + stripCount;
        in.pieces.PushBack(piece);
    }
    BuildRegionCollision(nullptr, 0, &in);
    RemoveRegionCollision(0);
    in.Free();
    return 0;
}

namespace {

// The decoder's inverse: a field the decoder folds, written so that it decodes to v; aborts on a value it cannot
// give back, which would be a broken seed.
void PutFolded(ByteWriter& w, int32_t v, int32_t limit) {
    if (v < -1 || v >= limit) std::abort();
    w.U32(uint32_t(v + 1));
}

void PutVec(ByteWriter& w, const Vec3& v) { w.F32(v.x), w.F32(v.y), w.F32(v.z); }

// A region's input in the decoder's layout; pieces past the decoder's limits are left out.
std::vector<uint8_t> Encode(const RegionCollisionInput& in) {
    std::vector<const RegionPhysicsPiece*> pieces;
    for (int i = 0; i < in.pieces.Count() && int32_t(pieces.size()) < kMaxPieces - 1; ++i) {
        const RegionPhysicsPiece* p = in.pieces.At(i);
        if (p->vertexCount < kMaxVertices && p->stripCount < kMaxStrips && p->indexCount < kMaxIndices &&
            p->cacheKind < kMaxCacheKind && p->cacheKey < kMaxCacheKey && p->firstSharedVertex < kMaxFirstShared)
            pieces.push_back(p);
    }
    const int32_t shared = in.sharedVertices.Count() / 3;
    ByteWriter w;
    PutFolded(w, int32_t(pieces.size()), kMaxPieces);
    PutFolded(w, shared < kMaxShared ? shared : kMaxShared - 1, kMaxShared);
    for (int i = 0; i < 3 * (shared < kMaxShared ? shared : kMaxShared - 1); ++i) w.F32(*in.sharedVertices.At(i));
    for (const RegionPhysicsPiece* p : pieces) {
        PutVec(w, p->size), PutVec(w, p->position), PutVec(w, p->forward), PutVec(w, p->up);
        w.I32(p->sourceKind);
        w.U32(p->sourceId);
        PutFolded(w, p->cacheKind, kMaxCacheKind);
        PutFolded(w, p->cacheKey, kMaxCacheKey);
        PutFolded(w, p->firstSharedVertex, kMaxFirstShared);
        PutFolded(w, p->vertexCount, kMaxVertices);
        PutFolded(w, p->stripCount, kMaxStrips);
        PutFolded(w, p->indexCount, kMaxIndices);
        PutFolded(w, p->shapeKind, kMaxShapeKind);
        PutFolded(w, p->collisionClass, kMaxClass);
        w.F32(p->restitution);
        w.F32(p->friction);
        for (int i = 0; i < 3 * p->vertexCount; ++i) w.F32(p->vertices[i]);
        for (int i = 0; i < p->stripCount; ++i) w.I32(p->stripLengths[i]);
        for (int i = 0; i < p->indexCount; ++i) w.I32(p->indices[i]);
    }
    return w.Bytes();
}

RegionPhysicsPiece Piece(int32_t shape, Vec3 size, Vec3 position) {
    RegionPhysicsPiece p = {};
    p.size = size;
    p.position = position;
    p.forward = MakeVec3(1, 0, 0);
    p.up = MakeVec3(0, 1, 0);
    p.sourceKind = kPieceSourceContent;
    p.sourceId = 7;
    p.cacheKind = -1;
    p.cacheKey = -1;
    p.firstSharedVertex = -1;
    p.shapeKind = shape;
    p.restitution = 0.2f;
    p.friction = 0.8f;
    return p;
}

}  // namespace

// The stand-in mesher's pieces of the demo act's regions; the primitives, turned; a mesh shared by two pieces
// through the cache; a mesh with an index past its vertices.
void FuzzWriteSeeds(FuzzSeeds& seeds) {
    const std::vector<uint8_t> act = ZWMakeDemoActFile();
    ZWMap map;
    if (ZWLoadActData(map, act.data(), act.size()).code != kZWMapDataOk) std::abort();
    map.SelectArea(0);
    int written = 0;
    for (int region = 0; region < map.GetRegionCount() && written < 4; ++region) {
        RegionCollisionInput in = {};
        if (FillRegionPiecesFromRects(&map, region, &in) && in.pieces.Count() > 0)
            seeds.Add("demo-region-" + std::to_string(region), Encode(in)), ++written;
        in.Free();
    }
    if (written == 0) std::abort();

    RegionCollisionInput in = {};
    in.pieces.PushBack(Piece(kPieceSphere, MakeVec3(0.5f, 0.5f, 0.5f), MakeVec3(0, 0, 100)));
    RegionPhysicsPiece box = Piece(kPieceBox, MakeVec3(1, 2, 0.5f), MakeVec3(300, -200, 0));
    box.forward = MakeVec3(0.6f, 0.8f, 0), box.up = MakeVec3(-0.8f, 0.6f, 0), box.collisionClass = 4;
    in.pieces.PushBack(box);
    in.pieces.PushBack(Piece(kPieceCylinder, MakeVec3(0.3f, 0.3f, 1.5f), MakeVec3(-50, 50, 75)));
    seeds.Add("primitives", Encode(in));

    const float quad[] = {-1, -1, 0, 1, -1, 0, -1, 1, 0, 1, 1, 0};
    const int32_t strip[] = {4, 0, 1, 2, 3};
    RegionPhysicsPiece mesh = Piece(kPieceSharedMesh, MakeVec3(1, 1, 0), MakeVec3(0, 0, 0));
    mesh.cacheKind = kCacheKindShared, mesh.cacheKey = 2;
    mesh.vertexCount = 4, mesh.vertices = quad;
    mesh.stripCount = 1, mesh.stripLengths = strip;
    mesh.indexCount = 4, mesh.indices = strip + 1;
    in.pieces.Free();
    in.pieces.PushBack(mesh);
    mesh.position = MakeVec3(500, 0, 0);
    in.pieces.PushBack(mesh);
    seeds.Add("shared-mesh", Encode(in));

    const int32_t bad[] = {3, 0, 1, 9};
    mesh.shapeKind = kPieceMesh, mesh.cacheKind = -1, mesh.cacheKey = -1;
    mesh.indexCount = 3, mesh.stripLengths = bad, mesh.indices = bad + 1;
    in.pieces.Free();
    in.pieces.PushBack(mesh);
    seeds.Add("index-past-vertices", Encode(in));
    in.Free();
}
