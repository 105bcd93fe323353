// Position trackers, queued body hits and facial blend controllers: the animation glue that
// follows physics bodies and the player's face.
#include "anim/body_hits.h"
#include "anim/facial_blend.h"
#include "anim/position_trackers.h"
#include "app/core/engine_heap.h"
#include "game/dev_files.h"
#include "physics/physics_characters.h"
#include "platform/physics/phys_body.h"
#include "platform/physics/phys_shapes.h"
#include "platform/physics/phys_world.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

class BodyWorld : public ::testing::Test {
protected:
    void SetUp() override {
        PhysWorldSettings settings;
        world = PhysWorld::Create(settings);
        ASSERT_NE(world, nullptr);
        world->SetGravity(MakeVec3(0, 0, 0));
        g_PhysicsStepHooks = {};
        ClearBodyHits();
    }
    void TearDown() override {
        ClearBodyHits();
        PhysWorld::Destroy(world);
        g_PhysicsStepHooks = {};
        EXPECT_EQ(PhysLiveBodyCount(), 0);
    }
    // A dynamic sphere in the world; the caller's reference is returned.
    PhysRigidBody* Body(const Vec3& at, const Vec4& rotation = {0, 0, 0, 1}) {
        PhysBodyDesc d;
        d.shape = PhysCreateSphere(0.25f);
        d.motion = kPhysMotionSphereInertia;
        d.position = at;
        d.rotation = rotation;
        d.mass = 1.0f;
        d.angularDamping = 0.0f;
        PhysRigidBody* b = PhysRigidBody::Create(d);
        d.shape->Release();
        world->AddBody(b);
        return b;
    }
    // What an owner does to get rid of its body.
    void RemoveAndRelease(PhysRigidBody* b) {
        world->RemoveBody(b);
        b->Release();
    }
    PhysWorld* world = nullptr;
};

void ExpectVec(const Vec4& v, float x, float y, float z, float tol = 1e-3f) {
    EXPECT_NEAR(v.x, x, tol);
    EXPECT_NEAR(v.y, y, tol);
    EXPECT_NEAR(v.z, z, tol);
}

// A turn of a about z, physics-kit convention.
Vec4 GlueTurnZ(float a) { return Vec4{0, 0, std::sin(a * 0.5f), std::cos(a * 0.5f)}; }

}  // namespace

TEST_F(BodyWorld, TrackerReportsOffsetPointAndItsVelocityInGameUnits) {
    PhysRigidBody* b = Body(MakeVec3(1, 2, 3), GlueTurnZ(1.5707964f));
    QenCharacterPositionTracker* t = NewCharacterPositionTracker(b);
    ASSERT_NE(t, nullptr);
    Vec4 p;
    EXPECT_EQ(t->GetPosition(p), 1);
    ExpectVec(p, 100, 200, -300);
    // 100 game units along the body's first axis, which the turn points along +y.
    t->SetOffset(Vec4{100, 0, 0, 0});
    t->GetPosition(p);
    ExpectVec(p, 100, 300, -300);

    // Turning in place: the origin stands still, the offset point moves.
    b->SetAngularVelocity(MakeVec3(0, 0, 2));
    Vec4 v;
    EXPECT_EQ(t->GetVelocity(v), 1);
    ExpectVec(v, -200, 0, 0);
    t->SetOffset(Vec4{0, 0, 0, 0});
    t->GetVelocity(v);
    ExpectVec(v, 0, 0, 0);

    KLPositionTracker* slot = t;
    const int64_t live = EngineGetAllocStats().liveBlocks;
    GetCharacterTrackerManager().ReleaseTracker(&slot);
    EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(EngineGetAllocStats().liveBlocks, live - 1);
    GetCharacterTrackerManager().ReleaseTracker(&slot);  // an empty slot is left alone
    RemoveAndRelease(b);
}

TEST_F(BodyWorld, TrackerMadeAtAPointKeepsFollowingThatPoint) {
    PhysRigidBody* b = Body(MakeVec3(1, 0, 0), GlueTurnZ(1.5707964f));
    alignas(16) unsigned char storage[sizeof(QenCharacterPositionTracker)];
    // World point (1, 0.5, 0.2) in physics units, given in game units.
    QenCharacterPositionTracker* t = CreateTrackerAtPoint(Vec4{100, 50, -20, 0}, b, storage);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->useCount, 0);
    Vec4 p;
    t->GetPosition(p);
    ExpectVec(p, 100, 50, -20);
    // The body moves one unit up: the point goes with it.
    b->SetPosition(MakeVec3(1, 0, 1));
    t->GetPosition(p);
    ExpectVec(p, 100, 50, -120);
    t->~QenCharacterPositionTracker();
    RemoveAndRelease(b);
}

