// Front faces after the world's axes: every producer of geometry winds its front faces clockwise about their
// normal (right-hand rule), so that through the renderer's view, which culls clockwise faces, each face shows
// from in front of it and is culled from behind.
#include <gtest/gtest.h>

#include <functional>

#include <cstring>
#include <string>
#include <vector>

#include "app/core/maths.h"
#include "app/core/world_axes.h"
#include "models/drawing/model_shading.h"
#include "models/geometry/geometry_source.h"
#include "models/geometry/ght_cache.h"
#include "platform/fbx/fbx_import.h"
#include "render/scene/bitmap_font.h"
#include "render/shader/screen_quads.h"
#include "render/shader/vertex_format.h"
#include "render/view.h"
#include "tests/render/render_device_fixture.h"
#include "tests/world/streaming/decal_material.h"
#include "tests/world/streaming/mesher_fakes.h"
#include "tools/qentara-font/font_baker.h"
#include "tools/qentara-model/model_shapes.h"
#include "tools/qentara-packfile/demo_packfiles.h"
#include "world/map_records.h"
#include "world/streaming/mesher.h"
#include "world/streaming/streaming_model_services.h"
#include "world/streaming/world_decals.h"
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

// A model of the model tool placed as the demo act places its content: along forward f and up u (the third axis
// f x u), at a point of room 1.
std::vector<Triangle> PlacedModel(const ModelFileData& d, bool strip, const Vec3& f, const Vec3& u) {
    const Vec3 c = Vec3Cross(f, u), at = MakeVec3(100, 100, 0);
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

// The box: forward +x, up -z.
std::vector<Triangle> PlacedBox(bool strip) {
    ShapeOptions o;
    o.strip = strip;
    return PlacedModel(MakeBoxModel(o), strip, MakeVec3(1, 0, 0), MakeVec3(0, 0, -1));
}

// The cypher annex's flight as the act places it: forward +x, its second axis +y, so its third (up towards -z in
// the model) is the world's.
std::vector<Triangle> PlacedStair() {
    return PlacedModel(MakeStairModel(ShapeOptions{}, StairShape{}), false, MakeVec3(1, 0, 0), MakeVec3(0, 1, 0));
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
    producers.push_back({"model tool stair", PlacedStair()});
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

namespace {

// The mesher's pieces for a room of the demo's floor, ceiling and wall assets (read from their packfiles), each
// triangle with the normal of the face it was laid on, into the room.
std::vector<Triangle> MesherRoom() {
    const ZWMesherModelServices saved = g_ZWMesherModelServices;
    FakeModelTable::Install();
    FakeModelTable::Get().Clear();
    std::vector<Triangle> out;
    {
        ZWMesher mesher;
        mesher.SetAssetSource(nullptr);
        uint32_t wall = 0, floor = 0, ceiling = 0;
        const std::vector<DemoPackPiece>& pieces = DemoPackPieces();
        for (size_t k = 0; k < pieces.size(); ++k) {
            const std::vector<uint8_t> bytes = ZWWritePackfile(DemoPieceSource(pieces[k]));
            EXPECT_EQ(mesher.Packfiles().LoadPackfileImage(0, int(k) + 1, "piece.dat", 16, pieces[k].kind, bytes.data(),
                                                           bytes.size()),
                      1);
            const std::string name = pieces[k].asset;
            const uint32_t ref = uint32_t(k + 1) << 16;
            if (name == "demo_wall") wall = ref;
            if (name == "demo_floor") floor = ref;
            if (name == "demo_ceiling") ceiling = ref;
        }
        struct Job {
            ZWMesherFace face;
            bool wall;
            uint32_t asset;
        };
        // A 450 x 320 room, floor at 0 and ceiling at -300, its walls facing in.
        const Job jobs[] = {{{{0, 450}, {0, 320}, {0, 0}, {0, 0, -1, 0}}, false, floor},
                            {{{0, 450}, {0, 320}, {-300, -300}, {0, 0, 1, 0}}, false, ceiling},
                            {{{0, 0}, {0, 320}, {0, -300}, {1, 0, 0, 0}}, true, wall},
                            {{{450, 450}, {0, 320}, {0, -300}, {-1, 0, 0, 0}}, true, wall},
                            {{{0, 450}, {0, 0}, {0, -300}, {0, 1, 0, 0}}, true, wall},
                            {{{0, 450}, {320, 320}, {0, -300}, {0, -1, 0, 0}}, true, wall}};
        for (const Job& j : jobs) {
            const int32_t h = j.wall ? mesher.SubmitTiledWallJob(2, 0, &j.asset, 1, j.face, ZWMesherPattern{})
                                     : mesher.SubmitTiledFloorJob(1, 0, &j.asset, 1, j.face, ZWMesherPattern{}, 0);
            mesher.WaitForJobs();
            const FakeModel* m = FakeModelTable::Get().Find(h);
            EXPECT_NE(m, nullptr);
            if (!m) continue;
            for (const FakeModelPart& part : m->parts) {
                std::vector<uint32_t> tris;
                StripTriangles(part.strip.data(), int32_t(part.strip.size()), tris);
                for (size_t i = 0; i + 2 < tris.size(); i += 3) {
                    Triangle t;
                    for (int k = 0; k < 3; ++k) t.p[k] = V(part.vertices[tris[i + k]].position);
                    t.normal = MakeVec3(j.face.normal.x, j.face.normal.y, j.face.normal.z);
                    out.push_back(t);
                }
            }
        }
        for (int32_t i = mesher.FindFinishedJob(); i >= 0; i = mesher.FindFinishedJob()) mesher.DiscardJob(i);
    }
    FakeModelTable::Get().Clear();
    g_ZWMesherModelServices = saved;
    return out;
}

// A decal laid on a 200 x 200 wall in the plane y = 0 facing -y, its triangles wound as front faces, as the
// world's decals hand it to the drawing; each decal triangle with its vertices' normal.
std::vector<Triangle> DecalOnAWall() {
    static std::vector<float> positions, normals;
    static std::vector<uint16_t> indices;
    static StreamingMeshPart part;
    positions.clear(), normals.clear(), indices.clear();
    const int n = 4;
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i) {
            positions.insert(positions.end(), {50.0f * float(i), 0.0f, -50.0f * float(j)});
            normals.insert(normals.end(), {0.0f, -1.0f, 0.0f});
        }
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            const uint16_t a = uint16_t(j * (n + 1) + i), b = uint16_t(a + 1), c = uint16_t(a + n + 1), d = uint16_t(c + 1);
            indices.insert(indices.end(), {a, b, d, a, d, c});
        }
    part = {0, int32_t(positions.size() / 3), 0, int32_t(indices.size()), 0, 0};
    static std::vector<Triangle> drawn;
    drawn.clear();
    const StreamingModelServicesTable saved = g_StreamingModelServices;
    g_StreamingModelServices = {};
    g_StreamingModelServices.isAlive = [](int32_t h) { return h == 1 ? 1 : 0; };
    g_StreamingModelServices.isHidden = [](int32_t) { return 0; };
    g_StreamingModelServices.getMatrix = [](int32_t, Matrix4& m) {
        Matrix4Identity(m);
        return 1;
    };
    g_StreamingModelServices.getMesh = [](int32_t, StreamingMesh& out) {
        out = {positions.data(), normals.data(), indices.data(), int32_t(positions.size() / 3), int32_t(indices.size()),
               &part, 1};
        return 1;
    };
    g_StreamingModelServices.drawDecals = [](const StreamingDecalDraw& d) {
        const DecalVertex* v = static_cast<const DecalVertex*>(d.vertices);
        for (int32_t i = 0; i + 2 < d.indexCount; i += 3) {
            Triangle t;
            for (int k = 0; k < 3; ++k) t.p[k] = V(v[d.indices[i + k]].position);
            t.normal = V(v[d.indices[i]].normal);
            drawn.push_back(t);
        }
    };
    EXPECT_EQ(InitWorldDecals(), 1);
    ClearWorldMaterials();
    const ZWMapMaterial m = DecalTestMaterial("blood", 30.0f);
    EXPECT_EQ(AddWorldMaterial(m), 1);
    QueueStaticBatchEntry({0, 0, -1, 0}, {0, -1, 0, 0}, {100, 0, -100, 1}, 1.0f, 0, 0, 1, 0, 0, 0, -1);
    UpdateWorldDecals();
    RenderWorldDecals(0);
    ClearWorldMaterials();
    FreeDecalScratch();
    g_StreamingModelServices = saved;
    return drawn;
}

// A closed shape's triangles facing out of its centre: the producer has no normal of its own per face.
std::vector<Triangle> Outward(const std::vector<Triangle>& in, const Vec3& centre) {
    std::vector<Triangle> out = in;
    for (Triangle& t : out)
        t.normal = Vec3Sub(Vec3Scale(Vec3Add(Vec3Add(t.p[0], t.p[1]), t.p[2]), 1.0f / 3.0f), centre);
    return out;
}

std::vector<Triangle> PackedTriangles(const PackedGeometry& g) {
    std::vector<Triangle> out;
    for (const PackedTriangle& pt : g.triangles) {
        Triangle t;
        for (int k = 0; k < 3; ++k) t.p[k] = V(g.vertices[pt.index[k]].position);
        t.normal = V(g.vertices[pt.index[0]].normal);
        out.push_back(t);
    }
    return out;
}

// The geometry cache of a source, through its file form as the map reads it.
PackedGeometry CacheOf(const GeometrySource& source) {
    PackedGeometry packed, read;
    PackGeometrySource(source, packed);
    const std::vector<uint8_t> bytes = WriteGhtCache(packed);
    EXPECT_TRUE(ReadGhtCache(bytes.data(), bytes.size(), read));
    return read;
}

// An imported cube as the import kit gives one: its six faces as quads wound counter-clockwise seen from
// outside, the file's own convention, with outward normals.
FbxMeshScene ImportedCube(float h) {
    FbxMeshScene scene;
    scene.hasMesh = true;
    scene.materials.resize(1);
    const float c[8][3] = {{-h, -h, -h}, {h, -h, -h}, {h, h, -h}, {-h, h, -h},
                           {-h, -h, h},  {h, -h, h},  {h, h, h},  {-h, h, h}};
    const int faces[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4}, {2, 3, 7, 6}, {1, 2, 6, 5}, {0, 4, 7, 3}};
    const float normals[6][3] = {{0, 0, -1}, {0, 0, 1}, {0, -1, 0}, {0, 1, 0}, {1, 0, 0}, {-1, 0, 0}};
    uint32_t key = 0;
    for (int f = 0; f < 6; ++f) {
        FbxPolygon poly;
        for (int k = 0; k < 4; ++k) {
            FbxCorner corner;
            corner.key = key++;
            corner.position = {c[faces[f][k]][0], c[faces[f][k]][1], c[faces[f][k]][2]};
            corner.normal = {normals[f][0], normals[f][1], normals[f][2]};
            corner.hasNormal = true;
            poly.corners.push_back(corner);
        }
        scene.polygons.push_back(poly);
    }
    return scene;
}

