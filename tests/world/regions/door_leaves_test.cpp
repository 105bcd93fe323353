#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <cmath>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "app/core/file_layer.h"
#include "app/core/host_file.h"
#include "demo_door_map.h"
#include "room_maps.h"
#include "tests/support/temp_folder.h"
#include "world/game_map.h"
#include "world/regions/asset_packs.h"
#include "world/regions/door_motion.h"
#include "world/regions/edge_models.h"
#include "world/regions/region_walk.h"
#include "world/sections/demo_act.h"
#include "world/sections/map_data.h"

namespace {

// A model layer of boxes: model space y up, placed by forward (x), up (y) and the pivot landing on a point.
struct FakeModel {
    Vec3 lo, hi;
    Vec3 forward = MakeVec3(1, 0, 0), up = MakeVec3(0, 0, 1), pivot = MakeVec3(0, 0, 0), at = MakeVec3(0, 0, 0);
    int moves = 0;
};
std::map<uint32_t, FakeModel> g_models;
uint32_t g_doorLeavesNext = 100;

FakeModel* Find(uint32_t h) {
    auto it = g_models.find(h);
    return it == g_models.end() ? nullptr : &it->second;
}
uint32_t Clone(uint32_t source) {
    const FakeModel* m = Find(source);
    if (!m) return 0;
    g_models[++g_doorLeavesNext] = {m->lo, m->hi};
    return g_doorLeavesNext;
}
int IsLive(uint32_t h) { return Find(h) ? 1 : 0; }
int Bounds(uint32_t h, Vec3& lo, Vec3& hi) {
    const FakeModel* m = Find(h);
    if (!m) return 0;
    lo = m->lo, hi = m->hi;
    return 1;
}
int Matrix(uint32_t h, Matrix4& out) {
    const FakeModel* m = Find(h);
    if (!m) return 0;
    const Vec3 side = Vec3Cross(m->forward, m->up);
    const Vec3 rows[3] = {m->forward, m->up, side};
    out = {};
    for (int r = 0; r < 3; ++r) out.m[r][0] = rows[r].x, out.m[r][1] = rows[r].y, out.m[r][2] = rows[r].z;
    const Vec3 turned = Vec3Add(Vec3Add(Vec3Scale(rows[0], m->pivot.x), Vec3Scale(rows[1], m->pivot.y)),
                                Vec3Scale(rows[2], m->pivot.z));
    out.m[3][0] = m->at.x - turned.x, out.m[3][1] = m->at.y - turned.y, out.m[3][2] = m->at.z - turned.z;
    out.m[3][3] = 1.0f;
    return 1;
}
void Orient(uint32_t h, const Vec3& f, const Vec3& u) {
    if (FakeModel* m = Find(h)) m->forward = f, m->up = u;
}
void Place(uint32_t h, const Vec3& p) {
    if (FakeModel* m = Find(h)) m->at = p, ++m->moves;
}
void SetPivot(uint32_t h, const Vec3& p) {
    if (FakeModel* m = Find(h)) m->pivot = p;
}

void InstallFakes() {
    g_models.clear();
    g_doorLeavesNext = 100;
    g_ZWEdgeModelServices = {};
    g_ZWEdgeModelServices.cloneModelInstance = Clone;
    g_ZWModelServices = {};
    g_ZWModelServices.isLive = IsLive;
    g_ZWModelServices.getBounds = Bounds;
    g_ZWModelServices.assetModel = [](const ZWAsset* a, int, int slot) { return a ? a->GetPart(slot)->words[0] : 0u; };
    g_ZWDoorModelServices = {};
    g_ZWDoorModelServices.getWorldMatrix = Matrix;
    g_ZWDoorModelServices.setOrientation = Orient;
    g_ZWDoorModelServices.setPosition = Place;
    g_ZWDoorModelServices.setPivot = SetPivot;
}
void RemoveFakes() {
    g_ZWEdgeModelServices = {};
    g_ZWModelServices = {};
    g_ZWDoorModelServices = {};
    g_models.clear();
}

bool Near(const Vec3& a, const Vec3& b) {
    return std::fabs(a.x - b.x) < 1e-3f && std::fabs(a.y - b.y) < 1e-3f && std::fabs(a.z - b.z) < 1e-3f;
}

// The demo act's door between the first two rooms of area 0, with a 120 x 200 x 10 leaf model.
class DemoDoor : public DemoDoorMap {
protected:
    void SetUp() override {
        InstallFakes();
        DemoDoorMap::SetUp();
        if (HasFatalFailure()) return;
        asset = map->GetAssetOfKind(2, map->GetEdge(edge)->assetRef);
        ASSERT_TRUE(asset);
        g_models[1] = {MakeVec3(-60, 0, -5), MakeVec3(60, 200, 5)};
        part.words[0] = 1;
        asset->parts[0] = &part;
        // The extents the game records when it loads the leaf model (no pack holds it here).
        asset->size[0] = 120, asset->size[1] = 200, asset->size[2] = 10;
        door = map->GetEdgeDesc(map->GetEdge(edge));
        ASSERT_TRUE(door);
        index = map->GetEdge(edge)->doorRecord;
        map->CreateEdgeAssetModels(edge, door->region);
        ASSERT_EQ(door->leafCount, 1u);
    }
    void TearDown() override {
        if (asset) {
            asset->parts[0] = nullptr;
            asset->size[0] = asset->size[1] = asset->size[2] = 0;
        }
        DemoDoorMap::TearDown();
        RemoveFakes();
    }
    uint32_t Level() { return ZWLeafLevelOfItem(map->GetRegion(door->region)->items.At(door->firstRegionItem)->flags); }
    bool Reaches(uint32_t roomUid) {
        const int from = map->GetRect(map->FindIndexByUid(kUidRect, 1))->region;
        const int to = map->GetRect(map->FindIndexByUid(kUidRect, roomUid))->region;
        ZWRegionWalkRequest req = {};
        req.seeds[0] = {from, 0, 1, 0, 0};
        req.seedCount = 1;
        req.maxDepth = 4;
        ZWRegionWalkList list = {};
        GatherConnectedRegions(*map, req, list);
        for (uint32_t k = 0; k < list.count; ++k)
            if (list.entries[k].region == to) return true;
        return false;
    }
    ZWAsset* asset = nullptr;
    ZWAssetPart part = {};
    ZWDoor* door = nullptr;
    int index = -1;
};

TEST_F(DemoDoor, LeafCornersMatchTheAssetSizeAndThePlacement) {
    Vec4 size;
    EXPECT_EQ(map->GetAssetSize(map->GetEdge(edge)->assetRef, size), 0);  // from the recorded extents
    EXPECT_FLOAT_EQ(size.x, 120.0f);
    EXPECT_FLOAT_EQ(size.y, 200.0f);
    EXPECT_EQ(door->kind, kZWDoorSliding);
    EXPECT_FLOAT_EQ(door->doorParam0, 1.0f);  // the opening speed read back from the act file
    Vec3 p[4], c[4];
    map->GetEdgeAssetPlacement(edge, p);
    ASSERT_EQ(map->GetDoorLeafCorners(edge, 0, c), 1);
    EXPECT_TRUE(Near(c[0], p[0]) && Near(c[1], p[2]) && Near(c[2], p[3]) && Near(c[3], p[1]))
        << c[0].x << "," << c[0].y << "," << c[0].z << " vs " << p[0].x << "," << p[0].y << "," << p[0].z;
    EXPECT_FLOAT_EQ(c[1].z - c[0].z, size.y);  // the top corners at the smaller z
    EXPECT_FLOAT_EQ(std::fabs(c[0].x - c[3].x) + std::fabs(c[0].y - c[3].y), size.x);
    // The side-0 edge runs along y: every corner has one x.
    EXPECT_EQ(c[0].x, c[2].x);
    EXPECT_EQ(c[1].x, c[3].x);

    // Shut: one box per leaf; open: one box for the whole door, in the order start top, start bottom, end
    // bottom, end top.
    Vec3 boxes[6][4];
    ASSERT_EQ(map->GetDoorBounds(door, boxes, 1), 1);
    EXPECT_TRUE(Near(boxes[0][0], c[0]));
    door->opening[0] = 0.5f;
    ASSERT_EQ(map->GetDoorBounds(door, boxes, 1), 1);
    EXPECT_TRUE(Near(boxes[0][0], p[0]) && Near(boxes[0][1], p[2]) && Near(boxes[0][2], p[3]) &&
                Near(boxes[0][3], p[1]));
    door->opening[0] = 0.0f;
    door->kind = kZWDoorRevolving;
    EXPECT_EQ(map->GetDoorBounds(door, boxes, 1), 1);
    EXPECT_TRUE(Near(boxes[0][0], p[0]));
    door->kind = kZWDoorSliding;

    ZWObjectDescription d = {};
    const int32_t value = map->GetRegion(door->region)->items.At(door->firstRegionItem)->value;
    map->FillDoorLeafObjectDesc(edge, value, 0, d);
    EXPECT_EQ(d.kind, 34u);
    EXPECT_EQ(d.ownerKind, 2u);
    EXPECT_EQ(d.ownerUid, 1002u);
    EXPECT_EQ(d.refs[1], uint32_t(value));
    EXPECT_FLOAT_EQ(d.placement[0], (p[0].x + p[1].x) * 0.5f);
    EXPECT_FLOAT_EQ(d.placement[1], (p[0].y + p[1].y) * 0.5f);
    EXPECT_FLOAT_EQ(d.half[0], 0.6f);  // 120 units in metres, halved
}

TEST_F(DemoDoor, OpeningAndClosingRunThroughTheLevelsOverTime) {
    Vec3 shut[4], c[4];
    ASSERT_EQ(map->GetDoorLeafCorners(edge, 0, shut), 1);
    EXPECT_EQ(Level(), 128u);
    EXPECT_EQ(ZWDoorState(*door), kZWDoorStateNormal);
    ASSERT_EQ(map->SetDoorTarget(index, -1, 1.0f), 1);
    uint32_t last = Level();
    int updates = 0;
    while (door->opening[0] < 1.0f && updates < 100) {
        EXPECT_EQ(map->UpdateDoors(), 1);
        ++updates;
        EXPECT_GT(Level(), last);
        last = Level();
        EXPECT_EQ(ZWDoorFlags(*door) & kZWDoorPlacementPending, 0u);
    }
    EXPECT_EQ(updates, 20);  // speed 1: 0.05 an update
    EXPECT_EQ(Level(), 208u);
    EXPECT_EQ(map->UpdateDoors(), 0);  // at rest nothing moves
    // Fully open the leaf stands 1.15 door widths along the door from where it stood: clear of the opening.
    ASSERT_EQ(map->GetDoorLeafCorners(edge, 0, c), 1);
    EXPECT_NEAR(std::fabs(c[0].y - shut[0].y), 138.0f, 1e-2f);
    EXPECT_TRUE(Reaches(2));

    map->SetDoorTarget(index, -1, 0.0f);
    for (int k = 0; k < 20; ++k) map->UpdateDoors();
    EXPECT_EQ(Level(), 128u);
    ASSERT_EQ(map->GetDoorLeafCorners(edge, 0, c), 1);
    EXPECT_TRUE(Near(c[0], shut[0]));
}

// The leaves move by game steps: a frame of no whole 1/30 s tick moves nothing, a frame of two ticks moves two
// steps, and fractions carry over. A speed counted per drawn frame opened the door in a fifth of a second at 100
// frames a second, before its machinery's start sound had ended.
TEST_F(DemoDoor, LeavesMoveByGameStepsNotByFrames) {
    ASSERT_EQ(map->SetDoorTarget(index, -1, 1.0f), 1);
    const struct {
        float ticks;
        float opening;
    } frames[] = {{0.0f, 0.0f}, {0.0f, 0.0f}, {1.0f, 0.05f}, {2.0f, 0.15f}, {0.5f, 0.15f}, {0.5f, 0.2f}, {-1.0f, 0.2f}};
    for (const auto& f : frames) {
        map->StepDoors(f.ticks);
        EXPECT_NEAR(door->opening[0], f.opening, 1e-5f) << "after a frame of " << f.ticks << " ticks";
    }
}

TEST_F(DemoDoor, AClosedDoorBlocksTheRegionWalkAndAnOpenOnePasses) {
    ZWDoorSetFlags(*door, kZWDoorShut);
    EXPECT_FALSE(Reaches(2));
    EXPECT_EQ(map->UpdateDoor(index), 1);
    EXPECT_EQ(ZWDoorState(*door), kZWDoorStateShut);
    map->SetDoorTarget(index, -1, 1.0f);
    map->UpdateDoors();
    EXPECT_TRUE(Reaches(2));
    EXPECT_TRUE(Reaches(3));  // and on through the open way beyond
    map->SetDoorTarget(index, -1, 0.0f);
    map->UpdateDoors();
    EXPECT_FALSE(Reaches(2));
}

TEST(DoorWords, FlagChangesFromTwoThreadsAreNotLost) {
    ZWEdgeDesc door = {};
    door.flags = kZWDoorInUse | kZWDoorSetUp;
    std::atomic<bool> go{false};
    auto toggle = [&](uint32_t bit) {
        while (!go.load()) {
        }
        for (int k = 0; k < 200000; ++k) ZWDoorSetFlags(door, bit), ZWDoorClearFlags(door, bit);
        ZWDoorSetFlags(door, bit);
    };
    std::thread physics(toggle, kZWDoorPlacementPending), game(toggle, 0x8000u);
    go = true;
    physics.join();
    game.join();
    EXPECT_EQ(ZWDoorFlags(door), kZWDoorInUse | kZWDoorSetUp | kZWDoorPlacementPending | 0x8000u);
}

TEST(AssetSize, FromLoadedSlotsRecordedExtentsOrTheDefault) {
    InstallFakes();
    std::unique_ptr<ZWMap> map(new ZWMap);
    ZWAssetGroup* g = map->GetAssetGroup(0);
    ZWAsset a = {};
    a.kind = 2;
    g->assets.PushBack(a);
    g->assets.PushBack(a);
    ZWAssetPart parts[3] = {};
    g_models[1] = {MakeVec3(0, 0, 0), MakeVec3(10, 20, 30)};
    g_models[2] = {MakeVec3(-5, 0, 0), MakeVec3(5, 40, 5)};
    g_models[3] = {MakeVec3(0, -10, 0), MakeVec3(20, 10, 8)};
    parts[0].words[0] = 1, g->assets.At(0)->parts[0] = &parts[0];
    g->assets.At(0)->size[0] = 10, g->assets.At(0)->size[1] = 20, g->assets.At(0)->size[2] = 30;
    parts[1].words[0] = 2, g->assets.At(1)->parts[2] = &parts[1];
    parts[2].words[0] = 3, g->assets.At(1)->parts[5] = &parts[2];
    struct Case {
        int32_t ref;
        int result;
        float x, y, z;
    };
    const Case cases[] = {
        {-1, 0, 150, 0, 200},       {0xFFFF, 0, 150, 0, 200},
        {0x800000, 0, 150, 0, 200}, {2, 0, 150, 0, 200},  // past the kind list
        {0, 0, 10, 20, 30},                               // only slot 0, no pack: the recorded extents
        {1, 1, 25, 50, 8},                                // slots 2 and 5: the union of their boxes
    };
    for (const Case& c : cases) {
        Vec4 out;
        EXPECT_EQ(map->GetAssetSize(c.ref, out), c.result) << c.ref;
        EXPECT_EQ(out.x, c.x) << c.ref;
        EXPECT_EQ(out.y, c.y) << c.ref;
        EXPECT_EQ(out.z, c.z) << c.ref;
    }
    for (int i = 0; i < 2; ++i)
        for (ZWAssetPart*& p : g->assets.At(i)->parts) p = nullptr;
    RemoveFakes();
}

// A leaf of a door asset whose pack holds its packed model: the leaf's ends are that model's box, not its
// instance's bounds. The stand-in packed model is its box as six floats.
TEST_F(DemoDoor, ALeafsEndsAreTheBoxOfItsPackedModel) {
    const int32_t ref = map->GetEdge(edge)->assetRef;
    const int group = ref >> 16;
    TempFolder folder{"doorleafpack"};
    SetDataRoot(folder.Path().c_str());
    map->m_services.packMode = 1;
    char file[300];
    ASSERT_EQ(ZWAssetPackPath(*map, group, 0, file, sizeof file), 1);
    std::string path = file;
    for (char& ch : path)
        if (ch == '\\') ch = '/';
    const float box[6] = {-30, 0, -5, 30, 180, 5};
    ZWAssetPackSourceEntry leaf;
    leaf.name = std::string(asset->name) + "_v2.ght";  // the first leaf is variant 2
    leaf.data.resize(sizeof box);
    std::memcpy(leaf.data.data(), box, sizeof box);
    const std::vector<uint8_t> bytes = ZWWriteAssetPack({leaf});
    std::filesystem::create_directories(std::filesystem::path(folder.Path(path)).parent_path());
    ASSERT_TRUE(WriteHostFileAtomic(folder.Path(path).c_str(), bytes.data(), bytes.size()));
    g_ZWAssetPackHooks = {};
    g_ZWAssetPackHooks.buildModelName = [](const ZWAsset& a, int p, int v, char* out, size_t size) {
        std::snprintf(out, size, "%s%s%d.ght", a.name, p ? "_l" : "_v", v);
    };
    g_ZWAssetPackHooks.createModelInstance = [](const uint8_t*, uint32_t, const char*) {
        g_models[++g_doorLeavesNext] = {MakeVec3(-1, -1, -1), MakeVec3(1, 1, 1)};
        return int32_t(g_doorLeavesNext);
    };
    g_ZWAssetPackHooks.deleteModelInstance = [](int32_t h) { g_models.erase(uint32_t(h)); };
    g_ZWAssetPackHooks.packedModelBox = [](const uint8_t* data, uint32_t size, Vec3& lo, Vec3& hi) {
        float f[6];
        if (size != sizeof f) return 0;
        std::memcpy(f, data, sizeof f);
        lo = MakeVec3(f[0], f[1], f[2]), hi = MakeVec3(f[3], f[4], f[5]);
        return 1;
    };
    map->LoadAssetPack(group, 0);
    ASSERT_TRUE(ZWIsAssetPackLoaded(*map, group, 0));
    Vec3 c[4];
    ASSERT_EQ(map->GetDoorLeafCorners(edge, 0, c), 1);
    EXPECT_FLOAT_EQ(c[1].z - c[0].z, 180.0f);  // the packed box's height; the leaf model's is 200
    EXPECT_FLOAT_EQ(std::fabs(c[0].x - c[3].x) + std::fabs(c[0].y - c[3].y), 60.0f);
    map->UnloadAssetPack(group, map->GetAssetGroup(group)->IndexOfAsset(asset));
    ASSERT_EQ(map->GetDoorLeafCorners(edge, 0, c), 1);  // the asset unloaded: the model's bounds again
    EXPECT_FLOAT_EQ(c[1].z - c[0].z, 200.0f);
    g_ZWAssetPackHooks = {};
    SetDataRoot("");
}

// Leaf motion on a hand-made door along +x from S (0, 0, 0) to E (100, 0, 0), direction 0.
class LeafMotion : public ::testing::Test {
protected:
    void SetUp() override {
        InstallFakes();
        map.reset(new ZWMap);
        map->SelectArea(0);
        door.flags = kZWDoorInUse | kZWDoorSetUp | kZWDoorPlacementPending;
        door.edge = -1;
        door.endCentre = {100, 0, 0, 0};
        door.startCentre = {0, 0, 0, 0};
        door.direction = 0;
        door.timer = kZWDoorTimerOff;
        for (int k = 0; k < 6; ++k) door.leafContent[k] = -1;
        door.attachedContent[0] = door.attachedContent[1] = -1;
    }
    void TearDown() override {
        map->ClearContents();
        RemoveFakes();
    }
    void Leaves(uint32_t kind, int n, float opening) {
        door.kind = kind;
        door.leafCount = uint32_t(n);
        door.firstRegionItem = 0;
        for (int i = 0; i < n; ++i) {
            g_models[uint32_t(10 + i)] = {MakeVec3(-25, 0, -2), MakeVec3(25, 200, 2)};
            items[i] = {};
            items[i].value = 10 + i;
            items[i].flags = 3;
            door.opening[i] = opening;
        }
    }
    void Update(int keepShut = 0, int busy = 0) {
        ZWDoorSetFlags(door, kZWDoorPlacementPending);
        map->UpdateDoorObjects(door, items, 6, 0, 0, keepShut, busy, 0);
    }
    std::unique_ptr<ZWMap> map;
    ZWEdgeDesc door = {};
    ZWRegionItem items[6] = {};
};

TEST_F(LeafMotion, LevelsOfOpenings) {
    const float openings[3] = {0.0f, 1.0f, 0.999f};
    const uint32_t levels[3] = {128, 208, 207};
    for (int k = 0; k < 3; ++k) {
        Leaves(kZWDoorSliding, 1, openings[k]);
        Update();
        EXPECT_EQ(ZWLeafLevelOfItem(items[0].flags), levels[k]);
        EXPECT_EQ(items[0].flags & 0xF, 3u);  // the kind stays
    }
}

TEST_F(LeafMotion, SlidingLeavesEndJustBeyondTheirSide) {
    // One leaf: Pu * 1.65 - P(1-u) * 0.65 with u = 0 (E); two leaves: Pu * 1.075 - P(1-u) * 0.075.
    Leaves(kZWDoorSliding, 1, 1.0f);
    Update();
    EXPECT_NEAR(g_models[10].at.x, 165.0f, 1e-3f);
    Leaves(kZWDoorSliding, 2, 1.0f);
    Update();
    EXPECT_NEAR(g_models[10].at.x, 107.5f, 1e-3f);
    EXPECT_NEAR(g_models[11].at.x, -7.5f, 1e-3f);
    // The stored position is the target moved half a leaf towards the other side.
    EXPECT_NEAR(door.leafPositions[0].x, 82.5f, 1e-3f);
    ZWDoorSetFlags(door, kZWDoorSidesSwapped);
    Update();
    EXPECT_NEAR(g_models[10].at.x, -7.5f, 1e-3f);
}

TEST_F(LeafMotion, SwingingLeavesTurnFromHalfATurn) {
    struct Case {
        float opening, even, odd;  // degrees from the door direction
    };
    const Case cases[] = {{0.0f, 180.0f, 180.0f}, {1.0f, 292.0f, 68.0f}};
    for (const Case& c : cases) {
        Leaves(kZWDoorSwinging, 2, c.opening);
        Update();
        for (int i = 0; i < 2; ++i) {
            const float a = (i ? c.odd : c.even) * 3.14159265f / 180.0f;
            EXPECT_NEAR(g_models[uint32_t(10 + i)].forward.x, std::cos(a), 1e-4f) << c.opening;
            EXPECT_NEAR(g_models[uint32_t(10 + i)].forward.y, std::sin(a), 1e-4f) << c.opening;
        }
    }
}

TEST_F(LeafMotion, LeavesStandUpAndSinkIntoTheFloor) {
    // Up is towards -z: a leaf's model y axis points to -z, and a sinking leaf goes down to +z by its height.
    for (float opening : {0.0f, 1.0f}) {
        Leaves(kZWDoorSinking, 1, opening);
        Update();
        EXPECT_EQ(g_models[10].up.z, -1.0f);
        EXPECT_NEAR(g_models[10].at.z, 200.0f * opening, 1e-3f) << opening;
    }
}

TEST_F(LeafMotion, HeldLeavesAndUpdatesWithoutPlacement) {
    Leaves(kZWDoorSliding, 2, 1.0f);
    door.heldMask = 0x2;
    Update();
    EXPECT_EQ(g_models[11].moves, 0);
    EXPECT_EQ(door.leafPositions[1].x, 0.0f);  // P1, the start side
    EXPECT_EQ(g_models[10].moves, 1);
    // Without the placement flag nothing moves; levels and the state still change.
    door.opening[0] = 0.0f;
    map->UpdateDoorObjects(door, items, 6, 0, 0, 1, 0, 0);
    EXPECT_EQ(g_models[10].moves, 1);
    EXPECT_EQ(ZWLeafLevelOfItem(items[0].flags), 128u);
    EXPECT_EQ(ZWDoorState(door), kZWDoorStateShut);
}

TEST_F(LeafMotion, StatesFromFlagsCallersAndTheTimer) {
    Leaves(kZWDoorSliding, 1, 0.5f);
    struct Case {
        uint32_t flags;
        int keepShut, busy;
        uint32_t state;
    };
    const Case cases[] = {
        {0, 0, 0, kZWDoorStateNormal},  {0, 1, 0, kZWDoorStateShut},      {0, 0, 1, kZWDoorStateBusy},
        {0x40, 0, 1, kZWDoorStateShut}, {0x10, 0, 0, kZWDoorStateNormal},  // locked but open
        {0x18, 0, 0, kZWDoorStateShut},
    };
    for (const Case& c : cases) {
        ZWDoorClearFlags(door, 0xFF8u);
        ZWDoorSetFlags(door, c.flags);
        Update(c.keepShut, c.busy);
        EXPECT_EQ(ZWDoorState(door), c.state) << c.flags << " " << c.keepShut << c.busy;
    }
    ZWDoorClearFlags(door, 0xFF8u);
    door.timedState = 1;
    map->m_doorClockMs = 5000;
    Update();
    EXPECT_EQ(ZWDoorState(door), kZWDoorStateTimedRestart);
    EXPECT_GE(door.timer, 6000u);
    EXPECT_LT(door.timer, 6300u);
    Update();
    EXPECT_EQ(ZWDoorState(door), kZWDoorStateTimed);
    map->m_doorClockMs = door.timer;
    Update();
    EXPECT_EQ(ZWDoorState(door), kZWDoorStateTimedRestart);
}

}  // namespace

