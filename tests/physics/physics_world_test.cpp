#include <gtest/gtest.h>

#include "app/core/console_handler.h"
#include "app/core/task.h"
#include "physics_fixture.h"

namespace {

using PhysicsWorldTest = PhysicsFixture;

// The layer table as listed: "only" rows name what they meet, the others what they do not.
struct Row {
    int layer;
    bool only;
    std::vector<int> layers;
};

TEST_F(PhysicsWorldTest, FilterLetsExactlyTheListedLayerPairsCollide) {
    const Row rows[] = {
        {0, false, {}},
        {1, false, {1, 3, 6, 7, 8, 9, 10, 12, 14, 20, 24, 30}},
        {2, true, {0, 1, 2, 5, 6, 13, 14, 22, 26, 27, 31}},
        {6, true, {0, 2, 5, 18, 19}},
        {11, true, {0, 1, 3, 5, 11, 13, 14, 17, 25, 31}},
        {17, false, {2, 3, 5, 6, 7, 8, 9, 10, 12, 13, 20, 24, 25, 27, 30, 31}},
        {20, true, {0}},
        {25, false, {2, 3, 6, 7, 8, 9, 10, 12, 17, 20, 21, 24, 25, 28, 29, 30}},
        {28, true, {0, 1, 14, 17}},
        {31, false, {3, 6, 7, 8, 9, 10, 12, 17, 20, 24, 28, 29}},
    };
    PhysGroupFilter* f = GetCollisionFilter();
    ASSERT_NE(f, nullptr);
    for (const Row& r : rows)
        for (int b = 0; b < 32; ++b) {
            bool listed = std::find(r.layers.begin(), r.layers.end(), b) != r.layers.end();
            EXPECT_EQ(f->IsLayerPairEnabled(r.layer, b), r.only ? listed : !listed) << r.layer << " with " << b;
        }
    for (int a = 0; a < 32; ++a)
        for (int b = 0; b < 32; ++b) EXPECT_EQ(f->IsLayerPairEnabled(a, b), f->IsLayerPairEnabled(b, a)) << a << " " << b;
}

TEST_F(PhysicsWorldTest, LayerTwentyFallsOntoLayerZeroOnlyAndLayerOneBodiesPassEachOther) {
    PhysWorld* w = GetPhysicsWorld();
    AddBody(PhysCreateBox(MakeVec3(3, 3, 0.5f), 0.001f), kPhysMotionFixed, MakeVec3(0, 0, -0.5f), 1);
    AddBody(PhysCreateBox(MakeVec3(3, 3, 0.5f), 0.001f), kPhysMotionFixed, MakeVec3(0, 0, -5.5f), 0);
    PhysRigidBody* off = AddBody(PhysCreateSphere(0.25f), kPhysMotionSphereInertia, MakeVec3(-1, 0, 1), kLayerNoCollision);
    PhysRigidBody* one = AddBody(PhysCreateSphere(0.25f), kPhysMotionSphereInertia, MakeVec3(1, 0, 1), 1);
    PhysRigidBody* zero = AddBody(PhysCreateSphere(0.25f), kPhysMotionSphereInertia, MakeVec3(1.5f, 1.5f, 1), 0);
    for (int i = 0; i < 90; ++i) w->Step(1.0f / 30.0f);
    EXPECT_NEAR(off->GetPosition().z, -4.75f, 0.05f);   // through the layer-1 floor onto the layer-0 one
    EXPECT_NEAR(one->GetPosition().z, -4.75f, 0.05f);   // layer 1 does not meet layer 1
    EXPECT_NEAR(zero->GetPosition().z, 0.25f, 0.05f);   // layer 0 meets everything
}

TEST_F(PhysicsWorldTest, UnitsConvertByTheGameRule) {
    Vec3 p = GameToPhysics(MakeVec3(100, 200, 300));
    EXPECT_FLOAT_EQ(p.x, 1.0f);
    EXPECT_FLOAT_EQ(p.y, 2.0f);
    EXPECT_FLOAT_EQ(p.z, -3.0f);
    Vec3 g = PhysicsToGame(p);
    EXPECT_FLOAT_EQ(g.z, 300.0f);
    EXPECT_FLOAT_EQ(GameDirectionToPhysics(MakeVec3(0, 0, -1)).z, 1.0f);
}

TEST_F(PhysicsWorldTest, StartingPlayTwiceMakesOneWorldAndOneStep) {
    PhysWorld* first = GetPhysicsWorld();
    uint32_t pushed = GetPhysicsTaskList().PushedCount();
    StartPhysicsWorld(map.get());
    EXPECT_EQ(GetPhysicsWorld(), first);
    EXPECT_EQ(GetPhysicsTaskList().PushedCount(), pushed);
    EXPECT_EQ(CreatePhysicsWorld(), 0);
    EXPECT_EQ(GetPhysicsMap(), map.get());
    EXPECT_FLOAT_EQ(first->GetGravity().z, -9.8f);
    EXPECT_EQ(first->Settings().solverIterations, 4);
}

TEST_F(PhysicsWorldTest, DebuggerCommandNeedsANumberAndServesNothing) {
    RegisterPhysicsConsoleCommands();
    KSLConsoleHandler* h = FindConsoleHandler("qenta.togglehavokdebugger");
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->Execute(" "), 0);
    EXPECT_EQ(h->Execute(" x"), 0);
    EXPECT_EQ(h->Execute(" 1"), 1);
    EXPECT_EQ(h->Execute(" 1"), 1);
    EXPECT_EQ(IsHavokDebuggerOn(), 0);
    EXPECT_EQ(h->Execute(" 0"), 1);
    EXPECT_EQ(IsHavokDebuggerOn(), 0);
}

TEST_F(PhysicsWorldTest, WorkersBindTheirThreadMemorySlotOnce) {
    EXPECT_STREQ(HavokThreadMemorySlotName(2), "WorkerThread1");
    EXPECT_STREQ(HavokThreadMemorySlotName(8), "InitialBGLoad");
    EXPECT_STREQ(HavokThreadMemorySlotName(9), "");
    BindHavokThreadMemory(4);
    EXPECT_EQ(IsHavokThreadMemorySlotReady(6), 1);
    BindHavokThreadMemory(40);  // out of the table: nothing
    InitHavokThreadMemory(1);
    EXPECT_EQ(IsHavokThreadMemorySlotReady(1), 1);
    int32_t words[6];
    EXPECT_EQ(GetPhysicsMemoryStatistic(words), PhysLiveBodyCount());
    EXPECT_EQ(words[5], -1);
}

}  // namespace
