#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <vector>

#include "game/acts.h"
#include "game/game_flow.h"
#include "physics/physics_characters.h"
#include "physics/water/character_water.h"
#include "physics/water/water_forces.h"
#include "platform/physics/phys_body.h"
#include "platform/physics/phys_shapes.h"
#include "physics_fixture.h"
#include "world/water_surface.h"
#include "world/map.h"

namespace {

// Water with its surface at surfaceZ (game units, +z up) over a floor at 0, everywhere or only
// where x < edgeX; flows and flatness as given.
struct CharacterWaterStubWater {
    bool any = false;
    float surface = 0.0f, edgeX = 1e30f;
    float flowX = 0.0f, flowY = 0.0f, depthOverride = -1.0f;
    int flat = 0;
};
CharacterWaterStubWater g_characterWater;

void InstallStubWater() {
    g_PhysicsWater = {};
    g_PhysicsWater.gridColumn = [](const Vec3& p, PhysicsWaterColumn* out) {
        if (!g_characterWater.any || !(p.x < g_characterWater.edgeX)) return 0;
        out->floor = 0.0f;
        out->depth = g_characterWater.depthOverride >= 0.0f ? g_characterWater.depthOverride : g_characterWater.surface;
        if (std::isnan(g_characterWater.depthOverride)) out->depth = g_characterWater.depthOverride;
        out->flowX = g_characterWater.flowX, out->flowY = g_characterWater.flowY;
        out->flat = g_characterWater.flat, out->grid = 0;
        return 1;
    };
}

PhysRigidBody* MakeBody(const Vec3& at, float mass = 5.0f) {
    PhysBodyDesc d;
    d.shape = PhysCreateSphere(0.1f);
    d.motion = kPhysMotionSphereInertia;
    d.position = at;
    d.mass = mass;
    d.linearDamping = 0.0f, d.angularDamping = 0.0f;
    PhysRigidBody* b = PhysRigidBody::Create(d);
    d.shape->Release();
    return b;
}

// A character of stand-in bones: one body per bone, the first two tracked.
class StubCharacter : public WaterCharacter {
public:
    explicit StubCharacter(int bones, float height = 1.0f) {
        for (int i = 0; i < bones; ++i) m_bodies.push_back(MakeBody(MakeVec3(float(i) * 0.01f, 0.0f, height)));
    }

    ~StubCharacter() override {
        for (PhysRigidBody* b : m_bodies) b->Release();
        if (swim) swim->Release();
    }
    CharacterWaterState& Water() override { return water; }
    int32_t Kind() const override { return kind; }
    bool SkipByte() const override { return skip; }
    int32_t State() const override { return state; }
    int32_t RagdollBoneCount() override { return int32_t(m_bodies.size()); }
    PhysRigidBody* BoneBody(int32_t bone) override {
        return bone >= 0 && bone < int32_t(m_bodies.size()) ? m_bodies[size_t(bone)] : nullptr;
    }
    bool RagdollOn() override { return ragdoll; }
    int32_t TrackedBone(int which) const override { return which == 0 ? 0 : which == 1 ? 1 : -1; }
    int32_t BonePair(int pair, int k) const override { return pairs[pair][k]; }
    uint32_t FlagWord(int word) const override { return flags[word]; }
    void CanRequest(int32_t request) override { fullRequests.push_back(request); }
    bool Variable(int32_t id, float* out) override {
        auto it = vars.find(id);
        if (it == vars.end()) return false;
        *out = it->second;
        return true;
    }
    void SetVariable(int32_t id, float value) override { vars[id] = value; }
    const CharacterStepInput* OwnInput() override { return &own; }
    bool ProxyPosition(Vec3* out) override { return (void)out, false; }
    Vec3 WorldPosition() override { return MakeVec3(0, 0, 0); }
    Vec3 ForwardAxis() override { return forward; }
    Vec3 RightAxis() override { return right; }
    int32_t* RegionIds() override { return regions; }
    const float* BoneWaterWeights(int32_t* count) override {
        *count = int32_t(weights.size());
        return weights.empty() ? nullptr : weights.data();
    }
    bool Record(WaterCharacterRecord* out) override {
        if (!hasRecord) return false;
        *out = record;
        return true;
    }
    int ActorLife() override { return life; }
    int32_t CharacterId() override { return characterId; }
    void QueueBonePush(int32_t bone, const Vec3& push, const Vec3&, float, float) override {
        pushes.push_back({bone, push});
    }
    WaterPushTuning PushTuning() override { return tuning; }
    bool InStateGroup2() override { return group2; }
    bool InCover() override { return cover; }
    bool CoverBonesAlongForward() override { return coverForward; }
    void RequestBehaviour(int32_t request) override { requests.push_back(request); }
    PhysRigidBody* SwimBody() override { return swim; }
    Vec3 SwimBodyAxis() override { return swimAxis; }
    float SurfaceTiltOffset() override { return tilt; }
    bool LevellingOff() override { return levellingOff; }