namespace {

TEST_F(RoomMapFixture, EdgeAssetPlacementCountsTenUnitCellsFromTheMiddle) {
    const int r = AddRoom(0, 0, 200, 200, 0, -200, 1);
    struct Case {
        float length;
        int16_t slot;
        float start;  // x of the placed start corner; the asset is 100 wide
    };
    const Case cases[] = {{40, 0, 20 - 50}, {50, 0, 20 - 50}, {40, 3, 50 - 50}, {200, -2, 80 - 50}};
    uint32_t uid = 500;
    for (const Case& c : cases) {
        const int e = AddSideEdge(r, 1, 0, c.length, 0, -200, false, uid++);
        map->GetEdge(e)->assetRef = 0;
        map->GetEdge(e)->placement = uint16_t(c.slot);
        Vec3 p[4], low, high;
        map->GetEdgeAssetPlacement(e, p);
        EXPECT_FLOAT_EQ(p[0].x, c.start) << c.length << " " << c.slot;
        EXPECT_FLOAT_EQ(p[1].x, c.start + 100.0f);
        EXPECT_FLOAT_EQ(p[2].z - p[0].z, 150.0f);  // the asset's y extent, standing on the floor
        EXPECT_FLOAT_EQ(p[2].z, 0.0f);
        map->GetEdgeAssetSpan(e, 7.0f, low, high);
        EXPECT_FLOAT_EQ(low.x, c.start);
        EXPECT_FLOAT_EQ(high.z, 7.0f);
        map->GetEdge(e)->assetRef = -1;
        map->GetEdgeAssetSpan(e, 7.0f, low, high);
        EXPECT_EQ(low.x, 1e23f);
    }
    Vec3 low, high;
    map->GetEdgeAssetSpan(-1, 7.0f, low, high);
    EXPECT_EQ(low.x, 0.0f);
    EXPECT_EQ(high.z, 7.0f);
}

TEST_F(DemoDoor, SpeedsFromTheMapThatAreNotPositiveMoveNothing) {
    map->SetDoorTarget(index, -1, 1.0f);
    for (float speed : {-1.0f, 0.0f, std::nanf("")}) {
        door->doorParam0 = speed;
        EXPECT_EQ(map->UpdateDoors(), 0) << speed;
        EXPECT_EQ(door->opening[0], 0.0f);
    }
}

}  // namespace

