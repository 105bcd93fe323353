// Front faces after the world's axes: every producer of geometry winds its front faces clockwise about their
// normal (right-hand rule), so that through the renderer's view, which culls clockwise faces, each face shows
// from in front of it and is culled from behind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/core/maths.h"
#include "render/view.h"
#include "tools/qentara-model/model_shapes.h"
#include "tools/qentara-packfile/demo_packfiles.h"
#include "world/streaming/region_geometry.h"

namespace {

struct Triangle {
    Vec3 p[3];
    Vec3 normal;
};

// Kept by the renderer's cull mode (clockwise faces culled): counter-clockwise in normalised device
// coordinates, x right and y up, as seen from the eye.
bool KeptFrom(const Triangle& t, const Vec3& eye) {
    const Vec3 centre = Vec3Scale(Vec3Add(Vec3Add(t.p[0], t.p[1]), t.p[2]), 1.0f / 3.0f);
    const Vec3 up = std::fabs(Vec3Sub(centre, eye).z) > 0.9f * Vec3Length(Vec3Sub(centre, eye)) ? MakeVec3(1, 0, 0)
                                                                                              : MakeVec3(0, 0, -1);
    Matrix4 view, projection, both;
    BuildLookAtMatrix(centre, view, eye, up);
    BuildPerspectiveMatrix(projection, 1.0f, 1.0f, 1.0f, 10000.0f);
    Matrix4Multiply(both, view, projection);
    float x[3], y[3];
    for (int k = 0; k < 3; ++k) {
        const Vec3 c = Vec3TransformPoint(t.p[k], both);
        const float w = t.p[k].x * both.m[0][3] + t.p[k].y * both.m[1][3] + t.p[k].z * both.m[2][3] + both.m[3][3];
        x[k] = c.x / w, y[k] = c.y / w;
    }
    return (x[1] - x[0]) * (y[2] - y[0]) - (y[1] - y[0]) * (x[2] - x[0]) > 0.0f;
}

Vec3 V(const float p[3]) { return MakeVec3(p[0], p[1], p[2]); }

std::vector<Triangle> PackfilePiece(const DemoPackPiece& piece) {
    const ZWPackSource s = DemoPieceSource(piece);
    std::vector<Triangle> out;
    const ZWPackSourceAsset& a = s.assets[0];
    std::vector<uint32_t> tris;
    StripTriangles(a.indices.data(), int32_t(a.indices.size()), tris);
    for (size_t i = 0; i + 2 < tris.size(); i += 3) {
        Triangle t;
        for (int k = 0; k < 3; ++k) t.p[k] = V(a.vertices[tris[i + k]].position);
        t.normal = V(a.vertices[tris[i]].normal);
        out.push_back(t);
    }
    return out;
}

// The model tool's box placed as the demo act places its content: forward +x, up -z (the third axis
// forward x up), at a point of room 1.
std::vector<Triangle> PlacedBox(bool strip) {
    ShapeOptions o;
    o.strip = strip;
    const ModelFileData d = MakeBoxModel(o);
    const Vec3 f = MakeVec3(1, 0, 0), u = MakeVec3(0, 0, -1), c = Vec3Cross(f, u), at = MakeVec3(100, 100, 0);
    auto place = [&](const float p[3], float w) {
        return Vec3Add(Vec3Add(Vec3Scale(f, p[0]), Vec3Scale(u, p[1])),
                       Vec3Add(Vec3Scale(c, p[2]), Vec3Scale(at, w)));
    };
    // Each part is drawn on its own: a strip part over its primitive word of indices, a list part over as many
    // triangles.
    std::vector<uint32_t> tris;
    for (const ModelFilePart& part : d.parts) {
        const uint16_t* first = d.indices.data() + part.firstIndex;
        if (strip) StripTriangles(first, int32_t(part.primitives), tris);
        else tris.insert(tris.end(), first, first + 3 * part.primitives);
    }
    std::vector<Triangle> out;
    for (size_t i = 0; i + 2 < tris.size(); i += 3) {
        Triangle t;
        for (int k = 0; k < 3; ++k) t.p[k] = place(d.vertices[tris[i + k]].position, 1.0f);
        t.normal = place(d.vertices[tris[i]].normal, 0.0f);
        out.push_back(t);
    }
    return out;
}

}  // namespace

TEST(FrontFaces, EveryProducerShowsFromInFrontAndIsCulledFromBehind) {
    struct Producer {
        std::string what;
        std::vector<Triangle> triangles;
    };
    std::vector<Producer> producers;
    for (const DemoPackPiece& p : DemoPackPieces()) producers.push_back({std::string("packfile ") + p.asset, PackfilePiece(p)});
    producers.push_back({"model tool box, triangle lists", PlacedBox(false)});
    producers.push_back({"model tool box, strips", PlacedBox(true)});
    for (const Producer& p : producers) {
        ASSERT_FALSE(p.triangles.empty()) << p.what;
        int front = 0, behind = 0;
        for (const Triangle& t : p.triangles) {
            const Vec3 centre = Vec3Scale(Vec3Add(Vec3Add(t.p[0], t.p[1]), t.p[2]), 1.0f / 3.0f);
            const Vec3 n = Vec3Normalise(t.normal);
            front += KeptFrom(t, Vec3Add(centre, Vec3Scale(n, 500.0f)));
            behind += KeptFrom(t, Vec3Sub(centre, Vec3Scale(n, 500.0f)));
        }
        EXPECT_EQ(front, int(p.triangles.size())) << p.what << ": faces culled from in front";
        EXPECT_EQ(behind, 0) << p.what << ": faces shown from behind";
    }
}