    Vec3 Velocity(int bone) { return m_bodies[size_t(bone)]->GetLinearVelocity(); }
    void SetVelocity(int bone, const Vec3& v) { m_bodies[size_t(bone)]->SetLinearVelocity(v); }
    float Mass(int bone) { return m_bodies[size_t(bone)]->GetMass(); }
    void MoveBone(int bone, const Vec3& at) { m_bodies[size_t(bone)]->SetPosition(at); }

    CharacterWaterState water;
    int32_t kind = 1, state = 0;
    bool skip = false, ragdoll = false, hasRecord = false;
    int32_t pairs[3][2] = {{2, 3}, {4, 5}, {-1, -1}};
    std::map<int32_t, float> vars;
    CharacterStepInput own{};
    Vec3 forward = MakeVec3(0, 1, 0), right = MakeVec3(1, 0, 0);
    int32_t regions[5] = {-7, -7, -7, -7, -7};
    std::vector<float> weights;
    WaterCharacterRecord record;
    int life = 0;
    int32_t characterId = -1;
    struct Push {
        int32_t bone;
        Vec3 push;
    };
    std::vector<Push> pushes;
    PhysRigidBody* swim = nullptr;
    Vec3 swimAxis = MakeVec3(0, 0, 1);
    float tilt = 0.0f;
    bool levellingOff = false;
    WaterPushTuning tuning;
    bool group2 = false, cover = false, coverForward = false;
    std::vector<int32_t> requests, fullRequests;
    uint32_t flags[3] = {};

private:
    std::vector<PhysRigidBody*> m_bodies;
};

class CharacterWaterTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_characterWater = {};
        InstallStubWater();
        g_PhysicsBlasts = {};
        g_CharacterWaterServices = {};
        g_PhysicsCharacterHooks = {};
        ResetCharacterWaterShared();
    }
    void TearDown() override {
        g_PhysicsWater = {};
        g_CharacterWaterServices = {};
        ResetCharacterWaterShared();
    }
};

constexpr float kCharacterWaterDt = 1.0f / 30.0f;

TEST_F(CharacterWaterTest, ExcludedKindsAndTheSkipByteAreNotTouched) {
    g_characterWater.any = true, g_characterWater.surface = 500.0f;  // every bone deep under water
    struct Case {
        int32_t kind;
        bool skip;
    } cases[] = {{3, false}, {4, false}, {11, false}, {1, true}, {0, true}};
    for (const Case& k : cases) {
        StubCharacter c(4);
        c.kind = k.kind, c.skip = k.skip, c.ragdoll = true;
        c.vars[80] = 1.0f;
        CharacterStepInput in{}, before{};
        std::memset(&in, 0x5a, sizeof in);
        std::memcpy(&before, &in, sizeof in);
        UpdateCharacterWater(c, in);
        EXPECT_EQ(std::memcmp(&in, &before, sizeof in), 0) << "kind " << k.kind;
        EXPECT_EQ(c.water.responseWeight, 1.0f);
        EXPECT_EQ(c.regions[0], k.skip ? -7 : -1);  // no map: an excluded kind finds no region, a skipped one is left
        EXPECT_EQ(Vec3LengthSquared(c.Velocity(0)), 0.0f);
        EXPECT_EQ(DrainWaterPadVibration(), 0);
    }
}

TEST_F(CharacterWaterTest, SamplesWithoutWaterAFlatGridAndAWrappingBoneMask) {
    // No water: the surface lies 1e8 units down.
    {
        StubCharacter c(4);
        CharacterStepInput in{};
        SampleCharacterWater(c, in);
        EXPECT_NEAR(in.rootImmersion, -1e6f, 1.0f);
        EXPECT_EQ(in.noWater, 1);
        EXPECT_EQ(in.submergedBones, 0u);
        EXPECT_EQ(in.secondBoneDepth, 0.0f);
        EXPECT_EQ(in.waterAbovePelvis, in.rootImmersion);
        EXPECT_EQ(c.regions[0], -1);  // no map: no region
    }
    // A flat grid 150 deep with a flow: the root at 100 is 0.5 m under.
    {
        g_characterWater.any = true, g_characterWater.surface = 150.0f, g_characterWater.flowX = 20.0f, g_characterWater.flowY = -5.0f, g_characterWater.flat = 1;
        StubCharacter c(3);
        CharacterStepInput in{};
        SampleCharacterWater(c, in);
        EXPECT_NEAR(in.rootImmersion, 0.5f, 1e-4f);
        EXPECT_NEAR(in.rootFloorHeight, 1.0f, 1e-4f);
        EXPECT_NEAR(in.rootDepth, 1.5f, 1e-5f);
        EXPECT_NEAR(in.rootSurface, 1.5f, 1e-5f);
        EXPECT_EQ(in.rootFlow[0], 20.0f);
        EXPECT_EQ(in.rootFlow[1], -5.0f);
        EXPECT_EQ(in.noWater, 0);
        EXPECT_EQ(in.submergedBones, 0x7u);
        EXPECT_NEAR(in.secondBoneDepth, 1.5f, 1e-5f);
        EXPECT_NEAR(c.water.rootImmersion, 0.5f, 1e-4f);
        EXPECT_EQ(in.waterDepthImmersed, in.secondBoneDepth);
        EXPECT_EQ(in.waterAboveHead, in.secondBoneImmersion);
    }
    // Water only below x = 0.3 m: of 40 bones only bone 33 stands in it; its bit wraps to bit 1, and
    // the bits join those the input already holds.
    {
        g_characterWater = {};
        g_characterWater.any = true, g_characterWater.surface = 150.0f, g_characterWater.edgeX = -100.0f;
        StubCharacter c(40);
        for (int i = 0; i < 40; ++i) c.MoveBone(i, MakeVec3(i == 33 ? -2.0f : 2.0f, 0, 1));
        CharacterStepInput in{};
        in.submergedBones = 0x100u;
        SampleCharacterWater(c, in);
        EXPECT_EQ(in.submergedBones, 0x102u);
        EXPECT_EQ(c.water.submergedBones, 0x102u);
    }
}

