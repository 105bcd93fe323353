#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "app/engine_frame.h"
#include "physics/part_hooks.h"
#include "physics/trip_mines.h"
#include "physics_fixture.h"

namespace {

struct Hit {
    int content;
    float amount;
    bool hasPoint;
};
std::vector<Hit> g_hits;
std::vector<uint32_t> g_retireOnHit;  // model handles the damage retires, as a destroyed carrier would
int32_t g_actorType = 0;

float Health(int32_t) { return 1.0f; }
void Damage(int32_t content, float amount, const Vec4* point, int32_t) {
    g_hits.push_back({content, amount, point != nullptr});
    for (uint32_t h : g_retireOnHit) RetireBodyRecordByHandle(h);
}
int g_tripCharacter = 0;
PhysRigidBody* g_tripCharacterBody = nullptr;

int FindActor(void*, PhysicsActorView* out) {
    *out = {};
    out->type = g_actorType;
    return 1;
}

// A content body record as the content bodies make one: its body, and the trip-mine beams on release.
struct BodyKind {
    int32_t motion;
    Vec3 half;
};
int CreateRecord(PhysicsBodyRecord* r, const PhysicsObjectDesc* d) {
    const BodyKind* kind = static_cast<const BodyKind*>(d->user);
    r->modelHandle = d->modelHandle;
    r->contentIndex = d->contentIndex;
    r->motionMode = d->motionMode;
    PhysBodyDesc b;
    b.shape = PhysCreateBox(kind->half, 0.001f);
    b.motion = kind->motion;
    b.position = GameToPhysics(MakeVec3(d->position.x, d->position.y, d->position.z));
    b.filterInfo = 13;
    r->body = PhysRigidBody::Create(b);
    b.shape->Release();
    r->body->SetProperty(kBodyKeyContent, 1);
    GetPhysicsWorld()->AddBody(r->body);
    return 1;
}
void ReleaseRecord(PhysicsBodyRecord* r) {
    ReleaseTripMineBeams(r);
    if (PhysWorld* w = r->body->World()) w->RemoveBody(r->body);
    r->body->Release();
    r->body = nullptr;
}

class TripMinesTest : public PhysicsFixture {
protected:
    void SetUp() override {
        PhysicsFixture::SetUp();
        g_PhysicsPartHooks = {};
        g_PhysicsPartHooks.contentHealth = Health;
        g_PhysicsPartHooks.damageContent = Damage;
        g_PhysicsCharacterHooks.findActor = FindActor;
        g_PhysicsCharacterHooks.player = [] { return static_cast<void*>(&g_tripCharacter); };
        g_PhysicsCharacterHooks.ragdollBodies = [](void*, PhysRigidBody** out, int max) {
            if (!g_tripCharacterBody || max < 1) return 0;
            out[0] = g_tripCharacterBody;
            return 1;
        };
        g_tripCharacterBody = nullptr;
        g_hits.clear();
        g_retireOnHit.clear();
        g_actorType = 0;
        GameClock.store(1000);  // beams built at 10 s are armed from 15 s on
        asset.flags = kAssetTripMineFlag;
        asset.size[0] = 100, asset.size[1] = 60, asset.size[2] = 40;
        asset.tripMineBeams = 8;
    }
    void TearDown() override {
        ClearBodyRecords();
        g_PhysicsPartHooks = {};
        PhysicsFixture::TearDown();
    }
    // A content item at a game position with a body record of the given handle.
    PhysicsBodyRecord* AddContentBody(uint32_t handle, const Vec4& at, BodyKind kind, uint32_t flags = 0) {
        int c = map->AddContent(Vec4{1, 0, 0, 0}, -1, 0, at, Vec4{0, 1, 0, 0}, 0);
        map->GetContent(c)->flags |= flags;
        PhysicsObjectDesc d = {};
        d.motionMode = kind.motion == kPhysMotionKeyframed ? 3 : 1;
        d.modelHandle = handle;
        d.contentIndex = c;
        d.position = at;
        d.user = &kind;
        return CreatePhysicsBodyRecord(kBodyRecordKindContent, CreateRecord, nullptr, nullptr, ReleaseRecord, &d);
    }
    PhysicsBodyRecord* AddCarrier() {
        PhysicsBodyRecord* r = AddContentBody(7, Vec4{0, 0, -100, 0}, {kPhysMotionKeyframed, MakeVec3(0.5f, 0.3f, 0.2f)});
        BuildTripMineBeams(&asset, r->contentIndex, r);
        return r;
    }
    void Wall(float x, float y, float hx, float hy) {
        AddBody(PhysCreateBox(MakeVec3(hx, hy, 5.0f), 0.001f), kPhysMotionFixed, MakeVec3(x, y, 1.15f), 1);
    }
    // A falling sphere through beam 1 (along -y from (0, -40) at game height -115).
    PhysRigidBody* DropThroughBeam(float gameY) {
        return AddBody(PhysCreateSphere(0.1f), kPhysMotionSphereInertia, MakeVec3(0, gameY * 0.01f, 1.6f), 13);
    }
    ZWAsset asset = {};
};

TEST_F(TripMinesTest, BeamsRunOutFromTheFootprintToTheNearestWall) {
    // Walls: -y face at -340, +y at 240, -x at -560, +x at 160 (game units).
    Wall(0, -3.5f, 20, 0.1f);
    Wall(0, 2.5f, 20, 0.1f);
    Wall(-5.7f, 0, 0.1f, 20);
    Wall(1.7f, 0, 0.1f, 20);
    PhysicsBodyRecord* r = AddCarrier();
    const float d = std::sqrt(60.0f * 60 + 40 * 40);
    struct Case {
        int beam;
        Vec3 start, direction;
        float length;
    } cases[] = {
        {1, MakeVec3(0, -40, -115), MakeVec3(0, -1, 0), 300},
        {2, MakeVec3(0, 40, -115), MakeVec3(0, 1, 0), 200},
        {3, MakeVec3(-60, 0, -115), MakeVec3(-1, 0, 0), 500},
        {4, MakeVec3(60, 0, -115), MakeVec3(1, 0, 0), 100},
        {5, MakeVec3(-60, -40, -115), MakeVec3(-60 / d, -40 / d, 0), 300 * d / 40},
        {6, MakeVec3(60, 40, -115), MakeVec3(60 / d, 40 / d, 0), 100 * d / 60},
        {7, MakeVec3(60, -40, -115), MakeVec3(60 / d, -40 / d, 0), 100 * d / 60},
        {8, MakeVec3(-60, 40, -115), MakeVec3(-60 / d, 40 / d, 0), 200 * d / 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.beam);
        Vec3 start, dir;
        TripMineBeamLayout(c.beam, MakeVec3(0, 0, -100), MakeVec3(1, 0, 0), MakeVec3(0, 1, 0), 100, 60, 40, &start, &dir);
        EXPECT_NEAR(start.x, c.start.x, 1e-3f);
        EXPECT_NEAR(start.y, c.start.y, 1e-3f);
        EXPECT_NEAR(start.z, c.start.z, 1e-3f);
        EXPECT_NEAR(dir.x, c.direction.x, 1e-4f);
        EXPECT_NEAR(dir.y, c.direction.y, 1e-4f);
        EXPECT_NEAR(GetTripMineBeamLength(r, c.beam), c.length, 0.5f);
        PhysRigidBody* beam = GetTripMineBeam(r, c.beam);
        ASSERT_NE(beam, nullptr);
        EXPECT_EQ(beam->GetCollisionFilterInfo(), uint32_t(kLayerDeathField));
        // The box is centred half-way along the beam, on the carrier's height (game z -100).
        Vec3 mid = Vec3Add(c.start, Vec3Scale(c.direction, c.length * 0.5f));
        EXPECT_NEAR(beam->GetPosition().x, mid.x * 0.01f, 0.01f);
        EXPECT_NEAR(beam->GetPosition().y, mid.y * 0.01f, 0.01f);
        EXPECT_NEAR(beam->GetPosition().z, 1.0f, 1e-4f);
    }
}

TEST_F(TripMinesTest, TheAssetsBeamCountDecidesWhichBeamsExist) {
    const struct {
        int32_t count;
        int built;
    } cases[] = {{0, 1}, {1, 1}, {3, 3}, {8, 8}, {12, 8}};
    uint32_t handle = 20;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        asset.tripMineBeams = c.count;
        PhysicsBodyRecord* r = AddContentBody(handle++, Vec4{0, 0, -100, 0}, {kPhysMotionKeyframed, MakeVec3(0.5f, 0.3f, 0.2f)});
        BuildTripMineBeams(&asset, r->contentIndex, r);
        for (int k = 1; k <= kTripMineMaxBeams; ++k) EXPECT_EQ(GetTripMineBeam(r, k) != nullptr, k <= c.built) << k;
        EXPECT_FLOAT_EQ(GetTripMineBeamLength(r, 1), kTripMineBeamReach);  // nothing in the way
        ReleaseTripMineBeams(r);
        EXPECT_EQ(GetTripMineBeam(r, 1), nullptr);
    }
    // Sizes are map values: a non-finite one leaves the carrier without beams.
    asset.size[2] = std::nanf("");
    PhysicsBodyRecord* r = AddContentBody(handle, Vec4{0, 0, -100, 0}, {kPhysMotionKeyframed, MakeVec3(0.5f, 0.3f, 0.2f)});
    BuildTripMineBeams(&asset, r->contentIndex, r);
    EXPECT_EQ(GetTripMineBeam(r, 1), nullptr);
}

