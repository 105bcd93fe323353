#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <set>

#include "decal_material.h"
#include "wall_mesh.h"
#include "game/game_ray_cast.h"
#include "world/map.h"
#include "world/map_records.h"
#include "world/regions/asset_packs.h"
#include "world/sections/demo_act.h"
#include "world/sections/map_data.h"
#include "world/streaming/streaming_model_services.h"
#include "world/streaming/world_decals.h"

namespace {

WallMesh g_wall;
std::set<int32_t> g_hiddenModels;
int g_draws = 0;
float g_offsetX = 0.0f;

int Alive(int32_t h) { return h == 1 || h == 2; }
int Hidden(int32_t h) { return g_hiddenModels.count(h) ? 1 : 0; }
int Matrix(int32_t, Matrix4& m) {
    Matrix4Identity(m);
    m.m[3][0] = g_offsetX;
    return 1;
}
bool g_meshless = false;  // the instances live but their geometry is not made yet
int Mesh(int32_t, StreamingMesh& out) {
    if (g_meshless) return 0;
    g_wall.Fill(out);
    return 1;
}
void Draw(const StreamingDecalDraw&) { ++g_draws; }

class WorldDecalsTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved = g_StreamingModelServices;
        g_StreamingModelServices = {};
        g_StreamingModelServices.isAlive = Alive;
        g_StreamingModelServices.isHidden = Hidden;
        g_StreamingModelServices.getMatrix = Matrix;
        g_StreamingModelServices.getMesh = Mesh;
        g_StreamingModelServices.drawDecals = Draw;
        g_wall.Build(7, 200.0f);
        g_hiddenModels.clear();
        g_draws = 0;
        g_offsetX = 0.0f;
        g_meshless = false;
        ASSERT_EQ(InitWorldDecals(), 1);
        ClearWorldMaterials();
        ASSERT_EQ(AddWorldMaterial(DecalTestMaterial("blood", 20.0f)), 1);
        ASSERT_EQ(AddWorldMaterial(DecalTestMaterial("Scorch", 1.0f, 0.0f)), 1);
    }
    void TearDown() override {
        ClearWorldMaterials();
        FreeDecalScratch();
        g_StreamingModelServices = saved;
    }
    int32_t Queue(int material, int32_t handle, float x, float z, int32_t mapIndex = -1, int32_t oneFrame = 0) {
        return QueueStaticBatchEntry({0, 0, 1, 0}, {0, -1, 0, 0}, {x, 0, z, 1}, 1.0f, material, 0, handle, 0, 0,
                                     oneFrame, mapIndex);
    }
    StreamingModelServicesTable saved;
};

TEST_F(WorldDecalsTest, DecalLiesOnTheWallAndIsClippedToItsBox) {
    g_offsetX = 500.0f;  // the instance stands at x = 500: the request's centre is brought into model space
    Queue(0, 1, 600.0f, 100.0f);
    UpdateWorldDecals();
    const WorldMaterial* m = GetWorldMaterial(0);
    ASSERT_EQ(m->decalCount, 1);
    ASSERT_GT(m->indexCount, 0);
    EXPECT_EQ(m->indexCount % 3, 0);
    float area = 0.0f;
    for (int i = 0; i < m->vertexCount; ++i) {
        const DecalVertex& v = m->vertices[i];
        EXPECT_NEAR(v.position[1], 0.0f, 1e-3f);
        EXPECT_LE(std::fabs(v.position[0] - 100.0f), 20.0f + 1e-3f);
        EXPECT_LE(std::fabs(v.position[2] - 100.0f), 20.0f + 1e-3f);
        EXPECT_TRUE(v.u >= -1e-4f && v.u <= 1.0001f && v.v >= -1e-4f && v.v <= 1.0001f) << v.u << "," << v.v;
    }
    for (int t = 0; t < m->indexCount; t += 3) {
        const float* a = m->vertices[m->indices[t]].position;
        const float* b = m->vertices[m->indices[t + 1]].position;
        const float* c = m->vertices[m->indices[t + 2]].position;
        float ux = b[0] - a[0], uz = b[2] - a[2], vx = c[0] - a[0], vz = c[2] - a[2];
        area += 0.5f * std::fabs(ux * vz - uz * vx);
    }
    EXPECT_NEAR(area, 40.0f * 40.0f, 1.0f);  // the box's face, cut out of the wall
    // A request facing away from the wall takes nothing; one off the wall neither.
    QueueStaticBatchEntry({0, 0, 1, 0}, {0, 1, 0, 0}, {600, 0, 100, 1}, 1.0f, 0, 0, 1, 0, 0, 0, -1);
    Queue(0, 1, 600.0f, 500.0f);
    Queue(-1, 1, 600.0f, 100.0f);
    Queue(0, 9, 600.0f, 100.0f);
    UpdateWorldDecals();
    EXPECT_EQ(GetWorldMaterial(0)->decalCount, 1);
}

