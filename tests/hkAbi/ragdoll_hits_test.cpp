// Ragdoll hit reactions and keyframe blending: slots per bone, the spread over neighbours, the
// impulses of the step, and the ramp of a body's velocities back to the animation.
#include "hkAbi/ragdoll_hits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "character/ragdoll_hit_tables.h"
#include "tests/hkAbi/node_rig.h"

namespace {

constexpr float kRagdollHitsStep = 1.0f / 30.0f;

BodyPartMap HumanMap() {
    BodyPartMap m;
    m.pelvis = 0;
    m.thighs = {1, 2}, m.calves = {3, 4}, m.feet = {5, 6}, m.spine = {7, 8};
    m.clavicles = {9, 10}, m.neck = 11, m.head = 12, m.forearms = {13, 14}, m.hands = {15, 16};
    m.upperArms = {17, 18};
    return m;
}

bool Placeholder(const RagdollHitReaction& t, int bone) { return t.hitSlots[2 * bone].w > 0.0f; }

TEST(RagdollHits, SlotsAndSpread) {
    const BodyPartMap map = HumanMap();
    const Vec4 point{1, 2, 3, 0}, push{0, 0, 25, 0};
    struct Case {
        const char* what;
        int32_t bone, rings;
        std::vector<int> reached;  // bones with a placeholder besides the hit bone
    } cases[] = {
        {"rings 0 touch only the hit bone", 5, 0, {}},
        {"a pelvis hit reaches both thighs and the first spine bone", 0, 1, {1, 2, 7}},
        {"two rings go on to the calves and the second spine bone", 0, 2, {1, 2, 7, 3, 4, 8}},
        {"a hand's first ring is its forearm", 15, 1, {13}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RagdollHitReaction t;
        ASSERT_TRUE(RagdollAddHit(t, map, c.bone, point, push, 0.05f, 0.4f, c.rings));
        EXPECT_FLOAT_EQ(t.hitSlots[2 * c.bone].z, 25.0f);
        EXPECT_FLOAT_EQ(t.hitPoints[2 * c.bone].y, 2.0f);
        EXPECT_FLOAT_EQ(t.hitValue[c.bone], 0.4f);
        // The walk never comes back to fill the hit bone's second slot.
        EXPECT_EQ(t.firstFreeSlot(c.bone), 1);
        for (int b = 0; b < kRagdollHitBones; ++b) {
            if (b == c.bone) continue;
            const bool want = std::find(c.reached.begin(), c.reached.end(), b) != c.reached.end();
            EXPECT_EQ(Placeholder(t, b), want) << "bone " << b;
            if (want) { EXPECT_EQ(t.hitSlots[2 * b].x + t.hitSlots[2 * b].y + t.hitSlots[2 * b].z, 0.0f); }
        }
    }
    // A third hit on a bone with two live slots is dropped and reported.
    RagdollHitReaction t;
    EXPECT_TRUE(RagdollAddHit(t, map, 3, point, push, 1.0f, 0.4f, 0));
    EXPECT_TRUE(RagdollAddHit(t, map, 3, point, push, 1.0f, 0.4f, 0));
    EXPECT_FALSE(RagdollAddHit(t, map, 3, point, push, 1.0f, 0.4f, 0));
    EXPECT_EQ(t.firstFreeSlot(3), 255);
    // Bones 20 and above get no slots.
    EXPECT_FALSE(RagdollAddHit(t, map, 20, point, push, 1.0f, 0.4f, 4));
    EXPECT_EQ(t.firstFreeSlot(20), 255);
}

TEST(RagdollHits, UpdateAppliesImpulsesAndExpires) {
    NodeRig rig;
    BhvRagdollInstance* ragdoll = rig.ragdoll.Get();
    RagdollHitReaction t;
    BodyPartMap map;
    std::vector<int16_t> driven;
    SetAllBonesDriven(&driven, ragdoll, true);
    ASSERT_EQ(driven.size(), 2u);
    ASSERT_TRUE(RagdollAddHit(t, map, 1, Vec4{}, Vec4{0, 0, 1.0f, 0}, 1.5f * kRagdollHitsStep, 0.7f, 0));
    const float before = rig.Hand()->GetLinearVelocity().z;
    RagdollHitUpdate(kRagdollHitsStep, nullptr, ragdoll, &driven, t);
    EXPECT_GT(rig.Hand()->GetLinearVelocity().z, before);
    EXPECT_EQ(driven.size(), 2u);  // no driver drives the ragdoll: the bone stays driven
    EXPECT_FLOAT_EQ(t.boneResponse[1], 0.0f);
    RagdollHitUpdate(kRagdollHitsStep, nullptr, ragdoll, &driven, t);  // the slot's time runs out
    EXPECT_FLOAT_EQ(t.boneResponse[1], 0.7f);
    RagdollHitUpdate(kRagdollHitsStep, nullptr, ragdoll, &driven, t);
    EXPECT_EQ(t.firstFreeSlot(1), 0);
    SetBoneDriven(ragdoll, 1, &driven, false);
    SetBoneDriven(ragdoll, 1, &driven, false);
    SetBoneDriven(ragdoll, 7, &driven, true);  // beyond the skeleton
    EXPECT_EQ(driven, std::vector<int16_t>{0});
}

// A ragdoll body's first contact of a pair is a hit of its bone when its impulse is not negligible: the impulse along
// the contact's normal at its point, for 0.01 s with value 0.3; each body takes one listener however often asked.
TEST(RagdollHits, ARagdollBodysContactIsAHitOfItsBone) {
    NodeRig rig;
    CharacterController& c = rig.controller;
    c.behaviourCharacter.ragdollDriver = &rig.driver;
    TakeRagdollContactHitCounts();
    EXPECT_EQ(AttachRagdollContactHits(c), 2);
    EXPECT_EQ(AttachRagdollContactHits(c), 0) << "a body keeps the listener it has";
    int n = 0;
    PhysContactListener* const* listeners = rig.Hand()->ContactListeners(&n);
    ASSERT_EQ(n, 1);
    PhysContactListener* hand = listeners[0];
    struct Case {
        float impulse;
        bool hit;
    };
    for (const Case& k : {Case{0.0009f, false}, Case{0.002f, true}}) {
        c.hitReaction = RagdollHitReaction{};
        PhysContactEvent e{};
        e.bodies[0] = rig.Hand();
        e.position = MakeVec3(0.1f, 0.0f, 0.2f);
        e.normal = MakeVec3(0.0f, 0.0f, 1.0f);
        e.impulse = k.impulse;
        hand->ContactPointAdded(e);
        EXPECT_EQ(c.hitReaction.hitSlots[2].w, k.hit ? 0.01f : -1.0f) << k.impulse;
        if (!k.hit) continue;
        EXPECT_FLOAT_EQ(c.hitReaction.hitSlots[2].z, k.impulse);
        EXPECT_FLOAT_EQ(c.hitReaction.hitPoints[2].x, 0.1f);
        EXPECT_FLOAT_EQ(c.hitReaction.hitValue[1], 0.3f);
    }
    const RagdollContactHitCounts counts = TakeRagdollContactHitCounts();
    EXPECT_EQ(counts.contacts, 1);
    EXPECT_EQ(counts.taken, 1);
}

TEST(RagdollHits, KeyframeBlendRampsBack) {
    NodeRig rig;
    BhvRagdollInstance* ragdoll = rig.ragdoll.Get();
    RagdollKeyframeBlend t;
    PhysRigidBody* hand = rig.Hand();
    for (int i = 0; i < 5; ++i) RagdollKeyframeBlendUpdate(t, ragdoll, kRagdollHitsStep);
    EXPECT_FLOAT_EQ(t.getTime(1), 2.0f);
    EXPECT_FLOAT_EQ(t.getFactor(1), 0.0f);
    hand->SetMotionType(kPhysMotionKeyframed, 1, 0);
    hand->SetLinearVelocity(MakeVec3(1, 0, 0));
    RagdollKeyframeBlendUpdate(t, ragdoll, kRagdollHitsStep);
    EXPECT_FLOAT_EQ(hand->GetLinearVelocity().x, 0.0f);
    EXPECT_NEAR(t.getFactor(1), kRagdollHitsStep / 2.0f, 1e-6f);
    // The factor rises linearly to 1 over the 2 s.
    for (int i = 1; i < 30; ++i) RagdollKeyframeBlendUpdate(t, ragdoll, kRagdollHitsStep);
    EXPECT_NEAR(t.getFactor(1), 0.5f, 1e-4f);
    EXPECT_NEAR(t.getTime(1), 1.0f, 1e-4f);
    for (int i = 0; i < 32; ++i) RagdollKeyframeBlendUpdate(t, ragdoll, kRagdollHitsStep);
    EXPECT_FLOAT_EQ(t.getFactor(1), 1.0f);
    EXPECT_FLOAT_EQ(t.getTime(1), -1.0f);
    EXPECT_FLOAT_EQ(t.getTime(25), 1.0f);  // bones 20 and above keep nothing
}

}  // namespace
