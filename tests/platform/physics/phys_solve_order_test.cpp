// A world's result may not depend on the order in which its bodies came in or on what came and went before: the
// broad phase's trees follow that history, and with them the order in which contacts reach the solver.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "phys_test_world.h"
#include "platform/physics/phys_constraints.h"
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

// The islands of a crowded floor: a hundred and fifty lone boxes landing, a stack of three, and two boxes tied by a
// joint with a third sliding away from them, each history putting the bodies into the world in another order. The
// solver took islands batched together, their contacts sorted by island with an unstable sort (the island tags follow
// the bodies' world indices), and the narrow phase took a pair's bodies in the order they came in: the stack settled
// elsewhere in every history but one.
class PhysIslandOrder : public PhysTestWorld {
protected:
    struct Order {
        const char* name;
        bool reversed;   // the scene's bodies in reverse
        int stride;      // then every stride-th first (1: as they are)
        int comeAndGo;   // bodies added and removed first
    };
    static constexpr int kLone = 150;

    // Every body's place, turn and activity after the steps, in the scene's order.
    std::vector<float> Run(const Order& o) {
        std::vector<PhysRigidBody*> gone;
        for (int i = 0; i < o.comeAndGo; ++i) gone.push_back(Box(MakeVec3(-9.0f + 0.7f * i, 9, 0.5f), 0.2f));
        Add(PhysCreateBox(MakeVec3(20, 20, 0.5f), 0.001f), kPhysMotionFixed, MakeVec3(0, 0, -0.5f));
        struct Made {
            Vec3 at, spin, velocity;
        };
        std::vector<Made> scene;
        for (int i = 0; i < kLone; ++i)
            scene.push_back({MakeVec3(-8.0f + 0.6f * float(i % 15), -8.0f + 0.6f * float(i / 15), 0.14f),
                             MakeVec3(0.3f * float(i % 7) - 1.0f, 0.2f * float(i % 5) - 0.4f, 0.5f), MakeVec3(0, 0, 0)});
        for (int i = 0; i < 3; ++i) scene.push_back({MakeVec3(5.0f + 0.01f * i, 5, 0.1f + 0.205f * i), MakeVec3(0, 0, 0), MakeVec3(0, 0, 0)});
        const int tied = int(scene.size());
        scene.push_back({MakeVec3(-5.0f, -9.5f, 0.1f), MakeVec3(0, 0, 0), MakeVec3(0, 0, 0)});
        scene.push_back({MakeVec3(-4.79f, -9.5f, 0.1f), MakeVec3(0, 0, 0), MakeVec3(0, 0, 0)});
        scene.push_back({MakeVec3(-4.58f, -9.5f, 0.1f), MakeVec3(0, 0, 0.2f), MakeVec3(4.0f, 0.1f, 0)});
        std::vector<int> put(scene.size());
        for (size_t i = 0; i < put.size(); ++i) put[i] = o.reversed ? int(put.size() - 1 - i) : int(i);
        std::vector<int> order;
        for (int start = 0; start < o.stride; ++start)
            for (size_t i = size_t(start); i < put.size(); i += size_t(o.stride)) order.push_back(put[i]);
        std::vector<PhysRigidBody*> bodies(scene.size());
        for (int i : order) {
            bodies[size_t(i)] = Box(scene[size_t(i)].at);
            bodies[size_t(i)]->SetAngularVelocity(scene[size_t(i)].spin);
            bodies[size_t(i)]->SetLinearVelocity(scene[size_t(i)].velocity);
        }
        PhysConstraint* ball = PhysConstraint::CreateBallAndSocket();
        PhysRigidBody* a = bodies[size_t(tied)];
        PhysRigidBody* b = bodies[size_t(tied + 1)];
        ball->SetInWorldSpace(a->GetTransform(), b->GetTransform(), MakeVec3(-4.895f, -9.5f, 0.1f));
        Join(ball, a, b);
        for (PhysRigidBody* g : gone) world->RemoveBody(g);
        Steps(150);
        std::vector<float> got;
        for (PhysRigidBody* body : bodies) {
            Vec3 p = body->GetPosition();
            Vec4 q = body->GetRotation();
            got.insert(got.end(), {p.x, p.y, p.z, q.x, q.y, q.z, q.w, body->IsActive() ? 1.0f : 0.0f});
        }
        return got;
    }
};