TEST_F(CharacterWaterTest, ResponseWeightFollowsTheState) {
    struct Case {
        int32_t state;
        int32_t waterMode;
        float start;
        float settles;
    } cases[] = {
        {0, 0, 0.4f, 1.0f}, {0, 0, 1.0f, 1.0f}, {8, 0, 1.0f, 0.34f}, {8, 0, 0.1f, 0.34f},
        {400, 0, 0.7f, 0.34f}, {8, 1, 0.5f, 1.0f}, {7, 0, 0.2f, 0.67f}, {482, 0, 0.2f, 1.1f}, {35, 0, 0.5f, 1.0f},
    };
    for (const Case& k : cases) {
        StubCharacter c(1);
        c.state = k.state;
        c.water.waterMode = k.waterMode;
        c.water.responseWeight = k.start;
        for (int i = 0; i < 400; ++i) UpdateWaterResponseWeight(c);
        EXPECT_NEAR(c.water.responseWeight, k.settles, 0.0051f) << "state " << k.state << " from " << k.start;
    }
    // One step in an ordinary state climbs by 0.005 and no more once above 0.995.
    StubCharacter c(1);
    c.water.responseWeight = 0.5f;
    UpdateWaterResponseWeight(c);
    EXPECT_NEAR(c.water.responseWeight, 0.505f, 1e-6f);
    c.water.responseWeight = 0.996f;
    UpdateWaterResponseWeight(c);
    EXPECT_EQ(c.water.responseWeight, 0.996f);
}

// The attachments' content forces are asked once a bone with that bone's body, the character and its record, and
// only for the limbs while hanging; what they answer adds nothing to the water's push.
TEST_F(CharacterWaterTest, RagdollPassAsksTheContentForcesOfEveryBoneItPushes) {
    struct Call {
        void* character;
        int id, bone;
        PhysRigidBody* body;
    };
    static std::vector<Call> calls;
    calls.clear();
    g_CharacterWaterServices.applyContentForces = [](Vec4* out, void* character, int id, int bone, PhysRigidBody* b) {
        calls.push_back({character, id, bone, b});
        *out = Vec4{100.0f, 100.0f, 100.0f, 0.0f};
    };
    struct Named : StubCharacter {
        Named() : StubCharacter(6) {}
        void* Opaque() override { return this; }
    };
    g_characterWater.any = true, g_characterWater.surface = 300.0f;
    for (int hanging = 0; hanging < 2; ++hanging) {
        calls.clear();
        Named c;
        c.ragdoll = !hanging, c.state = hanging ? 188 : 0, c.characterId = 12;
        CharacterStepInput in{};
        UpdateRagdollWaterForces(c, kCharacterWaterDt, in);
        const std::vector<int> want = hanging ? std::vector<int>{2, 3, 4, 5} : std::vector<int>{0, 1, 2, 3, 4, 5};
        ASSERT_EQ(calls.size(), want.size()) << "hanging " << hanging;
        for (size_t k = 0; k < want.size(); ++k) {
            EXPECT_EQ(calls[k].bone, want[k]);
            EXPECT_EQ(calls[k].body, c.BoneBody(want[k]));
            EXPECT_EQ(calls[k].character, static_cast<void*>(&c));
            EXPECT_EQ(calls[k].id, 12);
        }
    }
    // Not limp and not hanging: nothing is asked.
    calls.clear();
    StubCharacter still(3);
    CharacterStepInput in{};
    UpdateRagdollWaterForces(still, kCharacterWaterDt, in);
    EXPECT_TRUE(calls.empty());
    g_CharacterWaterServices.applyContentForces = nullptr;
}