// A decal at a ray's hit goes on the hit's model, facing along the hit normal, at the scale asked for; a hit without
// a model or a normal, a material the table lacks or a full queue places none.
TEST_F(WorldDecalsTest, ADecalAtARayHitLiesOnTheHitModel) {
    auto wallHit = [](uint32_t model, Vec3 normal) {
        GameRayHit h{};
        h.kind = kGameRayHitStatic;
        h.point = MakeVec3(100.0f, 0.0f, 100.0f);
        h.normal = normal;
        h.model = model;
        return h;
    };
    const struct {
        int material;
        GameRayHit hit;
        int placed;
    } cases[] = {
        {1, wallHit(1, MakeVec3(0, -3, 0)), 1},  // the normal need not be a unit vector
        {-1, wallHit(1, MakeVec3(0, -1, 0)), 0},
        {2, wallHit(1, MakeVec3(0, -1, 0)), 0},  // beyond the table
        {1, wallHit(0, MakeVec3(0, -1, 0)), 0},
        {1, wallHit(1, MakeVec3(0, 0, 0)), 0},
        {1, wallHit(1, MakeVec3(NAN, -1, 0)), 0},
    };
    for (const auto& c : cases) {
        ClearAllWorldMaterialDecals();
        EXPECT_EQ(PlaceDecalAtHit(c.material, 0, 2.0f, c.hit), c.placed) << c.material << " " << c.hit.model;
        EXPECT_EQ(QueuedDecalRequests(), c.placed);
        UpdateWorldDecals();
        const WorldMaterial* m = GetWorldMaterial(1);
        ASSERT_EQ(m->decalCount, c.placed);
        if (!c.placed) continue;
        EXPECT_EQ(m->decals[0].handle, 1);
        // The material's box (half 1) at scale 2: a face of 4 x 4 cut out of the wall round the hit.
        for (int i = 0; i < m->vertexCount; ++i) {
            EXPECT_NEAR(m->vertices[i].position[1], 0.0f, 1e-3f);
            EXPECT_LE(std::fabs(m->vertices[i].position[0] - 100.0f), 2.0f * 1.4143f + 1e-3f);
        }
    }
    for (int i = 0; i < kDecalQueueSize; ++i) ASSERT_EQ(PlaceDecalAtHit(1, 0, 1.0f, wallHit(1, MakeVec3(0, -1, 0))), 1);
    EXPECT_EQ(PlaceDecalAtHit(1, 0, 1.0f, wallHit(1, MakeVec3(0, -1, 0))), 0) << "the queue is full";
    UpdateWorldDecals();
}

// A material's texture references name texture entries of the live map's asset groups: each resolves to the
// entry's texture once the group has it, a reference to an entry without a texture waits.
TEST_F(WorldDecalsTest, TextureReferencesResolveThroughTheLiveMapsAssetGroups) {
    auto map = std::make_unique<ZWMap>();
    const std::vector<uint8_t> act = ZWMakeDemoActFile();
    ASSERT_EQ(ZWLoadActData(*map, act.data(), act.size()).code, kZWMapDataOk);
    ASSERT_EQ(GetLiveMap(), map.get());
    ZWAssetPackState* packs = ZWGetAssetPackState(*map);
    ASSERT_NE(packs, nullptr);
    packs->groups[2].extraTextures = {0, 77};
    ZWMapMaterial record = DecalTestMaterial("grime", 5.0f);
    record.textures[0] = (2 << 16) | 1;
    record.textures[1] = (2 << 16) | 0;
    ASSERT_EQ(AddWorldMaterial(record), 1);
    UpdateWorldDecals();
    const WorldMaterial* m = GetWorldMaterial(WorldMaterialCount() - 1);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->textures[0], 77);
    EXPECT_EQ(m->resolved[0], 1u);
    EXPECT_EQ(m->resolved[1], 0u) << "the entry has no texture yet";
    EXPECT_EQ(m->resolved[2], 1u) << "no reference: nothing to resolve";
    ZWFreeAssetPackState(*map);
    map->ClearContents();
}

