// The grab-point pool and the point sources: slots kept by identity or position, movement marks,
// the full pool, the reach test, and the points of ladders, handles and content boxes.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "climb/grab_points.h"
#include "hkAbi/custom_target.h"
#include "physics/body_records.h"
#include "platform/physics/phys_shapes.h"
#include "platform/physics/phys_body.h"
#include "platform/physics/phys_world.h"
#include "world/map.h"
#include "physics/placement.h"
#include "world/map_records.h"
#include "world/sections/demo_act.h"
#include "world/uid_table.h"

namespace {

class GrabPool : public ::testing::Test {
protected:
    void SetUp() override {
        world = PhysWorld::Create(PhysWorldSettings());
        CreateGrabBodyPool(world);
        ResetGrabPointStats();
        who.grabSenseFlags = 1;
        who.movementFlags = 0x100;  // reach 4 m
    }
    void TearDown() override {
        DestroyGrabBodyPool();
        PhysWorld::Destroy(world);
    }
    GrabPointRequest Request(int32_t id0, int32_t id1) {
        GrabPointRequest r;
        r.character = &who;
        r.key = kGrabKeyEdge;
        r.id0 = id0, r.id1 = id1;
        r.normal = MakeVec3(0, 1, 0);
        return r;
    }
    // One step of the driver's bookkeeping around the placements made by place().
    template <class F>
    void Step(F&& place) {
        ClearGrabTouchedFlags();
        place();
        ReleaseUntouchedGrabSlots();
    }
    int SlotOfBodyAt(const Vec3& p) {
        for (int i = 0; i < kGrabPoolSize; ++i) {
            const GrabBodySlot* s = GetGrabSlot(i);
            if (!s->inUse) continue;
            const Vec3 b = s->body->GetPosition();
            if (std::fabs(b.x - p.x) < 1e-5f && std::fabs(b.y - p.y) < 1e-5f && std::fabs(b.z - p.z) < 1e-5f) return i;
        }
        return -1;
    }

