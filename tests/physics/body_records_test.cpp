#include <gtest/gtest.h>

#include "physics_fixture.h"
#include "physics/physics_game.h"
#include "world/game_map.h"

namespace {

using BodyRecordsTest = PhysicsFixture;

int g_released = 0;

int CreateWithBody(PhysicsBodyRecord* r, const PhysicsObjectDesc* d) {
    r->modelHandle = d->modelHandle;
    r->contentIndex = d->contentIndex;
    r->motionMode = d->motionMode;
    PhysBodyDesc b;
    b.shape = PhysCreateSphere(0.2f);
    b.motion = d->motionMode == 1 ? kPhysMotionBoxInertia : kPhysMotionKeyframed;
    b.position = MakeVec3(float(d->contentIndex), 0, 1);
    b.filterInfo = 1;
    r->body = PhysRigidBody::Create(b);
    b.shape->Release();
    GetPhysicsWorld()->AddBody(r->body);
    return 1;
}

void ReleaseBody(PhysicsBodyRecord* r) {
    ++g_released;
    if (r->body) {
        GetPhysicsWorld()->RemoveBody(r->body);
        r->body->Release();
    }
}

int CreateBare(PhysicsBodyRecord* r, const PhysicsObjectDesc* d) {
    r->modelHandle = d->modelHandle;
    r->contentIndex = d->contentIndex;
    r->motionMode = d->motionMode;
    return 1;
}

int Fail(PhysicsBodyRecord*, const PhysicsObjectDesc*) { return 0; }

PhysicsBodyRecord* Make(uint32_t handle, int content, int mode, BodyCreateFn create = CreateBare) {
    PhysicsObjectDesc d = {};
    d.modelHandle = handle;
    d.contentIndex = content;
    d.motionMode = mode;
    return CreatePhysicsBodyRecord(kBodyRecordKindContent, create, nullptr, nullptr, ReleaseBody, &d);
}

TEST_F(BodyRecordsTest, TableHoldsAtMost1023RecordsAndFailedCreationLeavesNothing) {
    for (int i = 0; i < 1023; ++i) ASSERT_NE(Make(uint32_t(5000 - i), i, 1), nullptr) << i;
    EXPECT_EQ(Make(9999, 0, 1), nullptr);
    EXPECT_EQ(GetBodyRecordCount(), 1023);
    ClearBodyRecords();
    EXPECT_EQ(Make(7, 0, 1, Fail), nullptr);
    EXPECT_EQ(GetBodyRecordCount(), 0);
    EXPECT_EQ(FindPhysicsBodySlot(7), -1);
}

TEST_F(BodyRecordsTest, SortedIndexFindsHandlesAndNeverHandleZero) {
    const uint32_t handles[] = {40, 10, 30, 20, 50, 20};
    for (int i = 0; i < 6; ++i) Make(handles[i], i, i % 2 ? 1 : 2);
    for (uint32_t h : {10u, 20u, 30u, 40u, 50u}) {
        int slot = FindPhysicsBodySlot(h);
        ASSERT_GE(slot, 0) << h;
        EXPECT_EQ(GetBodyRecord(GetSortedBodyRecordIndex(slot))->modelHandle, h);
    }
    EXPECT_EQ(FindPhysicsBodySlot(0), -1);
    EXPECT_EQ(FindPhysicsBodySlot(35), -1);
    EXPECT_EQ(FindPhysicsBodySlot(60), -1);
    EXPECT_EQ(GetBodyMotionListCount(0), 3);
    EXPECT_EQ(GetBodyMotionListCount(1), 3);
}

TEST_F(BodyRecordsTest, RetiredRecordLeavesCollisionAtOnceAndGoesInTheNextSubStep) {
    map->AddContent(Vec4{0, 1, 0, 0}, -1, 0, Vec4{0, 0, 0, 0}, Vec4{1, 0, 0, 0}, 0);
    map->GetContent(0)->modelInstance = 77;
    PhysicsBodyRecord* r = Make(77, 0, 1, CreateWithBody);
    ASSERT_NE(r, nullptr);
    PhysRigidBody* body = r->body;
    RetireBodyRecordByHandle(77);
    EXPECT_EQ(body->GetCollisionFilterInfo(), uint32_t(kLayerNoCollision));
    EXPECT_GE(FindPhysicsBodySlot(77), 0);
    EXPECT_EQ(GetContentRigidBody(0), body);
    EXPECT_EQ(GetContentOfRigidBody(body), -1);
    CancelBodyRetire(r);
    EXPECT_EQ(body->GetCollisionFilterInfo(), 1u);
    EXPECT_EQ(GetContentOfRigidBody(body), 0);
    RetireBodyRecord(body);
    RetireBodyRecord(body);  // once only
    EXPECT_EQ(GetRetiringBodyCount(), 1);
    g_released = 0;
    Step(1.0f);
    EXPECT_EQ(g_released, 1);
    EXPECT_EQ(GetBodyRecordCount(), 0);
    EXPECT_EQ(FindPhysicsBodySlot(77), -1);
}

// A model the game's map releases (a region's content or door leaf) takes its body along: queued
// while the map holds its locks, out of collision at the flush, gone in the next sub-step.
TEST_F(BodyRecordsTest, ReleasedModelsTakeTheirBodiesAlong) {
    const QenMapPhysicsHooks saved = g_QenMapPhysicsHooks;
    g_QenMapPhysicsHooks = {};
    g_QenMapPhysicsHooks.suspendBodyCollision = QueueBodySuspension;
    QenMap game;
    PhysicsBodyRecord* content = Make(77, 0, 1, CreateWithBody);
    PhysicsBodyRecord* leaf = Make(78, 1, 1, CreateWithBody);
    ASSERT_TRUE(content && leaf);
    PhysRigidBody* bodies[2] = {content->body, leaf->body};
    ZWMap& base = game;
    base.ReleaseModelHandle(77);
    base.ReleaseDoorItem(nullptr, 78);
    base.ReleaseModelHandle(0);  // names no model
    EXPECT_EQ(bodies[0]->GetCollisionFilterInfo(), 1u);
    FlushBodySuspensions();
    for (PhysRigidBody* b : bodies) EXPECT_EQ(b->GetCollisionFilterInfo(), uint32_t(kLayerNoCollision));
    g_released = 0;
    Step(1.0f);
    EXPECT_EQ(g_released, 2);
    EXPECT_EQ(GetBodyRecordCount(), 0);
    g_QenMapPhysicsHooks = saved;
}

TEST_F(BodyRecordsTest, DestroyingARecordMovesTheLaterOnesDownEverywhere) {
    for (int i = 0; i < 10; ++i) Make(uint32_t(100 + i), i, i == 4 ? 1 : 2);
    RetireBodyRecordByHandle(103);
    StepBodyRecords(kPhysicsTickSeconds);
    ASSERT_EQ(GetBodyRecordCount(), 9);
    EXPECT_EQ(GetBodyRecord(3)->modelHandle, 104u);
    EXPECT_EQ(GetSortedBodyRecordIndex(FindPhysicsBodySlot(104)), 3);
    EXPECT_EQ(GetSortedBodyRecordIndex(FindPhysicsBodySlot(109)), 8);
    EXPECT_EQ(GetBodyMotionListCount(0), 1);
    EXPECT_EQ(GetBodyMotionListEntry(0, 0), 3);
    for (int i = 0; i < GetBodyMotionListCount(1); ++i) EXPECT_LT(GetBodyMotionListEntry(1, i), 9);
    ShiftContentIndices(2);
    EXPECT_EQ(GetBodyRecord(3)->contentIndex, 3);
    EXPECT_EQ(GetBodyRecord(1)->contentIndex, 1);
}

TEST_F(BodyRecordsTest, MotionChangesOnceAndPlacementsApplyInTheNextSubStep) {
    map->AddContent(Vec4{0, 1, 0, 0}, -1, 0, Vec4{0, 0, 0, 0}, Vec4{1, 0, 0, 0}, 0);
    PhysicsBodyRecord* r = Make(55, 0, 2, CreateWithBody);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->body->GetMotionType(), int32_t(kPhysMotionKeyframed));
    SetContentBodyMotion(55, 1);
    EXPECT_EQ(r->body->GetMotionType(), int32_t(kPhysMotionBoxInertia));
    EXPECT_EQ(GetBodyMotionListCount(0), 1);
    SetContentBodyMotion(55, 1);
    EXPECT_EQ(GetBodyMotionListCount(0), 1);
    EXPECT_EQ(GetBodyMotionListCount(1), 0);
    QueueBodyPlacement(Vec4{100, 200, -300, 0}, Vec4{1, 0, 0, 0}, Vec4{0, 0, -1, 0}, 0);
    StepBodyRecords(kPhysicsTickSeconds);
    Vec3 p = r->body->GetPosition();
    EXPECT_NEAR(p.x, 1.0f, 1e-4f);
    EXPECT_NEAR(p.y, 2.0f, 1e-4f);
    EXPECT_NEAR(p.z, 3.0f, 1e-4f);
    ShakeShipBodies(MakeVec3(0, 0, 5));
    EXPECT_GT(r->body->GetLinearVelocity().z, 0.0f);
}

TEST_F(BodyRecordsTest, OneBodyIsWokenByItsHandleAndOnlyALiveOne) {
    map->AddContent(Vec4{0, 1, 0, 0}, -1, 0, Vec4{0, 0, 0, 0}, Vec4{1, 0, 0, 0}, 0);
    PhysicsBodyRecord* r = Make(56, 0, 1, CreateWithBody);
    ASSERT_NE(r, nullptr);
    ASSERT_NE(Make(57, 1, 1), nullptr);
    EXPECT_EQ(ActivateBodyLocked(56), 1);
    EXPECT_TRUE(r->body->IsActive());
    EXPECT_EQ(ActivateBodyLocked(57), 0) << "a record without a body";
    EXPECT_EQ(ActivateBodyLocked(58), 0) << "no record has the handle";
    RetireBodyRecordByHandle(56);
    EXPECT_EQ(ActivateBodyLocked(56), 0) << "a retiring record";
}

}  // namespace
