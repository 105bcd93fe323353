// A world's result may not depend on the order in which its bodies came in or on what came and went before: the
// broad phase's trees follow that history, and with them the order in which contacts reach the solver.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "phys_test_world.h"
#include "platform/physics/phys_shapes.h"

namespace {

struct History {
    const char* name;
    bool floorFirst;  // the floor before the wall, or after it
    int comeAndGo;    // bodies added and removed before the scene
    bool padFirst;    // a far body added before the scene and kept
};

class PhysSolveOrder : public PhysTestWorld {
protected:
    // A spinning box put down in the corner of floor and wall and pushed on into the wall: its two contact sets
    // begin in the same step.
    std::vector<float> Run(const History& h) {
        std::vector<PhysRigidBody*> gone;
        for (int i = 0; i < h.comeAndGo; ++i) gone.push_back(Box(MakeVec3(1.0f + 0.5f * i, 0.3f * i, 0.5f), 0.2f, kPhysMotionFixed, 0.0f));
        if (h.padFirst) Box(MakeVec3(-30, 20, 0), 1.0f, kPhysMotionFixed, 0.0f);
        auto floor = [&] { Add(PhysCreateBox(MakeVec3(5, 5, 0.5f), 0.001f), kPhysMotionFixed, MakeVec3(0, 0, -0.5f)); };
        auto wall = [&] { Add(PhysCreateBox(MakeVec3(0.5f, 5, 2), 0.001f), kPhysMotionFixed, MakeVec3(2.5f, 0, 2)); };
        if (h.floorFirst) floor(), wall();
        else wall(), floor();
        for (PhysRigidBody* b : gone) world->RemoveBody(b);
        Steps(2);
        PhysRigidBody* box = Box(MakeVec3(1.79f, 0, 0.2f), 0.2f);
        box->SetLinearVelocity(MakeVec3(3, 0.7f, 0));
        box->SetAngularVelocity(MakeVec3(0.5f, 1.5f, 9));
        Steps(90);
        Vec3 p = box->GetPosition();
        Vec4 q = box->GetRotation();
        return {p.x, p.y, p.z, q.x, q.y, q.z, q.w};
    }
};

TEST_F(PhysSolveOrder, ContactsAgainstTwoBodiesSolveAlikeWhateverTheWorldsHistory) {
    const History histories[] = {
        {"floor then wall", true, 0, false},
        {"wall then floor", false, 0, false},
        {"after bodies came and went", true, 7, false},
        {"wall first after bodies came and went", false, 12, true},
        {"behind a far body", true, 0, true},
    };
    std::vector<float> first;
    for (const History& h : histories) {
        Restart();
        std::vector<float> got = Run(h);
        ASSERT_LT(got[0], 2.0f) << h.name << ": the box went through the wall";
        ASSERT_GT(got[0], 1.0f) << h.name << ": the box left the wall";
        if (first.empty()) {
            first = got;
            continue;
        }
        EXPECT_EQ(std::memcmp(first.data(), got.data(), first.size() * sizeof(float)), 0)
            << h.name << ": at (" << got[0] << ", " << got[1] << ", " << got[2] << ") against (" << first[0] << ", "
            << first[1] << ", " << first[2] << ")";
    }
}

}  // namespace