// Run under AddressSanitizer as well: the body's owner deletes it while a tracker still follows it.
TEST_F(BodyWorld, TrackerOnARemovedBodyReportsItGone) {
    PhysRigidBody* b = Body(MakeVec3(0.5f, 0, 0));
    QenCharacterPositionTracker* t = NewCharacterPositionTracker(b);
    ASSERT_NE(t, nullptr);
    Vec4 p;
    ASSERT_EQ(t->GetPosition(p), 1);
    RemoveAndRelease(b);
    Vec4 gone = {9, 9, 9, 9}, v = {9, 9, 9, 9};
    EXPECT_EQ(t->HasBody(), 0);
    EXPECT_EQ(t->GetPosition(gone), 0);
    ExpectVec(gone, 50, 0, 0);  // the last position seen
    EXPECT_EQ(t->GetVelocity(v), 0);
    ExpectVec(v, 0, 0, 0);
    KLPositionTracker* slot = t;
    GetCharacterTrackerManager().ReleaseTracker(&slot);  // drops the last reference on the body
    EXPECT_EQ(PhysLiveBodyCount(), 0);
}

TEST_F(BodyWorld, QueuedHitsApplyInOrderAtTheStepAndDropRemovedBodies) {
    PhysRigidBody* kept = Body(MakeVec3(0, 0, 0));
    PhysRigidBody* removed = Body(MakeVec3(3, 0, 0));
    EXPECT_EQ(QueueBodyHit(kept, 1.0f, Vec4{0.1f, 0.2f, 0.3f, 0}), 1);
    EXPECT_EQ(QueueBodyHit(removed, 1.0f, Vec4{1, 0, 0, 0}), 1);
    EXPECT_EQ(QueueBodyHit(nullptr, 1.0f, Vec4{1, 0, 0, 0}), 0);
    RemoveAndRelease(removed);  // deleted by its owner before the step
    InstallBodyHitQueue();
    ASSERT_NE(g_PhysicsStepHooks.flushBodyHits, nullptr);
    g_PhysicsStepHooks.flushBodyHits();
    EXPECT_EQ(QueuedBodyHitCount(), 0);
    // Impulse (-x, -y, z) x 10 on a 1 kg body.
    const Vec3 v = kept->GetLinearVelocity();
    EXPECT_NEAR(v.x, -1.0f, 1e-4f);
    EXPECT_NEAR(v.y, -2.0f, 1e-4f);
    EXPECT_NEAR(v.z, 3.0f, 1e-4f);
    EXPECT_EQ(PhysLiveBodyCount(), 1);  // the removed body went with its hit
    RemoveAndRelease(kept);
}

// A body at rest is woken by its hit and moves in the next step (an impulse alone left it lying asleep).
TEST_F(BodyWorld, AQueuedHitWakesABodyAtRest) {
    PhysRigidBody* b = Body(MakeVec3(0, 0, 0));
    world->RemoveBody(b);
    world->AddBody(b, 0);
    ASSERT_FALSE(b->IsActive());
    EXPECT_EQ(QueueBodyHit(b, 1.0f, Vec4{-0.2f, 0, 0, 0}), 1);
    EXPECT_EQ(FlushBodyHits(), 1);
    EXPECT_TRUE(b->IsActive());
    world->Step(1.0f / 30.0f);
    EXPECT_GT(b->GetPosition().x, 0.01f);
    RemoveAndRelease(b);
}

TEST_F(BodyWorld, SixtyFifthHitBeforeTheStepIsDropped) {
    PhysRigidBody* b = Body(MakeVec3(0, 0, 0));
    for (int i = 0; i < kMaxQueuedBodyHits; ++i) EXPECT_EQ(QueueBodyHit(b, 0.1f, Vec4{0.01f, 0, 0, 0}), 1);
    EXPECT_EQ(QueueBodyHit(b, 0.1f, Vec4{0.01f, 0, 0, 0}), 0);
    EXPECT_EQ(FlushBodyHits(), kMaxQueuedBodyHits);
    EXPECT_NEAR(b->GetLinearVelocity().x, -0.1f * kMaxQueuedBodyHits, 1e-3f);
    EXPECT_EQ(QueueBodyHit(b, 0.1f, Vec4{0.01f, 0, 0, 0}), 1);  // room again after the step
    RemoveAndRelease(b);
}

