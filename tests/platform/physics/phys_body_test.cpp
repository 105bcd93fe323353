#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "tests/platform/physics/phys_test_world.h"

namespace {

using PhysBody = PhysTestWorld;

// Two worlds alike: fixed markers placed every step with a position set and a rotation set in one, through
// RepeatTransform where it serves in the other, among boxes falling onto them and onto each other. Markers
// stand still, move now and then, turn in place now and then, or miss steps (and so come to rest among the
// unmoved bodies); every body ends the same to the bit, and both ways are taken.
TEST(PhysRepeatTransform, LeavesTheWorldAsTheTwoSetsWould) {
    struct Twin {
        PhysWorld* world = PhysWorld::Create(PhysWorldSettings{});
        std::vector<PhysRigidBody*> markers, boxes;
        PhysRigidBody* Add(PhysShape* shape, int32_t motion, const Vec3& at) {
            PhysBodyDesc d;
            d.shape = shape;
            d.motion = motion;
            d.position = at;
            d.mass = motion == kPhysMotionFixed ? 0.0f : 1.0f;
            return AddWorldBody(world, d);
        }
        Twin() {
            Add(PhysCreateBox(MakeVec3(20, 20, 0.5f), 0.001f), kPhysMotionFixed, MakeVec3(0, 0, -0.5f));
            for (int i = 0; i < 12; ++i)
                markers.push_back(Add(PhysCreateBox(MakeVec3(0.0375f, 0.0375f, 0.0375f), 0.01f), kPhysMotionFixed,
                                      MakeVec3(0, 0, 0)));
            for (int i = 0; i < 16; ++i)
                boxes.push_back(Add(PhysCreateBox(MakeVec3(0.15f, 0.15f, 0.15f), 0.001f), kPhysMotionBoxInertia,
                                    MakeVec3(-0.45f + 0.3f * float(i % 4), -0.45f + 0.3f * float(i / 4), 0.6f + 0.05f * float(i))));
        }
        ~Twin() { PhysWorld::Destroy(world); }
    } plain, repeated;
    auto place = [](int step, int i, Vec3& at, Vec4& rotation) {
        const int moves = i % 3 == 0 ? step / 7 : 0;  // a third move every seventh step
        at = MakeVec3(-0.5f + 0.1f * float(i) + 0.013f * float(moves), 0.2f * float(i % 4) - 0.3f, 0.05f + 0.02f * float(i % 5));
        const int turns = i % 4 == 2 ? step / 11 : 0;  // a small turn in place every eleventh step
        const float half = 0.0005f * float(1 + i % 2) + 0.0003f * float(turns), len = 1.0f;
        rotation = Vec4{0, std::sin(half) / len, 0, std::cos(half)};
    };
    int repeats = 0, sets = 0;
    for (int step = 0; step < 150; ++step) {
        for (int i = 0; i < 12; ++i) {
            if (i % 4 == 1 && step % 20 >= 15) continue;  // misses five steps now and then
            Vec3 at;
            Vec4 rotation;
            place(step, i, at, rotation);
            for (Twin* w : {&plain, &repeated}) {
                PhysRigidBody* m = w->markers[size_t(i)];
                if (w == &repeated && m->RepeatTransform(PhysTransform{at, rotation})) {
                    ++repeats;
                    continue;
                }
                if (w == &repeated) ++sets;
                m->SetPosition(at);
                PhysTransform t = m->GetTransform();
                t.rotation = rotation;
                m->SetTransform(t);
            }
        }
        plain.world->Step(1.0f / 60.0f);
        repeated.world->Step(1.0f / 60.0f);
    }
    EXPECT_GT(repeats, 1000);
    EXPECT_GT(sets, 60);
    for (size_t i = 0; i < plain.boxes.size(); ++i) {
        const PhysTransform a = plain.boxes[i]->GetTransform(), b = repeated.boxes[i]->GetTransform();
        EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0) << "box " << i;
    }
    for (size_t i = 0; i < plain.markers.size(); ++i) {
        const PhysTransform a = plain.markers[i]->GetTransform(), b = repeated.markers[i]->GetTransform();
        EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0) << "marker " << i;
    }
}