TEST_F(CharacterWaterTest, RagdollFloatsOnlyWhenLimpAndLiftsByLife) {
    g_characterWater.any = true, g_characterWater.surface = 300.0f;  // bones at 100: sample points 245 under
    // Not limp, not in 7, 188 or 191: nothing.
    {
        StubCharacter c(4);
        CharacterStepInput in{};
        UpdateRagdollWaterForces(c, kCharacterWaterDt, in);
        EXPECT_EQ(Vec3LengthSquared(c.Velocity(0)), 0.0f);
    }
    // A living kind-1 ragdoll gets 85 % of the lift a dead one gets.
    float lift[2] = {};
    for (int dead = 0; dead < 2; ++dead) {
        StubCharacter c(4);
        c.ragdoll = true, c.life = dead;
        CharacterStepInput in{};
        UpdateRagdollWaterForces(c, kCharacterWaterDt, in);
        lift[dead] = c.Velocity(0).z;
        EXPECT_GT(lift[dead], 0.0f);
    }
    EXPECT_NEAR(lift[0] / lift[1], 0.85f, 1e-4f);
    // The all-bones record with every bone under water: the fixed lift 965 whatever the depth and weight.
    float fixed[2] = {};
    for (int deep = 0; deep < 2; ++deep) {
        g_characterWater.surface = deep ? 900.0f : 200.0f;
        StubCharacter c(4);
        c.kind = 2, c.ragdoll = true, c.hasRecord = true, c.record.allBonesFlag = 1;
        c.water.responseWeight = deep ? 0.34f : 1.0f;
        CharacterStepInput in{};
        in.submergedBones = 0xfu;
        UpdateRagdollWaterForces(c, kCharacterWaterDt, in);
        fixed[deep] = c.Velocity(0).z;
    }
    EXPECT_NEAR(fixed[0], fixed[1], 1e-5f);
    EXPECT_NEAR(fixed[0], 0.01f * 965.0f * kCharacterWaterDt / 5.0f, 1e-5f);
}

TEST_F(CharacterWaterTest, HangingLimbsArePushedPerCharacterThroughBonePushes) {
    g_characterWater.any = true, g_characterWater.surface = 300.0f;
    StubCharacter a(6), b(6);
    a.state = 188, b.state = 191;
    b.MoveBone(2, MakeVec3(0, 0, 2.8f));  // b's first limb sits near the surface: a smaller lift
    CharacterStepInput in{};
    for (int i = 0; i < 3; ++i) {
        UpdateRagdollWaterForces(a, kCharacterWaterDt, in);
        UpdateRagdollWaterForces(b, kCharacterWaterDt, in);
    }
    // Only the four limbs, through pushes; no impulse on any body.
    for (int bone = 0; bone < 6; ++bone) {
        EXPECT_EQ(Vec3LengthSquared(a.Velocity(bone)), 0.0f);
        EXPECT_EQ(Vec3LengthSquared(b.Velocity(bone)), 0.0f);
    }
    ASSERT_EQ(a.pushes.size(), 12u);
    for (const auto& p : a.pushes) EXPECT_TRUE(p.bone >= 2 && p.bone <= 5);
    // Alone, a's pushes would be the same whether b hangs beside it or not.
    StubCharacter alone(6);
    alone.state = 188;
    for (int i = 0; i < 3; ++i) UpdateRagdollWaterForces(alone, kCharacterWaterDt, in);
    ASSERT_EQ(alone.pushes.size(), a.pushes.size());
    for (size_t i = 0; i < a.pushes.size(); ++i) EXPECT_EQ(a.pushes[i].push.z, alone.pushes[i].push.z) << i;
    EXPECT_NE(a.water.limbPush.z, b.water.limbPush.z);
}

TEST_F(CharacterWaterTest, RagdollGuardsLargeSkeletonsRacingBodiesAndBadWater) {
    g_characterWater.any = true, g_characterWater.surface = 300.0f;
    // 40 bones, a weight table of 3 and the all-bones record: the mask compares 32 bits, the weights
    // fall back to bone 0's.
    {
        StubCharacter c(40);
        c.ragdoll = true, c.hasRecord = true, c.record.allBonesFlag = 1;
        c.weights = {2.0f, 9.0f, 9.0f};
        CharacterStepInput in{};
        in.submergedBones = 0xffffffffu;
        UpdateRagdollWaterForces(c, kCharacterWaterDt, in);
        const float expected = 0.01f * 2.0f * 965.0f * kCharacterWaterDt / 5.0f;
        EXPECT_NEAR(c.Velocity(39).z, expected, 1e-5f);
        EXPECT_NEAR(c.Velocity(0).z, expected, 1e-5f);
    }
    // A jet-like external push along z is refused for a body already rising faster than 15 m/s.
    {
        g_PhysicsBlasts.sampleAtPoint = [](const Vec3&, uint32_t, int) { return MakeVec3(0, 0, 3000.0f); };
        StubCharacter c(2);
        c.ragdoll = true;
        c.SetVelocity(0, MakeVec3(0, 0, 16.0f));
        c.SetVelocity(1, MakeVec3(0, 0, 1.0f));
        CharacterStepInput in{};
        UpdateRagdollWaterForces(c, kCharacterWaterDt, in);
        // Bone 1 gets the blast's share; bone 0 only the clamped water impulse.
        EXPECT_GT(c.Velocity(1).z - 1.0f, 3000.0f * kCharacterWaterDt / 2.0f / 5.0f * 0.99f);
        EXPECT_LT(c.Velocity(0).z - 16.0f, 3000.0f * kCharacterWaterDt / 2.0f / 5.0f * 0.5f);
        g_PhysicsBlasts = {};
    }
    // Non-finite water from the seam reaches no body.
    {
        g_characterWater.depthOverride = std::numeric_limits<float>::quiet_NaN();
        g_characterWater.flowX = std::numeric_limits<float>::infinity();
        StubCharacter c(4);
        c.ragdoll = true;
        CharacterStepInput in{};
        in.rootImmersion = 1.0f;
        UpdateRagdollWaterForces(c, kCharacterWaterDt, in);
        for (int bone = 0; bone < 4; ++bone) EXPECT_EQ(Vec3LengthSquared(c.Velocity(bone)), 0.0f);
        SampleCharacterWater(c, in);
        EXPECT_EQ(in.noWater, 1);
        EXPECT_TRUE(std::isfinite(in.rootImmersion));
    }
}