namespace {

// A facial skeleton of bones "Tracking_Sector_1".."Tracking_Sector_14" whose bone i is at depth i / 100.
struct FakeFace {
    int hasSkeleton = 1;
    int hasPose = 1;
};

void InstallFakeFace() {
    g_FacialControllerServices.hasSkeleton = [](const FacialBehaviour* c) {
        return reinterpret_cast<const FakeFace*>(c)->hasSkeleton;
    };
    g_FacialControllerServices.findBone = [](const FacialBehaviour*, const char* name) -> int32_t {
        int n = 0;
        if (std::sscanf(name, "Tracking_Sector_%d", &n) != 1 || n < 1 || n > 14) return -1;
        return n - 1;
    };
    g_FacialControllerServices.boneTranslation = [](const FacialBehaviour* c, int32_t bone) {
        if (!reinterpret_cast<const FakeFace*>(c)->hasPose) return Vec4{0, 0, 0.5f, 0};
        return Vec4{0, 0.25f, float(bone) / 100.0f, 0};
    };
}

}  // namespace

TEST(FacialBlend, ControllersReadTheirBonesDepth) {
    InstallFakeFace();
    FakeFace face;
    auto* controller = reinterpret_cast<FacialBehaviour*>(&face);
    FacialBlendSet set = {};
    SetupFacialBlendControllers(set, controller);
    for (int i = 0; i < kFacialBlendControllers; ++i) {
        EXPECT_EQ(set.controllerList[i], &set.controllers[i]);
        EXPECT_NEAR(set.controllers[i].GetValue(), float(i) / 100.0f, 1e-6f);
        EXPECT_EQ(set.controllers[i].Evaluate(12345), set.controllers[i].GetValue());
        EXPECT_FLOAT_EQ(set.controllers[i].initialValue, 0.25f);
    }
    EXPECT_STREQ(set.controllers[13].GetName(), "Tracking_Sector_14");
    face.hasPose = 0;  // not ready when read: the facial controller's default depth
    EXPECT_FLOAT_EQ(set.controllers[3].GetValue(), 0.5f);

    // Built before the facial controller had its skeleton, or for a missing bone: unbound for good.
    face.hasSkeleton = 0;
    QenBlendController early(controller, "Tracking_Sector_2");
    QenBlendController missing(controller, "Tracking_Sector_99");
    face.hasSkeleton = 1;
    face.hasPose = 1;
    EXPECT_EQ(early.GetValue(), 0.0f);
    EXPECT_STREQ(early.GetName(), "");
    EXPECT_EQ(QenBlendController(controller, "Tracking_Sector_99").boneIndex, -1);
    EXPECT_EQ(missing.GetValue(), 0.0f);
    g_FacialControllerServices = {};
}

TEST(FacialBlend, NothingHappensWithoutTheSetupFlag) {
    const int32_t saved = g_bUseAnimatedNormalMaps;
    g_bUseAnimatedNormalMaps = 0;
    FacialBlendSet& set = GetFacialBlendSet();
    set = FacialBlendSet{};
    LoadExpressionMaps();
    AttachFacialBlend(set, 7, nullptr);
    EXPECT_EQ(set.playerModelHandle, 0);
    EXPECT_EQ(set.controllerList[0], nullptr);
    EXPECT_EQ(set.narrowTexture, 0);
    g_bUseAnimatedNormalMaps = saved;
}

TEST(CharacterEffects, SetUpStoresTheContextAndClearsTheTables) {
    CharacterEffectTables& t = GetCharacterEffectTables();
    t.smokeTrackers[11] = reinterpret_cast<KLPositionTracker*>(&t);
    t.wetSystems[3] = {5, 6};
    InitCharacterEffectTrackers(&GetCharacterTrackerManager(), 42, 1, 2, 3);
    EXPECT_EQ(t.manager, &GetCharacterTrackerManager());
    EXPECT_EQ(t.context[0], 42u);
    EXPECT_EQ(t.smokeTrackers[11], nullptr);
    EXPECT_EQ(t.wetSystems[3].id, 0);
}
