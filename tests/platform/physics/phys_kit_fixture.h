#pragma once
// A physics world with a group filter for the kit's tests; it checks that every body and shape
// is gone when the test ends.
#include <gtest/gtest.h>

#include "platform/physics/phys_world.h"
#include "tests/platform/physics/phys_test_world.h"

constexpr float kDt = 1.0f / 30.0f;

class PhysKit : public ::testing::Test {
protected:
    void SetUp() override {
        PhysWorldSettings s;
        world = PhysWorld::Create(s);
        filter = new PhysGroupFilter;
        world->SetCollisionFilter(filter);
    }
    void TearDown() override {
        PhysWorld::Destroy(world);
        filter->Release();
        EXPECT_EQ(PhysLiveBodyCount(), 0);
        EXPECT_EQ(PhysLiveShapeCount(), 0);
    }
    // Adds a body and drops the creation reference: the world holds it.
    PhysRigidBody* Add(PhysShape* shape, int32_t motion, const Vec3& at, uint32_t info = 0, float mass = 0.0f) {
        PhysBodyDesc d;
        d.shape = shape;
        d.motion = motion;
        d.position = at;
        d.filterInfo = info;
        d.mass = mass;
        return AddWorldBody(world, d);
    }
    PhysRigidBody* Floor(uint32_t info = 0) {
        return Add(PhysCreateBox(MakeVec3(20, 20, 0.5f), 0.001f), kPhysMotionFixed, MakeVec3(0, 0, -0.5f), info);
    }
    void Steps(int n) {
        for (int i = 0; i < n; ++i) world->Step(kDt);
    }
    PhysWorld* world = nullptr;
    PhysGroupFilter* filter = nullptr;
};
