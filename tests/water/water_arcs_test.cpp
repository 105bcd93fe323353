#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "app/core/random.h"
#include "ai/actors/actor_manager.h"
#include "render/light_record.h"
#include "water/water_arcs.h"

namespace {

// A bolt system that records what it is asked: every kind has reach 1000 (kinds 0..2), a bolt lives until the
// test ends it.
struct BoltCall {
    int32_t kind;
    float strength;
    Vec3 from, to;
};
struct FakeBolts {
    std::vector<BoltCall> calls;
    WaterArcBoltState slots[kWaterArcLights];
};
FakeBolts* g_bolts = nullptr;

WaterArcBoltServices Fake() {
    WaterArcBoltServices s;
    s.start = [](int32_t kind, float strength, const Vec3& from, const Vec3& to) -> int32_t {
        for (int32_t i = 0; i < kWaterArcLights; ++i) {
            WaterArcBoltState& b = g_bolts->slots[i];
            if (b.active) continue;
            b = {1, 0xFF8888FFu, Vec3Scale(Vec3Add(from, to), 0.5f), 40.0f};
            g_bolts->calls.push_back({kind, strength, from, to});
            return i;
        }
        return -1;
    };
    s.update = [] {};
    s.state = [](int32_t bolt, WaterArcBoltState& out) {
        if (bolt < 0 || bolt >= kWaterArcLights || !g_bolts->slots[bolt].active) return 0;
        out = g_bolts->slots[bolt];
        return 1;
    };
    s.reach = [](int32_t kind) { return kind >= 0 && kind < 3 ? 1000.0f : -1.0f; };
    return s;
}

// Still water whose surface is 100 up (z -100) wherever x < 2000.
float Surface(const Vec4& p) { return p.x < 2000.0f ? 100.0f : -1e8f; }

struct Scene {
    FakeBolts bolts;
    std::unique_ptr<WaterArcs> arcs = std::make_unique<WaterArcs>();
    CActor people[3] = {};
    std::vector<CActor*> list;
    uint32_t now = 1000;
    int32_t playerFlag = 0;  // the player a target without the health test
    Scene() {
        g_bolts = &bolts;
        RandomState = 1u;
        EmptyActiveLightSlots();
        InitWaterArcs(*arcs);
        arcs->bolts = Fake();
    }
    ~Scene() {
        EmptyActiveLightSlots();
        g_bolts = nullptr;
    }
    CActor& Person(int i, int32_t type, Vec3 at, float health = 1.0f) {
        CActor& c = people[i];
        c = CActor{};
        c.m_eType = type, c.m_vPosition = at, c.m_fHealth = health, c.m_iRegion = -1;
        c.shockInterval = kActorShockInterval;
        list.push_back(&c);
        return c;
    }
    int32_t Emitter(Vec3 at, float strength = 0.25f) {
        return StartWaterArcEmitter(*arcs, {at.x, at.y, at.z, 0.0f}, {1, 0, 0, 0}, -1, 0, strength, 0.5f,
                                    MakeVec3(0, 0, -1));
    }
    void Update(uint32_t step = 100) {
        now += step;
        WaterArcWorld w;
        w.surfaceHeight = Surface;
        w.characters = list.data();
        w.characterCount = int32_t(list.size());
        w.now = now;
        w.playerWithoutHealthTest = playerFlag;
        UpdateWaterArcs(*arcs, w);
    }
    void EndBolts() {
        for (WaterArcBoltState& b : bolts.slots) b.active = 0;
    }
    int Sparks() const {
        int n = 0;
        for (const BoltCall& c : bolts.calls) n += c.kind == 1 && c.from.z == -100.0f;
        return n;
    }
};

TEST(WaterArcs, UnderWaterAnEmitterShocksAndSparksAboveItOnlyThrowsBolts) {
    const struct {
        float z;
        bool inWater;
    } cases[] = {{-95.0f, true}, {-150.0f, false}};
    for (const auto& c : cases) {
        Scene s;
        CActor& player = s.Person(0, ActorType_Player, MakeVec3(60.0f, 0.0f, c.z + 90.0f), 0.9f);
        // A second character in reach, further off and 80 below the emitter: shocked in water without the bolt.
        CActor& diver = s.Person(1, ActorType_Cindral, MakeVec3(0.0f, 150.0f, c.z + 100.0f), 0.6f);
        ASSERT_EQ(s.Emitter(MakeVec3(0.0f, 0.0f, c.z)), 0);
        s.Update();
        s.Update();
        ASSERT_FALSE(s.bolts.calls.empty());
        const BoltCall& first = s.bolts.calls[0];
        EXPECT_EQ(first.kind, 0);
        EXPECT_FLOAT_EQ(first.strength, 0.25f);
        EXPECT_FLOAT_EQ(first.to.x, player.m_vPosition.x) << "the player, nearest, takes the bolt";
        EXPECT_EQ(player.shocked, c.inWater ? 1 : 0) << c.z;
        EXPECT_FLOAT_EQ(player.pendingShock, c.inWater ? 0.7f : 0.0f);
        EXPECT_EQ(diver.shocked, c.inWater ? 1 : 0);
        EXPECT_NEAR(diver.pendingShock, c.inWater ? 0.6f : 0.0f, 1e-4f);
        // 100 ms at a reach of 250: 100 x 0.01 x trunc(2 pi x 2.5^2) x 0.25 = 9.75, nine sparks and 0.75 carried.
        if (c.inWater) {
            EXPECT_EQ(s.Sparks(), 9) << "the first update has no time before it";
            for (const BoltCall& b : s.bolts.calls) {
                if (b.kind == 1) {
                    EXPECT_LE(std::hypot(b.from.x, b.from.y, b.from.z - c.z), 250.0f);
                }
            }
        } else {
            EXPECT_EQ(s.Sparks(), 0);
            EXPECT_EQ(s.arcs->emitters[0].sparkAccumulator, 0.0f);
        }
    }
}

// The physics step's worker draws the shared generator while the game updates: the arcs draw their own, so a replay
// strikes and sparks alike and the shared sequence is left to the others.
TEST(WaterArcs, TheSameEmittersStrikeAndSparkAlikeWhateverTheSharedGeneratorHolds) {
    auto run = [](uint32_t shared) {
        Scene s;
        RandomState = shared;
        s.Emitter(MakeVec3(0.0f, 0.0f, -95.0f));
        for (int f = 0; f < 4; ++f) {
            s.Update();
            s.EndBolts();
        }
        EXPECT_EQ(RandomState.load(), shared);
        std::vector<float> out;
        for (const BoltCall& c : s.bolts.calls) out.insert(out.end(), {float(c.kind), c.to.x, c.to.y, c.from.x});
        return out;
    };
    const std::vector<float> first = run(3u);
    EXPECT_GT(first.size(), 4u * 10u);
    EXPECT_EQ(first, run(0xCAFEu));
}

TEST(WaterArcs, TwoEmittersArcToEachOtherAndACloserCharacterTakesTheBoltInstead) {
    Scene s;
    ASSERT_EQ(s.Emitter(MakeVec3(0.0f, 0.0f, -150.0f)), 0);
    ASSERT_EQ(s.Emitter(MakeVec3(100.0f, 0.0f, -150.0f)), 1);
    s.Update();
    ASSERT_EQ(s.bolts.calls.size(), 2u);
    EXPECT_FLOAT_EQ(s.bolts.calls[0].to.x, 100.0f);
    EXPECT_FLOAT_EQ(s.bolts.calls[1].to.x, 0.0f);
    // While their bolts live the emitters start none.
    s.Update();
    EXPECT_EQ(s.bolts.calls.size(), 2u);
    s.Person(0, ActorType_Engineer, MakeVec3(-40.0f, 0.0f, -150.0f));
    s.EndBolts();
    s.Update();
    ASSERT_EQ(s.bolts.calls.size(), 4u);
    EXPECT_FLOAT_EQ(s.bolts.calls[2].to.x, -40.0f) << "closer than the other emitter";
    EXPECT_FLOAT_EQ(s.bolts.calls[3].to.x, 0.0f) << "the second emitter's nearest is still the first";
    // Nothing in reach: a random bolt of the full reach, in the emitter's hemisphere (up, -z).
    Scene lone;
    lone.Emitter(MakeVec3(0.0f, 0.0f, -150.0f));
    lone.Person(0, ActorType_Player, MakeVec3(0.0f, 900.0f, -150.0f));
    lone.Person(1, ActorType_Incidental, MakeVec3(10.0f, 0.0f, -150.0f));
    lone.Person(2, ActorType_Cindral, MakeVec3(0.0f, 20.0f, -150.0f), 0.0f);
    lone.Update();
    ASSERT_EQ(lone.bolts.calls.size(), 1u);
    const Vec3 d = Vec3Sub(lone.bolts.calls[0].to, lone.bolts.calls[0].from);
    EXPECT_NEAR(Vec3Length(d), 250.0f, 0.01f) << "the other kinds and the dead are not targets";
    EXPECT_LE(d.z, 0.0f);
}

// The boss head (kind 14) is struck at its tracked part: nearer to the emitter than a soldier there, it takes the
// bolt though its actor position is out of reach; without the part (null hook or none given) its actor position.
// The player without health is a target only under the game's flag.
static Vec3 s_trackedPart;
TEST(WaterArcs, AKind14CharacterIsStruckAtItsTrackedPartAndTheFlaggedPlayerWithoutHealth) {
    const auto saved = g_WaterArcTrackedPart;
    const struct {
        const char* what;
        bool (*part)(const CActor&, Vec3*);
        float boltX;  // where the bolt ends
    } cases[] = {{"its tracked part", [](const CActor&, Vec3* p) { return *p = s_trackedPart, true; }, 30.0f},
                 {"no part given", [](const CActor&, Vec3*) { return false; }, 80.0f},
                 {"no hook", nullptr, 80.0f}};
    for (const auto& c : cases) {
        g_WaterArcTrackedPart = c.part;
        s_trackedPart = MakeVec3(30.0f, 0.0f, -150.0f);
        Scene s;
        s.Person(0, ActorType_PyraHead, MakeVec3(0.0f, 2000.0f, -150.0f));
        s.Person(1, ActorType_Cindral, MakeVec3(80.0f, 0.0f, -150.0f));
        ASSERT_EQ(s.Emitter(MakeVec3(0.0f, 0.0f, -150.0f)), 0);
        s.Update();
        ASSERT_EQ(s.bolts.calls.size(), 1u) << c.what;
        EXPECT_FLOAT_EQ(s.bolts.calls[0].to.x, c.boltX) << c.what;
    }
    g_WaterArcTrackedPart = saved;
    // The player without health is a target only under the game's flag (the invulnerability switch).
    for (const int32_t flag : {0, 1}) {
        Scene s;
        s.playerFlag = flag;
        s.Person(0, ActorType_Player, MakeVec3(40.0f, 0.0f, -150.0f), 0.0f);
        ASSERT_EQ(s.Emitter(MakeVec3(0.0f, 0.0f, -150.0f)), 0);
        s.Update();
        ASSERT_EQ(s.bolts.calls.size(), 1u);
        EXPECT_EQ(s.bolts.calls[0].to.x == 40.0f, flag == 1) << "flag " << flag;
    }
}

TEST(WaterArcs, AShockLandsOnlyOnceAnIntervalHasPassedAndTakesTheStrongerValue) {
    const struct {
        int32_t type;
        float health, value;
    } cases[] = {{ActorType_Player, 0.9f, 0.7f},
                 {ActorType_Player, 0.5f, 0.35f},
                 {ActorType_Player, 0.1f, 0.2f},
                 {ActorType_Cindral, 0.6f, 0.59999f}};
    for (const auto& c : cases) {
        CActor a = {};
        a.m_eType = c.type, a.m_fHealth = c.health, a.shockInterval = 1000;
        ASSERT_EQ(ShockCharacter(a, {5.0f, 6.0f, 7.0f, 0.0f}, 5000), 1);
        EXPECT_NEAR(a.pendingShock, c.value, 1e-5f);
        EXPECT_EQ(a.shocked, 1);
        EXPECT_EQ(a.shockSource.y, 6.0f);
        a.shocked = 0;
        a.m_fHealth = 1.0f;
        EXPECT_EQ(ShockCharacter(a, {}, 5999), 0) << "within the interval";
        EXPECT_EQ(a.shocked, 0);
        EXPECT_EQ(ShockCharacter(a, {}, 6000), 1);
        EXPECT_GE(a.pendingShock, c.value) << "the pending shock keeps the stronger";
    }
}

TEST(WaterArcs, BoltLightsFollowTheirBoltsAndStayUnregisteredWhileTheActiveListIsFull) {
    Scene s;
    std::vector<KLLight> others(kActiveLightSlots);
    for (KLLight& l : others) ASSERT_LT(RegisterActiveLight(&l), kActiveLightSlots);
    s.Emitter(MakeVec3(0.0f, 0.0f, -150.0f));
    s.Person(0, ActorType_Player, MakeVec3(50.0f, 0.0f, -150.0f));
    s.Update();
    const int32_t bolt = s.arcs->emitters[0].bolt;
    ASSERT_GE(bolt, 0);
    const KLLight& light = s.arcs->lights[bolt];
    EXPECT_EQ(light.flags & kLightFlagOff, 0u) << "lit";
    EXPECT_EQ(light.registered, 0) << "192 lights are active already";
    EXPECT_FLOAT_EQ(light.position.x, 25.0f) << "at the bolt";
    EXPECT_FLOAT_EQ(light.outerRadius, 40.0f);
    EXPECT_NEAR(light.colour.x, 0x88 / 255.0f, 1e-6f);
    UnregisterActiveLight(&others[0]);
    s.Update();
    EXPECT_EQ(light.registered, 1) << "a freed slot takes it";
    StopWaterArcEmitter(*s.arcs, 0);
    s.EndBolts();
    s.Update();
    EXPECT_NE(light.flags & kLightFlagOff, 0u) << "its bolt ended: dark";
    EXPECT_EQ(light.registered, 0);
}

TEST(WaterArcs, SixteenEmittersAtMostEachStartAndStopHeard) {
    Scene s;
    static std::vector<int32_t> heard;
    heard.clear();
    g_WaterArcSoundHooks.emitterStarted = [](int32_t slot, const Vec4&) {
        heard.push_back(slot);
        return slot + 20;
    };
    g_WaterArcSoundHooks.emitterStopped = [](int32_t slot, int32_t tracked) {
        EXPECT_EQ(tracked, slot + 20) << "the hum the start gave";
        heard.push_back(100 + slot);
    };
    for (int i = 0; i < kWaterArcEmitters; ++i) EXPECT_EQ(s.Emitter(MakeVec3(float(i) * 1000.0f, 0, -150)), i);
    EXPECT_EQ(s.Emitter(MakeVec3(0, 0, -150)), -1);
    EXPECT_EQ(StopWaterArcEmitter(*s.arcs, 3), 1);
    EXPECT_EQ(StopWaterArcEmitter(*s.arcs, 3), 0);
    EXPECT_EQ(StopWaterArcEmitter(*s.arcs, 16), 0);
    EXPECT_EQ(StopWaterArcEmitter(*s.arcs, -1), 0);
    EXPECT_EQ(s.Emitter(MakeVec3(NAN, 0, -150)), -1);
    EXPECT_EQ(s.Emitter(MakeVec3(5, 0, -150), INFINITY), -1);
    EXPECT_EQ(s.Emitter(MakeVec3(5, 0, -150)), 3) << "the first free slot";
    g_WaterArcSoundHooks = {};
    ASSERT_EQ(heard.size(), 18u);
    EXPECT_EQ(heard[16], 103);
    EXPECT_EQ(heard[17], 3);
}

// The electrified-water records are the emitters' bolts: in use while the bolt lives, the strength the emitter's
// reach, the crackle touched only for those in the water, the emitter's record gone with its bolt.
TEST(WaterArcs, ElectrifiedRecordsAreTheEmittersLiveBoltsAndOnlyThoseInTheWaterCrackle) {
    Scene s;
    static std::vector<std::pair<int32_t, float>> touched;
    static int links = 0;
    touched.clear();
    links = 0;
    g_WaterArcSoundHooks.touchWaterArc = [](int32_t record, const Vec4& at) { touched.push_back({record, at.z}); };
    g_WaterArcSoundHooks.linkTrackedSounds = [] { ++links; };
    const int32_t under = s.Emitter(MakeVec3(0.0f, 0.0f, -95.0f));
    const int32_t above = s.Emitter(MakeVec3(5000.0f, 0.0f, -150.0f), 0.5f);
    EXPECT_EQ(WaterArcEmitterRecord(*s.arcs, under), -1) << "no bolt before the first update";
    s.Update();
    const int32_t r0 = WaterArcEmitterRecord(*s.arcs, under), r1 = WaterArcEmitterRecord(*s.arcs, above);
    ASSERT_GE(r0, 0);
    ASSERT_GE(r1, 0);
    EXPECT_EQ(links, 1);
    EXPECT_TRUE(WaterArcRecordInUse(*s.arcs, r0));
    EXPECT_FLOAT_EQ(WaterArcRecordStrength(*s.arcs, r0), 250.0f) << "strength 0.25 x reach 1000";
    EXPECT_FLOAT_EQ(WaterArcRecordStrength(*s.arcs, r1), 500.0f);
    bool underTouched = false;
    for (const auto& t : touched) {
        EXPECT_NE(t.first, r1) << "an emitter above the water crackles nowhere";
        EXPECT_TRUE(WaterArcRecordInUse(*s.arcs, t.first));
        underTouched |= t.first == r0;
    }
    EXPECT_TRUE(underTouched);
    for (int32_t k : {-1, 256, 1000}) EXPECT_FALSE(WaterArcRecordInUse(*s.arcs, k)) << k;
    s.EndBolts();
    touched.clear();
    s.arcs->bolts.start = [](int32_t, float, const Vec3&, const Vec3&) -> int32_t { return -1; };
    s.Update();
    EXPECT_EQ(WaterArcEmitterRecord(*s.arcs, under), -1) << "its bolt ended";
    EXPECT_FALSE(WaterArcRecordInUse(*s.arcs, r0));
    EXPECT_EQ(WaterArcRecordStrength(*s.arcs, r0), 0.0f);
    EXPECT_TRUE(touched.empty());
    g_WaterArcSoundHooks = {};
}

}  // namespace