TEST_F(PhysIslandOrder, IslandsSolveAlikeWhateverOrderTheirBodiesCameIn) {
    const Order orders[] = {
        {"in the scene's order", false, 1, 0},
        {"in reverse", true, 1, 0},
        {"every third first", false, 3, 0},
        {"in reverse, every seventh first, after bodies came and went", true, 7, 9},
        {"after bodies came and went", false, 1, 23},
    };
    std::vector<float> first;
    for (const Order& o : orders) {
        Restart();
        std::vector<float> got = Run(o);
        const size_t slider = got.size() - 8;
        ASSERT_GT(got[slider], -4.5f) << o.name << ": the third box did not slide away";
        for (size_t i = 0; i < got.size(); i += 8) ASSERT_GT(got[i + 2], 0.0f) << o.name << ": body " << i / 8 << " fell through";
        if (first.empty()) {
            first = got;
            continue;
        }
        int differ = 0, firstDiffer = -1;
        for (size_t i = 0; i < got.size(); i += 8)
            if (std::memcmp(&first[i], &got[i], 8 * sizeof(float)) != 0) {
                if (firstDiffer < 0) firstDiffer = int(i / 8);
                ++differ;
            }
        EXPECT_EQ(differ, 0) << o.name << ": " << differ << " bodies ended elsewhere, the first body " << firstDiffer;
    }
}

// A chain of three boxes hanging from a fixed one, its end pushed aside. The world's own list of joints moves its last
// joint into a removed one's place, so a joint that came and went before the chain reordered the chain's joints.
TEST_F(PhysSolveOrder, AChainsJointsSolveAlikeAfterAJointCameAndWent) {
    std::vector<float> first;
    for (bool comeAndGo : {false, true}) {
        Restart();
        PhysRigidBody* far0 = Box(MakeVec3(10, 10, 1));
        PhysRigidBody* far1 = Box(MakeVec3(10, 10.3f, 1));
        PhysConstraintInstance* gone = nullptr;
        if (comeAndGo) {
            PhysConstraint* c = PhysConstraint::CreateBallAndSocket();
            c->SetInWorldSpace(far0->GetTransform(), far1->GetTransform(), MakeVec3(10, 10.15f, 1));
            gone = Join(c, far0, far1);
        }
        PhysRigidBody* links[4] = {Box(MakeVec3(0, 0, 3), 0.1f, kPhysMotionFixed, 0.0f)};
        for (int i = 1; i < 4; ++i) {
            links[i] = Box(MakeVec3(0, 0, 3.0f - 0.4f * float(i)));
            PhysConstraint* c = PhysConstraint::CreateBallAndSocket();
            c->SetInWorldSpace(links[i - 1]->GetTransform(), links[i]->GetTransform(), MakeVec3(0, 0, 3.2f - 0.4f * float(i)));
            Join(c, links[i - 1], links[i]);
        }
        if (gone) world->RemoveConstraint(gone);
        links[3]->SetLinearVelocity(MakeVec3(2, 1, 0));
        Steps(90);
        std::vector<float> got;
        for (int i = 1; i < 4; ++i) {
            Vec3 p = links[i]->GetPosition();
            Vec4 q = links[i]->GetRotation();
            got.insert(got.end(), {p.x, p.y, p.z, q.x, q.y, q.z, q.w});
        }
        ASSERT_LT(got[16], 2.5f) << "the chain fell apart";
        if (first.empty()) {
            first = got;
            continue;
        }
        EXPECT_EQ(std::memcmp(first.data(), got.data(), first.size() * sizeof(float)), 0)
            << "the chain's end at (" << got[14] << ", " << got[15] << ", " << got[16] << ") against (" << first[14] << ", "
            << first[15] << ", " << first[16] << ")";
    }
}

}  // namespace
