#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "physics/content_bodies.h"
#include "physics/sound_transmission.h"
#include "physics/wall_pieces.h"
#include "physics_fixture.h"

namespace {

constexpr float kRoom = 400.0f;
constexpr uint32_t kDoorHandle = 900;
using Expect = std::pair<int32_t, int32_t>;  // kind, id

// A row of rooms along x, each 400 units square, in regions of `perRegion` rooms; boundary k (the
// max-x side of room k) is a wall, or a door part body where asked; crates stand in the middle of
// the rooms asked for. Region collision: the rooms' floors and walls.
class SoundActTest : public PhysicsFixture {
protected:
    void Build(int rooms, int perRegion, int doorAt, std::vector<int> crates) {
        map->SetRegionCount((rooms + perRegion - 1) / perRegion);
        for (int k = 0; k < rooms; ++k) {
            int rect = AddRect(kRoom * float(k), 0, kRoom * float(k + 1), kRoom, 0, 300, uint32_t(100 + k));
            UidTableAdd(kUidRect, uint32_t(100 + k), rect);
            map->GetRect(rect)->region = k / perRegion;
            map->AddRectToRegion(k / perRegion, rect);
            if (k == rooms - 1) continue;
            if (k == doorAt) {
                AddDoor(kRoom * float(k + 1));
                continue;
            }
            int e = map->AddEdge(map->GetCurrentArea(), rect, 2, 0, 0, 0, 0);
            ASSERT_GE(e, 0);
            ASSERT_NE(map->GetEdge(e)->rect, nullptr);
            boundaryEdge.resize(size_t(rooms), -1);
            boundaryEdge[size_t(k)] = e;
        }
        boundaryEdge.resize(size_t(rooms), -1);
        for (int r = 0; r < map->GetRegionCount(); ++r) ASSERT_EQ(BuildRegionCollisionFromSource(map.get(), r), 1);
        ZWAssetGroup* g = map->GetAssetGroup(0);
        ZWAsset* crate = g->assets.PushBack();
        *crate = ZWAsset{};
        crate->kind = 5, crate->flags = 0x7;
        for (int k : crates) {
            const Vec4 at = {kRoom * float(k) + 200.0f, 200.0f, 150.0f, 0}, forward = {1, 0, 0, 0}, up = {0, 0, 1, 0};
            int c = map->AddContent(up, 0, 0, at, forward, 0);
            ZWContent* item = map->GetContent(c);
            item->uid = uint32_t(700 + k);
            item->region = k / perRegion;
            item->modelInstance = uint32_t(700 + k);
            UidTableAdd(kUidContent, item->uid, c);
            ContentBodyDesc d = {};
            d.base.motionMode = 2;  // keyframed on its record: it stays at ray height
            d.base.modelHandle = item->modelInstance;
            d.base.position = at, d.base.forward = forward, d.base.up = up;
            d.uidKind = kUidKindContent, d.uid = item->uid, d.assetKind = 5, d.assetRef = 0;
            d.asset = crate;
            d.shapeKind = kContentShapeBox;
            d.shape.size[0] = d.shape.size[1] = d.shape.size[2] = 0.3f;
            d.filterInfo = kLayerContentBody;
            d.mass = 5.0f;
            ASSERT_NE(CreateContentBody(d), nullptr);
            crateContent.push_back(c);
        }
        SetRegionPieceSource(FillRegionPiecesFromRects);
    }
    void SetUp() override {
        PhysicsFixture::SetUp();
        SetRegionPieceSource(FillRegionPiecesWithWalls);
        savedHooks = g_ZWSoundQueryHooks;
        g_ZWSoundQueryHooks = {};  // another test of this program may have installed the casts
    }
    void TearDown() override {
        g_ZWSoundQueryHooks = savedHooks;
        SetRegionPieceSource(FillRegionPiecesFromRects);
        ClearContentShapeCache();
        map->GetAssetGroup(0)->assets.Free();
        PhysicsFixture::TearDown();
    }
    // A door part: a fixed slab on the boundary with the door-part key, in a record of kind 1.
    void AddDoor(float x) {
        static float s_x;
        s_x = x;
        PhysicsObjectDesc d = {};
        d.modelHandle = kDoorHandle;
        auto create = [](PhysicsBodyRecord* r, const PhysicsObjectDesc* desc) {
            PhysBodyDesc b;
            b.shape = PhysCreateBox(MakeVec3(0.05f, 1.0f, 1.5f), 0.001f);
            b.motion = kPhysMotionFixed;
            b.position = GameToPhysics(MakeVec3(s_x, 200, 150));
            b.filterInfo = kLayerDoorLeaf;
            r->body = PhysRigidBody::Create(b);
            b.shape->Release();
            r->modelHandle = desc->modelHandle;
            r->body->SetProperty(kBodyKeyDoorPart, 1);
            PhysicsWriteScope write;
            GetPhysicsWorld()->AddBody(r->body);
            r->body->Release();
            return 1;
        };
        auto release = [](PhysicsBodyRecord* r) {
            PhysicsWriteScope write;
            GetPhysicsWorld()->RemoveBody(r->body);
        };
        ASSERT_NE(CreatePhysicsBodyRecord(kBodyRecordKindEdge, create, nullptr, nullptr, release, &d), nullptr);
    }
    SoundTransmissionRecord Record(float listenerX, float soundX, int region) {
        SoundTransmissionRecord r = {};
        r.pointB = {listenerX, 200, 150, 0};
        r.pointA = {soundX, 200, 150, 0};
        r.region = region;
        r.count = 7;  // stale
        return r;
    }
    static std::vector<Expect> Kinds(const SoundTransmissionRecord& r) {
        std::vector<Expect> out;
        for (int i = 0; i < r.count; ++i) out.push_back({r.obstacles[i].kind, r.obstacles[i].id});
        return out;
    }
    std::vector<int> boundaryEdge;
    std::vector<int> crateContent;
    ZWSoundQueryHooks savedHooks = {};
};

TEST_F(SoundActTest, BothCastsListTheObstaclesInOrderAlongTheRay) {
    // Rooms 0..5, regions {0, 1} and {2..5}; a door on boundary 2; crates in rooms 0, 1 and 3.
    Build(6, 2, 2, {0, 1, 3});
    const int e0 = boundaryEdge[0], e1 = boundaryEdge[1], e3 = boundaryEdge[3], e4 = boundaryEdge[4];
    const int door = int(kDoorHandle), c0 = crateContent[0], c1 = crateContent[1];
    SoundTransmissionRecord all = Record(50, 2350, 0);
    ASSERT_EQ(ZWQuerySoundTransmission(all, 0), 0);  // no hooks yet: nothing cast
    EXPECT_EQ(all.count, 7);
    ASSERT_EQ(InstallSoundTransmission(), 1);
    ASSERT_EQ(ZWQuerySoundTransmission(all, 0), 1);
    // Walls and doors; content bodies and content pieces are the local cast's.
    std::vector<Expect> global = {{1, e0}, {1, e1}, {2, door}, {1, e3}, {1, e4}};
    EXPECT_EQ(Kinds(all), global);
    for (int i = 0; i < all.count; ++i) {
        EXPECT_NEAR(all.obstacles[i].startDistanceSquared + 0.0f,
                    (kRoom * float(i + 1) - 50.0f) * (kRoom * float(i + 1) - 50.0f), 200.0f * float(i + 1) * 40.0f)
            << i;
        if (i) {
            EXPECT_GT(all.obstacles[i].startDistanceSquared, all.obstacles[i - 1].startDistanceSquared);
        }
        EXPECT_GT(all.obstacles[i].endDistanceSquared, 0.0f);
    }
    // The local cast keeps to region 0 and ends at the crate of room 3 (region 1).
    SoundTransmissionRecord local = Record(50, 2350, 0);
    ASSERT_EQ(ZWQuerySoundTransmission(local, 1), 1);
    std::vector<Expect> inRegion = {{5, c0}, {1, e0}, {5, c1}, {1, e1}, {2, door}};
    EXPECT_EQ(Kinds(local), inRegion);
}

TEST_F(SoundActTest, TenObstaclesAtMostAndNothingAtTheSoundItself) {
    Build(13, 13, -1, {});
    struct Case {
        float listener, sound;
        int count;
    } cases[] = {
        {50, kRoom * 12 + 200, 10},     // twelve walls: the first ten
        {50, kRoom * 2 + 10, 1},        // 15 behind the second wall's face: the wall is the sound's own
        {50, kRoom * 2 + 60, 2},        // 60 behind it: a wall between
        {kRoom * 3 - 5, kRoom * 3 + 5, 0},
    };
    for (const Case& c : cases) {
        SoundTransmissionRecord r = Record(c.listener, c.sound, 0);
        SoundTransmissionRayCast(GetPhysicsWorld(), &r);
        EXPECT_EQ(r.count, c.count) << c.sound;
        LocalSoundTransmissionRayCast(GetPhysicsWorld(), &r);
        EXPECT_EQ(r.count, c.count) << c.sound;
    }
    // A point at the world origin is no usable point: no cast, the old count stays.
    SoundTransmissionRecord origin = Record(50, 0, 0);
    origin.pointA = {0, 0, 0, 0};
    SoundTransmissionRayCast(GetPhysicsWorld(), &origin);
    EXPECT_EQ(origin.count, 7);
    SoundTransmissionRayCast(nullptr, &origin);
    EXPECT_EQ(origin.count, 7);
}

}  // namespace