TEST_F(WorldDecalsTest, FixedListsRefuseWhatDoesNotFit) {
    for (int i = 0; i < kDecalQueueSize; ++i) EXPECT_EQ(Queue(1, 1, 10.0f, 10.0f), int32_t(sizeof(DecalRequest)) * i);
    EXPECT_EQ(Queue(1, 1, 10.0f, 10.0f), -1);  // the 101st request is refused
    UpdateWorldDecals();
    EXPECT_EQ(QueuedDecalRequests(), 0);
    ClearAllWorldMaterialDecals();
    // 101 small decals: the one with the lowest life makes room.
    for (int i = 0; i <= kDecalCapacity; ++i) {
        if (i == kDecalCapacity) GetWorldMaterial(1)->decals[37].life = 0.5f;
        Queue(1, 1 + (i & 1), 7.0f + float(i % 10) * 19.0f, 7.0f + float(i / 10) * 17.0f, i);
        UpdateWorldDecals();
    }
    WorldMaterial* m = GetWorldMaterial(1);
    EXPECT_EQ(m->decalCount, kDecalCapacity);
    int32_t evicted = -1;
    for (int i = 0; i <= kDecalCapacity; ++i) {
        g_DecalEditSelection = {1, -1, i};
        if (GetCurrentDecalInstance() == -1) evicted = i;
    }
    EXPECT_EQ(evicted, 37);
    // Ranges are sorted by handle and each covers its instance's decals only.
    ASSERT_EQ(m->rangeCount, 2);
    EXPECT_LT(m->ranges[0].handle, m->ranges[1].handle);
    for (int r = 0; r < m->rangeCount; ++r)
        for (int i = m->ranges[r].firstIndex; i < m->ranges[r].firstIndex + m->ranges[r].indexCount; ++i) {
            bool owned = false;
            for (int d = 0; d < m->decalCount; ++d) {
                const DecalEntry& e = m->decals[d];
                owned |= e.handle == m->ranges[r].handle && m->indices[i] >= e.firstVertex &&
                         m->indices[i] < e.firstVertex + e.vertexCount;
            }
            ASSERT_TRUE(owned) << "range " << r << " index " << i;
        }
    // A decal that would bring the material to exactly 1000 vertices is dropped; one fewer fits.
    ClearAllWorldMaterialDecals();
    Queue(0, 1, 100.0f, 100.0f);
    UpdateWorldDecals();
    int nv = GetWorldMaterial(0)->vertexCount;
    ClearAllWorldMaterialDecals();
    GetWorldMaterial(0)->vertexCount = kDecalVertexCapacity - nv;
    Queue(0, 1, 100.0f, 100.0f);
    UpdateWorldDecals();
    EXPECT_EQ(GetWorldMaterial(0)->decalCount, 0);
    GetWorldMaterial(0)->vertexCount = kDecalVertexCapacity - nv - 1;
    Queue(0, 1, 100.0f, 100.0f);
    UpdateWorldDecals();
    EXPECT_EQ(GetWorldMaterial(0)->decalCount, 1);
    // A 51st material is ignored.
    for (int i = WorldMaterialCount(); i < kMaxWorldMaterials; ++i) EXPECT_EQ(AddWorldMaterial(DecalTestMaterial("m", 1.0f)), 1);
    EXPECT_EQ(AddWorldMaterial(DecalTestMaterial("extra", 1.0f)), 0);
    EXPECT_EQ(FindWorldMaterial("extra"), -1);
}

TEST_F(WorldDecalsTest, DecalsFadeDrawAndLeaveWithTheirModel) {
    Queue(0, 1, 100.0f, 100.0f, 4);
    Queue(0, 2, 60.0f, 60.0f, 5, 1);  // one frame
    UpdateWorldDecals();
    EXPECT_EQ(GetWorldMaterial(0)->decalCount, 2);
    EXPECT_EQ(NextFreeDecalKey(), 6);
    RenderWorldDecals(0);
    EXPECT_EQ(g_draws, 2);  // one draw per instance
    EXPECT_EQ(GetWorldMaterial(0)->timesShown, 0) << "drawn without a texture, nothing shows";
    GetWorldMaterial(0)->textures[1] = 5;
    RenderWorldDecals(0);
    EXPECT_EQ(g_draws, 4);
    g_draws = 2;
    RenderWorldDecals(1);
    EXPECT_EQ(g_draws, 2);  // no glass material
    // The material counts the draws that showed (the end of play tells them); the other drew nothing.
    EXPECT_EQ(GetWorldMaterial(0)->timesShown, 2);
    EXPECT_EQ(GetWorldMaterial(1)->timesShown, 0);
    UpdateWorldDecals();
    const WorldMaterial* m = GetWorldMaterial(0);
    ASSERT_EQ(m->decalCount, 1);  // the one-frame decal went
    EXPECT_FLOAT_EQ(m->decals[0].life, 0.99f);
    EXPECT_FLOAT_EQ(m->vertices[m->decals[0].firstVertex].fade1, 0.99f);
    EXPECT_FLOAT_EQ(m->vertices[m->decals[0].firstVertex].fade2, 0.98f);
    g_hiddenModels.insert(1);
    g_draws = 0;
    RenderWorldDecals(0);
    EXPECT_EQ(g_draws, 0);  // kept, not drawn
    EXPECT_EQ(GetWorldMaterial(0)->timesShown, 2) << "a hidden model's decals do not show";
    RemoveMapDecal(0, 4, 0);
    EXPECT_EQ(GetWorldMaterial(0)->decalCount, 0);
    Queue(0, 1, 100.0f, 100.0f);
    UpdateWorldDecals();
    RemoveDecalsOfModel(1);
    EXPECT_EQ(GetWorldMaterial(0)->decalCount, 0);
    EXPECT_EQ(GetWorldMaterial(0)->indexCount, 0);
    EXPECT_EQ(GetWorldMaterial(0)->rangeCount, 0);
}