// A blast's share on a ragdoll's bone takes its speed along the push to at most 15 m/s, whatever the bone weighs: a
// light bone at rest or moving into the push gains up to that speed, one already faster away gains nothing, and a heavy
// bone takes its share whole. Before, a hand of 0.3 kg by the kit's blast gained some 800 m/s in one step and left the
// room through its wall.
TEST_F(CharacterWaterTest, ABlastTakesARagdollBoneNoFasterThanFifteen) {
    g_PhysicsBlasts.sampleAtPoint = [](const Vec3&, uint32_t, int) { return MakeVec3(6000.0f, 0, 0); };
    const float share = 6000.0f * kCharacterWaterDt / 2.0f;  // two bones share it
    const struct {
        float mass, before, after;  // m/s along the push
    } cases[] = {
        {0.3f, 0.0f, 15.0f}, {0.3f, -20.0f, 15.0f}, {0.3f, 10.0f, 15.0f}, {0.3f, 20.0f, 20.0f},
        {2.0f, 0.0f, 15.0f}, {20.0f, 0.0f, share / 20.0f}, {20.0f, 3.0f, 3.0f + share / 20.0f},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << k.mass << " kg at " << k.before << " m/s");
        StubCharacter c(2);
        c.ragdoll = true;
        c.BoneBody(1)->SetMass(k.mass);
        c.SetVelocity(1, MakeVec3(k.before, 0, 0));
        CharacterStepInput in{};
        UpdateRagdollWaterForces(c, kCharacterWaterDt, in);
        EXPECT_NEAR(c.Velocity(1).x, k.after, 1e-3f * std::max(1.0f, k.after));
    }
}

TEST_F(CharacterWaterTest, SwimDriveAndLevelling) {
    struct Case {
        const char* what;
        float a, b;
        uint8_t surfaceSwim;
        Vec3 wanted;
        Vec3 axis;
        Vec3 dv;  // velocity change of a 2 kg swim body
    };
    const float k = 150.0f * kCharacterWaterDt;
    const Case cases[] = {
        // With no drive and no surface swim only the levelling runs: the axis at 0.5 rad is level.
        {"no drive, levelled axis", 0, 0, 0, MakeVec3(0, 1, 0), MakeVec3(0, std::cos(0.5f), std::sin(0.5f)),
         MakeVec3(0, 0, 0)},
        {"forward drive", 1, 0, 0, MakeVec3(0, 1, 0), MakeVec3(0, std::cos(0.5f), std::sin(0.5f)),
         MakeVec3(0, k / 2, 0)},
        {"side drive", 0, 1, 0, MakeVec3(0, 1, 0), MakeVec3(0, std::cos(0.5f), std::sin(0.5f)), MakeVec3(k / 2, 0, 0)},
        // Surface swimming with zero inputs: wanted along the right axis gives both impulses, along
        // the forward axis neither (the levelling target is the tilt offset 0, the axis horizontal).
        {"surface, wanted right", 0, 0, 1, MakeVec3(1, 0, 0), MakeVec3(0, 1, 0), MakeVec3(k / 2, k / 2, 0)},
        {"surface, wanted forward", 0, 0, 1, MakeVec3(0, 1, 0), MakeVec3(0, 1, 0), MakeVec3(0, 0, 0)},
        // A non-finite drive is skipped.
        {"non-finite drive", 1, 0, 0, MakeVec3(std::numeric_limits<float>::quiet_NaN(), 1, 0),
         MakeVec3(0, std::cos(0.5f), std::sin(0.5f)), MakeVec3(0, 0, 0)},
    };
    for (const Case& t : cases) {
        StubCharacter c(2);
        c.state = 104;
        c.swim = MakeBody(MakeVec3(0, 0, 0), 2.0f);
        c.swimAxis = t.axis;
        c.levellingOff = true;
        CharacterStepInput in{};
        in.drive[0] = t.a, in.drive[1] = t.b, in.surfaceSwim = t.surfaceSwim;
        in.wantedDirection[0] = t.wanted.x, in.wantedDirection[1] = t.wanted.y;
        ApplySwimImpulses(c, in, kCharacterWaterDt);
        const Vec3 v = c.swim->GetLinearVelocity();
        EXPECT_NEAR(v.x, t.dv.x, 1e-4f) << t.what;
        EXPECT_NEAR(v.y, t.dv.y, 1e-4f) << t.what;
        EXPECT_NEAR(v.z, t.dv.z, 1e-4f) << t.what;
        EXPECT_TRUE(IsFiniteVec(v)) << t.what;
    }
    // A level axis outside surface swimming is tilted toward 0.5 rad: the first impulse pushes the
    // mirrored point down, the body turns.
    StubCharacter c(2);
    c.pairs[2][0] = 0, c.pairs[2][1] = 0;
    c.state = 0;
    c.swim = MakeBody(MakeVec3(0, 0.5f, 0.5f), 2.0f);
    c.swimAxis = MakeVec3(0, 1, 0);
    CharacterStepInput in{};
    LevelSwimBody(c, in, kCharacterWaterDt);
    EXPECT_GT(Vec3LengthSquared(c.swim->GetAngularVelocity()), 0.0f);
}