// Markers placed again two and three times a step in changing orders, as every character of a step places
// the points in its reach again: the broad phase's stage lists, its proxies' bounds, its count of updates
// done and every body end as the two sets leave them. Only its count of update calls, a statistic nothing
// reads, may differ.
TEST(PhysRepeatTransform, PlacedAgainWithinAStepKeepsTheBroadPhaseAsTheSetsWould) {
    constexpr int kMarkers = 8;
    struct Twin {
        PhysWorld* world = PhysWorld::Create(PhysWorldSettings{});
        std::vector<PhysRigidBody*> markers, boxes;
        Twin() {
            PhysBodyDesc ground;
            ground.shape = PhysCreateBox(MakeVec3(20, 20, 0.5f), 0.001f);
            ground.position = MakeVec3(0, 0, -0.5f);
            ground.motion = kPhysMotionFixed;
            ground.mass = 0.0f;
            AddWorldBody(world, ground);
            for (int i = 0; i < kMarkers; ++i) {
                PhysBodyDesc d;
                d.shape = PhysCreateBox(MakeVec3(0.0375f, 0.0375f, 0.0375f), 0.01f);
                d.motion = kPhysMotionFixed;
                d.mass = 0.0f;
                markers.push_back(AddWorldBody(world, d));
            }
            for (int i = 0; i < 6; ++i) {
                PhysBodyDesc d;
                d.shape = PhysCreateBox(MakeVec3(0.15f, 0.15f, 0.15f), 0.001f);
                d.motion = kPhysMotionBoxInertia;
                d.mass = 1.0f;
                d.position = MakeVec3(-0.3f + 0.3f * float(i % 3), -0.15f + 0.3f * float(i / 3), 0.5f + 0.1f * float(i));
                boxes.push_back(AddWorldBody(world, d));
            }
        }
        ~Twin() { PhysWorld::Destroy(world); }
    } plain, repeated;
    int repeats = 0;
    for (int step = 0; step < 80; ++step) {
        for (int pass = 0; pass < 2 + step % 2; ++pass) {
            for (int k = 0; k < kMarkers; ++k) {
                const int i = (k * 3 + pass * 5 + step) % kMarkers;
                if (i % 4 == 1 && step % 20 >= 15) continue;  // misses five steps now and then
                const int moves = i % 3 == 0 ? step / 9 : 0;
                const Vec3 at = MakeVec3(-0.4f + 0.1f * float(i) + 0.013f * float(moves), 0.2f * float(i % 4) - 0.3f, 0.05f);
                const float half = 0.0005f * float(1 + i % 2) + 0.0003f * float(i % 4 == 2 ? step / 13 : 0);
                const Vec4 rotation{0, std::sin(half), 0, std::cos(half)};
                for (Twin* w : {&plain, &repeated}) {
                    PhysRigidBody* m = w->markers[size_t(i)];
                    if (w == &repeated && m->RepeatTransform(PhysTransform{at, rotation})) {
                        ++repeats;
                        continue;
                    }
                    m->SetPosition(at);
                    PhysTransform t = m->GetTransform();
                    t.rotation = rotation;
                    m->SetTransform(t);
                }
            }
            ASSERT_EQ(plain.world->BroadPhaseState(), repeated.world->BroadPhaseState()) << "step " << step << " pass " << pass;
        }
        plain.world->Step(1.0f / 60.0f);
        repeated.world->Step(1.0f / 60.0f);
        ASSERT_EQ(plain.world->BroadPhaseState(), repeated.world->BroadPhaseState()) << "after step " << step;
    }
    EXPECT_GT(repeats, 600);
    for (size_t i = 0; i < plain.boxes.size(); ++i) {
        const PhysTransform a = plain.boxes[i]->GetTransform(), b = repeated.boxes[i]->GetTransform();
        EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0) << "box " << i;
    }
}