TEST_F(TripMinesTest, WhatEntersABeamAndWhenItSetsTheMineOff) {
    const struct {
        const char* what;
        uint32_t key;      // property of the entering body; 0 for a content body
        uint32_t flags;    // the entering content's flags
        int32_t type;      // the entering character's actor type
        uint32_t field;    // the carrier's 8-bit field at bit 19
        size_t goesOff;
    } cases[] = {
        {"crate", 0, 0, 0, 0, 1},
        {"crate without collision", 0, 0x40, 0, 0, 0},
        {"door part", kBodyKeyDoorPart, 0, 0, 0, 1},
        {"rope segment", kBodyKeyRopeSegment, 0, 0, 0, 1},
        {"unmarked body", 0xFFFF, 0, 0, 0, 0},
        {"character", kBodyKeyCharacter, 0, 0, 0, 1},
        {"character of type 1", kBodyKeyCharacter, 0, 1, 0, 0},
        {"character of type 1, field 127", kBodyKeyCharacter, 0, 1, 127, 1},
        {"character, field 127", kBodyKeyCharacter, 0, 0, 127, 0},
    };
    int tag = 0;
    for (const auto& c : cases) {
        // What falls lands on a floor inside beam 1 and stays in it: one entry, one hit.
        AddBody(PhysCreateBox(MakeVec3(0.5f, 3.0f, 0.1f), 0.001f), kPhysMotionFixed, MakeVec3(0, -4.5f, 0.8f), 1);
        SCOPED_TRACE(c.what);
        ClearBodyRecords();
        g_hits.clear();
        g_actorType = c.type;
        GameClock.store(1000);
        PhysicsBodyRecord* carrier = AddCarrier();
        int carrierContent = carrier->contentIndex;
        map->GetContent(carrierContent)->attributes = c.field << 19;
        float y = -200.0f - 20.0f * float(tag++);
        GameClock.store(1400);  // 4 s after building: not armed, nothing happens
        PhysRigidBody* early = DropThroughBeam(y);  // a door part: it would set an armed mine off
        early->SetProperty(kBodyKeyDoorPart, 1);
        for (int i = 0; i < 30; ++i) Step();
        EXPECT_TRUE(g_hits.empty());
        {
            PhysicsWriteScope write;
            GetPhysicsWorld()->RemoveBody(early);
        }
        GameClock.store(1600);
        if (c.key == 0) {
            PhysicsBodyRecord* crate = AddContentBody(900 + tag, Vec4{0, y, -160, 0},
                                                      {kPhysMotionBoxInertia, MakeVec3(0.1f, 0.1f, 0.1f)}, c.flags);
            ASSERT_NE(crate, nullptr);
        } else {
            PhysRigidBody* b = DropThroughBeam(y);
            if (c.key != 0xFFFF) b->SetProperty(c.key, 1);
            // A character body: the mark, and the character whose ragdoll holds it.
            g_tripCharacterBody = c.key == kBodyKeyCharacter ? b : nullptr;
        }
        for (int i = 0; i < 60; ++i) Step();
        ASSERT_EQ(g_hits.size(), c.goesOff);
        if (c.goesOff) {
            EXPECT_EQ(g_hits[0].content, carrierContent);
            EXPECT_FLOAT_EQ(g_hits[0].amount, 1.0f);
            EXPECT_TRUE(g_hits[0].hasPoint);
        }
    }
    EXPECT_GT(GetTripMineDetonations(), 0);
}

