// libFuzzer target of region collision: the bytes are decoded (little-endian, bounded) into a
// region's physics pieces and shared vertices, as the mesher would hand them over from map data,
// then the region's collision is built and removed again.
#include <cstdint>
#include <vector>

#include "app/core/byte_io.h"
#include "physics/physics_world.h"
#include "physics/region_collision.h"

namespace {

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
    int pieces = I(r, 33), shared = I(r, 257);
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
        piece.cacheKind = I(r, 7);
        piece.cacheKey = I(r, 4);
        piece.firstSharedVertex = I(r, 300);
        int vertexCount = I(r, 65), stripCount = I(r, 9), indexCount = I(r, 129);
        vertexCount = vertexCount < 0 ? 0 : vertexCount;
        stripCount = stripCount < 0 ? 0 : stripCount;
        indexCount = indexCount < 0 ? 0 : indexCount;
        piece.shapeKind = I(r, 7);
        piece.collisionClass = I(r, 6);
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