TEST_F(PhysBody, PropertyListHoldsFortyKeysWithSixtyFourBitValues) {
    PhysRigidBody* b = Box(MakeVec3(0, 0, 1));
    // Keys as a held, tagged character body carries them: 100, 102-140.
    std::vector<uint32_t> keys = {100};
    for (uint32_t k = 102; k <= 140; ++k) keys.push_back(k);
    ASSERT_EQ(keys.size(), 40u);
    auto pointerOf = [](uint32_t key) { return reinterpret_cast<void*>(uintptr_t(0x7f1234567890ull + key * 16)); };
    for (uint32_t k : keys) EXPECT_EQ(b->SetProperty(k, PhysPropertyValue::Pointer(pointerOf(k))), 1) << k;
    EXPECT_EQ(b->PropertyCount(), 40);
    for (uint32_t k : keys) EXPECT_EQ(b->GetProperty(k).AsPointer(), pointerOf(k)) << k;

    struct Case {
        uint32_t key;
        PhysPropertyValue value;
        int64_t asInt;
        float asFloat;
    } cases[] = {
        {154, PhysPropertyValue::Float(0.75f), -1, 0.75f},
        {155, PhysPropertyValue(uint64_t(-2)), -2, NAN},
        {156, PhysPropertyValue(0x123456789abcull), 0x123456789abc, NAN},
        {5120, PhysPropertyValue(1), 1, NAN},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(b->AddProperty(c.key, c.value), 1);
        EXPECT_EQ(b->HasProperty(c.key), 1);
        PhysPropertyValue v = b->GetProperty(c.key);
        EXPECT_EQ(v.bits, c.value.bits) << c.key;
        if (c.asInt != -1) {
            EXPECT_EQ(v.AsInt(), c.asInt) << c.key;
        }
        if (!std::isnan(c.asFloat)) {
            EXPECT_FLOAT_EQ(v.AsFloat(), c.asFloat) << c.key;
        }
    }
    // Add keeps the first value, Set replaces it.
    EXPECT_EQ(b->AddProperty(154, PhysPropertyValue::Float(0.1f)), 1);
    EXPECT_FLOAT_EQ(b->GetProperty(154).AsFloat(), 0.75f);
    EXPECT_EQ(b->SetProperty(154, PhysPropertyValue::Float(0.1f)), 1);
    EXPECT_FLOAT_EQ(b->GetProperty(154).AsFloat(), 0.1f);

    EXPECT_EQ(b->RemoveProperty(122), 1);
    EXPECT_EQ(b->RemoveProperty(122), -1);
    EXPECT_EQ(b->HasProperty(122), 0);
    EXPECT_EQ(b->GetProperty(122).bits, 0u);
    EXPECT_EQ(b->GetProperty(140).AsPointer(), pointerOf(140));
    b->ClearProperties();
    EXPECT_EQ(b->PropertyCount(), 0);
    EXPECT_EQ(b->HasProperty(100), 0);
    EXPECT_TRUE(s_errors.empty()) << s_errors;
}

TEST_F(PhysBody, FullPropertyListRefusesAddsWithAMessage) {
    PhysRigidBody* b = Box(MakeVec3(0, 0, 1));
    for (int k = 0; k < PhysRigidBody::kMaxProperties; ++k) ASSERT_EQ(b->AddProperty(uint32_t(k), uint64_t(k)), 1);
    EXPECT_TRUE(s_errors.empty());
    EXPECT_EQ(b->AddProperty(9999, 1), 0);
    EXPECT_EQ(b->SetProperty(9999, 1), 0);
    EXPECT_NE(s_errors.find("9999"), std::string::npos) << s_errors;
    EXPECT_EQ(b->HasProperty(9999), 0);
    // Present keys still change.
    EXPECT_EQ(b->SetProperty(7, 70), 1);
    EXPECT_EQ(b->GetProperty(7).AsInt(), 70);
}