struct Faces {
    uint32_t kept = 0, culled = 0, unplaced = 0, front = 0, triangles = 0;
};

Faces FrameFaces(GfxDevice* device) {
    Faces f;
    for (const GfxDrawRecord& d : device->GetInspection()->GetFrameLog()) {
        f.kept += d.trianglesKept, f.culled += d.trianglesCulled, f.unplaced += d.trianglesUnplaced;
        f.front += d.trianglesFront;
        f.triangles += d.primitiveType == kGfxPtTriangleFan || d.primitiveType == kGfxPtTriangleStrip ||
                               d.primitiveType == kGfxPtTriangleList
                           ? d.primitiveCount
                           : 0;
    }
    return f;
}

// The renderer's view and projection of a camera at eye looking at target, as the fixed function's transforms.
void LookFrom(GfxDevice* device, const Vec3& eye, const Vec3& target) {
    const Vec3 d = Vec3Sub(target, eye);
    const Vec3 up = std::fabs(d.z) > 0.9f * Vec3Length(d) ? MakeVec3(1, 0, 0) : WorldUp();
    Matrix4 view, projection;
    BuildLookAtMatrix(target, view, eye, up);
    BuildPerspectiveMatrix(projection, 1.0f, 1.0f, 1.0f, 10000.0f);
    GfxMatrix v, p, w;
    std::memcpy(v.m, view.m, sizeof v.m);
    std::memcpy(p.m, projection.m, sizeof p.m);
    device->SetTransform(kGfxTsWorld, &w);
    device->SetTransform(kGfxTsView, &v);
    device->SetTransform(kGfxTsProjection, &p);
}