TEST_F(CharacterWaterTest, VibrationWaitsForTheMainThreadAndShakesKickTheVariables) {
    StubCharacter player(1), other(1);
    player.kind = 0;
    player.vars[80] = 0.5f, player.vars[81] = 0.0f, player.vars[82] = 0.2f;
    other.vars = player.vars;
    ApplyBehaviourVibration(other);
    EXPECT_EQ(DrainWaterPadVibration(), 0);
    ApplyBehaviourVibration(player);
    ApplyBehaviourVibration(player);
    EXPECT_EQ(DrainWaterPadVibration(), 1);  // the latest request, started once
    EXPECT_EQ(DrainWaterPadVibration(), 0);

    // Without a shake fragment the remembered intensity is 1 and nothing is written.
    KickBehaviourOnCameraShake(player);
    EXPECT_EQ(RememberedShakeIntensity(), 1.0f);
    EXPECT_EQ(player.vars.count(93), 0u);
    static float s_intensity;
    static int s_active;
    static float s_elapsed;
    g_CharacterWaterServices.cameraShake = [](float* i, int* a, float* e) {
        *i = s_intensity, *a = s_active, *e = s_elapsed;
        return 1;
    };
    // A shake starting (elapsed 0) at intensity 0.8, remembered 1: kick of 100.
    s_intensity = 0.8f, s_active = 1, s_elapsed = 0.0f;
    KickBehaviourOnCameraShake(player);
    ASSERT_EQ(player.vars.count(93), 1u);
    for (int id : {93, 94, 95}) EXPECT_LE(std::fabs(player.vars[id]), 0.5f * 0.8f * 100.0f + 1e-4f);
    // Running on (elapsed above 0) without a rise: nothing new.
    player.vars.clear();
    s_elapsed = 0.1f;
    KickBehaviourOnCameraShake(player);
    EXPECT_EQ(player.vars.count(93), 0u);
    // A jump by more than 0.5 kicks with 150.
    s_intensity = 2.0f;
    KickBehaviourOnCameraShake(player);
    ASSERT_EQ(player.vars.count(95), 1u);
    EXPECT_LE(std::fabs(player.vars[95]), 0.5f * 2.0f * 150.0f + 1e-4f);
    EXPECT_EQ(RememberedShakeIntensity(), 2.0f);
}