// Small keys are answered from bits kept beside the list: after every add, set, remove and clear the answers
// must be the list's (a bit left set by a remove or a clear, or one never set by a set, shows here).
TEST_F(PhysBody, PropertyAnswersFollowTheListThroughAddsSetsRemovesAndClears) {
    PhysRigidBody* b = Box(MakeVec3(0, 0, 1));
    const uint32_t keys[] = {0, 1, 63, 64, 102, 127, 128, 191, 255, 256, 257, 5120};
    std::vector<std::pair<uint32_t, uint64_t>> held;  // what the list should hold
    uint32_t seed = 12345;
    const auto next = [&seed] { return seed = seed * 1664525u + 1013904223u, seed >> 8; };
    for (int op = 0; op < 4000; ++op) {
        const uint32_t key = keys[next() % std::size(keys)];
        const uint64_t value = next();
        auto it = std::find_if(held.begin(), held.end(), [key](const auto& h) { return h.first == key; });
        switch (next() % 16) {
        case 0: b->ClearProperties(), held.clear(); break;
        case 1: case 2: case 3: case 4:
            ASSERT_EQ(b->RemoveProperty(key), it != held.end() ? 1 : -1);
            if (it != held.end()) held.erase(it);
            break;
        case 5: case 6: case 7: case 8: case 9:
            ASSERT_EQ(b->SetProperty(key, value), 1);
            if (it != held.end()) it->second = value;
            else held.push_back({key, value});
            break;
        default:
            ASSERT_EQ(b->AddProperty(key, value), 1);
            if (it == held.end()) held.push_back({key, value});
        }
        ASSERT_EQ(b->PropertyCount(), int(held.size())) << "op " << op;
        for (uint32_t k : keys) {
            auto h = std::find_if(held.begin(), held.end(), [k](const auto& e) { return e.first == k; });
            ASSERT_EQ(b->HasProperty(k), h != held.end() ? 1 : 0) << "op " << op << " key " << k;
            ASSERT_EQ(b->GetProperty(k).bits, h != held.end() ? h->second : 0u) << "op " << op << " key " << k;
        }
    }
    EXPECT_TRUE(s_errors.empty()) << s_errors;
}

TEST_F(PhysBody, MaximumAngularVelocityLimitsSpinAfterEachStep) {
    world->SetGravity(MakeVec3(0, 0, 0));
    PhysRigidBody* b = Box(MakeVec3(0, 0, 1));
    b->SetMaxAngularVelocity(3.0f);
    EXPECT_FLOAT_EQ(b->GetMaxAngularVelocity(), 3.0f);
    b->SetAngularVelocity(MakeVec3(0, 0, 20));
    Steps(1);
    EXPECT_NEAR(Vec3Length(b->GetAngularVelocity()), 3.0f, 1e-3f);
    b->SetMaxAngularVelocity(50.0f);
    b->SetAngularVelocity(MakeVec3(0, 0, 20));
    Steps(1);
    EXPECT_NEAR(Vec3Length(b->GetAngularVelocity()), 20.0f, 0.1f);
}

// Swept collision keeps a thin, long body from passing into a floor slab in one step; the sweep must start as soon
// as the body moves its own thickness, not half its length.
TEST_F(PhysBody, CriticalBodiesThrownAtASlabStopOnIt) {
    struct Case {
        const char* name;
        float halfLength, radius, speed;
    } cases[] = {
        {"short limb", 0.1f, 0.05f, 5.0f},
        {"long limb", 0.4f, 0.05f, 6.5f},  // from 10 cm up, one step (under half its length) ends past the slab's middle
        {"long limb, fast", 0.4f, 0.05f, 15.0f},
        {"sphere", 0.0f, 0.06f, 15.0f},
    };
    Add(PhysCreateBox(MakeVec3(5, 5, 0.1f), 0.001f), kPhysMotionFixed, MakeVec3(0, 0, -0.1f));  // a 20 cm slab
    world->SetGravity(MakeVec3(0, 0, 0));
    float x = -4.0f;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        PhysShape* shape = k.halfLength > 0.0f
                               ? PhysCreateCapsule(MakeVec3(-k.halfLength, 0, 0), MakeVec3(k.halfLength, 0, 0), k.radius)
                               : PhysCreateSphere(k.radius);
        PhysRigidBody* b = Add(shape, kPhysMotionBoxInertia, MakeVec3(x, 0, 0.1f), 2.0f);
        x += 2.0f;
        b->SetQuality(kPhysQualityCritical);
        b->SetLinearVelocity(MakeVec3(0, 0, -k.speed));
        for (int i = 0; i < 10; ++i) world->Step(1.0f / 30.0f);  // the game's step
        EXPECT_GT(b->GetPosition().z, k.radius * 0.5f);  // on the slab, not in or under it
        world->RemoveBody(b);
    }
}