// Each triangle drawn on its own from a camera 500 units in front of it along its normal, or behind it, under
// the cull state the model drawing gives a single-sided part of an unmirrored instance.
Faces DrawFromCameras(GfxDevice* device, const std::vector<Triangle>& triangles, bool behind) {
    device->Present(nullptr, nullptr, nullptr, nullptr);
    device->SetVertexShader(nullptr);
    device->SetPixelShader(nullptr);
    device->SetFVF(0x2);  // positions only
    device->SetRenderState(kGfxRsCullMode, SetCullModeForPass(0));
    for (const Triangle& t : triangles) {
        const Vec3 centre = Vec3Scale(Vec3Add(Vec3Add(t.p[0], t.p[1]), t.p[2]), 1.0f / 3.0f);
        const Vec3 n = Vec3Scale(Vec3Normalise(t.normal), behind ? -500.0f : 500.0f);
        LookFrom(device, Vec3Add(centre, n), centre);
        const float corners[3][3] = {{t.p[0].x, t.p[0].y, t.p[0].z}, {t.p[1].x, t.p[1].y, t.p[1].z},
                                     {t.p[2].x, t.p[2].y, t.p[2].z}};
        device->DrawPrimitiveUP(kGfxPtTriangleList, 1, corners, sizeof corners[0]);
    }
    return FrameFaces(device);
}