// A map decal queued while its instance has no geometry yet waits for it (at most 300 updates); other decals of
// such an instance are dropped at once. A new start of play over the same materials keeps only the map's decals.
TEST_F(WorldDecalsTest, AMapDecalWaitsForItsInstancesGeometryAndOutlastsANewStartOfPlay) {
    g_meshless = true;
    Queue(0, 1, 100.0f, 100.0f, 3);  // a map decal
    Queue(0, 1, 60.0f, 60.0f);       // an impact
    UpdateWorldDecals();
    UpdateWorldDecals();
    EXPECT_EQ(GetWorldMaterial(0)->decalCount, 0);
    EXPECT_EQ(QueuedDecalRequests(), 1) << "the map decal waits";
    g_meshless = false;
    Queue(0, 2, 60.0f, 60.0f);
    UpdateWorldDecals();
    ASSERT_EQ(GetWorldMaterial(0)->decalCount, 2);
    EXPECT_EQ(QueuedDecalRequests(), 0);
    KeepMapDecalsOnly();
    ASSERT_EQ(GetWorldMaterial(0)->decalCount, 1);
    EXPECT_EQ(GetWorldMaterial(0)->decals[0].mapIndex, 3);
    EXPECT_EQ(GetWorldMaterial(0)->decals[0].handle, 1);
    // An instance that never gets its geometry: the decal gives up after 300 updates.
    g_meshless = true;
    Queue(0, 2, 100.0f, 100.0f, 4);
    for (int i = 0; i < 300; ++i) UpdateWorldDecals();
    EXPECT_EQ(QueuedDecalRequests(), 1);
    UpdateWorldDecals();
    EXPECT_EQ(QueuedDecalRequests(), 0);
    // The table knows the map's materials in their order.
    const ZWMapMaterial act[2] = {DecalTestMaterial("blood", 20.0f), DecalTestMaterial("Scorch", 1.0f, 0.0f)};
    EXPECT_EQ(WorldMaterialsAre(act, 2), 1);
    EXPECT_EQ(WorldMaterialsAre(act, 1), 0);
    const ZWMapMaterial swapped[2] = {act[1], act[0]};
    EXPECT_EQ(WorldMaterialsAre(swapped, 2), 0);
}

}  // namespace

// A decal over whole wall triangles and cut ones at once: the projection's vertices and indices, byte for byte,
// against those the projection gave before it compacted its triangle list through the projection buffers.
TEST_F(WorldDecalsTest, AProjectionOverWholeAndCutTrianglesKeepsItsVerticesAndIndices) {
    ASSERT_EQ(AddWorldMaterial(DecalTestMaterial("wide", 61.0f)), 1);
    const int wide = FindWorldMaterial("wide");
    ASSERT_GE(wide, 0);
    QueueStaticBatchEntry({0.3f, 0, 1, 0}, {0, -1, 0, 0}, {93.0f, 0, 104.0f, 1}, 1.0f, wide, 0, 1, 0, 0, 0, -1);
    UpdateWorldDecals();
    const WorldMaterial* m = GetWorldMaterial(wide);
    ASSERT_EQ(m->decalCount, 1);
    uint64_t hash = 1469598103934665603ull;
    auto mix = [&hash](const void* p, size_t n) {
        for (size_t i = 0; i < n; ++i) hash = (hash ^ static_cast<const uint8_t*>(p)[i]) * 1099511628211ull;
    };
    mix(m->vertices, sizeof(DecalVertex) * size_t(m->vertexCount));
    mix(m->indices, sizeof(uint16_t) * size_t(m->indexCount));
    EXPECT_EQ(m->vertexCount, 144);
    EXPECT_EQ(m->indexCount, 222);
    EXPECT_EQ(hash, 0xfbd12460f5732465ull) << std::hex << hash;
}