// What a thrown body meets in one game step of 1/30 s: a body of moving quality is swept against fixed and
// keyframed bodies, so a weapon thrown at a thin wall stops on its face; debris is not swept, and a moving
// body's sweep does not stop it on another moving body (that takes the critical quality).
TEST_F(PhysBody, ThrownBodiesStopOnWallsByTheirQuality) {
    enum Kind { kWeapon, kBall, kLimb };
    struct Case {
        const char* name;
        Kind shape;
        int32_t quality;
        float speed, wallThickness;
        int32_t wallMotion;
        bool stopped;
    } cases[] = {
        {"weapon, 15 m/s, 2 cm wall", kWeapon, kPhysQualityMoving, 15.0f, 0.02f, kPhysMotionFixed, true},
        {"weapon, 40 m/s, 2 cm wall", kWeapon, kPhysQualityMoving, 40.0f, 0.02f, kPhysMotionFixed, true},
        {"weapon, 40 m/s, 20 cm wall", kWeapon, kPhysQualityMoving, 40.0f, 0.2f, kPhysMotionFixed, true},
        {"weapon, 15 m/s, keyframed door", kWeapon, kPhysQualityMoving, 15.0f, 0.02f, kPhysMotionKeyframed, true},
        {"ball, 40 m/s, 1 cm wall", kBall, kPhysQualityMoving, 40.0f, 0.01f, kPhysMotionFixed, true},
        {"limb, 15 m/s, 2 cm wall", kLimb, kPhysQualityMoving, 15.0f, 0.02f, kPhysMotionFixed, true},
        {"debris weapon, 15 m/s, 2 cm wall", kWeapon, kPhysQualityDebrisSimple, 15.0f, 0.02f, kPhysMotionFixed, false},
        {"weapon, 40 m/s, loose 2 cm plate", kWeapon, kPhysQualityMoving, 40.0f, 0.02f, kPhysMotionBoxInertia, false},
        {"critical weapon, 40 m/s, loose 2 cm plate", kWeapon, kPhysQualityCritical, 40.0f, 0.02f, kPhysMotionBoxInertia, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Restart();
        world->SetGravity(MakeVec3(0, 0, 0));
        // The wall's near face at x 0.
        PhysRigidBody* wall = Add(PhysCreateBox(MakeVec3(k.wallThickness * 0.5f, 2, 2), 0.001f), k.wallMotion,
                                  MakeVec3(k.wallThickness * 0.5f, 0, 0), 1000.0f);
        PhysShape* shape = k.shape == kWeapon ? PhysCreateBox(MakeVec3(0.08f, 0.025f, 0.015f), 0.005f)
                           : k.shape == kBall ? PhysCreateSphere(0.05f)
                                              : PhysCreateCapsule(MakeVec3(-0.2f, 0, 0), MakeVec3(0.2f, 0, 0), 0.04f);
        PhysRigidBody* b = Add(shape, kPhysMotionBoxInertia, MakeVec3(-0.9f, 0, 0), 1.0f);
        b->SetQuality(k.quality);
        b->SetLinearVelocity(MakeVec3(k.speed, 0, 0));
        for (int i = 0; i < 10; ++i) world->Step(1.0f / 30.0f);
        const float x = b->GetPosition().x;
        if (k.stopped) EXPECT_LT(x, 0.0f) << "the body ends on the wall's near side";
        else EXPECT_GT(x, k.wallThickness) << "the body ends past the wall";
        (void)wall;
    }
}

// The sweep changes nothing for a body that settles and rests: the same drop with and without it, step by step.
TEST_F(PhysBody, ASweptBodyAtRestMovesAsAnUnsweptOne) {
    std::vector<Vec3> path[2];
    for (int run = 0; run < 2; ++run) {
        Restart();
        Add(PhysCreateBox(MakeVec3(5, 5, 0.1f), 0.001f), kPhysMotionFixed, MakeVec3(0, 0, -0.1f));
        PhysRigidBody* b = Add(PhysCreateBox(MakeVec3(0.08f, 0.025f, 0.015f), 0.005f), kPhysMotionBoxInertia,
                               MakeVec3(0, 0, 0.02f), 1.0f);
        b->SetQuality(run == 0 ? kPhysQualityMoving : kPhysQualityDebris);
        for (int i = 0; i < 120; ++i) {
            world->Step(1.0f / 30.0f);
            path[run].push_back(b->GetPosition());
        }
    }
    EXPECT_NEAR(path[0].back().z, 0.015f, 0.005f) << "resting on the floor";
    EXPECT_NEAR(path[0].back().z, path[0][90].z, 1e-6f) << "and still";
    for (size_t i = 0; i < path[0].size(); ++i) {
        ASSERT_EQ(path[0][i].x, path[1][i].x) << "step " << i;
        ASSERT_EQ(path[0][i].y, path[1][i].y) << "step " << i;
        ASSERT_EQ(path[0][i].z, path[1][i].z) << "step " << i;
    }
}

TEST_F(PhysBody, InWorldFollowsAddAndRemove) {
    PhysBodyDesc d;
    d.shape = PhysCreateSphere(0.2f);
    PhysRigidBody* b = PhysRigidBody::Create(d);
    d.shape->Release();
    EXPECT_FALSE(b->IsInWorld());
    world->AddBody(b);
    EXPECT_TRUE(b->IsInWorld());
    world->RemoveBody(b);
    EXPECT_FALSE(b->IsInWorld());
    b->Release();
}

struct ContactLog : PhysContactListener {
    struct Entry {
        bool added;
        PhysContactEvent event;
    };
    std::vector<Entry> entries;
    void ContactPointAdded(const PhysContactEvent& e) override { entries.push_back({true, e}); }
    void ContactPointRemoved(const PhysContactEvent& e) override { entries.push_back({false, e}); }
};

TEST_F(PhysBody, ContactListenersHearAddedAndRemovedWithShapeKeys) {
    // A floor of two triangles: the box lands on the second (x > 0 side).
    const float quad[] = {-2, -2, 0, 2, -2, 0, -2, 2, 0, 2, 2, 0};
    const int32_t idx[] = {0, 1, 2, 3};
    const int32_t strips[] = {4};
    PhysMeshDesc m = {quad, 4, idx, 4, strips, 1, 0.001f, 1};
    PhysRigidBody* floor = Add(PhysCreateMesh(m), kPhysMotionFixed, MakeVec3(0, 0, 0));
    PhysRigidBody* ball = Box(MakeVec3(1.5f, 1.5f, 0.15f), 0.1f);
    ContactLog ballLog, floorLog;
    ball->AddContactListener(&ballLog);
    floor->AddContactListener(&floorLog);
    Steps(30);
    ASSERT_EQ(ballLog.entries.size(), 1u);
    EXPECT_TRUE(ballLog.entries[0].added);
    const PhysContactEvent& added = ballLog.entries[0].event;
    EXPECT_EQ(added.bodies[0], ball);
    EXPECT_EQ(added.bodies[1], floor);
    EXPECT_EQ(added.shapeKeys[0], -1);
    EXPECT_EQ(added.shapeKeys[1], 1);  // the triangle (1, 2, 3) under x, y > 0
    EXPECT_GT(added.normal.z, 0.9f);
    // The floor's listener sees the same contact from its side.
    ASSERT_EQ(floorLog.entries.size(), 1u);
    EXPECT_EQ(floorLog.entries[0].event.bodies[0], floor);
    EXPECT_EQ(floorLog.entries[0].event.shapeKeys[0], 1);
    EXPECT_EQ(floorLog.entries[0].event.shapeKeys[1], -1);
    EXPECT_LT(floorLog.entries[0].event.normal.z, -0.9f);

    ball->SetPosition(MakeVec3(1.5f, 1.5f, 3.0f));
    ball->SetLinearVelocity(MakeVec3(0, 0, 2));
    Steps(2);
    ASSERT_EQ(ballLog.entries.size(), 2u);
    EXPECT_FALSE(ballLog.entries[1].added);
    EXPECT_EQ(ballLog.entries[1].event.bodies[1], floor);
    EXPECT_EQ(ballLog.entries[1].event.shapeKeys[1], 1);
    ASSERT_EQ(floorLog.entries.size(), 2u);
    EXPECT_FALSE(floorLog.entries[1].added);

    // Leaving the world ends a contact too.
    ball->SetPosition(MakeVec3(1.5f, 1.5f, 0.15f));
    ball->SetLinearVelocity(MakeVec3(0, 0, 0));
    Steps(30);
    ASSERT_EQ(ballLog.entries.size(), 3u);
    EXPECT_TRUE(ballLog.entries[2].added);
    world->RemoveBody(ball);
    ASSERT_EQ(ballLog.entries.size(), 4u);
    EXPECT_FALSE(ballLog.entries[3].added);
    for (int i : {1, 3}) {
        EXPECT_EQ(ballLog.entries[size_t(i)].event.impulse, 0.0f);
        EXPECT_EQ(ballLog.entries[size_t(i)].event.separatingVelocity, 0.0f);
    }
    EXPECT_EQ(floorLog.entries.size(), 4u);
}

}  // namespace

