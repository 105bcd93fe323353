// The actor's body: a fall at proxy speed -31 kills and -29 does not; under water a stunned NPC's breath and the
// player's run out at their rates and then health goes; the invulnerable player never reaches 0; the water level
// from the character's readings; the injuries soak up a bullet.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "ai/actor_health.h"
#include "ai/actors/actor_manager.h"
#include "ai/ai_controller_table.h"
#include "ai/ai_manager.h"
#include "character/character_controller.h"
#include "platform/physics/phys_proxy.h"
#include "tests/platform/physics/phys_test_world.h"
#include "player/player_record.h"
#include "player/player_services.h"
#include "world/game_map.h"
#include "world/map.h"
#include "world/sections/word_stream.h"
#include "world/water_surface.h"

extern ZWMap* g_ZWLiveMap;

namespace {

uint32_t Word(float f) {
    uint32_t w;
    std::memcpy(&w, &f, sizeof w);
    return w;
}

// The water's surface 500 units up everywhere: an actor standing at height 0 has its head 330 under it.
float SurfaceAt500(ZWMap&, const Vec3&) { return 500.0f; }

class ActorHealth : public PhysTestWorld {
protected:
    void SetUp() override {
        PhysTestWorld::SetUp();
        PlayerInvulnerable = 0;
        m_live = g_ZWLiveMap;
        map = std::make_unique<QenMap>();
        // The player's drown settings: no reserve, refill 1 s, breath 1.5 + 0.5 s.
        const float drown[5] = {0.0f, 0.0f, 1.5f, 1.0f, 0.5f};
        for (int i = 0; i < 5; ++i) map->m_player.drown[i] = Word(drown[i]);
        g_ZWLiveMap = map.get();
        m_surface = g_WaterSurfaceHooks.surfaceHeight;
        g_WaterSurfaceHooks.surfaceHeight = SurfaceAt500;
    }
    void TearDown() override {
        g_WaterSurfaceHooks.surfaceHeight = m_surface;
        g_ZWLiveMap = m_live;
        PlayerInvulnerable = 0;
        PhysTestWorld::TearDown();
    }
    // An actor of the type standing under water (head 330 below the surface).
    static CActor Submerged(int32_t type) {
        CActor a;
        a.Init(type == ActorType_Player ? 100 : 101);
        a.m_eType = type;
        a.m_iRegion = 0;
        return a;
    }
    std::unique_ptr<QenMap> map;
    ZWMap* m_live = nullptr;
    float (*m_surface)(ZWMap&, const Vec3&) = nullptr;
};

TEST_F(ActorHealth, AFallFasterThanThirtyMetresASecondKills) {
    PhysShape* capsule = PhysCreateCapsule(MakeVec3(0, 0, 0.3f), MakeVec3(0, 0, 1.5f), 0.3f);
    PhysSimpleShapePhantom* phantom = PhysSimpleShapePhantom::Create(capsule, {MakeVec3(0, 0, 5), PhysIdentityRotation()}, 2);
    capsule->Release();
    world->AddPhantom(phantom);
    PhysCharacterProxyDesc d;
    d.position = MakeVec3(0, 0, 5);
    d.shapePhantom = phantom;
    PhysCharacterProxy* proxy = PhysCharacterProxy::Create(d);
    ASSERT_NE(proxy, nullptr);
    auto c = std::make_unique<CharacterController>();
    c->proxy = proxy;
    ActorCharacterRecord record{c.get()};
    struct Case {
        float vertical;
        int32_t flags;
        bool dies;
    } cases[] = {
        {-31.0f, 0x2000000, true},   // falling, in the fall state
        {-29.0f, 0x2000000, false},  // not fast enough
        {-30.0f, 0x2000000, false},  // exactly -30 is not below it
        {-31.0f, 0, false},          // not in the fall state: a fast move of another kind
        {31.0f, 0x2000000, false},   // up is positive
    };
    for (const Case& k : cases) {
        for (int32_t type : {int32_t(ActorType_Player), int32_t(ActorType_Cindral)}) {
            CActor a;
            a.Init(100);
            a.m_eType = type;
            a.character = &record;
            c->behaviourFlags = k.flags;
            proxy->SetLinearVelocity(MakeVec3(0, 0, k.vertical));
            a.CheckFatalFall();
            EXPECT_EQ(a.IsDead(), k.dies) << k.vertical << " " << k.flags << " type " << type;
            EXPECT_EQ(a.m_fHealth, k.dies ? 0.0f : 1.0f);
        }
    }
    // Stuck over 8 s in the fall state out of the water dies too.
    CActor a;
    a.Init(100);
    a.character = &record;
    proxy->SetLinearVelocity(MakeVec3(0, 0, 0));
    c->stateTime = 8.5f;
    a.CheckFatalFall();
    EXPECT_TRUE(a.IsDead());
    c->proxy = nullptr;
    proxy->Release();
    world->RemovePhantom(phantom);
    phantom->Release();
}

TEST_F(ActorHealth, UnderWaterBreathRunsOutAtItsRateAndThenHealth) {
    constexpr float kDt = 0.05f;
    // A stunned NPC: 3 s of breath, then 0.2 health a second. One not stunned never drowns.
    CActor guard = Submerged(ActorType_Cindral);
    ASSERT_LT(guard.GetWaterDepth(), -300.0f);
    guard.m_fCountdown = 100.0f;
    for (int i = 0; i < 30; ++i) guard.UpdateDrowning(kDt);
    EXPECT_NEAR(guard.m_fBreath, 0.5f, 1e-4f) << "half its breath in 1.5 s";
    for (int i = 0; i < 30; ++i) guard.UpdateDrowning(kDt);
    EXPECT_NEAR(guard.m_fBreath, 0.0f, 1e-4f);
    EXPECT_NEAR(guard.m_fHealth, 1.0f, 0.011f) << "health goes only once the breath is out";
    for (int i = 0; i < 20; ++i) guard.UpdateDrowning(kDt);
    EXPECT_NEAR(guard.m_fHealth, 0.8f, 0.011f);
    EXPECT_NE(guard.m_uLastDrownDamageTime + 1u, 0u);

    CActor calm = Submerged(ActorType_Cindral);
    for (int i = 0; i < 400; ++i) calm.UpdateDrowning(kDt);
    EXPECT_EQ(calm.m_fBreath, 1.0f);
    EXPECT_EQ(calm.m_fHealth, 1.0f);

    // The player: the map's settings give 2 s of breath; she dies in the frame it runs out.
    CActor marra = Submerged(ActorType_Player);
    for (int i = 0; i < 20; ++i) marra.UpdateDrowning(kDt);
    EXPECT_NEAR(marra.m_fBreath, 0.5f, 1e-4f);
    EXPECT_FALSE(marra.IsDead());
    int frames = 0;
    while (marra.m_fBreath > 0.0f && frames < 100) {
        EXPECT_FALSE(marra.IsDead());
        marra.UpdateDrowning(kDt), ++frames;
    }
    EXPECT_NEAR(frames, 20, 1);
    EXPECT_TRUE(marra.IsDead()) << "dead in the frame the breath ran out";

    // Her worn mask's spare tank refills her air in that frame: she lives, the tank is used; with no tank left the
    // next run-out kills her.
    CActor masked = Submerged(ActorType_Player);
    g_Player.actor = &masked;
    const uint32_t modeFlags = g_Player.modeFlags;
    g_Player.modeFlags |= kModeMask;
    g_Player.spareAirTanks = 1;
    for (int i = 0; i < 45; ++i) masked.UpdateDrowning(kDt);
    EXPECT_FALSE(masked.IsDead());
    EXPECT_EQ(g_Player.spareAirTanks, 0);
    EXPECT_GT(masked.m_fBreath, 0.5f);
    for (int i = 0; i < 45 && !masked.IsDead(); ++i) masked.UpdateDrowning(kDt);
    EXPECT_TRUE(masked.IsDead());
    g_Player.actor = nullptr;
    g_Player.modeFlags = modeFlags;

    // Bobbing at the surface: the automatic mask came off as her head broke the surface (its air kept, hers 0) and
    // she is under again. Its own step has not run yet this frame, so the drowning step puts it back on with the
    // kept air rather than drowning her; a mask she keeps off (the device chosen under water) does not come back.
    const PlayerServicesTable services = g_PlayerServices;
    const float keptAir = g_Player.maskAir;
    const int32_t keptTanks = g_Player.spareAirTanks, keptMode = g_Player.zeptMode, keptPrevious = g_Player.zeptPreviousMode;
    static float s_maskDepth = -1.0f;
    g_PlayerServices.actorWaterDepth = [](const CActor*) { return s_maskDepth; };
    g_PlayerServices.contentOfUid = [](uint32_t uid) { return uid == 1001u ? 0 : -1; };
    for (const bool keptOff : {false, true}) {
        CActor bobbing = Submerged(ActorType_Player);
        bobbing.maskUid = 1001;  // the mask placed in the world and found
        g_Player.actor = &bobbing;
        g_Player.spareAirTanks = 0;
        g_Player.maskAutoBlocked = 0;
        s_maskDepth = -1.0f;
        g_Player.UpdateBreathingMask();
        ASSERT_TRUE(g_Player.modeFlags & kModeMask);
        bobbing.m_fBreath = 0.6f;
        s_maskDepth = 1.0f;  // surfaced: off, the air kept
        g_Player.UpdateBreathingMask();
        ASSERT_FALSE(g_Player.modeFlags & kModeMask);
        ASSERT_EQ(bobbing.m_fBreath, 0.0f);
        g_Player.maskAutoBlocked = keptOff ? 1 : 0;
        s_maskDepth = -1.0f;
        bobbing.UpdateDrowning(kDt);
        EXPECT_EQ(bobbing.IsDead(), keptOff) << "kept off " << keptOff;
        EXPECT_EQ((g_Player.modeFlags & kModeMask) != 0, !keptOff) << "kept off " << keptOff;
        EXPECT_FLOAT_EQ(bobbing.m_fBreath, keptOff ? 0.0f : 0.6f) << "kept off " << keptOff;
        g_Player.TakeOffMask();
        g_Player.maskAutoBlocked = 0;
        g_Player.actor = nullptr;
    }
    g_PlayerServices = services;
    g_Player.modeFlags = modeFlags, g_Player.maskAir = keptAir, g_Player.spareAirTanks = keptTanks;
    g_Player.zeptMode = keptMode, g_Player.zeptPreviousMode = keptPrevious;

    // Out of the water the breath comes back at the refill rate (1 s for the player here).
    g_WaterSurfaceHooks.surfaceHeight = nullptr;
    CActor surfaced = Submerged(ActorType_Player);
    surfaced.m_fBreath = 0.0f;
    for (int i = 0; i < 10; ++i) surfaced.UpdateDrowning(kDt);
    EXPECT_NEAR(surfaced.m_fBreath, 0.5f, 1e-4f);

    // The graphs' "Drown Damage Enable" 0 spares her.
    g_WaterSurfaceHooks.surfaceHeight = SurfaceAt500;
    CActor spared = Submerged(ActorType_Player);
    spared.noDrownDamage = 1;
    for (int i = 0; i < 100; ++i) spared.UpdateDrowning(kDt);
    EXPECT_EQ(spared.m_fBreath, 1.0f);
}

// Drowning by the NPC record and the frame's combat events: a stunned soldier whose record's state flags forbid
// drowning (bit 1) keeps his breath; one whose record allows it drowns, and his death by drowning is the frame's
// drowned-Cindral event; the player's drowning damage tells whether she lived through it.
TEST_F(ActorHealth, TheRecordMaySpareAnNpcAndDrowningIsAFrameEvent) {
    constexpr float kDt = 0.05f;
    map->m_npcs.resize(2);
    for (QenCharacterDef& d : map->m_npcs) d.words[kQenNpcHealthWord] = FloatAsWord(1.0f);
    map->m_npcs[1].words[kQenNpcStateFlagsWord] = 0x10000000u | 0x2u;
    const struct {
        int32_t record;
        bool drowns;
    } cases[] = {{0, true}, {1, false}};
    for (const auto& k : cases) {
        ReleaseAllControllers();
        GetActorManager()->Reset();
        CActor* guard = CreateNpcActor(ActorType_Cindral, "Guard", k.record);
        ASSERT_NE(guard, nullptr);
        guard->m_iRegion = 0;
        guard->m_fCountdown = 100.0f;
        CombatEventFlags = 0;
        uint32_t seen = 0;
        for (int i = 0; i < 200 && !guard->IsDead(); ++i) {
            guard->UpdateDrowning(kDt);
            seen |= CombatEventFlags;
            if (!guard->IsDead()) CombatEventFlags = 0;  // the frame's readers clear it
        }
        EXPECT_EQ(guard->IsDead(), k.drowns) << "record " << k.record;
        EXPECT_EQ(guard->m_fBreath < 1.0f, k.drowns) << "record " << k.record;
        EXPECT_EQ(CombatEventFlags & 0x4000000u, k.drowns ? 0x4000000u : 0u) << "record " << k.record;
        EXPECT_EQ(seen & 0x4000000u, CombatEventFlags & 0x4000000u) << "only the frame of the death";
    }
    ReleaseAllControllers();
    GetActorManager()->Reset();
    CActor marra = Submerged(ActorType_Player);
    marra.m_fBreath = 0.0f;
    marra.m_fHealth = 2.0f;  // the frame's damage (all of a health of 1) leaves her alive
    CombatEventFlags = 0;
    marra.UpdateDrowning(kDt);
    EXPECT_FALSE(marra.IsDead());
    EXPECT_EQ(CombatEventFlags & (0x800u | 0x40u), 0x800u);
    CombatEventFlags = 0;
    marra.UpdateDrowning(kDt);
    EXPECT_TRUE(marra.IsDead());
    EXPECT_EQ(CombatEventFlags & (0x800u | 0x40u), 0x40u);
    CombatEventFlags = 0;
}

TEST_F(ActorHealth, TheInvulnerablePlayerNeverReachesZero) {
    struct Case {
        const char* what;
        int32_t invulnerable;
        float start;
        int how;  // 0 ChangeHealth(-2), 1 Damage(0.5), 2 drowning for 3 s
        float health;
        bool dead;
    } cases[] = {
        {"change, invulnerable", 1, 1.0f, 0, 0.001f, false},
        {"damage at 0.0005, invulnerable", 1, 0.0005f, 1, 0.001f, false},
        {"drowning, invulnerable", 1, 1.0f, 2, 0.001f, false},
        {"change", 0, 1.0f, 0, 0.0f, true},
        {"damage at 0.0005", 0, 0.0005f, 1, 0.0f, true},
        {"drowning", 0, 1.0f, 2, 0.0f, true},
    };
    for (const Case& k : cases) {
        PlayerInvulnerable = k.invulnerable;
        CActor marra = Submerged(ActorType_Player);
        int deaths = 0;
        marra.deathCallback = [](CActor& a) { ++a.m_iUpdateWordA; };
        marra.m_fHealth = k.start;
        if (k.how == 0) marra.ChangeHealth(-2.0f, 10);
        if (k.how == 1) marra.Damage(0.5f, nullptr);
        for (int i = 0; k.how == 2 && i < 60; ++i) marra.UpdateDrowning(0.05f);
        deaths = marra.m_iUpdateWordA;
        EXPECT_FLOAT_EQ(marra.m_fHealth, k.health) << k.what;
        EXPECT_EQ(marra.IsDead(), k.dead) << k.what;
        EXPECT_EQ(deaths, k.dead ? 1 : 0) << k.what << ": the death steps run once";
    }
    // A dead NPC takes no damage; a positive change revives it.
    PlayerInvulnerable = 1;
    CActor guard = Submerged(ActorType_Cindral);
    guard.ChangeHealth(-2.0f, 1);
    EXPECT_EQ(guard.Damage(0.5f, nullptr), 0.0f);
    guard.ChangeHealth(0.25f, 2);
    EXPECT_FALSE(guard.IsDead());
}

TEST_F(ActorHealth, WaterLevelAndInjuries) {
    auto c = std::make_unique<CharacterController>();
    ActorCharacterRecord record{c.get()};
    CActor a;
    a.Init(100);
    a.character = &record;
    struct Level {
        float height, depth, wet, level;
    } levels[] = {
        {-0.5f, 1.0f, 0.5f, 0.2736f},  // (-50 + 115) / 174 - 0.1
        {-1.5f, 1.0f, 0.5f, 0.0f},     // the water more than a metre below the pelvis
        {0.5f, 1.0f, 0.01f, 0.0f},     // barely wet
        {0.5f, 0.0f, 0.9f, 0.0f},      // no water at the root: its wet share does not count
        {2.0f, 1.0f, 1.0f, 1.0f},      // clamped
    };
    for (const Level& l : levels) {
        c->waterLevels[0] = l.height;
        c->waterLevels[2] = l.depth;
        c->waterState.wetFraction = l.wet;
        a.UpdateWaterLevel();
        EXPECT_NEAR(a.m_fWaterLevel, l.level, 1e-4f) << l.height << " " << l.wet;
    }
    a.m_aStatusEffects[9].m_bExposed = 1;
    a.UpdateWaterLevel();
    EXPECT_FLOAT_EQ(a.m_fWaterRate, 0.005f);
    a.m_aStatusEffects[9].m_fStrength = 1.0f;
    a.UpdateWaterLevel();
    EXPECT_FLOAT_EQ(a.m_fWaterRate, 0.01f);

    struct Soak {
        int zone;
        float v0, v1, reserve, amount;
        float left, w0, w1;
    } soaks[] = {
        {0, 0.3f, 0.0f, 0.0f, 0.5f, 0.3f, 0.1f, 0.0f},   // b = min(0.5 - 0.3, 0.3) = 0.2
        {1, 0.0f, 0.8f, 0.0f, 0.5f, 0.0f, 0.0f, 0.3f},   // below the injury: all of it soaked
        {-1, 0.2f, 0.2f, 0.1f, 0.5f, 0.3f, 0.1f, 0.0f},  // x0 = 0.1, b = 0.1 + 0.1
        {3, 0.2f, 0.2f, 0.0f, 0.5f, 0.5f, 0.2f, 0.2f},   // other zones change nothing
    };
    for (const Soak& s : soaks) {
        a.m_afInjury[0] = s.v0, a.m_afInjury[1] = s.v1, a.m_fBreathReserve = s.reserve;
        float amount = s.amount;
        a.AbsorbDamage(s.zone, amount);
        EXPECT_NEAR(amount, s.left, 1e-6f) << s.zone;
        EXPECT_NEAR(a.m_afInjury[0], s.w0, 1e-6f) << s.zone;
        EXPECT_NEAR(a.m_afInjury[1], s.w1, 1e-6f) << s.zone;
    }
}

TEST_F(ActorHealth, BurningByTheFireRecord) {
    struct Case {
        int32_t type, state, countdown;
        bool dead, exposed;
        bool strong, onFire;
    } cases[] = {
        {ActorType_Cindral, 1, 40, false, false, true, true},    // above half its interval of 60
        {ActorType_Cindral, 1, 30, false, false, false, false},  // at half
        {ActorType_Cindral, 2, 0, false, false, false, false},
        {ActorType_Cindral, 3, 0, false, false, true, true},
        {ActorType_Incidental, 3, 0, false, false, false, false},
        {ActorType_Cindral, 0, 0, true, true, false, true},  // a dead body burns while exposed
        {ActorType_Cindral, 0, 0, true, false, false, false},
    };
    for (const Case& c : cases) {
        CActor a = Submerged(c.type);
        a.m_aStatusEffects[1].m_iState = c.state;
        a.m_aStatusEffects[1].m_iCountdown = c.countdown;
        a.m_aStatusEffects[1].m_bExposed = c.exposed;
        if (c.dead) a.m_fHealth = 0.0f;
        EXPECT_EQ(a.IsFireStrong(), c.strong) << c.type << " " << c.state << " " << c.countdown;
        EXPECT_EQ(a.IsOnFire(), c.onFire) << c.type << " " << c.state << " " << c.countdown;
    }
}

}  // namespace
