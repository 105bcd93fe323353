// Breakable windows and doors: one check's rules on an object (crack, strength, shatter, break-out, the door's water
// push, the zero-strength cases) and, in a live physics world, a glass pane and a door leaf of set-up doors that a
// blast field cracks, shatters and breaks out of the wall.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "game/game_update.h"
#include "gameplay/blast_fields.h"
#include "gameplay/windows.h"
#include "models/instances/model_instance_table.h"
#include "models/files/model_loading.h"
#include "models/instances/model_parts.h"
#include "models/instances/model_transforms.h"
#include "models/instances/vertex_formats.h"
#include "physics/body_records.h"
#include "physics/door_bodies.h"
#include "physics/part_breaking.h"
#include "physics/part_hooks.h"
#include "physics/physics_world.h"
#include "physics/region_collision.h"
#include "platform/physics/phys_world.h"
#include "render/deferred_objects.h"
#include "tests/water/water_room.h"
#include "water/water_game.h"
#include "water/water_grid_manager.h"
#include "world/game_map.h"
#include "world/map.h"
#include "world/regions/region_services.h"
#include "world/sections/map_data_store.h"

namespace {

WindowForces Blast(float x) {
    WindowForces f;
    f.blast = MakeVec3(x, 0, 0);
    f.blastTouched = x != 0.0f;
    return f;
}

WindowObject Object(float maxStrength, float strength) {
    WindowObject o;
    o.maxStrength = maxStrength, o.strength = strength;
    return o;
}

TEST(WindowStep, GlassCracksByItsScaleShattersAtSevenAndAHalfPercentAndBreaksOutAtNone) {
    const AssetEdgeBreakValues plain, scaled{100, 2.0f, {0, 0}, 0, 0}, unbreakable{100, 1.0f, {0, 0}, 0, kAssetEdgeUnbreakable},
        held{100, 1.0f, {1.0f, 0}, 0, 0};
    const struct {
        const char* what;
        const AssetEdgeBreakValues* asset;
        float strength, push;
        float strengthAfter, crackAfter;
        int cracks, shatter, breakOut;
    } cases[] = {
        {"a small push", &plain, 100, 20, 80, 0.25f, 2, 0, 0},
        {"scale 2 takes half", &scaled, 100, 20, 90, 10.0f / 90.0f, 2, 0, 0},
        {"unbreakable: heard, never weaker", &unbreakable, 100, 95, 100, 0.0f, 1, 0, 0},
        {"7.5 percent left: shattered, still in the wall", &plain, 100, 92.5f, 7.5f, 1.0f, 2, 1, 0},
        {"8 left: not yet", &plain, 100, 92, 8, 1.0f, 2, 0, 0},
        {"none left: breaks out", &plain, 100, 100, 0, 1.0f, 2, 1, 1},
        {"none left on a held side", &held, 100, 100, 0, 1.0f, 2, 1, 0},
        // Zero-strength cases: a push on a window with no strength left takes the whole crack, no division by 0.
        {"no strength left, pushed", &plain, 0, 5, -5, 1.0f, 2, 1, 1},
        {"no strength left, no push", &plain, 0, 0, 0, 0.0f, 0, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WindowObject o = Object(100.0f, c.strength);
        const WindowStepResult r = StepGlassWindow(o, *c.asset, Blast(c.push));
        EXPECT_FLOAT_EQ(o.strength, c.strengthAfter);
        EXPECT_NEAR(o.crack, c.crackAfter, 1e-5f);
        EXPECT_TRUE(std::isfinite(o.crack));
        EXPECT_EQ(r.cracks, c.cracks);
        EXPECT_EQ(r.shatter, c.shatter);
        EXPECT_EQ(r.breakOut, c.breakOut);
        EXPECT_EQ(o.accumulated, 0.0f);
    }
    // Maximum strength 0: shattered at once, nothing divided.
    WindowObject none = Object(0.0f, 0.0f);
    const WindowStepResult r = StepGlassWindow(none, plain, Blast(1));
    EXPECT_EQ(r.shatter, 1);
    EXPECT_FLOAT_EQ(none.crack, 1.0f);
}

// The water's push on each glass piece: a hundredth of it (at most 1 a check) off the window's strength and that
// share of its maximum off the piece's health; every pushed piece cracks audibly, an unbreakable window keeps its
// strength. Pushed pieces alone can shatter a window.
TEST(WindowStep, EachGlassPieceTheWaterPushesCracksAndWeakensTheWindow) {
    const AssetEdgeBreakValues plain, unbreakable{100, 1.0f, {0, 0}, 0, kAssetEdgeUnbreakable};
    const struct {
        const char* what;
        const AssetEdgeBreakValues* asset;
        float strength;
        float pushes[3];
        float strengthAfter;
        float health[3];
        int cracks, shatter;
    } cases[] = {
        {"no water", &plain, 100, {0, 0, 0}, 100, {1, 1, 1}, 0, 0},
        {"50 of water on one piece", &plain, 100, {50, 0, 0}, 99.5f, {0.995f, 1, 1}, 1, 0},
        {"a deep push counts 1 at most", &plain, 100, {300, 100, 0}, 98, {0.99f, 0.99f, 1}, 2, 0},
        {"unbreakable: heard, never weaker", &unbreakable, 100, {300, 0, 0}, 100, {0.99f, 1, 1}, 1, 0},
        {"the pieces take it to 7.5 percent", &plain, 9.5f, {100, 100, 0}, 7.5f, {0.99f, 0.99f, 1}, 2, 1},
        {"a push that is no number", &plain, 100, {NAN, 0, 0}, 100, {1, 1, 1}, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WindowObject o = Object(100.0f, c.strength);
        o.pieceCount = 3;
        WindowForces f;
        for (int i = 0; i < 3; ++i) f.piece[i] = MakeVec3(0, c.pushes[i], 0);
        const WindowStepResult r = StepGlassWindow(o, *c.asset, f);
        EXPECT_NEAR(o.strength, c.strengthAfter, 1e-4f);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(o.pieces[i].health, c.health[i], 1e-5f) << i;
        EXPECT_EQ(r.cracks, c.cracks);
        EXPECT_EQ(r.shatter, c.shatter);
        EXPECT_EQ(r.piecesHit != 0, c.pushes[0] > 0 || c.pushes[1] > 0);
    }
}

TEST(WindowStep, ADoorBreaksOutWhenThePushExceedsItsStrengthAndTheWaterDrivesItAboveAQuarter) {
    const AssetEdgeBreakValues plain, scaled{40, 2.0f, {0, 0}, 0, 0}, never{40, 1.0f, {0, 0}, 0, kAssetEdgeNeverBreaks},
        held{40, 1.0f, {0, 1.0f}, 0, 0};
    const struct {
        const char* what;
        const AssetEdgeBreakValues* asset;
        int side;
        float blast, water;
        int driven, breakOut;
    } cases[] = {
        {"below its strength", &plain, 0, 39, 0, 0, 0},
        {"above it", &plain, 0, 41, 0, 0, 1},
        {"scale 2 halves the push", &scaled, 0, 60, 0, 0, 0},
        {"a solid object that never breaks", &never, 0, 1000, 0, 0, 0},
        {"the held side", &held, 1, 1000, 0, 0, 0},
        {"the free side", &held, 0, 1000, 0, 0, 1},
        {"water of 0.25 never moves it", &plain, 0, 39.8f, 0.25f, 0, 0},
        {"0.3 drives it and counts", &plain, 0, 39.8f, 0.3f, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WindowObject o = Object(40, 40);
        o.side = c.side;
        WindowForces f = Blast(c.blast);
        f.water = MakeVec3(0, c.water, 0);
        const WindowStepResult r = StepSolidWindow(o, *c.asset, f);
        EXPECT_EQ(r.driveDoor, c.driven);
        EXPECT_EQ(r.breakOut, c.breakOut);
        EXPECT_FLOAT_EQ(o.strength, 40.0f);
    }
    // Strength 0 (a door with no strength left): any push breaks it, none does not.
    WindowObject o = Object(0, 0);
    EXPECT_EQ(StepSolidWindow(o, plain, Blast(0)).breakOut, 0);
    EXPECT_EQ(StepSolidWindow(o, plain, Blast(0.01f)).breakOut, 1);
}

// Part models: instances of the model-instance table with a 1 m x 10 cm x 2 m box about game (0, 0, -100).
std::map<uint32_t, std::pair<Vec3, Vec3>> g_boxes;
int Bounds(uint32_t h, Vec3& lo, Vec3& hi) {
    auto it = g_boxes.find(h);
    if (it == g_boxes.end()) return 0;
    lo = it->second.first, hi = it->second.second;
    return 1;
}
std::vector<std::string>* g_cues = nullptr;
int g_freeParts = 0;

class WindowsTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedParts = g_PhysicsPartHooks;
        savedModels = g_ZWModelServices;
        ResetPhysicsWorldForTests();
        map.reset(new QenMap);
        map->SelectArea(0);
        StartPhysicsWorld(map.get());
        ASSERT_NE(GetPhysicsWorld(), nullptr);
        ASSERT_EQ(InitModelInstanceTable(64), 1);
        g_ZWModelServices.getBounds = Bounds;
        g_PhysicsPartHooks = {};
        g_cues = &cues;
        g_freeParts = 0;
        g_PhysicsPartHooks.playCue = [](const char* name, const Vec4&, float, float) { g_cues->push_back(name); };
        // A leaf's free body: taken over by nobody, released.
        g_PhysicsPartHooks.createFreePartBody = [](const FreePartBodyRequest& q) -> PhysicsBodyRecord* {
            ++g_freeParts;
            if (PhysWorld* w = q.readyBody->World()) w->RemoveBody(q.readyBody);
            q.readyBody->Release();
            return nullptr;
        };
        // Asset 0 a glass window, asset 1 a door, asset 2 a window without strength.
        ZWMapDataStore* store = ZWGetMapDataStore(*map);
        for (float strength : {100.0f, 40.0f, 0.0f}) {
            ZWAsset* a = map->GetAssetGroup(0)->assets.PushBack();
            a->kind = 2;
            a->mass = 20.0f;
            store->assetExtras[0].emplace_back();
            AssetEdgeBreakValues v;
            v.strength = strength;
            WriteAssetEdgeBreakValues(*map, 0, int(store->assetExtras[0].size()) - 1, v);
        }
        region = map->AddRegion();
        RegionCollisionInput none = {};
        ASSERT_EQ(BuildRegionCollision(map.get(), region, &none), 1);
        none.Free();
        GetBlastFieldTable().count = 0;
    }
    void TearDown() override {
        BreakableWindows::Get().Reset();
        GetBlastFieldTable().count = 0;
        ClearBodyRecords();
        ClearWindowHits();
        FreeModelInstanceTable();
        g_boxes.clear();
        g_PhysicsPartHooks = savedParts;
        g_ZWModelServices = savedModels;
        g_cues = nullptr;
        ResetPhysicsWorldForTests();
        ClearGamePhaseHooks();
        map->ClearContents();
        map.reset();
        EXPECT_EQ(PhysLiveBodyCount(), 0);
    }
    // A set-up door of one part of the asset's kind and slot, with its model.
    int AddDoor(uint32_t kind, int32_t asset) {
        const ModelInstanceHandle h = CreateModelInstance();
        SetModelInstancePosition(h, Vec4{0, 0, -100, 0});
        SetModelInstanceOrientation(h, 1, 0, 0, 0, 0, 1, 0, 0);
        g_boxes[uint32_t(h)] = {MakeVec3(-50, -5, -100), MakeVec3(50, 5, 100)};
        const int edge = map->AddEdge();
        map->GetEdge(edge)->assetRef = asset;
        const int d = map->AllocDoor();
        ZWEdgeDesc& door = *map->GetDoor(d);
        door.flags = kZWDoorInUse | kDoorSetUpFlag;
        door.kind = kind, door.leafCount = 1, door.region = region, door.edge = edge;
        door.firstRegionItem = map->AddRegionItem(region, int32_t(h));
        for (int k = 0; k < 6; ++k) door.leafContent[k] = -1;
        door.leafContent[0] = map->AddContent(Vec4{1, 0, 0, 0}, -1, 0, Vec4{}, Vec4{0, 1, 0, 0}, 0);
        map->GetContent(door.leafContent[0])->flags |= 0x800;
        models.push_back(uint32_t(h));
        return d;
    }
    // One blast field about 200 units from the parts (game (0, 200, -100), radius 300): its push there is
    // (1 - 4/9) x centre / 100.
    void BlastOf(float pushAtParts) {
        GetBlastFieldTable().count = 0;
        AddBlastFieldAt(Vec4{0, 200, -100, 0}, kBlastWindows, GetBlastFieldTable(), 300.0f, 0.0f,
                        pushAtParts * 100.0f * 9.0f / 5.0f, this);
    }
    void Check() { BreakableWindows::Get().Update(*map, 1.0f / 30.0f); }
    int Count(const char* cue) const { return int(std::count(cues.begin(), cues.end(), std::string(cue))); }

    PhysicsPartHooks savedParts{};
    ZWModelServicesTable savedModels{};
    std::unique_ptr<QenMap> map;
    std::vector<uint32_t> models;
    std::vector<std::string> cues;
    int region = -1;
};

TEST_F(WindowsTest, ABlastCracksAGlassWindowShattersItAndBreaksItOutOfTheWall) {
    const int d = AddDoor(kEdgeKindGlassWindow, 0);
    AddDoor(kEdgeKindGlassWindow, 2);  // no strength: never active
    ASSERT_EQ(UpdateDoorPartBodies(map.get()), 2);
    BreakableWindows& w = BreakableWindows::Get();
    w.Rebuild(*map);
    ASSERT_EQ(w.Count(), 2);
    EXPECT_EQ(w.Object(1)->state, 0);
    const struct {
        float push;
        float strength;
        int cracks, shattered, broken;
    } steps[] = {
        {0, 100, 0, 0, 0},        // no field: nothing
        {20, 80, 2, 0, 0},        // cracked, heard twice
        {72.5f, 7.5f, 4, 1, 0},   // 7.5 left: shattered in the wall
        {10, -2.5f, 6, 1, 1},     // none left: out of the wall
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.push);
        if (s.push > 0) BlastOf(s.push);
        else GetBlastFieldTable().count = 0;
        Check();
        EXPECT_NEAR(w.Object(0)->strength, s.strength, 0.05f);
        EXPECT_EQ(Count("Window Crack"), s.cracks);
        EXPECT_EQ(w.Object(0)->shattered, s.shattered);
        EXPECT_EQ(w.Object(0)->broken, s.broken);
    }
    EXPECT_EQ(Count("Glass Pane Break"), 1);
    EXPECT_TRUE(map->GetDoor(d)->heldMask & 1u);
    EXPECT_EQ(GetModelInstance(ModelInstanceHandle(models[0]))->flags & kModelFlagHidden, kModelFlagHidden);
    EXPECT_TRUE(GetPhysicsBodyByHandle(models[0]) == nullptr || GetPhysicsBodyByHandle(models[0])->retiring);
    // The other window, without strength, took the same blasts and stands.
    EXPECT_FALSE(map->GetDoor(1)->heldMask & 1u);
    // Broken objects are skipped.
    const size_t heard = cues.size();
    BlastOf(50);
    Check();
    EXPECT_EQ(cues.size(), heard);
    EXPECT_EQ(w.BrokenCount(), 1);
}

// A glass window whose edge holds back water: its glass lies as nine pieces over its pane (the model's vertices),
// and each check the water standing against the edge at a piece below the surface cracks it and weakens the window.
TEST_F(WindowsTest, WaterAgainstAGlassWindowsEdgePushesTheGlassPiecesBelowItsSurface) {
    const int d = AddDoor(kEdgeKindGlassWindow, 0);
    // The pane: 100 wide in x, 200 high, in the plane y 0 about game (0, 0, -100), heights 0 to 200.
    const ModelInstanceHandle h = ModelInstanceHandle(models[0]);
    constexpr uint32_t kFlags = kVfPosition | kVfNormal;
    ASSERT_EQ(InitEmptyModelInstance(h, 1, 4, 4, kFlags, 7), h);
    PublishModelInstance(h);
    for (int i = 0; i < 3; ++i) FlushDeferredQueues(0, kVLNoBudget);
    FullVertex corners[4] = {};
    for (int i = 0; i < 4; ++i)
        corners[i].position[0] = i & 1 ? 50.0f : -50.0f, corners[i].position[2] = i & 2 ? 100.0f : -100.0f,
        corners[i].normal[1] = 1.0f;
    std::vector<uint8_t> packed(4 * GetVertexStride(kFlags));
    uint8_t* cursor = packed.data();
    Vec4 lo = {}, hi = {};
    PackVertices(corners, &cursor, lo, hi, 4, kFlags);
    const uint16_t indices[4] = {0, 1, 2, 3};
    ASSERT_EQ(AppendModelInstancePart(h, 4, packed.data(), kFlags, 4, indices, nullptr, 0), 1);
    SetModelInstancePosition(h, Vec4{0, 0, -100, 0});
    SetModelInstanceHidden(h, 0);  // a new dynamic instance starts hidden
    // The edge faces -y (side 1): the room behind it (y 0 to 400) holds water 120 high, nothing before it.
    map->GetEdge(map->GetDoor(d)->edge)->side = 1;
    QenWaterGridManager& water = GetWaterGridManager();
    water.Reset();
    water.RegionEntry(1).level = 120.0f;
    ASSERT_EQ(water.AddRegionRecord(1, 1, Room(-400, 400, 0, 400), 0), 1);
    ASSERT_EQ(water.RebuildCellIndex(), 1);
    ASSERT_EQ(UpdateDoorPartBodies(map.get()), 1);
    BreakableWindows& w = BreakableWindows::Get();
    w.Rebuild(*map);
    Check();
    water.Reset();
    const WindowObject& o = *w.Object(0);
    ASSERT_EQ(o.pieceCount, kGlassPieces);
    // Rows at heights 33, 100 and 167: 87 and 20 of water on the two lower rows (three pieces each), none above.
    float loss = 0.0f;
    int pushed = 0;
    for (int i = 0; i < o.pieceCount; ++i) {
        const float height = 100.0f - o.pieces[i].point.z;  // the model's z is the game's, about its centre
        const float depth = std::max(120.0f - height, 0.0f);
        loss += std::min(depth * 0.01f, 1.0f);
        pushed += depth > 0.0f;
        EXPECT_NEAR(o.pieces[i].health, 1.0f - std::min(depth * 0.01f, 1.0f) / 100.0f, 1e-3f) << i;
    }
    EXPECT_EQ(pushed, 6);
    EXPECT_NEAR(o.strength, 100.0f - loss, 0.05f);
    EXPECT_EQ(Count("Window Crack"), pushed) << "once for each pushed piece";
}

TEST_F(WindowsTest, ADoorBreaksOutOfItsFrameAsABodyWhenTheBlastExceedsItsStrength) {
    const int d = AddDoor(1, 1);
    ASSERT_EQ(UpdateDoorPartBodies(map.get()), 1);
    BreakableWindows& w = BreakableWindows::Get();
    w.Rebuild(*map);
    BlastOf(39);
    Check();
    EXPECT_EQ(w.Object(0)->broken, 0);
    EXPECT_FALSE(map->GetDoor(d)->heldMask & 1u);
    BlastOf(41);
    Check();
    EXPECT_EQ(w.Object(0)->broken, 1);
    EXPECT_TRUE(map->GetDoor(d)->heldMask & 1u);
    EXPECT_EQ(g_freeParts, 1) << "the leaf's free body was handed on";
    EXPECT_TRUE(cues.empty()) << "a door breaks out without the glass's sounds";
}

}  // namespace