// A ragdoll thrown at a thin wall at the most an outside push gives a bone (15 m/s, the bones' speed limit): its bones
// are of critical quality and each is swept, so the chain stops on the wall's near side; bones of debris quality, not
// swept, the hand passes it.
TEST_F(PhysBody, ARagdollThrownAtAThinWallStaysOnItsSide) {
    const struct {
        const char* name;
        int32_t quality;
        bool stopped;
    } cases[] = {{"ragdoll bones", kPhysQualityCritical, true}, {"debris", kPhysQualityDebrisSimple, false}};
    // Upper arm, forearm and hand end to end along x, towards the wall.
    const struct {
        float x, halfLength, radius, mass;
    } limbs[] = {{-0.95f, 0.15f, 0.06f, 2.0f}, {-0.65f, 0.13f, 0.05f, 1.2f}, {-0.46f, 0.06f, 0.04f, 0.3f}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        Restart();
        world->SetGravity(MakeVec3(0, 0, 0));
        // A 2 cm wall, its near face at x 0.
        Add(PhysCreateBox(MakeVec3(0.01f, 2, 2), 0.001f), kPhysMotionFixed, MakeVec3(0.01f, 0, 0));
        std::vector<PhysRigidBody*> bones;
        for (const auto& l : limbs) {
            PhysRigidBody* b = Add(PhysCreateCapsule(MakeVec3(-l.halfLength, 0, 0), MakeVec3(l.halfLength, 0, 0), l.radius),
                                   kPhysMotionBoxInertia, MakeVec3(l.x, 0, 0), l.mass);
            b->SetQuality(k.quality);
            b->SetMaxLinearVelocity(15.0f);
            b->SetLinearVelocity(MakeVec3(15.0f, 0, 0));
            if (!bones.empty()) {
                PhysConstraint* joint = PhysConstraint::CreateBallAndSocket();
                const float gap = (l.x - bones.back()->GetPosition().x) * 0.5f;
                joint->SetInBodySpace(MakeVec3(gap, 0, 0), MakeVec3(-gap, 0, 0));
                Join(joint, bones.back(), b);
            }
            bones.push_back(b);
        }
        for (int i = 0; i < 10; ++i) world->Step(1.0f / 30.0f);
        float farthest = -1.0f;
        for (PhysRigidBody* b : bones) farthest = std::max(farthest, b->GetPosition().x);
        if (k.stopped) EXPECT_LT(farthest, 0.0f) << "every bone on the wall's near side";
        else EXPECT_GT(farthest, 0.02f) << "a bone past the wall";
    }
}