TEST_F(CharacterWaterTest, BehaviourRequestsFollowTheDepth) {
    struct Case {
        const char* what;
        int32_t kind, state;
        float imm, depth, second, floorHeight;
        uint32_t submerged, flags2;
        std::vector<int32_t> basic, full;
        int32_t mode;  // 7: unchanged from 7
    };
    const Case cases[] = {
        {"root 1 m under", 1, 0, 1.0f, 3.0f, -1.0f, 2.0f, 1, 0, {10}, {}, 1},
        {"root 2.5 m under", 1, 0, 2.5f, 3.0f, 0.5f, 0.5f, 1, 0, {10}, {}, 2},
        {"root 2.5 m under, gate shut", 1, 0, 2.5f, 3.0f, 0.5f, 0.5f, 1, 0x20u, {}, {}, 2},
        {"root 0.6 m under", 1, 0, 0.6f, 3.0f, -1.0f, 2.0f, 1, 0, {39}, {}, 7},
        // Standing where no water lies under her she is out of the water (this case kept the mode at 7: after a
        // climb out of the water by the hands her treading mode stayed, and the player then sought no targets).
        {"no water column", 1, 0, 2.5f, 0.0f, 0.5f, 0.5f, 1, 0, {}, {}, 0},
        {"a film of water under her", 0, 0, -1.0f, 0.04f, -1.0f, 2.0f, 0x1ffffu, 0, {}, {}, 0},
        {"kind 2", 2, 0, 2.5f, 3.0f, 0.5f, 0.5f, 1, 0, {}, {}, 7},
        {"kind 6", 6, 0, 2.5f, 3.0f, 0.5f, 0.5f, 1, 0, {}, {}, 7},
        {"kind 7", 7, 0, 2.5f, 3.0f, 0.5f, 0.5f, 1, 0, {}, {}, 7},
        // In state 10 with no bone under water the last word is full 0 and mode 0.
        {"state 10 without submerged bones", 0, 10, 1.0f, 3.0f, -0.5f, 2.0f, 0, 0, {}, {10, 0}, 0},
        {"state 10 with submerged bones", 0, 10, 1.0f, 3.0f, -0.5f, 2.0f, 1, 0, {}, {10}, 1},
        {"default handler, kind 1 out of the water", 1, 50, 0.2f, 3.0f, -1.0f, 2.0f, 1, 0, {}, {}, 7},
        {"default handler, kind 12 deep", 12, 50, 0.8f, 3.0f, -1.0f, 2.0f, 1, 0, {}, {10}, 7},
        // Climbed out of the water by the hands (the hang's state 214): no water under her ends the water mode,
        // whatever her bones' unsampled mask says; over the water it stays.
        {"default handler, out of the water", 0, 214, -1.0f, 0.0f, -1.0f, 0.0f, 0x1ffffu, 0, {}, {}, 0},
        {"default handler, over the water", 0, 214, 0.2f, 3.0f, -1.0f, 2.0f, 2, 0, {}, {}, 7},
    };
    for (const Case& t : cases) {
        StubCharacter c(2);
        c.kind = t.kind, c.state = t.state, c.flags[2] = t.flags2;
        c.water.waterMode = 7;
        CharacterStepInput in{};
        in.rootImmersion = t.imm, in.rootDepth = t.depth, in.secondBoneImmersion = t.second;
        in.rootFloorHeight = t.floorHeight, in.submergedBones = t.submerged;
        UpdateCharacterWaterState(c, in);
        EXPECT_EQ(c.requests, t.basic) << t.what;
        EXPECT_EQ(c.fullRequests, t.full) << t.what;
        EXPECT_EQ(c.water.waterMode, t.mode) << t.what;
        if (t.kind != 2 && t.kind != 6 && t.kind != 7) { EXPECT_EQ(in.airAboveWater, 1) << t.what; }
    }
    // A selected chapter with the world frozen: state 10 leaves the water, state 0 does nothing.
    const int32_t chapter = ChapterSelectValue, freeze = WorldFreezeFlag;
    ChapterSelectValue = 2, WorldFreezeFlag = 1;
    for (int32_t state : {10, 0}) {
        StubCharacter c(2);
        c.state = state;
        c.water.waterMode = 7;
        CharacterStepInput in{};
        in.rootImmersion = 2.5f, in.rootDepth = 3.0f;
        UpdateCharacterWaterState(c, in);
        EXPECT_EQ(c.requests, state == 10 ? std::vector<int32_t>{0} : std::vector<int32_t>{}) << state;
        EXPECT_EQ(c.water.waterMode, state == 10 ? 0 : 7) << state;
    }
    ChapterSelectValue = chapter, WorldFreezeFlag = freeze;
}

// Body points at x = 3.6 m, 1 m up, in a map with one jet at (0, 0, 1) m along +x: every point is
// far out on the jet's axis, where it pushes with its velocity once; the five points average to it.
class CharacterWaterPushTest : public PhysicsFixture {
protected:
    void SetUp() override {
        PhysicsFixture::SetUp();
        g_characterWater = {};
        InstallStubWater();
        const int rect = AddRect(-1000, -1000, 1000, 1000, 0, -500, 1);
        region = map->AddRegionWithRect(rect);
        map->GetRect(rect)->region = region;
    }
    void TearDown() override {
        g_PhysicsWater = {};
        PhysicsFixture::TearDown();
    }
    void SetJet(float speed) { SetOneJet(region, speed); }
    // Bones: 0 pelvis (first tracked), 1 head, 2-3 hands, 4-5 feet.
    static void Place(StubCharacter& c) {
        c.MoveBone(0, MakeVec3(3.6f, 0, 1.0f));
        c.MoveBone(1, MakeVec3(3.6f, 0, 1.3f));
        for (int b = 2; b < 6; ++b) c.MoveBone(b, MakeVec3(3.6f, 0, 1.0f));
    }
    int region = -1;
};

TEST_F(CharacterWaterPushTest, KnockOverAndTheLengthLimit) {
    struct Case {
        const char* what;
        float jet, rootImmersion;
        bool player, cover, coverForward;
        int32_t request;  // -1 none
        float pushX;
    };
    const Case cases[] = {
        {"push 60: moment 30", 60, -0.5f, false, false, false, -1, 60},
        {"push 120: moment 60", 120, -0.5f, false, false, false, 9, 120},
        {"push 130 kept whole when knocked", 130, -0.5f, false, false, false, 9, 130},
        {"push 130 clamped when standing", 130, -0.3f, false, false, false, -1, 125},
        {"in cover, bones along forward", 120, -0.5f, false, true, true, 613, 0},
        {"in cover, bones against forward", 120, -0.5f, false, true, false, 612, 0},
        {"the player is never knocked here", 120, -0.5f, true, false, false, -1, 120},
    };
    for (const Case& t : cases) {
        SetJet(t.jet);
        StubCharacter c(6);
        Place(c);
        c.kind = t.player ? 0 : 1;
        c.group2 = true;  // swimming: the push of a non-player character is kept
        c.cover = t.cover, c.coverForward = t.coverForward;
        c.tuning.sweepable = 1;
        for (int i = 0; i < 5; ++i) c.regions[i] = region;
        CharacterStepInput in{};
        in.rootImmersion = t.rootImmersion;
        UpdateCharacterWaterPush(c, in);
        if (t.request < 0) {
            EXPECT_TRUE(c.requests.empty()) << t.what;
        } else {
            ASSERT_EQ(c.requests.size(), 1u) << t.what;
            EXPECT_EQ(c.requests[0], t.request) << t.what;
        }
        EXPECT_NEAR(c.water.push.x, t.pushX, 0.01f) << t.what;  // in cover the push is dropped
        EXPECT_NEAR(c.water.push.z, t.cover ? 0.0f : -6.19f, 1e-4f) << t.what;
        EXPECT_EQ(c.water.pushCopy.x, c.water.push.x) << t.what;
    }
}

