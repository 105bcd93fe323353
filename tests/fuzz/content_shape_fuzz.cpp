// Content body shape data: the bytes are decoded (little-endian, bounded) into an asset's shape block as the
// model geometry and map values hand it over (shape kind, sizes, points, strips, indices), then checked and built
// into a content body, which is retired and destroyed again.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "app/core/byte_io.h"
#include "physics/body_records.h"
#include "physics/content_bodies.h"
#include "physics/physics_step.h"
#include "physics/physics_world.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

// Counts are folded into 0 .. limit - 1; the arrays are as long as the counts say (the geometry's contract).
constexpr uint32_t kMaxKinds = 7, kMaxPoints = 400, kMaxStrips = 17, kMaxIndices = 129;

uint32_t U(ByteReader& r, uint32_t limit = 0) {
    uint32_t v = 0;
    r.U32(v);
    return limit ? v % limit : v;
}

float F(ByteReader& r) {
    float v = 0;
    r.F32(v);
    return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool started = false;
    if (!started) {
        StartPhysicsWorld(nullptr);
        started = true;
    }
    ByteReader r(data, size);
    ContentBodyDesc d = {};
    d.shapeKind = int32_t(U(r, kMaxKinds));
    d.base.motionMode = int32_t(U(r, 4));
    for (float& s : d.shape.size) s = F(r);
    std::vector<float> points(3 * U(r, kMaxPoints));
    for (float& p : points) p = F(r);
    std::vector<int32_t> strips(U(r, kMaxStrips)), indices(U(r, kMaxIndices));
    for (int32_t& s : strips) s = int32_t(U(r));
    for (int32_t& i : indices) i = int32_t(U(r));
    d.shape.vertexCount = int32_t(points.size() / 3);
    d.shape.vertices = points.data();
    d.shape.stripCount = int32_t(strips.size());
    d.shape.stripLengths = strips.data();
    d.shape.indexCount = int32_t(indices.size());
    d.shape.indices = indices.data();
    for (float* v : {&d.base.position.x, &d.base.position.y, &d.base.position.z, &d.mass, &d.friction, &d.restitution})
        *v = F(r);
    d.base.modelHandle = 1 + U(r, 4);
    d.base.forward = {1, 0, 0, 0}, d.base.up = {0, 0, 1, 0};
    d.uidKind = kUidKindContent;
    d.assetKind = kAssetKindNeverCached;  // each input builds its own shape
    d.filterInfo = kLayerContentBody;
    char why[64];
    CheckContentShape(d.shapeKind, d.shape, why, int(sizeof why));
    if (PhysicsBodyRecord* rec = CreateContentBody(d)) RetireBodyRecord(rec->body);
    StepBodyRecords(kPhysicsTickSeconds);
    return 0;
}

namespace {

std::vector<uint8_t> Encode(int32_t kind, int32_t mode, const float size[3], const std::vector<float>& points,
                            const std::vector<int32_t>& strips, const std::vector<int32_t>& indices) {
    if (points.size() / 3 >= kMaxPoints || strips.size() >= kMaxStrips || indices.size() >= kMaxIndices) std::abort();
    ByteWriter w;
    w.U32(uint32_t(kind)), w.U32(uint32_t(mode));
    for (int i = 0; i < 3; ++i) w.F32(size[i]);
    w.U32(uint32_t(points.size() / 3));
    for (float p : points) w.F32(p);
    w.U32(uint32_t(strips.size())), w.U32(uint32_t(indices.size()));
    for (int32_t s : strips) w.I32(s);
    for (int32_t i : indices) w.I32(i);
    for (float v : {100.0f, 200.0f, -50.0f, 10.0f, 0.5f, 0.3f}) w.F32(v);
    w.U32(0);
    return w.Bytes();
}

}  // namespace

void FuzzWriteSeeds(FuzzSeeds& seeds) {
    const float box[3] = {0.3f, 0.3f, 0.3f}, thin[3] = {0.004f, 1, 1}, none[3] = {0, 0, 0};
    const std::vector<float> cube = {-1, -1, -1, 1, -1, -1, -1, 1, -1, 1, 1, -1, -1, -1, 1, 1, -1, 1, -1, 1, 1, 1, 1, 1};
    seeds.Add("box", Encode(kContentShapeBox, 1, box, {}, {}, {}));
    seeds.Add("sphere", Encode(kContentShapeSphere, 1, box, {}, {}, {}));
    seeds.Add("cylinder_keyframed", Encode(kContentShapeCylinder, 2, box, {}, {}, {}));
    seeds.Add("thin_box", Encode(kContentShapeBox, 1, thin, {}, {}, {}));
    seeds.Add("hull", Encode(kContentShapeHull, 1, none, cube, {}, {}));
    seeds.Add("mesh", Encode(kContentShapeMesh, 3, none, cube, {4, 3}, {0, 1, 2, 3, 4, 5, 6}));
    std::vector<float> ring;
    for (int i = 0; i < 310; ++i) ring.insert(ring.end(), {float(i % 17), float(i % 13), float(i % 7)});
    seeds.Add("large_hull", Encode(kContentShapeHull, 1, none, ring, {}, {}));
}
