#include <gtest/gtest.h>

#include "camera/camera_maths.h"
#include "physics/camera_casts.h"
#include "physics/content_bodies.h"
#include "physics_fixture.h"
#include "platform/physics/phys_phantoms.h"

namespace {

constexpr uint32_t kCrateHandle = 610, kPropHandle = 611, kPlayerHandle = 612;

// Along x at ray height -100: the player at 100, a marked crate at 300 (a movable content body),
// a marked prop at 700 that is part of the static world, a wall at 500 and another at 900.
class CameraCastsTest : public PhysicsFixture {
protected:
    void SetUp() override {
        PhysicsFixture::SetUp();
        g_DitherHooks = {};
        ZWAssetGroup* g = map->GetAssetGroup(0);
        for (uint32_t flags : {0x7u | 0x2000u, 0x4000000u}) {
            ZWAsset* a = g->assets.PushBack();
            *a = ZWAsset{};
            a->kind = 5, a->flags = flags;
        }
        // An unmarked connected-content asset: the first of its kind list 6, behind the two content assets.
        ZWAsset* piece = g->assets.PushBack();
        *piece = ZWAsset{};
        piece->kind = 6;
        const int area = map->GetCurrentArea();
        map->m_connectedContent.count[area] = 1;
        ASSERT_TRUE(map->m_connectedContent.GrowToCount(area, 16));
        *map->m_connectedContent.At(area, 0) = {};
        map->m_connectedContent.At(area, 0)->uid = 803;
        UidTableAdd(kUidConnectedContent, 803, 0);
        crate = AddItem(0, 300, 801, kCrateHandle);
        prop = AddItem(1, 700, 802, kPropHandle);
        RegionCollisionInput in = {};
        for (float x : {500.0f, 900.0f}) in.pieces.PushBack(Box(x, kPieceSourceEdge, uint32_t(x)));
        in.pieces.PushBack(Box(700, kPieceSourceContent, 802));
        in.pieces.PushBack(Box(1300, kPieceSourceConnected, 803));
        ASSERT_EQ(BuildRegionCollision(map.get(), -1, &in), 1);
        in.Free();
        ContentBodyDesc d = {};
        d.base.motionMode = 3;
        d.base.modelHandle = kCrateHandle;
        d.base.position = {300, 0, -100, 0}, d.base.forward = {1, 0, 0, 0}, d.base.up = {0, 0, 1, 0};
        d.uidKind = kUidKindContent, d.uid = 801, d.assetKind = 5;
        d.asset = g->GetAsset(0);
        d.shapeKind = kContentShapeBox;
        d.shape.size[0] = d.shape.size[1] = d.shape.size[2] = 0.3f;
        d.filterInfo = kLayerContentBody;
        d.mass = 5.0f;
        crateRecord = CreateContentBody(d);
        ASSERT_NE(crateRecord, nullptr);
        ASSERT_EQ(MakeCameraCaster(&caster, 20.0f, kLayerCameraCast, 1), 1);
    }
    void TearDown() override {
        FreeCameraCaster(&caster);
        g_DitherHooks = {};
        ClearContentShapeCache();
        map->GetAssetGroup(0)->assets.Free();
        PhysicsFixture::TearDown();
    }
    int AddItem(int slot, float x, uint32_t uid, uint32_t handle) {
        const Vec4 forward = {1, 0, 0, 0}, up = {0, 0, 1, 0};
        int c = map->AddContent(up, slot, 0, {x, 0, -100, 0}, forward, 0);
        map->GetContent(c)->uid = uid;
        map->GetContent(c)->modelInstance = handle;
        UidTableAdd(kUidContent, uid, c);
        return c;
    }
    static RegionPhysicsPiece Box(float x, int32_t source, uint32_t id) {
        RegionPhysicsPiece p = {};
        p.size = MakeVec3(0.05f, 3.0f, 3.0f);
        p.position = MakeVec3(x, 0, -100);
        p.forward = MakeVec3(1, 0, 0), p.up = MakeVec3(0, 1, 0);
        p.sourceKind = source, p.sourceId = id;
        p.cacheKind = p.cacheKey = p.firstSharedVertex = -1;
        p.shapeKind = kPieceBox;
        p.friction = 0.5f;
        return p;
    }
    PhysRigidBody* StaticOf(uint32_t id) {
        for (int i = 0; i < RegionCollisionBodyCount(-1); ++i) {
            PhysRigidBody* b = RegionCollisionBody(-1, i);
            if (static_cast<RegionBodyRecord*>(b->GetUserData())->sourceId == id) return b;
        }
        return nullptr;
    }
    CameraCaster caster = {};
    int crate = -1, prop = -1;
    PhysicsBodyRecord* crateRecord = nullptr;
};

TEST_F(CameraCastsTest, SphereAndRayStopAtWallsAndPassWhatTheyCanFade) {
    const Vec3 player = MakeVec3(100, 0, -100), wanted = MakeVec3(1100, 0, -100);
    struct Case {
        int dither;
        float stopX;  // where the cast ends (game units)
        uint32_t model;
    } cases[] = {{0, 300 - 30, kCrateHandle}, {1, 500 - 5, 0}};
    for (const Case& c : cases) {
        caster.ditherMode = c.dither;
        float fraction = 0;
        CameraCastHit hit = {};
        ASSERT_EQ(CameraSphereCast(player, &caster, wanted, &fraction, &hit), 1) << c.dither;
        // The sphere's centre stops one radius before the face it meets.
        EXPECT_NEAR(100 + fraction * 1000, c.stopX - 20, 2.0f) << c.dither;
        EXPECT_NEAR(hit.point.x, c.stopX, 2.0f) << c.dither;
        EXPECT_LT(hit.normal.x, -0.9f) << c.dither;
        EXPECT_EQ(hit.modelHandle, c.model) << c.dither;
        int rayHit = 0;
        Vec3 normal = {};
        CameraRayCast(player, &caster, &rayHit, wanted, &fraction, &normal);
        EXPECT_EQ(rayHit, 1);
        EXPECT_NEAR(100 + fraction * 1000, c.stopX, 2.0f) << c.dither;
    }
    // Nothing in the way: fraction 1 and no hit; a start at the world origin casts nothing.
    float fraction = 0;
    EXPECT_EQ(CameraSphereCast(player, &caster, MakeVec3(100, 0, -900), &fraction, nullptr), 0);
    EXPECT_EQ(fraction, 1.0f);
    int rayHit = 1;
    CameraRayCast(MakeVec3(0, 0, 0), &caster, &rayHit, wanted, &fraction, nullptr);
    EXPECT_EQ(rayHit, 0);
    EXPECT_EQ(fraction, 1.0f);
}

TEST_F(CameraCastsTest, DitherableClassesAndTheCollectorLeaveWallsOut) {
    PhysRigidBody* wall = StaticOf(500);
    PhysRigidBody* propPiece = StaticOf(802);
    PhysRigidBody* connectedPiece = StaticOf(803);
    PhysBodyDesc b;
    b.shape = PhysCreateSphere(0.3f);
    b.motion = kPhysMotionKeyframed;
    b.position = GameToPhysics(MakeVec3(100, 300, -100));
    PhysRigidBody* player = PhysRigidBody::Create(b);
    b.shape->Release();
    player->SetProperty(kBodyKeyCharacter, 1);
    g_DitherHooks.isMarraBody = [](const PhysRigidBody*, uint32_t* id) {
        *id = kPlayerHandle;
        return 1;
    };
    struct Case {
        PhysRigidBody* body;
        uint32_t mask;
        int ditherable;
        uint32_t id;
    } cases[] = {
        {wall, kDitherAll, 0, 0},
        {crateRecord->body, kDitherContentBody, 1, kCrateHandle},
        {crateRecord->body, kDitherAll & ~kDitherContentBody, 0, 0},
        {propPiece, kDitherContentPiece, 1, kPropHandle},
        {propPiece, kDitherContentBody, 0, 0},
        // Its asset is the connected-content kind's first, not the content kind's (which is marked).
        {connectedPiece, kDitherContentPiece, 0, 0},
        {player, kDitherPlayerBody, 1, kPlayerHandle},
        {player, kDitherContentPiece | kDitherContentBody | kDitherRopeBody, 0, 0},
        {nullptr, kDitherAll, 0, 0},
    };
    for (const Case& c : cases) {
        uint32_t id = 0;
        EXPECT_EQ(IsDitherableBody(c.body, &id, c.mask), c.ditherable) << c.mask;
        EXPECT_EQ(id, c.id) << c.mask;
    }
    player->Release();
    // The caster's sphere at the crate and the prop collects them; at a wall it collects nothing.
    uint32_t ids[4] = {};
    ASSERT_EQ(CollectDitherableObjects(&caster, MakeVec3(290, 0, -100), kDitherAll, ids, 4), 1);
    EXPECT_EQ(ids[0], kCrateHandle);
    ASSERT_EQ(CollectDitherableObjects(&caster, MakeVec3(700, 0, -100), kDitherAll, ids, 4), 1);
    EXPECT_EQ(ids[0], kPropHandle);
    EXPECT_EQ(CollectDitherableObjects(&caster, MakeVec3(500, 0, -100), kDitherAll, ids, 4), 0);
}

TEST_F(CameraCastsTest, AHitOutlivesTheBodyItNamed) {
    caster.ditherMode = 0;
    CameraCastHit hit = {};
    float fraction = 0;
    ASSERT_EQ(CameraSphereCast(MakeVec3(100, 0, -100), &caster, MakeVec3(1100, 0, -100), &fraction, &hit), 1);
    ASSERT_EQ(hit.modelHandle, kCrateHandle);
    // The crate leaves collision at once and is destroyed in the next sub-step; the hit names it by
    // handle only, and the next casts pass where it stood.
    DisableContentCollision(crate);
    uint32_t id = 0;
    EXPECT_EQ(IsDitherableBody(crateRecord->body, &id, kDitherContentBody), 1);  // retiring, still there
    Step();
    EXPECT_EQ(GetBodyRecordCount(), 0);
    EXPECT_EQ(hit.modelHandle, kCrateHandle);
    ASSERT_EQ(CameraSphereCast(MakeVec3(100, 0, -100), &caster, MakeVec3(1100, 0, -100), &fraction, &hit), 1);
    EXPECT_EQ(hit.modelHandle, 0u);
    EXPECT_NEAR(hit.point.x, 495.0f, 2.0f);
    uint32_t ids[4] = {};
    EXPECT_EQ(CollectDitherableObjects(&caster, MakeVec3(290, 0, -100), kDitherAll, ids, 4), 0);
}

// The cameras outlive a level's end, which takes the world down: their casters cast nothing while no world runs
// (they had cast into the freed one), and in the next world their sphere joins it and the casts meet its walls.
TEST_F(CameraCastsTest, ACasterMadeOnAWorldTakenDownCastsInTheNextOne) {
    const Vec3 player = MakeVec3(100, 0, -100), wanted = MakeVec3(1100, 0, -100);
    caster.ditherMode = 0;
    ResetPhysicsWorldForTests();
    crateRecord = nullptr;
    float fraction = 0;
    int rayHit = 1;
    uint32_t ids[4] = {};
    EXPECT_EQ(CameraSphereCast(player, &caster, wanted, &fraction, nullptr), 0);
    CameraRayCast(player, &caster, &rayHit, wanted, &fraction, nullptr);
    EXPECT_EQ(rayHit, 0);
    EXPECT_EQ(CollectDitherableObjects(&caster, MakeVec3(290, 0, -100), kDitherAll, ids, 4), 0);
    StartPhysicsWorld(map.get());
    RegionCollisionInput in = {};
    in.pieces.PushBack(Box(500, kPieceSourceEdge, 500));
    ASSERT_EQ(BuildRegionCollision(map.get(), -1, &in), 1);
    in.Free();
    ASSERT_EQ(CameraSphereCast(player, &caster, wanted, &fraction, nullptr), 1);
    EXPECT_NEAR(100 + fraction * 1000, 495 - 20, 2.0f);
    EXPECT_EQ(static_cast<PhysSimpleShapePhantom*>(caster.phantom)->World(), GetPhysicsWorld());
    CameraRayCast(player, &caster, &rayHit, wanted, &fraction, nullptr);
    EXPECT_EQ(rayHit, 1);
    EXPECT_NEAR(100 + fraction * 1000, 495, 2.0f);
}

TEST_F(CameraCastsTest, CameraRecordsCastThroughTheInstalledHooks) {
    CameraCastHooks saved = g_CameraCastHooks;
    InstallCameraCasts();
    const Vec3 player = MakeVec3(100, 0, -100), wanted = MakeVec3(1100, 0, -100);
    CameraPhantomRecord sphere = {};
    CreateCameraPhantom(sphere, 20.0f, 0, 5, 1);
    ASSERT_NE(sphere.caster.phantom, nullptr);
    EXPECT_EQ(sphere.caster.filterInfo, kLayerCameraCast);
    float fraction = 0;
    ASSERT_EQ(g_CameraCastHooks.sphereCast(player, &sphere.caster, wanted, &fraction, nullptr), 1);
    EXPECT_NEAR(100 + fraction * 1000, 495 - 20, 2.0f) << "dither mode passes the crate";
    // The ray record has the world but no phantom.
    CameraCastRecord ray = {};
    InitCameraCastRecord(ray, 0, 1);
    ASSERT_EQ(ray.set, 1);
    EXPECT_EQ(ray.caster.phantom, nullptr);
    int hit = 0;
    g_CameraCastHooks.rayCast(player, &ray.caster, &hit, wanted, &fraction, nullptr);
    EXPECT_EQ(hit, 1);
    EXPECT_NEAR(100 + fraction * 1000, 495, 2.0f);
    RemoveCameraPhantom(sphere);
    EXPECT_EQ(sphere.caster.world, nullptr);
    g_CameraCastHooks = saved;
}

}  // namespace