class FrontFacesOnTheNullDevice : public RenderDeviceTest {
protected:
    void SetUp() override {
        RenderDeviceTest::SetUp();
        m_savedView = CurrentView;
        ASSERT_EQ(InitStandardVertexFormats(), 1);
        ResetBitmapFonts();
        std::vector<BakedGlyph> glyphs(kBakedGlyphCount);
        for (BakedGlyph& g : glyphs) g.width = g.height = 0.1f, g.advance = 10, g.glyphHeight = 20, g.ascent = 16;
        m_font = WriteFontRecord(1, 20, glyphs);
        const int32_t pages[1] = {0};
        ASSERT_EQ(RegisterBitmapFont(m_font.data(), m_font.size(), pages, 1), 1);
    }
    void TearDown() override {
        ResetBitmapFonts();
        ReleaseVertexFormats();
        CurrentView = m_savedView;
        RenderDeviceTest::TearDown();
    }
    KLViewState m_savedView;
    std::vector<uint8_t> m_font;
};

}  // namespace

// What the null device keeps and culls under the cull state, for every producer of geometry. World geometry:
// each triangle from a camera in front of it and one behind it. Screen and camera-facing geometry through the
// producer's own draw: every triangle kept under the state it draws with and wound as a front face even where
// it turns culling off.
TEST_F(FrontFacesOnTheNullDevice, EveryProducerIsKeptFromInFrontAndCulledFromBehind) {
    struct World {
        std::string what;
        std::vector<Triangle> triangles;
    };
    std::vector<World> world;
    for (const DemoPackPiece& p : DemoPackPieces()) world.push_back({std::string("packfile ") + p.asset, PackfilePiece(p)});
    world.push_back({"mesher pieces of a demo room", MesherRoom()});
    world.push_back({"decal on a wall", DecalOnAWall()});
    world.push_back({"model tool box, triangle lists", PlacedBox(false)});
    world.push_back({"model tool box, strips", PlacedBox(true)});
    const std::vector<Triangle> sourceBox = PackedTriangles(CacheOf(MakeBoxGeometrySource(6, 0, 2, 40.0f)));
    world.push_back({"geometry cache of a box source", Outward(sourceBox, MakeVec3(0, 0, 0))});
    GeometrySource imported = {};
    ASSERT_TRUE(ConvertFbxScene(ImportedCube(30.0f), imported));
    world.push_back({"imported cube, its normals", PackedTriangles(CacheOf(imported))});
    world.push_back({"imported cube, outward", Outward(PackedTriangles(CacheOf(imported)), MakeVec3(0, 0, 0))});
    FreeGeometrySource(imported);
    for (const World& w : world) {
        SCOPED_TRACE(w.what);
        ASSERT_FALSE(w.triangles.empty());
        const uint32_t n = uint32_t(w.triangles.size());
        const Faces front = DrawFromCameras(m_device, w.triangles, false);
        const Faces behind = DrawFromCameras(m_device, w.triangles, true);
        EXPECT_EQ(front.unplaced + behind.unplaced, 0u);
        EXPECT_EQ(front.kept, n) << "faces culled from in front";
        EXPECT_EQ(behind.culled, n) << "faces shown from behind";
    }

    // Screen and camera-facing producers, each through its own draw.
    struct Screen {
        const char* what;
        std::function<void()> draw;
    };
    const Vec3 eye = MakeVec3(0, 0, -500), target = MakeVec3(0, 0, 0);
    const Screen screen[] = {
        {"screen quad", [] { DrawScreenQuad(100, 100, 200, 100, 0.5f, 0, 0xFFFFFFFFu, 0, 0, 1, 1, 0); }},
        {"rotated screen quad",
         [] { DrawScreenQuadRotated(0xFFFFFFFFu, 100, 100, 200, 100, 0.5f, 0, 30.0f, 0, 0, 1, 1, 0); }},
        {"fixed-function screen quad", [] { DrawScreenQuadFixedFunction(0xFFFFFFFFu, 100, 100, 300, 100, 100, 200, 0); }},
        {"billboard", [] { DrawBillboard(MakeVec3(10, 20, 300), 20, 30, 0, 0xFFFFFFFFu, 0.0f, 0); }},
        {"world billboard", [&] {
             SetViewCamera(eye, target, MakeVec3(1, 0, 0));
             DrawWorldBillboard(MakeVec3(30, 0, 0), 20, 20, 0, 0xFFFFFFFFu);
         }},
        {"overlay text", [] {
             TextCommand c;
             c.string = "AB";
             c.x = 100, c.y = 100;
             DrawDebugText(c);
         }},
    };
    for (const Screen& s : screen) {
        SCOPED_TRACE(s.what);
        m_device->Present(nullptr, nullptr, nullptr, nullptr);
        GfxMatrix identity;
        for (uint32_t slot : {kGfxTsWorld, kGfxTsView, kGfxTsProjection}) m_device->SetTransform(slot, &identity);
        s.draw();
        const Faces f = FrameFaces(m_device);
        ASSERT_GT(f.triangles, 0u);
        // Zero-area joins of strips count in none.
        EXPECT_EQ(f.unplaced, 0u);
        EXPECT_GT(f.kept, 0u);
        EXPECT_EQ(f.culled, 0u) << "culled under its own cull state";
        EXPECT_EQ(f.front, f.kept) << "wound as back faces";
    }
}
