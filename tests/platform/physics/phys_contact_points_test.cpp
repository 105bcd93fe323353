// The point listeners of the kit: manifold points added and removed, the per-contact slot, the contact-point
// callback and its delay, the process callback and the friction byte, with real bodies.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "platform/physics/phys_shapes.h"
#include "tests/platform/physics/phys_test_world.h"

namespace {

class PhysContactPoints : public PhysTestWorld {
protected:
    void Steps(int n) {
        for (int i = 0; i < n; ++i) world->Step(kDt);
    }
    PhysRigidBody* Floor() { return Box(MakeVec3(0, 0, -1.0f), 1.0f, kPhysMotionFixed, 0.0f); }
};

struct PointLog : PhysContactListener {
    int added = 0, removed = 0, callbacks = 0, processes = 0, processed = 0;
    std::vector<int> callbackSteps;
    int step = 0;
    std::map<void**, int> slots;  // the contacts seen
    void* stored = nullptr;
    float distance = 1.0f;
    float approach = 0.0f;
    uint8_t friction = 0;
    void ManifoldPointAdded(PhysContactPoint& p) override {
        ++added;
        slots[p.userData]++;
        if (!*p.userData) *p.userData = stored;
    }
    void ManifoldPointRemoved(PhysContactPoint& p) override {
        ++removed;
        *p.userData = nullptr;
    }
    void ContactPointCallback(PhysContactPoint& p) override {
        ++callbacks;
        callbackSteps.push_back(step);
        if (p.separatingVelocity < approach) approach = p.separatingVelocity;
    }
    void ContactProcess(PhysContactPoint* points, int count) override {
        ++processes;
        processed += count;
        for (int i = 0; i < count; ++i) {
            if (points[i].distance < distance) distance = points[i].distance;
            friction = points[i].friction;
            EXPECT_EQ(*points[i].userData, stored) << "the slot keeps what was put in it";
        }
    }
};

TEST_F(PhysContactPoints, TwoBoxesTouchingAddEachPointAndRemoveThemWhenTheyPart) {
    PhysRigidBody* floor = Floor();
    PhysRigidBody* box = Box(MakeVec3(0, 0, 0.11f), 0.1f);
    PointLog log;
    int tag = 0;
    log.stored = &tag;
    box->AddContactListener(&log);
    Steps(30);
    EXPECT_EQ(log.added, 4) << "a box resting on a box: four points";
    EXPECT_EQ(log.slots.size(), 1u) << "one contact, one slot for all its points";
    EXPECT_EQ(log.removed, 0);
    EXPECT_LT(log.approach, -0.1f) << "the landing's approach speed as it was before the solver";
    box->SetPosition(MakeVec3(0, 0, 3.0f));
    box->SetLinearVelocity(MakeVec3(0, 0, 5));
    Steps(2);
    EXPECT_EQ(log.removed, log.added) << "every point goes when the boxes part";
    box->RemoveContactListener(&log);
    (void)floor;
}

TEST_F(PhysContactPoints, ARestingBoxIsProcessedEveryStepAndItsSlotSurvives) {
    Floor();
    PhysRigidBody* box = Box(MakeVec3(0, 0, 0.1f), 0.1f);
    PointLog log;
    int tag = 0;
    log.stored = &tag;
    box->AddContactListener(&log);
    Steps(30);
    const int before = log.processes;
    Steps(20);
    EXPECT_EQ(log.processes - before, 20) << "one process callback a step";
    EXPECT_GE(log.processed - 0, 20 * 4 - 4);
    EXPECT_LT(log.distance, 0.01f);
    // Friction 0.5 on both sides combines to 0.25: 25 steps of 0.01.
    EXPECT_EQ(log.friction, 25);
    EXPECT_FLOAT_EQ(PhysDecodeFriction(log.friction), 0.25f);
    box->RemoveContactListener(&log);
}

TEST_F(PhysContactPoints, ABodyLeavingTheWorldRemovesEveryOneOfItsPoints) {
    PhysRigidBody* floor = Floor();
    PhysRigidBody* box = Box(MakeVec3(0, 0, 0.1f), 0.1f);
    PointLog boxLog, floorLog;
    box->AddContactListener(&boxLog);
    floor->AddContactListener(&floorLog);
    Steps(20);
    ASSERT_GT(boxLog.added, 0);
    EXPECT_EQ(floorLog.added, boxLog.added) << "both sides hear every point";
    box->AddRef();
    world->RemoveBody(box);
    EXPECT_EQ(boxLog.removed, boxLog.added);
    EXPECT_EQ(floorLog.removed, floorLog.added);
    box->RemoveContactListener(&boxLog);
    floor->RemoveContactListener(&floorLog);
    box->Release();
}

TEST_F(PhysContactPoints, FrictionDecodesThroughItsTable) {
    const struct {
        float friction;
        uint8_t encoded;
        float decoded;
    } cases[] = {{0.0f, 0, 0.0f}, {-1.0f, 0, 0.0f}, {0.01f, 1, 0.01f}, {0.5f, 50, 0.5f}, {0.994f, 99, 0.99f},
                 {1.0f, 100, 1.0f}, {2.55f, 255, 2.55f}, {9.0f, 255, 2.55f}};
    for (const auto& c : cases) {
        EXPECT_EQ(PhysEncodeFriction(c.friction), c.encoded) << c.friction;
        EXPECT_NEAR(PhysDecodeFriction(c.encoded), c.decoded, 1e-6f) << c.friction;
        EXPECT_FLOAT_EQ(kPhysFrictionTable[c.encoded], PhysDecodeFriction(c.encoded));
    }
}

TEST_F(PhysContactPoints, TheCallbackDelayHoldsItsSteps) {
    Floor();
    PhysRigidBody* box = Box(MakeVec3(0, 0, 0.1f), 0.1f);
    PointLog log;
    box->AddContactListener(&log);
    for (log.step = 0; log.step < 5; ++log.step) world->Step(kDt);
    ASSERT_GT(log.callbacks, 0);
    const int atDelay0 = log.callbacks;
    EXPECT_GE(atDelay0, 5 * 4 - 4) << "delay 0: every point every step";
    box->SetContactPointCallbackDelay(15);
    log.callbackSteps.clear();
    for (; log.step < 5 + 40; ++log.step) world->Step(kDt);
    // After the next callback of each point, the following one comes 16 steps later (15 skipped).
    std::map<int, int> perStep;
    for (int s : log.callbackSteps) perStep[s]++;
    ASSERT_GE(perStep.size(), 2u);
    auto first = perStep.begin();
    auto second = std::next(first);
    EXPECT_EQ(second->first - first->first, 16);
    box->RemoveContactListener(&log);
}

}  // namespace