namespace {

TEST_F(DemoDoor, TheRegionBodyListDescribesTheLeafAsADoorObject) {
    CollectRegionBodies(*map, door->region);
    const ZWRegion* region = map->GetRegion(door->region);
    ASSERT_NE(region, nullptr);
    int leaves = 0, items = 0;
    for (int i = 0; const ZWObjectDesc* d = GetRegionObjectDesc(*region, i); ++i) {
        leaves += d->kind == 34u && d->ownerUid == 1002u && d->refs[0] == 0u;
        items += d->ownerKind == 5u;
    }
    EXPECT_GT(items, 0);
    EXPECT_LE(items, region->content.Count()) << "one for each item of the region that may have a body";
    EXPECT_EQ(leaves, 1);
}

}  // namespace

namespace {

// The door timers' clock keeps time at any frame rate: the parts of a millisecond that each frame
// leaves over carry into the next; a negative or non-finite frame moves nothing.
TEST(DoorClock, KeepsTimeAtAnyFrameRate) {
    for (int fps : {30, 60, 144, 1000, 2000}) {
        ZWMap map;
        for (int f = 0; f < fps * 10; ++f) map.AdvanceDoorClock(1.0f / float(fps));
        EXPECT_NEAR(double(map.m_doorClockMs), 10000.0, 2.0) << fps;
        const uint32_t before = map.m_doorClockMs;
        map.AdvanceDoorClock(-0.5f);
        map.AdvanceDoorClock(std::nanf(""));
        map.AdvanceDoorClock(INFINITY);
        EXPECT_EQ(map.m_doorClockMs, before);
    }
}

}  // namespace