// The regions under a character are found in every step, also for the kinds the water leaves alone: a body that
// never learns it stands over the map has its death's ragdoll refused as a short fall off it.
TEST_F(CharacterWaterPushTest, EveryKindButASkippedOneFindsTheRegionsUnderIt) {
    g_characterWater.any = true, g_characterWater.surface = 500.0f;
    struct Case {
        int32_t kind;
        bool skip;
        int32_t expected;  // -2: the region of the map's rectangle
    } cases[] = {{1, false, -2}, {3, false, -2}, {4, false, -2}, {11, false, -2}, {3, true, -7}, {1, true, -7}};
    for (const Case& k : cases) {
        StubCharacter c(6);
        Place(c);
        c.kind = k.kind, c.skip = k.skip;
        CharacterStepInput in{};
        UpdateCharacterWater(c, in);
        const int32_t want = k.expected == -2 ? region : k.expected;
        EXPECT_EQ(c.regions[0], want) << "kind " << k.kind << (k.skip ? " skipped" : "");
        EXPECT_EQ(c.regions[1], want) << "kind " << k.kind << (k.skip ? " skipped" : "");
        // Entries 0 and 1 (pelvis and bone 0) are the ones the ragdoll request reads. The water itself still leaves
        // the excluded kinds and the skipped ones alone.
        if (k.kind != 1 || k.skip) { EXPECT_EQ(Vec3LengthSquared(c.Velocity(0)), 0.0f) << "kind " << k.kind; }
    }
}

TEST_F(CharacterWaterPushTest, DampingPaddleGainDepthAndGate) {
    struct Case {
        const char* what;
        float pushDamping, paddleGain;
        float factor;
    } cases[] = {
        {"damping 4", 4, 0, 0.9f},  {"damping 0", 0, 0, 1.0f},   {"damping 6", 6, 0, 1.0f},
        {"paddle 1.5", 0, 1.5f, 4.0f}, {"paddle 1.49", 0, 1.49f, 1.49f * 2.0f / 3.0f}, {"paddle 2", 0, 2.0f, 1.0f},
    };
    SetJet(10);
    for (const auto& t : cases) {
        StubCharacter c(6);
        Place(c);
        c.kind = 0;
        c.tuning.sweepable = 1, c.tuning.pushDamping = t.pushDamping, c.tuning.paddleGain = t.paddleGain;
        CharacterStepInput in{};
        in.rootImmersion = 0.0f;
        UpdateCharacterWaterPush(c, in);
        EXPECT_NEAR(c.water.push.x, 10.0f * t.factor, 1e-3f) << t.what;
    }
    // Still water 0.7 m over the root with the feet under it: in water, not deep, so no vertical part;
    // 0.9 m over it is deep and lifts. Without the feet under water the gate drops the push.
    SetJet(0);
    g_characterWater.any = true, g_characterWater.surface = 170.0f;
    struct Depth {
        float rootImmersion;
        uint32_t submerged;
        bool lifts, kept;
    } depths[] = {{0.7f, 0x30u, false, false}, {0.9f, 0x30u, true, true}, {0.9f, 0x10u, true, false}};
    for (const Depth& d : depths) {
        StubCharacter c(6);
        Place(c);
        c.kind = 0;
        CharacterStepInput in{};
        in.rootImmersion = d.rootImmersion;
        in.submergedBones = d.submerged;
        UpdateCharacterWaterPush(c, in);
        if (d.kept && d.lifts) {
            EXPECT_GT(c.water.push.z, 0.0f) << d.rootImmersion;
            EXPECT_LE(c.water.push.z, 60.0f - 6.19f) << d.rootImmersion;
        } else {
            EXPECT_EQ(c.water.push.z, 0.0f) << d.rootImmersion << " " << d.submerged;
        }
        EXPECT_GT(c.water.wetFraction, 0.0f);
    }
    // Non-finite water (an infinite flow, then a NaN depth) gives a finite push.
    for (int bad = 0; bad < 2; ++bad) {
        g_characterWater.flowX = std::numeric_limits<float>::infinity();
        if (bad) g_characterWater.depthOverride = std::numeric_limits<float>::quiet_NaN();
        StubCharacter c(6);
        Place(c);
        c.kind = 0;
        CharacterStepInput in{};
        in.rootImmersion = 2.0f;
        in.submergedBones = 0x30u;
        UpdateCharacterWaterPush(c, in);
        EXPECT_TRUE(IsFiniteVec(MakeVec3(c.water.push.x, c.water.push.y, c.water.push.z))) << bad;
    }
}

}  // namespace