// Going off destroys the carrier in the damage handling: its record is retired inside the world
// step's enter event, while a second body enters another beam in the same step. Nothing is removed
// there; the record and its beams leave in the next sub-step.
TEST_F(TripMinesTest, ACarrierRetiredWhileGoingOffLeavesInTheNextSubStep) {
    PhysicsBodyRecord* carrier = AddCarrier();
    g_retireOnHit.push_back(carrier->modelHandle);
    GameClock.store(2000);
    int bodiesBefore = GetPhysicsWorld()->BodyCount();
    DropThroughBeam(-200)->SetProperty(kBodyKeyDoorPart, 1);  // beam 1 (-y)
    AddBody(PhysCreateSphere(0.1f), kPhysMotionSphereInertia, MakeVec3(2.0f, 0, 1.6f), 13)
        ->SetProperty(kBodyKeyDoorPart, 1);  // beam 4 (+x)
    int retiredAt = -1;
    for (int i = 0; i < 30 && retiredAt < 0; ++i) {
        Step();
        if (GetRetiringBodyCount() > 0) retiredAt = i;
    }
    ASSERT_GE(retiredAt, 0);
    EXPECT_EQ(g_hits.size(), 2u);  // both bodies entered in the same step: two hits, one retirement
    EXPECT_EQ(GetBodyRecordCount(), 1);
    EXPECT_EQ(GetTripMineBeam(carrier, 1)->World(), GetPhysicsWorld());  // still there until the next sub-step
    Step();
    EXPECT_EQ(GetBodyRecordCount(), 0);
    EXPECT_EQ(GetPhysicsWorld()->BodyCount(), bodiesBefore + 2 - 1 - kTripMineMaxBeams);
}

}  // namespace
