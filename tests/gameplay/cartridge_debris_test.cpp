// Spent cartridges and other debris boxes that fall out of the world's extent.
#include <gtest/gtest.h>

#include <memory>

#include "gameplay/cartridge_debris.h"
#include "physics/physics_lock.h"
#include "physics/physics_step.h"
#include "physics/physics_world.h"
#include "platform/physics/phys_body.h"
#include "platform/physics/phys_shapes.h"
#include "platform/physics/phys_world.h"
#include "world/map.h"

namespace {

class DebrisBounds : public ::testing::Test {
protected:
    void SetUp() override {
        ResetPhysicsWorldForTests();
        map.reset(new ZWMap);
        map->SelectArea(0);
        StartPhysicsWorld(map.get());
        ASSERT_NE(GetPhysicsWorld(), nullptr);
    }
    void TearDown() override {
        ClearCartridgeDebris();
        ResetPhysicsWorldForTests();
        map.reset();
        EXPECT_EQ(PhysLiveBodyCount(), 0);
    }
    // The game's steps: one request of one tick (1/30 s) a frame.
    void Frames(int n) {
        for (int i = 0; i < n; ++i) RequestPhysicsStep(1.0f), WaitPhysicsStep();
    }
    std::unique_ptr<ZWMap> map;
};

// Debris with nothing below it falls out of the world's extent (2500 m down) and is taken out of the world there, not
// fixed in place or kept; the ring no longer counts it. A body that is not debris is still fixed where it leaves.
TEST_F(DebrisBounds, APieceBeyondTheWorldsExtentLeavesTheWorld) {
    // Game units (down is +z): a cartridge let go, a magazine and a bare piece thrown down at the bodies' top speed of
    // 200 m/s, out of the extent in some 12.5 s; the dropped one takes some 23 s.
    ASSERT_EQ(SpawnCartridgeDebris(MakeVec3(0, 0, -100), MakeVec3(0, 0, 0)), 1);
    ASSERT_EQ(SpawnMagazineDebris(MakeVec3(300, 0, -100), MakeVec3(0, 0, 20000)), 1);
    PhysRigidBody* bare = AddDebrisBox(MakeVec3(0.05f, 0.05f, 0.05f), 2.0f, MakeVec3(600, 0, -100), MakeVec3(0, 0, 20000));
    ASSERT_NE(bare, nullptr);
    PhysShape* shape = PhysCreateBox(MakeVec3(0.05f, 0.05f, 0.05f), 0.0f);
    PhysBodyDesc d;
    d.shape = shape;
    d.motion = kPhysMotionBoxInertia;
    d.position = MakeVec3(9, 0, 1);
    PhysRigidBody* plain = PhysRigidBody::Create(d);
    shape->Release();
    {
        PhysicsWriteScope write;
        GetPhysicsWorld()->AddBody(plain, 1);
        plain->SetLinearVelocity(MakeVec3(0, 0, -200));
    }
    ASSERT_EQ(CartridgeDebrisCount(), 2);
    Frames(30 * 14);
    {
        PhysicsReadScope read;
        EXPECT_FALSE(bare->IsInWorld()) << "the bare piece left the world";
        EXPECT_LT(bare->GetPosition().z, -2499.0f);
        EXPECT_EQ(CartridgeDebrisCount(), 1) << "the magazine left, the dropped cartridge still falls";
        EXPECT_TRUE(plain->IsInWorld());
        EXPECT_EQ(plain->GetMotionType(), kPhysMotionFixed) << "other bodies are fixed at the border";
    }
    Frames(30 * 11);
    EXPECT_EQ(CartridgeDebrisCount(), 0);
    PhysicsWriteScope write;
    RemoveDebrisBox(bare);
    GetPhysicsWorld()->RemoveBody(plain);
    plain->Release();
}

}  // namespace