    PhysWorld* world = nullptr;
    GrabCharacter who;
};

TEST_F(GrabPool, TwoStepScenarios) {
    // An identity point keeps its slot and body, follows its edge and is marked while it moves.
    const Vec3 a = MakeVec3(0.5f, 0.5f, 1.5f), b = MakeVec3(0.6f, 0.5f, 1.5f);
    Step([&] { PlaceGrabPoint(a, Request(7, 1)); });
    const int slot = SlotOfBodyAt(a);
    ASSERT_GE(slot, 0);
    PhysRigidBody* body = GetGrabSlot(slot)->body;
    EXPECT_FALSE(body->HasProperty(kGrabKeyMoving));
    EXPECT_EQ(body->GetProperty(kGrabKeyId1).AsInt(), 1);
    Step([&] { PlaceGrabPoint(b, Request(7, 1)); });
    EXPECT_EQ(SlotOfBodyAt(b), slot);
    EXPECT_EQ(GetGrabSlot(slot)->body, body);
    EXPECT_TRUE(body->HasProperty(kGrabKeyMoving));
    Step([&] { PlaceGrabPoint(b, Request(7, 1)); });
    EXPECT_FALSE(body->HasProperty(kGrabKeyMoving));
    EXPECT_EQ(CountGrabSlotsInUse(), 1);

    // A position-matched point moved beyond the tolerance takes a new slot; the old one is parked.
    Step([&] { PlaceGrabPoint(a, Request(8, -1)); });
    EXPECT_EQ(CountGrabSlotsInUse(), 1);  // the identity point was not produced: released
    const int first = SlotOfBodyAt(a);
    ASSERT_GE(first, 0);
    Step([&] { PlaceGrabPoint(a, Request(8, -1)); });
    EXPECT_EQ(SlotOfBodyAt(a), first);  // the same position and normal: the same slot
    const Vec3 moved = MakeVec3(0.5f, 0.5f, 1.51f);
    Step([&] { PlaceGrabPoint(moved, Request(8, -1)); });
    const int second = SlotOfBodyAt(moved);
    ASSERT_GE(second, 0);
    EXPECT_NE(second, first);
    EXPECT_FALSE(GetGrabSlot(first)->inUse);
    const Vec3 parked = GetGrabSlot(first)->body->GetPosition();
    EXPECT_EQ(parked.x, 0.0f);
    EXPECT_EQ(parked.z, 0.0f);
    EXPECT_EQ(GetGrabSlot(first)->body->PropertyCount(), 0);

    // While holding (traversal bit 2) matched points are refreshed but no new slot is taken.
    who.traversalFlags = 4;
    Step([&] {
        PlaceGrabPoint(moved, Request(8, -1));
        PlaceGrabPoint(a, Request(9, -1));
    });
    EXPECT_EQ(CountGrabSlotsInUse(), 1);
    EXPECT_EQ(SlotOfBodyAt(moved), second);
}

// Among many held points each finds its own slot (by position under one first id, or by all four ids),
// and a new point takes the lowest free slot, whichever slots were released.
TEST_F(GrabPool, PointsFindTheirSlotsAndNewOnesTakeTheLowestFree) {
    auto at = [](int i) { return MakeVec3(0.02f * float(i), 0.5f, 1.5f); };
    struct Point {
        int32_t id0, id1;
        int position;
    };
    // Two position points share a first id; an edge point shares it too but names a second id.
    const Point points[] = {{100, -1, 0}, {101, -1, 1}, {101, -1, 2}, {102, -1, 3}, {101, 4, 4}, {103, -1, 5}, {104, 7, 6}};
    Step([&] {
        for (const Point& p : points) PlaceGrabPoint(at(p.position), Request(p.id0, p.id1));
    });
    for (const Point& p : points) EXPECT_EQ(SlotOfBodyAt(at(p.position)), p.position) << p.position;
    // Keep every other point: the rest are released, and the kept ones stay in their slots.
    Step([&] {
        for (const Point& p : points)
            if (p.position % 2 == 0) PlaceGrabPoint(at(p.position), Request(p.id0, p.id1));
    });
    for (const Point& p : points) EXPECT_EQ(GetGrabSlot(p.position)->inUse, p.position % 2 == 0) << p.position;
    // An edge point moved along keeps its slot; new points fill slots 1, 3 and 5 in order.
    Step([&] {
        for (const Point& p : points)
            if (p.position % 2 == 0) PlaceGrabPoint(p.id1 >= 0 ? at(p.position + 20) : at(p.position), Request(p.id0, p.id1));
        for (int i = 0; i < 3; ++i) PlaceGrabPoint(at(40 + i), Request(200 + i, -1));
    });
    EXPECT_EQ(SlotOfBodyAt(at(24)), 4);
    EXPECT_EQ(SlotOfBodyAt(at(26)), 6);
    EXPECT_EQ(SlotOfBodyAt(at(40)), 1);
    EXPECT_EQ(SlotOfBodyAt(at(41)), 3);
    EXPECT_EQ(SlotOfBodyAt(at(42)), 5);
    EXPECT_EQ(CountGrabSlotsInUse(), 7);
}

namespace {

// Random characters near the origin for each kind of reach (hands, walking, stance, running), drawn from one
// seeded sequence that also gives the cases' other numbers.
struct GrabReachCases {
    uint32_t seed;
    float next() {
        seed = seed * 1664525u + 1013904223u;
        return float(seed >> 8) / float(1 << 24);
    }
    static constexpr int kKinds = 4;
    GrabCharacter Character(int kind) {
        static constexpr struct {
            uint32_t movement;
            int32_t weapon, stance;
            bool hands;
        } kinds[kKinds] = {{0, 1, 0, false}, {0x100, 1, 0, false}, {0, 0, 2, true}, {0, 1, 0, true}};
        const auto& k = kinds[kind];
        GrabCharacter c;
        c.position = MakeVec3(next() * 4 - 2, next() * 4 - 2, next() * 2 - 1);
        c.forward = MakeVec3(1, 0, 0), c.up = MakeVec3(0, 0, 1);
        c.movementFlags = k.movement, c.weaponState = k.weapon, c.stance = k.stance;
        for (int h = 0; h < 2; ++h) c.hasHand[h] = k.hands, c.hands[h] = MakeVec3(next() * 2, next() * 2 - 1, 1.5f);
        return c;
    }
};

}  // namespace

// A line said to be out of reach has no point in reach within the distance given of its ends, for
// every kind of reach (hands, walking, stance, running).
TEST(GrabReach, LinesOutOfReachHoldNoPointInReach) {
    GrabReachCases cases{99};
    auto next = [&] { return cases.next(); };
    int culled = 0;
    for (int kind = 0; kind < GrabReachCases::kKinds; ++kind)
        for (int n = 0; n < 500; ++n) {
            const GrabCharacter c = cases.Character(kind);
            const Vec3 a = MakeVec3(next() * 16 - 8, next() * 16 - 8, next() * 6 - 2);
            const Vec3 d = MakeVec3(next() * 4 - 2, next() * 4 - 2, next() - 0.5f);
            const Vec3 b = MakeVec3(a.x + d.x, a.y + d.y, a.z + d.z);
            const Vec3 m = MakeVec3((a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f, (a.z + b.z) * 0.5f);
            const float len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
            if (!AreGrabPointsOutOfReach(c, a, b, m, 0.5f * len)) continue;
            ++culled;
            for (int i = 0; i <= 100; ++i) {
                const float t = 0.5f * float(i) / 100.0f;
                const Vec3 fromA = MakeVec3(a.x + d.x * t, a.y + d.y * t, a.z + d.z * t);
                const Vec3 fromB = MakeVec3(b.x - d.x * t, b.y - d.y * t, b.z - d.z * t);
                ASSERT_FALSE(IsGrabPointInReach(c, fromA) || IsGrabPointInReach(c, fromB) || IsGrabPointInReach(c, m))
                    << "line " << n << " point " << i;
            }
        }
    EXPECT_GT(culled, 200);  // the cull does cut lines off
}

// The ball test the sources cull with: a ball said out of reach holds no point in reach, one said in
// reach only points in reach, for every kind of reach; both answers come up.
TEST(GrabReach, BallsOutOfReachOrInReachHoldOnlySuchPoints) {
    GrabReachCases cases{5};
    auto next = [&] { return cases.next(); };
    int out = 0, in = 0;
    for (int kind = 0; kind < GrabReachCases::kKinds; ++kind)
        for (int n = 0; n < 500; ++n) {
            const GrabCharacter c = cases.Character(kind);
            const GrabReach reach = GrabReachOf(c);
            const Vec3 centre = MakeVec3(next() * 12 - 6, next() * 12 - 6, next() * 6 - 2);
            const float radius = next() * 1.5f;
            const GrabBallReach where = ClassifyGrabBall(reach, centre, radius);
            if (where == kGrabBallPart) continue;
            (where == kGrabBallOut ? out : in) += 1;
            for (int i = 0; i < 200; ++i) {
                // Points on the ball's surface and inside it.
                Vec3 d = MakeVec3(next() * 2 - 1, next() * 2 - 1, next() * 2 - 1);
                const float len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
                const float r = (i % 2 ? 1.0f : next()) * radius / (len > 1e-6f ? len : 1.0f);
                const Vec3 p = MakeVec3(centre.x + d.x * r, centre.y + d.y * r, centre.z + d.z * r);
                ASSERT_EQ(IsGrabPointInReach(c, p), where == kGrabBallIn) << "ball " << n << " point " << i;
            }
        }
    EXPECT_GT(out, 200);
    EXPECT_GT(in, 50);
}

TEST_F(GrabPool, FullPoolUsesEverySlotAndDropsTheNext) {
    who.movementFlags = 0x100;
    bool results[kGrabPoolSize + 1];
    Step([&] {
        for (int i = 0; i <= kGrabPoolSize; ++i)
            results[i] = PlaceGrabPoint(MakeVec3(0.01f * float(i), 0.5f, 1.5f), Request(1000 + i, -1));
    });
    for (int i = 0; i < kGrabPoolSize; ++i) EXPECT_TRUE(results[i]) << i;
    EXPECT_FALSE(results[kGrabPoolSize]);
    EXPECT_EQ(CountGrabSlotsInUse(), kGrabPoolSize);
    EXPECT_TRUE(GetGrabSlot(198)->inUse);
    EXPECT_EQ(GetGrabPointStats().dropped, 1);
    EXPECT_EQ(GetGrabPointStats().placed, kGrabPoolSize);
}

TEST_F(GrabPool, RecycledSlotHasNoOwner) {
    // The owner link only needs an address; a grab body of the pool serves as the owner here.
    PhysRigidBody* carrier = GetGrabSlot(kGrabPoolSize - 1)->body;
    GrabPointRequest r = Request(5, 2);
    r.owner = carrier;
    Step([&] { PlaceGrabPoint(MakeVec3(0.5f, 0.5f, 1.5f), r); });
    const int slot = SlotOfBodyAt(MakeVec3(0.5f, 0.5f, 1.5f));
    ASSERT_GE(slot, 0);
    EXPECT_EQ(GetGrabSlot(slot)->body->GetUserData(), carrier);
    EXPECT_EQ(GetGrabSlot(slot)->owner, carrier);
    Step([] {});
    EXPECT_EQ(GetGrabSlot(slot)->body->GetUserData(), nullptr);
    EXPECT_EQ(GetGrabSlot(slot)->owner, nullptr);
    Step([&] { PlaceGrabPoint(MakeVec3(0.4f, 0.5f, 1.5f), Request(6, -1)); });
    EXPECT_EQ(GetGrabSlot(slot)->body->GetUserData(), nullptr);
}

TEST_F(GrabPool, ReachIsStrictAtFiveMetres) {
    // A hand at the point would reach it, but the 5 m bound comes first.
    who.hasHand[0] = true;
    who.hands[0] = MakeVec3(0, 0, 6);
    EXPECT_FALSE(IsGrabPointInReach(who, MakeVec3(0, 0, 6)));
    EXPECT_TRUE(IsGrabPointInReach(who, MakeVec3(0, 0, 5.999f)));
    who.hasHand[0] = false;
    // Without hands: within 2 m of the points ahead of the chest and the head, 3 m or 4 m by the words.
    who.movementFlags = 0;
    const Vec3 p = MakeVec3(0, 0.5f, 2.0f + 2.5f);  // 2.5 m above the head point
    EXPECT_FALSE(IsGrabPointInReach(who, p));
    who.stance = 2;
    EXPECT_TRUE(IsGrabPointInReach(who, p));
    who.stance = 0;
    who.movementFlags = 0x200;
    EXPECT_TRUE(IsGrabPointInReach(who, p));
}

// Content items over a bounds seam, so no model instance is needed.
Vec3 s_bounds;
int Bounds(int32_t, Vec4& out) {
    out = Vec4{s_bounds.x, s_bounds.y, s_bounds.z, 0};
    return 1;
}
uint32_t NotHidden(int32_t) { return 0; }

class GrabSources : public GrabPool {
protected:
    void SetUp() override {
        GrabPool::SetUp();
        saved = g_GrabSourceModels;
        g_GrabSourceModels = {Bounds, NotHidden};
        std::memset(&content, 0, sizeof content);
        content.uid = 2020;
        content.modelInstance = 1;
        content.orientationA = {1, 0, 0, 0};
        content.orientationB = {0, 1, 0, 0};  // into the face
        std::memset(&asset, 0, sizeof asset);
        asset.kind = 5;
        who.movementFlags = 0x100;
    }
    void TearDown() override {
        g_GrabSourceModels = saved;
        GrabPool::TearDown();
    }
    // The points held, lowest first.
    std::vector<PhysRigidBody*> Held() {
        std::vector<PhysRigidBody*> out;
        for (int i = 0; i < kGrabPoolSize; ++i)
            if (GetGrabSlot(i)->inUse) out.push_back(GetGrabSlot(i)->body);
        std::sort(out.begin(), out.end(),
                  [](PhysRigidBody* a, PhysRigidBody* b) { return a->GetPosition().z < b->GetPosition().z; });
        return out;
    }
    GrabSourceModels saved;
    ZWContent content;
    ZWAsset asset;
};

TEST_F(GrabSources, LaddersAndHandles) {
    struct Case {
        const char* name;
        float height;  // game units
        size_t points;
        bool topless;
    } cases[] = {{"object-ladder_tall", 350, 12, false}, {"topless_ladder_tall", 350, 11, true},
                 {"object-ladder_demo", 250, 9, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::strcpy(asset.name, c.name);
        s_bounds = MakeVec3(60, 75, c.height);
        content.position = {100, 800, -c.height * 0.5f, 0};  // standing on the floor at z 0
        who.position = MakeVec3(1.0f, 7.5f, 0.0f);
        who.hasHand[0] = who.hasHand[1] = false;
        who.movementFlags = 0x100;
        // A tall ladder is more than 4 m high: its top rungs are in reach of a hand.
        who.hasHand[0] = true;
        who.hands[0] = MakeVec3(1.0f, 7.6f, 3.2f);
        Step([&] { EXPECT_TRUE(AddLadderGrabPoints(&asset, &content, &who, 2020)); });
        const std::vector<PhysRigidBody*> held = Held();
        ASSERT_EQ(held.size(), c.points);
        const size_t n = held.size() - 1;
        const float base = (c.topless ? 0.0375f : 0.0f) + 0.16667f;
        for (size_t i = 0; i <= n; ++i) {
            SCOPED_TRACE(i);
            PhysRigidBody* b = held[i];
            EXPECT_NEAR(b->GetPosition().z, base + 0.333f * float(i), 1e-4f);
            EXPECT_NEAR(b->GetPosition().y, 8.0f - 0.37578f, 1e-4f);
            EXPECT_TRUE(b->HasProperty(kGrabKeyRung));
            EXPECT_FALSE(b->HasProperty(kGrabKeyPoint));
            EXPECT_EQ(b->HasProperty(kGrabKeyLadderBottom) != 0, i == 0);
            EXPECT_EQ(b->HasProperty(kGrabKeyLadderLast) != 0, i > 0 && i >= n - 3);
            EXPECT_EQ(b->HasProperty(kGrabKeyLadderTop) != 0, !c.topless && i == n);
            EXPECT_EQ(b->HasProperty(kGrabKeyTopless) != 0, c.topless);
            const Vec3 normal = GrabBodyNormal(b);
            EXPECT_NEAR(normal.y, -1.0f, 1e-4f);
        }
        Step([] {});
    }
    std::strcpy(asset.name, "grab_handles_wall");
    s_bounds = MakeVec3(20, 20, 40);
    content.position = {100, 800, -100, 0};
    Step([&] { EXPECT_TRUE(AddLadderGrabPoints(&asset, &content, &who, 2030)); });
    const std::vector<PhysRigidBody*> held = Held();
    ASSERT_EQ(held.size(), 1u);
    EXPECT_NEAR(held[0]->GetPosition().z, 1.0f - 0.2f + 0.18f, 1e-4f);
    EXPECT_NEAR(held[0]->GetPosition().y, 8.0f - 0.07887f, 1e-4f);
    EXPECT_TRUE(held[0]->HasProperty(kGrabKeyHandle));
    EXPECT_TRUE(held[0]->HasProperty(kGrabKeyPoint));
    EXPECT_FALSE(held[0]->HasProperty(kGrabKeyLadderBottom));
    std::strcpy(asset.name, "crate");
    EXPECT_FALSE(AddLadderGrabPoints(&asset, &content, &who, 2030));
}

TEST_F(GrabSources, BoxTopEdgesAndHangLine) {
    ZWMap map;
    std::strcpy(asset.name, "low_wall");
    // 1 m x 1 m once the 15-unit margins are taken off: four 1 m edges of five points each.
    const Vec3 size = MakeVec3(115, 115, 100);
    content.position = {100, 100, -50, 0};
    content.orientationB = {0, 1, 0, 0};
    who.position = MakeVec3(1.0f, 0.0f, 0.0f);
    asset.flags = 1u << 12;
    Step([&] {
        EXPECT_TRUE(AddContentBoxGrabPoints(&map, &who, &asset, &content, 2030, true, size, content.position,
                                            content.orientationA, content.orientationB));
    });
    std::vector<PhysRigidBody*> held = Held();
    ASSERT_EQ(held.size(), 20u);
    int ends = 0;
    for (PhysRigidBody* b : held) {
        EXPECT_NEAR(b->GetPosition().z, 1.0f, 1e-4f);
        EXPECT_TRUE(b->HasProperty(kGrabKeyEdge));
        EXPECT_TRUE(b->HasProperty(kGrabKeyContentBox));
        EXPECT_TRUE(b->HasProperty(kGrabKeyStyle116));
        EXPECT_TRUE(b->HasProperty(kGrabKeyGripB0));
        EXPECT_NEAR(b->GetProperty(kGrabKeyDepth).AsFloat(), 1.0f, 1e-4f);
        const Vec3 n = GrabBodyNormal(b);
        EXPECT_NEAR(n.z, 0.0f, 1e-4f);
        ends += b->HasProperty(kGrabKeyEdgeEnd) ? 1 : 0;
    }
    EXPECT_EQ(ends, 8);
    // Without bit 12 and not hang-able there is nothing; bit 8 forbids the top edges.
    asset.flags = 0;
    EXPECT_FALSE(AddContentBoxGrabPoints(&map, &who, &asset, &content, 2030, true, size, content.position,
                                         content.orientationA, content.orientationB));
    // A hang-able box gives its centre line, whose points carry the neighbouring edge's length as depth.
    asset.flags = (1u << 23) | (1u << 8);
    const Vec3 beam = MakeVec3(200, 30, 20);
    Step([&] {
        EXPECT_TRUE(AddContentBoxGrabPoints(&map, &who, &asset, &content, 2040, true, beam, content.position,
                                            content.orientationA, content.orientationB));
    });
    held = Held();
    ASSERT_FALSE(held.empty());
    for (PhysRigidBody* b : held) {
        EXPECT_TRUE(b->HasProperty(kGrabKeyHang));
        EXPECT_TRUE(b->HasProperty(kGrabKeyHangLine));
        EXPECT_TRUE(b->HasProperty(kGrabKeyGripB1));
        EXPECT_NEAR(b->GetProperty(kGrabKeyDepth).AsFloat(), 0.3f, 1e-4f);
        EXPECT_NEAR(b->GetPosition().y, 1.0f, 1e-4f);
    }
}

// A box's edges are kept between passes by what they are made from: the same box moved or turned gives
// its points at the new place, and a full pool counts the points in reach of a box it holds none of as
// dropped, as it does one point at a time (none for a character holding on).
TEST_F(GrabSources, MovedTurnedBoxesAndTheFullPool) {
    ZWMap map;
    std::strcpy(asset.name, "low_wall");
    asset.flags = 1u << 12;
    const Vec3 size = MakeVec3(115, 115, 100);
    who.position = MakeVec3(1.0f, 0.0f, 0.0f);
    const auto place = [&](int32_t id) {
        return AddContentBoxGrabPoints(&map, &who, &asset, &content, id, true, size, content.position,
                                       content.orientationA, content.orientationB);
    };
    const struct {
        Vec4 position, axisA, axisB;
        float x0, y0;  // the lowest corner's place
    } boxes[] = {{{100, 100, -50, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}, 0.5f, 0.5f},
                 {{130, 100, -50, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}, 0.8f, 0.5f},
                 {{130, 100, -50, 0}, {0, 1, 0, 0}, {-1, 0, 0, 0}, 0.8f, 0.5f},
                 {{100, 100, -50, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}, 0.5f, 0.5f}};
    for (const auto& b : boxes) {
        content.position = b.position, content.orientationA = b.axisA, content.orientationB = b.axisB;
        Step([&] { EXPECT_TRUE(place(2030)); });
        const std::vector<PhysRigidBody*> held = Held();
        ASSERT_EQ(held.size(), 20u);
        float x0 = 1e9f, y0 = 1e9f;
        for (PhysRigidBody* body : held) x0 = std::fmin(x0, body->GetPosition().x), y0 = std::fmin(y0, body->GetPosition().y);
        EXPECT_NEAR(x0, b.x0, 1e-4f);
        EXPECT_NEAR(y0, b.y0, 1e-4f);
    }
    // Every slot held by other points: the box's 20 points in reach are dropped.
    Step([&] {
        for (int i = 0; i < kGrabPoolSize; ++i) {
            GrabPointRequest r = Request(1000 + i, -1);
            PlaceGrabPoint(MakeVec3(0.01f * float(i), 0.5f, 1.5f), r);
        }
        EXPECT_EQ(CountGrabSlotsInUse(), kGrabPoolSize);
        // The box's own points still find their slots; another box of the same place finds none.
        const int32_t dropped = GetGrabPointStats().dropped;
        EXPECT_TRUE(place(2030));
        EXPECT_EQ(GetGrabPointStats().dropped, dropped);
        EXPECT_TRUE(place(2031));
        EXPECT_EQ(GetGrabPointStats().dropped, dropped + 20);
        who.traversalFlags = 4;
        EXPECT_TRUE(place(2031));
        EXPECT_EQ(GetGrabPointStats().dropped, dropped + 20);
        who.traversalFlags = 0;
        // Out of reach nothing counts.
        who.position = MakeVec3(1.0f, 6.4f, 0.0f);
        EXPECT_TRUE(place(2031));
        EXPECT_EQ(GetGrabPointStats().dropped, dropped + 20);
    });
}

}  // namespace

namespace {

int SeenAll(ZWMap* map, int32_t* out, int max) {
    int n = 0;
    for (int r = 0; r < map->GetRegionCount() && n < max; ++r) out[n++] = r;
    return n;
}

// The demo act's climbing hall: the ladder's nine rungs and the gallery's lip for a character at its foot.
TEST_F(GrabSources, DemoActClimbHall) {
    ZWMap map;
    ASSERT_TRUE(ZWBuildDemoAct(map));
    map.SelectArea(0);
    map.RebuildEdges();
    const int ladderIndex = map.FindIndexByUid(kUidContent, 2020);
    ZWContent* ladder = map.GetContent(ladderIndex);
    ASSERT_NE(ladder, nullptr);
    // The loaded item's cache holds the map's empty record: the lookup resolves it and keeps the result.
    ASSERT_EQ(ladder->assetCache, &g_ZWEmptyAsset);
    const ZWAsset* asset = GetContentAssetCached(&map, ladder);
    ASSERT_NE(asset, nullptr);
    EXPECT_STREQ(asset->name, "object-ladder_demo");
    EXPECT_EQ(ladder->assetCache, asset);
    EXPECT_EQ(GetContentAssetCached(nullptr, ladder), asset);
    s_bounds = MakeVec3(60, 75, 250);
    who.position = MakeVec3(2.0f, 7.2f, 0.0f);
    who.movementFlags = 0;
    Step([&] { EXPECT_TRUE(AddLadderGrabPoints(asset, ladder, &who, 2020)); });
    std::vector<PhysRigidBody*> held = Held();
    ASSERT_EQ(held.size(), 9u);
    for (size_t i = 0; i < held.size(); ++i) {
        EXPECT_NEAR(held[i]->GetPosition().z, 0.16667f + 0.333f * float(i), 1e-4f);
        EXPECT_NEAR(held[i]->GetPosition().y, 8.0f - 0.37578f, 1e-4f);
        EXPECT_EQ(held[i]->HasProperty(kGrabKeyLadderLast) != 0, i >= 5);
    }
    EXPECT_TRUE(held[0]->HasProperty(kGrabKeyLadderBottom));
    EXPECT_TRUE(held[8]->HasProperty(kGrabKeyLadderTop));
    ZWContent* wall = map.GetContent(map.FindIndexByUid(kUidContent, 2030));
    ASSERT_NE(wall, nullptr);
    EXPECT_EQ(GetContentAssetCached(&map, wall)->flags & (1u << 12), 1u << 12);

    // The regions round the character and the lip's edge points.
    int (*saved)(ZWMap*, int32_t*, int) = g_GrabViewpointRegions;
    g_GrabViewpointRegions = SeenAll;
    int32_t regions[kGrabMaxRegions];
    FindGrabRegions(who, &map, regions);
    ASSERT_GE(regions[0], 0);
    Step([&] { ProcessGrabRegions(&map, regions, who); });
    held = Held();
    ASSERT_FALSE(held.empty());
    for (PhysRigidBody* b : held) {
        EXPECT_TRUE(b->HasProperty(kGrabKeyEdge));
        EXPECT_TRUE(b->HasProperty(119));  // map edge kind 0
        EXPECT_NEAR(b->GetPosition().y, 8.0f, 1e-4f);
        EXPECT_NEAR(b->GetPosition().z, 2.6f, 1e-4f);
        // The lip's normal faces the hall, where the character stands: the ledge sensors take only such points.
        EXPECT_LT(hkABICustomTarget::BodyAxis(b).y, -0.99f);
    }
    // A lip not above the character's height lowered by 1.5 m gives none.
    who.position.z = 4.0f;
    who.hasHand[0] = true;
    who.hands[0] = MakeVec3(2.0f, 8.0f, 2.6f);
    Step([&] { ProcessGrabRegions(&map, regions, who); });
    EXPECT_TRUE(Held().empty());
    who.position.z = 3.99f;
    Step([&] { ProcessGrabRegions(&map, regions, who); });
    EXPECT_FALSE(Held().empty());
    g_GrabViewpointRegions = saved;
}

}  // namespace

namespace {

PhysWorld* s_recordWorld = nullptr;
bool s_cylinder = false;

// A record whose body is a fixed 1 m box (or an upright cylinder of radius 0.5) at the desc's place.
int MakeTestBody(PhysicsBodyRecord* record, const PhysicsObjectDesc* desc) {
    PhysShape* shape = s_cylinder ? PhysCreateCylinder(MakeVec3(0, 0, -0.5f), MakeVec3(0, 0, 0.5f), 0.5f, 0.0f)
                                  : PhysCreateBox(MakeVec3(0.5f, 0.5f, 0.5f), 0.0f);
    PhysBodyDesc b;
    b.shape = shape;
    b.position = MakeVec3(desc->position.x, desc->position.y, desc->position.z);
    record->body = PhysRigidBody::Create(b);
    shape->Release();
    record->modelHandle = desc->modelHandle;
    record->contentIndex = desc->contentIndex;
    s_recordWorld->AddBody(record->body);
    return 1;
}
void DropTestBody(PhysicsBodyRecord* record) {
    if (!record->body) return;
    if (record->body->IsInWorld()) s_recordWorld->RemoveBody(record->body);
    record->body->Release();
    record->body = nullptr;
}
uint32_t s_hiddenHandle = 0;
uint32_t HiddenTest(int32_t h) { return uint32_t(h) == s_hiddenHandle ? 1u : 0u; }

// The upper edges of loose bodies: the body's top face gives four edges divided into points that
// move with it (owner, key 118), cut short for a carried body, none for a body that refuses them.
TEST_F(GrabSources, LooseBodyEdges) {
    ZWMap map;
    ASSERT_TRUE(ZWBuildDemoAct(map));
    map.SelectArea(0);
    const int item = map.FindIndexByUid(kUidContent, 2030);  // any content item with an asset
    ASSERT_GE(item, 0);
    map.GetContent(item)->assetCache = nullptr;
    ZWAsset* asset = map.GetAssetOfKind(5, map.GetContent(item)->assetRef);
    ASSERT_NE(asset, nullptr);
    s_recordWorld = world;
    g_GrabSourceModels = {Bounds, HiddenTest};
    s_bounds = MakeVec3(100, 100, 100);
    // The game's drop of a body record reaches the grab points through the hook the install fills.
    const BodyReleaseHooks savedReleaseHooks = g_BodyReleaseHooks;
    g_BodyReleaseHooks.releaseGrabSlots = nullptr;
    ASSERT_EQ(InstallGrabPoints(), 1);
    ASSERT_NE(g_BodyReleaseHooks.releaseGrabSlots, nullptr);
    struct Case {
        const char* name;
        uint32_t senseFlags, secondFlags;
        bool carried, noEdges, hidden, cylinder;
        size_t points;
        float firstX;  // the lowest-x point's x (the body's centre at x 1)
    } cases[] = {
        // Four 0.85 m edges (inset 0.075 from each end) of two points from each end.
        {"still box", 1, 0, false, false, false, false, 16, 1.0f - 0.5f + 0.075f},
        {"property 122", 1, 0, false, true, false, false, 0, 0},
        {"hidden model", 1, 0, false, false, true, false, 0, 0},
        {"carried, character without bit 1", 1, 2, true, false, false, false, 0, 0},
        {"carried, asset without bit 1", 3, 0, true, false, false, false, 0, 0},
        // Each edge cut to 0.6 m round its middle, then inset: one point from each end.
        {"carried", 3, 2, true, false, false, false, 8, 1.0f - 0.5f + 0.075f},
        // The square of side 2 x 0.7071068 x radius: edges of 0.557 m after the inset, two ends and a middle.
        {"cylinder", 1, 0, false, false, false, true, 12, 1.0f - 0.35355339f + 0.075f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        s_cylinder = c.cylinder;
        asset->secondFlags = c.secondFlags;
        PhysicsObjectDesc desc{};
        desc.motionMode = 0;
        desc.modelHandle = 77;
        desc.contentIndex = item;
        desc.position = {1.0f, 2.0f, 0.5f, 0};
        ASSERT_NE(CreatePhysicsBodyRecord(kBodyRecordKindContent, MakeTestBody, nullptr, nullptr, DropTestBody, &desc),
                  nullptr);
        PhysRigidBody* body = GetPhysicsBodyByHandle(77)->body;
        if (c.carried) body->AddProperty(kGrabKeyCarried, PhysPropertyValue(1));
        if (c.noEdges) body->AddProperty(kGrabKeyNoGrabEdges, PhysPropertyValue(1));
        s_hiddenHandle = c.hidden ? 77 : 0;
        who.grabSenseFlags = c.senseFlags;
        who.position = MakeVec3(1.0f, 0.5f, 0.0f);
        const int32_t regions[kGrabMaxRegions] = {0, -1, -1, -1, -1};
        Step([&] { ProcessGrabRegions(&map, regions, who); });
        const std::vector<PhysRigidBody*> held = Held();
        ASSERT_EQ(held.size(), c.points);
        EXPECT_EQ(body->HasProperty(kGrabKeyOwnerPlaced) != 0, c.points > 0);
        float minX = 1e9f;
        for (PhysRigidBody* b : held) {
            EXPECT_NEAR(b->GetPosition().z, 1.01f, 1e-4f);
            EXPECT_TRUE(b->HasProperty(118));  // loose-body edge kind
            EXPECT_EQ(b->HasProperty(kGrabKeyCarried) != 0, c.carried);
            minX = std::min(minX, b->GetPosition().x);
            // Each grab normal points away from the body's centre.
            const Vec3 n = GrabBodyNormal(b), p = b->GetPosition();
            EXPECT_GT(n.x * (p.x - 1.0f) + n.y * (p.y - 2.0f), 0.0f);
        }
        for (int i = 0; i < kGrabPoolSize; ++i)
            if (GetGrabSlot(i)->inUse) { EXPECT_EQ(GetGrabSlot(i)->owner, body); }
        if (c.points) { EXPECT_NEAR(minX, c.firstX, 1e-4f); }
        // The next pass takes the owner mark off before it places again.
        Step([] {});
        who.grabSenseFlags = 0;
        Step([&] { ProcessGrabRegions(&map, regions, who); });
        EXPECT_FALSE(body->HasProperty(kGrabKeyOwnerPlaced));
        // Moved, then turned a quarter about up and moved back: the edges follow the body each time.
        if (c.points) {
            who.grabSenseFlags = c.senseFlags;
            const float turn = 0.70710678f;
            for (const PhysTransform& t : {PhysTransform{MakeVec3(1.3f, 2.0f, 0.5f), Vec4{0, 0, 0, 1}},
                                           PhysTransform{MakeVec3(1.0f, 2.0f, 0.5f), Vec4{0, 0, turn, turn}}}) {
                body->SetTransform(t);
                Step([&] { ProcessGrabRegions(&map, regions, who); });
                ASSERT_EQ(Held().size(), c.points);
                float lowX = 1e9f;
                for (PhysRigidBody* b : Held()) lowX = std::min(lowX, b->GetPosition().x);
                EXPECT_NEAR(lowX, c.firstX + t.position.x - 1.0f, 1e-4f);
            }
            // Dropped with its points held (beside a point of no owner): the drop gives up the body's slots
            // at once, and a body made again under the same handle takes fresh slots that name it.
            Step([&] {
                ProcessGrabRegions(&map, regions, who);
                EXPECT_TRUE(PlaceGrabPoint(MakeVec3(1.0f, 0.5f, 1.0f), Request(5, 1)));
            });
            ASSERT_EQ(CountGrabSlotsInUse(), int32_t(c.points) + 1);
            ClearBodyRecords();
            EXPECT_EQ(CountGrabSlotsInUse(), 1) << "slots naming the dropped body";
            ASSERT_NE(CreatePhysicsBodyRecord(kBodyRecordKindContent, MakeTestBody, nullptr, nullptr, DropTestBody, &desc),
                      nullptr);
            PhysRigidBody* again = GetPhysicsBodyByHandle(77)->body;
            if (c.carried) again->AddProperty(kGrabKeyCarried, PhysPropertyValue(1));
            Step([&] { ProcessGrabRegions(&map, regions, who); });
            ASSERT_EQ(Held().size(), c.points);
            for (int i = 0; i < kGrabPoolSize; ++i)
                if (GetGrabSlot(i)->inUse) {
                    EXPECT_EQ(GetGrabSlot(i)->owner, again);
                    EXPECT_EQ(GetGrabSlot(i)->body->GetUserData(), again);
                }
            Step([] {});  // a step that meets no edge lets the held slots go before the next body
        }
        ClearBodyRecords();
    }
    s_cylinder = false;
    g_BodyReleaseHooks = savedReleaseHooks;
}

// Spline grab rails: a rail of the region's spline list gives one edge per segment near the
// character (key 134); bit 30 excludes it; the knot's flags make hang points or a rail of two sides.
TEST_F(GrabSources, SplineRails) {
    ZWMap map;
    ASSERT_TRUE(ZWBuildDemoAct(map));
    map.SelectArea(0);
    map.RebuildEdges();
    map.ResolveLinks();
    const int index = map.FindSplineByName("IntroPath");  // (840, 360, -220) (1000, 370, -170) (1160, 360, -220)
    ASSERT_GE(index, 0);
    ZWSpline* spline = map.m_splines.At(0, index);
    ASSERT_EQ(spline->knotCount, 3);
    int32_t regions[kGrabMaxRegions] = {-1, -1, -1, -1, -1};
    for (int r = 0, n = 0; r < map.GetRegionCount() && n < kGrabMaxRegions; ++r) regions[n++] = r;
    who.position = MakeVec3(10.0f, 3.0f, 0.7f);
    who.movementFlags = 0x100;
    const auto knotFlags = [&](uint32_t f) {
        for (int k = 0; k < spline->knotCount; ++k) std::memcpy(&spline->knots[k].tangent.w, &f, sizeof f);
    };
    struct Case {
        const char* name;
        uint32_t splineFlags, knotFlags;
        size_t points;
        bool hang, width;
        float normalY;
    } cases[] = {
        // Two segments of 1.68 m: three points from each end and a middle point each.
        {"rail", 2u, 0u, 14, false, false, 1.0f},
        {"reversed", 2u | 4u, 0u, 14, false, false, -1.0f},
        {"not a rail", 0u, 0u, 0, false, false, 0},
        {"excluded", 2u | (1u << 30), 0u, 0, false, false, 0},
        {"hang points", 2u, 2u, 14, true, false, 1.0f},
        // Width from a rail without depth: both sides, with opposite normals.
        {"two sides", 2u, 4u, 28, false, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        spline->flags = c.splineFlags;
        knotFlags(c.knotFlags);
        Step([&] { ProcessGrabRegions(&map, regions, who); });
        const std::vector<PhysRigidBody*> held = Held();
        size_t rails = 0;
        for (PhysRigidBody* b : held) {
            if (!b->HasProperty(134)) continue;
            ++rails;
            EXPECT_EQ(b->HasProperty(kGrabKeyHang) != 0, c.hang);
            EXPECT_EQ(b->HasProperty(kGrabKeyEdge) != 0, !c.hang);
            EXPECT_EQ(b->HasProperty(kGrabKeyWidth) != 0, c.width);
            if (c.normalY != 0.0f) { EXPECT_GT(GrabBodyNormal(b).y * c.normalY, 0.99f); }
        }
        EXPECT_EQ(rails, c.points);
        Step([] {});
    }
    // A spline of fewer than two knots gives no segment.
    spline->flags = 2u;
    knotFlags(0);
    spline->knotCount = 1;
    Step([&] { ProcessGrabRegions(&map, regions, who); });
    for (PhysRigidBody* b : Held()) EXPECT_FALSE(b->HasProperty(134));
    spline->knotCount = 3;
}

// A full pool counts as dropped exactly the points an empty pool would place, wherever the reach cuts the
// box: short boxes (their points kept with their lines; 20 points, and 18, which leaves part of the last four
// it is counted in empty) and a long one (counted line by line).
TEST_F(GrabSources, AFullPoolDropsThePointsAnEmptyOneWouldPlace) {
    ZWMap map;
    std::strcpy(asset.name, "low_wall");
    asset.flags = 1u << 12;
    content.position = {100, 100, -50, 0};
    GrabCharacter filler = who;  // stands where the pool's other points are in its reach
    // With a hand held far out its sphere crosses the outer one, which then cuts the box too.
    for (const bool farHand : {false, true})
    for (const Vec3 size : {MakeVec3(115, 115, 100), MakeVec3(160, 30, 100), MakeVec3(2000, 115, 100)}) {
        std::vector<int> counts;  // the different counts met: the reach cuts the box at several places
        for (float x = -6.0f; x <= 8.0f; x += 0.25f) {
            who.position = MakeVec3(x, 0.3f * x, 0.0f);
            who.hasHand[1] = farHand;
            who.hands[1] = Vec3Add(who.position, MakeVec3(-4.6f, 0.0f, 1.0f));
            const auto place = [&](int32_t id) {
                return AddContentBoxGrabPoints(&map, &who, &asset, &content, id, true, size, content.position,
                                               content.orientationA, content.orientationB);
            };
            int placed = 0;
            Step([&] {
                place(2030);
                placed = CountGrabSlotsInUse();
            });
            int dropped = 0;
            Step([&] {
                for (int i = 0; i < kGrabPoolSize; ++i) {
                    GrabPointRequest r = Request(1000 + i, -1);
                    r.character = &filler;
                    PlaceGrabPoint(MakeVec3(0.01f * float(i), 0.5f, 1.5f), r);
                }
                ASSERT_EQ(CountGrabSlotsInUse(), kGrabPoolSize);
                const int32_t before = GetGrabPointStats().dropped;
                place(2031);
                dropped = GetGrabPointStats().dropped - before;
            });
            EXPECT_EQ(dropped, placed) << "size " << size.x << " at x " << x << (farHand ? " with the far hand" : "");
            Step([] {});
            if (std::find(counts.begin(), counts.end(), placed) == counts.end()) counts.push_back(placed);
        }
        EXPECT_GT(counts.size(), 4u) << "size " << size.x;
    }
}

}  // namespace

namespace {

// A crowded scene run for 60 steps in four stages: bodies at rest, moving, turned, carried, and characters
// with hands, holding on, in state group 2 and with a 4 m reach. Every step's slots, owners, marks and counts
// are folded into one digest a stage; the stored digests are those of the plain per-character walk the shared
// index of sources replaced, so the index must place, keep and drop exactly what that walk did.
constexpr int kCrowdWalls = 200, kCrowdBodies = 50, kCrowdCharacters = 20;

int CrowdBounds(int32_t handle, Vec4& out) {
    if (handle == 1) out = Vec4{60, 75, 250, 0};
    else if (handle == 2) out = Vec4{160, 30, 100, 0};
    else out = (handle % 8) == 0 ? Vec4{40, 40, 40, 0} : Vec4{100, 100, 100, 0};  // a small box shows all faces
    return 1;
}
uint32_t CrowdHidden(int32_t handle) { return handle == 113 ? 1u : 0u; }

PhysWorld* s_crowdWorld = nullptr;
int MakeCrowdBody(PhysicsBodyRecord* record, const PhysicsObjectDesc* desc) {
    const bool cylinder = (desc->modelHandle % 9) == 4;
    PhysShape* shape = cylinder ? PhysCreateCylinder(MakeVec3(0, 0, -0.5f), MakeVec3(0, 0, 0.5f), 0.5f, 1.0f)
                                : PhysCreateBox(MakeVec3(0.5f, 0.5f, 0.5f), 1.0f);
    PhysBodyDesc b;
    b.shape = shape;
    b.mass = 1.0f;
    b.position = MakeVec3(desc->position.x, desc->position.y, desc->position.z);
    record->body = PhysRigidBody::Create(b);
    shape->Release();
    record->modelHandle = desc->modelHandle;
    record->contentIndex = desc->contentIndex;
    s_crowdWorld->AddBody(record->body, 0);
    return 1;
}
void DropCrowdBody(PhysicsBodyRecord* record) {
    if (!record->body) return;
    if (record->body->IsInWorld()) s_crowdWorld->RemoveBody(record->body);
    record->body->Release();
    record->body = nullptr;
}

struct Digest {
    uint64_t h = 1469598103934665603ull;
    void Bytes(const void* p, size_t n) {
        for (size_t i = 0; i < n; ++i) h = (h ^ static_cast<const unsigned char*>(p)[i]) * 1099511628211ull;
    }
    template <class T>
    void Add(const T& v) {
        Bytes(&v, sizeof v);
    }
    void Add(const Vec3& v) { Add(v.x), Add(v.y), Add(v.z); }
    void Add(const Vec4& v) { Add(v.x), Add(v.y), Add(v.z), Add(v.w); }
};

Vec4 TurnAbout(const Vec3& axis, float angle) {
    const float s = std::sin(0.5f * angle), l = std::sqrt(Vec3Dot(axis, axis));
    return Vec4{axis.x * s / l, axis.y * s / l, axis.z * s / l, std::cos(0.5f * angle)};
}

TEST_F(GrabSources, ACrowdedSceneKeepsItsSlotsOwnersMarksAndCountsStepByStep) {
    ZWMap map;
    ASSERT_TRUE(ZWBuildDemoAct(map));
    map.SelectArea(0);
    const int wallIndex = map.FindIndexByUid(kUidContent, 2030);
    ASSERT_GE(wallIndex, 0);
    const ZWContent wall = *map.GetContent(wallIndex);
    std::vector<int> walls;
    for (int i = 0; i < kCrowdWalls; ++i) {
        // Every tenth wall stands turned a little about the vertical.
        const float t = (i % 10) == 3 ? 0.3f : 0.0f;
        const Vec4 axisA{std::cos(t) * wall.orientationA.x - std::sin(t) * wall.orientationA.y,
                         std::sin(t) * wall.orientationA.x + std::cos(t) * wall.orientationA.y, wall.orientationA.z, 0};
        const Vec4 p{20.0f + float(i % 20) * 18.0f, 40.0f + float(i / 20) * 70.0f, -50.0f, 0.0f};
        const int c = map.AddContent(wall.orientationB, wall.assetRef, 0, p, axisA, 0);
        if (ZWContent* item = map.GetContent(c)) item->uid = uint32_t(5000 + i), item->modelInstance = 2;
        walls.push_back(c);
    }
    map.RebuildEdges();
    map.ResolveLinks();
    for (int i = 0; i < map.m_splines.count[0]; ++i) map.m_splines.At(0, i)->flags |= 2u;
    for (int i = 0; i < map.GetContentCount(); ++i) {
        ZWContent* c = map.GetContent(i);
        c->assetCache = nullptr;
        if (c->uid == 2020) c->modelInstance = 1;
        else if (c->uid == 2030) c->modelInstance = 2;
    }
    ZWAsset* wallAsset = const_cast<ZWAsset*>(GetContentAssetCached(&map, map.GetContent(wallIndex)));
    ASSERT_NE(wallAsset, nullptr);
    wallAsset->secondFlags |= 2u;    // carried bodies of this asset give edges
    wallAsset->flags |= 1u << 23;  // and every wall and body a hang line
    s_crowdWorld = world;
    g_GrabSourceModels = {CrowdBounds, CrowdHidden};
    int (*savedRegions)(ZWMap*, int32_t*, int) = g_GrabViewpointRegions;
    g_GrabViewpointRegions = SeenAll;
    for (int i = 0; i < kCrowdBodies; ++i) {
        PhysicsObjectDesc d{};
        d.modelHandle = uint32_t(100 + i);
        d.contentIndex = wallIndex;
        d.position = {0.5f + float(i % 10) * 0.35f, 1.0f + float(i / 10) * 1.5f, 0.5f, 0.0f};
        ASSERT_NE(CreatePhysicsBodyRecord(kBodyRecordKindContent, MakeCrowdBody, nullptr, nullptr, DropCrowdBody, &d),
                  nullptr);
    }
    std::vector<PhysRigidBody*> bodies;
    std::vector<Vec3> homes;
    for (int r = 0; r < GetBodyRecordCount(); ++r) {
        bodies.push_back(GetBodyRecord(r)->body);
        homes.push_back(bodies.back()->GetPosition());
    }
    ASSERT_EQ(bodies.size(), size_t(kCrowdBodies));
    const auto ownerIndex = [&](const PhysRigidBody* owner) {
        for (size_t i = 0; i < bodies.size(); ++i)
            if (bodies[i] == owner) return int32_t(i);
        return owner ? int32_t(-2) : int32_t(-1);
    };

    std::vector<uint64_t> digests;
    Digest d;
    for (int step = 0; step < 60; ++step) {
        const int stage = step / 15;
        for (size_t i = 0; i < bodies.size(); ++i) {
            PhysRigidBody* b = bodies[i];
            Vec3 p = homes[i];
            Vec4 q{0, 0, 0, 1};
            Vec3 v = MakeVec3(0, 0, 0);
            if (stage == 0) p.y += 30.0f;  // out of every reach: the walls, rails, ladder and lip take the pool
            if (stage >= 1 && i % 3 == 0) p.x += 0.02f * float(step), v = MakeVec3(0.6f, 0, 0);
            if (stage >= 2 && i % 5 == 0) q = TurnAbout(MakeVec3(0.2f * float(i % 4), 0.1f, 1.0f), 0.1f * float(step));
            b->SetTransform(PhysTransform{p, q});
            b->SetLinearVelocity(v);
            b->SetAngularVelocity(MakeVec3(0, 0, 0));
            if (stage == 3 && i % 7 == 0 && !b->HasProperty(kGrabKeyCarried)) b->AddProperty(kGrabKeyCarried, PhysPropertyValue(1));
            // Bodies marked by the last stage that refuse edges from now on lose their marks all the same.
            if (step == 45 && i % 2 == 1 && b->HasProperty(kGrabKeyOwnerPlaced))
                b->AddProperty(kGrabKeyNoGrabEdges, PhysPropertyValue(1));
        }
        // Walls that slide and turn from the second stage on.
        for (int w = 0; w < kCrowdWalls; w += 23) {
            ZWContent* item = map.GetContent(walls[size_t(w)]);
            ASSERT_NE(item, nullptr);
            item->position.x = 20.0f + float(w % 20) * 18.0f + (stage >= 1 ? 4.0f * float(step) : 0.0f);
            const float t = stage >= 2 ? 0.05f * float(step) : 0.0f;
            item->orientationA = Vec4{std::cos(t) * wall.orientationA.x - std::sin(t) * wall.orientationA.y,
                                      std::sin(t) * wall.orientationA.x + std::cos(t) * wall.orientationA.y,
                                      wall.orientationA.z, 0};
        }
        // A stage starts on an empty pool: nobody looks in its first step.
        const int characters = step % 15 == 0 ? (step == 0 ? 4 : 0) : stage == 0 ? 4 : kCrowdCharacters;
        ClearGrabTouchedFlags();
        for (int i = 0; i < characters; ++i) {
            GrabCharacter c;
            c.grabSenseFlags = stage == 3 ? 3u : 1u;
            const float drift = 0.05f * float(step);
            c.position = GameToPhysics(MakeVec3(40.0f + float(i % 5) * 80.0f + drift * 100.0f,
                                                100.0f + float(i / 5) * 170.0f, 0.0f));
            if (i == 0) c.position = MakeVec3(1.5f + drift, 1.2f, 0.2f);  // among the loose bodies
            if (stage >= 2) {
                c.inStateGroup2 = (i % 3) == 1;
                c.movementFlags = (i % 4) == 2 ? 0x100u : 0u;
                c.hasHand[0] = (i % 2) == 0;
                c.hands[0] = Vec3Add(c.position, MakeVec3(0.3f, 0.4f, 1.6f));
                // A hand far out: its sphere crosses the outer 5 m one.
                c.hasHand[1] = (i % 5) == 3;
                c.hands[1] = Vec3Add(c.position, MakeVec3(0.0f, 4.6f, 1.0f));
                c.traversalFlags = (i % 5) == 4 ? 4u : 0u;
                c.weaponState = 0, c.stance = (i % 6) == 5 ? 2 : 0;
            }
            ProcessGrabCharacter(&map, c);
        }
        ReleaseUntouchedGrabSlots();
        for (int i = 0; i < kGrabPoolSize; ++i) {
            const GrabBodySlot* s = GetGrabSlot(i);
            d.Add(s->inUse);
            if (!s->inUse) continue;
            d.Add(s->id0), d.Add(s->id1), d.Add(s->id2), d.Add(s->id3), d.Add(ownerIndex(s->owner));
            d.Add(ownerIndex(static_cast<const PhysRigidBody*>(s->body->GetUserData())));
            d.Add(s->body->GetPosition()), d.Add(s->body->GetRotation());
            for (uint32_t key = 100; key <= 144; ++key) {
                const bool has = s->body->HasProperty(key) != 0;
                d.Add(has);
                if (has) d.Add(s->body->GetProperty(key).bits);
            }
        }
        for (PhysRigidBody* b : bodies) {
            d.Add(b->HasProperty(kGrabKeyOwnerPlaced) != 0), d.Add(b->GetLinearVelocity()), d.Add(b->GetAngularVelocity());
        }
        const GrabPointStats& stats = GetGrabPointStats();
        d.Add(stats.placed), d.Add(stats.dropped), d.Add(CountGrabSlotsInUse());
        if (step % 15 == 14) digests.push_back(d.h);
    }
    g_GrabViewpointRegions = savedRegions;
    ClearBodyRecords();
    // Taken again when the act's patrol route rose 90 to the walking figure's middle (its rail is in the crowd).
    const std::vector<uint64_t> expected = {12732899772717871532ull, 8010697314697126342ull, 13717967040935359785ull,
                                            13281113306515412471ull};
    std::string got;
    for (uint64_t h : digests) got += std::to_string(h) + "ull, ";
    EXPECT_EQ(digests, expected) << got;
    EXPECT_GT(GetGrabPointStats().dropped, 0);  // the pool ran full
}

}  // namespace
