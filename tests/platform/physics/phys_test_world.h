#pragma once
// A world with a group filter for kit tests; bodies added through it are held by the world only.
#include <gtest/gtest.h>

#include <string>

#include "platform/physics/phys_world.h"

// Makes the body, adds it to the world and drops the creation references of body and shape: the world holds it.
inline PhysRigidBody* AddWorldBody(PhysWorld* world, const PhysBodyDesc& d) {
    PhysRigidBody* b = PhysRigidBody::Create(d);
    d.shape->Release();
    EXPECT_NE(b, nullptr);
    if (!b) return nullptr;
    world->AddBody(b);
    b->Release();
    return b;
}

class PhysTestWorld : public ::testing::Test {
protected:
    static constexpr float kDt = 1.0f / 60.0f;
    void SetUp() override { Begin(); }
    void TearDown() override { End(); }
    // A fresh world for the next case of a table.
    void Restart() {
        End();
        Begin();
    }
    void Begin() {
        world = PhysWorld::Create(PhysWorldSettings());
        filter = new PhysGroupFilter;
        world->SetCollisionFilter(filter);
        s_errors.clear();
        PhysSetErrorReport([](const char* text) { s_errors += text; });
    }
    void End() {
        PhysWorld::Destroy(world);
        filter->Release();
        PhysSetErrorReport(nullptr);
        EXPECT_EQ(PhysLiveBodyCount(), 0);
        EXPECT_EQ(PhysLiveShapeCount(), 0);
        EXPECT_EQ(PhysLiveConstraintCount(), 0);
        EXPECT_EQ(PhysLiveMotorCount(), 0);
    }
    PhysRigidBody* Add(PhysShape* shape, int32_t motion, const Vec3& at, float mass = 0.0f) {
        PhysBodyDesc d;
        d.shape = shape;
        d.motion = motion;
        d.position = at;
        d.mass = mass;
        d.angularDamping = 0.0f;
        return AddWorldBody(world, d);
    }
    PhysRigidBody* Box(const Vec3& at, float half = 0.1f, int32_t motion = kPhysMotionBoxInertia, float mass = 1.0f) {
        return Add(PhysCreateBox(MakeVec3(half, half, half), 0.001f), motion, at, mass);
    }
    // Ties the bodies with the constraint (the creation reference dropped): the world holds the instance.
    PhysConstraintInstance* Join(PhysConstraint* c, PhysRigidBody* a, PhysRigidBody* b) {
        PhysConstraintInstance* i = PhysConstraintInstance::Create(a, b, c);
        c->Release();
        EXPECT_EQ(world->AddConstraint(i), 1);
        i->Release();
        return i;
    }
    void Steps(int n) {
        for (int i = 0; i < n; ++i) world->Step(kDt);
    }
    PhysWorld* world = nullptr;
    PhysGroupFilter* filter = nullptr;
    static inline std::string s_errors;
};
