// Damage by kind and by a bullet's hit class and hit zone, the status records' periodic damage, and bullets: a
// shot across a room strikes where the ray met the wall, under water it slows by the water law and stops short, a
// hit on a character reports the body part, and no bullet outlives its range.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "ai/actor_damage.h"
#include "ai/actors/actor_bullets.h"
#include "ai/actors/actor_manager.h"
#include "ai/actors/ai_controller.h"
#include "ai/ai_controller_table.h"
#include "character/character_controller.h"
#include "player/player_character.h"
#include "player/player_record.h"
#include "world/game_map.h"

namespace {

class ActorDamage : public ::testing::Test {
protected:
    void SetUp() override {
        GetActorManager()->Reset();
        m_bullets = g_ActorBulletHooks;
        m_damage = g_ActorDamageHooks;
        g_ActorBulletHooks = ActorBulletHooks{};
        g_ActorDamageHooks = ActorDamageHooks{};
        InstallActorDamageHooks();
        g_ActorDamageHooks.cameraView = nullptr;  // no view: no facing rule
        CombatEventFlags = 0;
        PlayerInvulnerable = 0;
    }
    void TearDown() override {
        GetActorManager()->Reset();
        g_ActorBulletHooks = m_bullets;
        g_ActorDamageHooks = m_damage;
        SetGameRayCastHook(nullptr);
        CombatEventFlags = 0;
    }
    static CActor* Soldier(int32_t record) { return CreateNpcActor(ActorType_Cindral, "Soldier", record); }
    ActorBulletHooks m_bullets;
    ActorDamageHooks m_damage;
};

TEST_F(ActorDamage, ImpactDamageCountsFromOneHundredAndSquaresUpToSevenThousand) {
    struct Case {
        int32_t type;
        float amount, loss, countdown;
    } cases[] = {
        {ActorType_Cindral, 99.0f, 0.0f, 8.0f},
        {ActorType_Cindral, 100.0f, 100.0f * 100.0f * 2.0408164e-8f, 8.0f},
        {ActorType_Cindral, 3500.0f, 0.25f, 8.0f},
        {ActorType_Cindral, 7000.0f, 1.0f, 0.0f},  // dead: the countdown was raised before, a corpse keeps it
        {ActorType_Cindral, 70000.0f, 1.0f, 0.0f},
        {ActorType_Player, 7000.0f, 0.8f, 0.0f},  // the player takes 0.8 and has no countdown
    };
    for (const Case& c : cases) {
        CActor a;
        a.Init(101);
        a.m_eType = c.type;
        a.TakeDamage(c.amount, kDamageImpact);
        EXPECT_NEAR(1.0f - a.m_fHealth, c.loss, 1e-6f) << c.amount;
        if (c.countdown > 0.0f) { EXPECT_FLOAT_EQ(a.m_fCountdown, c.countdown) << c.amount; }
    }
}

// A soldier a hit kills scores his kill by its kind (fire 27 and impact 26 by the player or nobody, a full kill as a
// blast's, electricity 28), though every killing hit is one predicted lethal; an impact kill also earns its medals:
// 6038 when he slept before the hit, 6017 when the player dealt it. A hit he outlives scores nothing.
TEST_F(ActorDamage, AKillingHitScoresItsKindAndAnImpactKillItsMedals) {
    static std::vector<std::pair<int32_t, float>> scores;
    g_ActorDamageHooks.score = [](int32_t event, const CActor&, float value) { scores.push_back({event, value}); };
    CActor* player = GetActorManager()->CreateActor(ActorType_Player, "Marra");
    CActor* mate = Soldier(7);
    ASSERT_TRUE(player && mate);
    using Scores = std::vector<std::pair<int32_t, float>>;
    const struct Case {
        const char* what;
        int32_t kind;
        float amount;
        int attacker;  // 0 nobody, 1 the player, 2 another soldier
        bool asleep;
        Scores want;
    } cases[] = {
        {"impact by nobody", kDamageImpact, 7000.0f, 0, false, {{kActorScoreKillOfKind, 26.0f}}},
        {"impact on a sleeper", kDamageImpact, 7000.0f, 0, true, {{kActorScoreKillOfKind, 26.0f}, {kActorScoreMedal, 6038.0f}}},
        {"impact by her", kDamageImpact, 7000.0f, 1, false, {{kActorScoreKillOfKind, 26.0f}, {kActorScoreMedal, 6017.0f}}},
        {"impact by her on a sleeper", kDamageImpact, 7000.0f, 1, true,
         {{kActorScoreKillOfKind, 26.0f}, {kActorScoreMedal, 6038.0f}, {kActorScoreMedal, 6017.0f}}},
        {"impact by a soldier", kDamageImpact, 7000.0f, 2, true, {}},
        {"impact he outlives", kDamageImpact, 3500.0f, 1, true, {}},
        {"fire by her", kDamageFire, 1.0f, 1, false, {{kActorScoreKillOfKind, 27.0f}}},
        {"a full kill", kDamageKill, 1.0f, 2, false, {{kActorScoreExplosionKill, 0.0f}}},
        {"electricity", kDamageElectric, 1.0f, 0, false, {{kActorScoreKillOfKind, 28.0f}}},
    };
    for (const Case& c : cases) {
        CActor* v = Soldier(1);
        ASSERT_NE(v, nullptr);
        v->m_fCountdown = c.asleep ? 3.0f : 0.0f;
        scores.clear();
        v->TakeDamage(c.amount, c.kind, c.attacker == 1 ? player : c.attacker == 2 ? mate : nullptr);
        Scores kills;
        for (const auto& e : scores)
            if (e.first != kActorScoreHit && e.first != kActorScoreElectrocuted) kills.push_back(e);
        EXPECT_EQ(kills, c.want) << c.what;
        GetActorManager()->RemoveActor(v);
    }
}

TEST_F(ActorDamage, KindsTakeTheirBaseAmountsAndRecordsImmuneOrCapped) {
    struct Case {
        int32_t kind;
        float amount, health;
        bool immune, boneTest;
        float scale, left;
    } cases[] = {
        {kDamageKill, 0.1f, 0.6f, false, false, 1.0f, 0.0f},     // the whole health
        {kDamageFull, 0.1f, 0.6f, false, false, 1.0f, 0.0f},     // 1.0
        {kDamageSonic, 0.5f, 1.0f, false, false, 1.0f, 1.0f},    // nothing
        {kDamageFire, 0.3f, 1.0f, false, false, 1.0f, 0.7f},     // as given
        {kDamageFire, 0.3f, 1.0f, true, false, 1.0f, 1.0f},      // immune
        {kDamageFire, 0.3f, 1.0f, false, false, 0.1f, 0.9f},     // capped by the record's scale
        {kDamageElectric, 0.3f, 1.0f, false, true, 1.0f, 1.0f},  // bone test, no hit zone near
        {kDamageShock, 0.3f, 1.0f, false, false, 1.0f, 0.7f},    // no record, no cap
    };
    for (const Case& c : cases) {
        CActor a;
        a.Init(101);
        a.m_eType = ActorType_Cindral;
        a.m_fHealth = c.health;
        if (c.kind < kActorStatusKinds) {
            a.m_aStatusEffects[c.kind].m_bImmune = c.immune;
            a.m_aStatusEffects[c.kind].m_bUseBoneTest = c.boneTest;
            a.m_aStatusEffects[c.kind].m_fBoneDistance = 50.0f;
            a.m_aStatusEffects[c.kind].m_fScale = c.scale;
        }
        const Vec3 at = MakeVec3(0.0f, 0.0f, -100.0f);
        a.TakeDamage(c.amount, c.kind, nullptr, &at, nullptr);
        EXPECT_NEAR(a.m_fHealth, c.left, 1e-6f) << "kind " << c.kind;
    }
}

// Hit zones x hit classes: the damage, the stun countdown and the reaction (a soldier without a character falls limp
// at any hit; the one killed lies as a ragdoll).
TEST_F(ActorDamage, ABulletHitTakesTheZonesWeightByItsClass) {
    struct Case {
        int32_t bone, hitClass;
        float damage, health, countdown;
        int32_t animation;  // AN_Ragdoll: killed
    } cases[] = {
        {4, kHitClassPlain, 0.4f, 0.8f, 0.0f, AN_Stand},     // zone weight 0.5
        {9, kHitClassPlain, 0.4f, 1.0f, 0.0f, AN_Stand},     // no zone: nothing
        {6, kHitClassHeavy, 0.4f, 0.2f, 0.0f, AN_Stand},     // weight 2
        {6, kHitClassPlain, 0.6f, 0.0f, 0.0f, AN_Ragdoll},   // dies, falls limp
        {4, kHitClassSonic, 0.1f, 0.83f, 0.0f, AN_Stand},    // raised to 0.17
        {4, kHitClassSonic, 1.2f, 1.0f - 0.60012f, 9.6f, AN_Stand},  // stunned 9.6 s for 0.60012
        {4, kHitClassDevice, 1.0f, 1.0f, 0.0f, AN_Stand},    // stuns only
        {4, 12, 1.0f, 1.0f, 0.0f, AN_Stand},                 // not a bullet's class
    };
    for (const Case& c : cases) {
        CActor a;
        a.Init(101);
        a.m_eType = ActorType_Cindral;
        a.SetHitZoneWeight(4, 0.5f);
        a.SetHitZoneWeight(6, 2.0f);
        CBullet b;
        b.Init(102);
        b.m_vFacing = MakeVec3(1.0f, 0.0f, 0.0f);
        a.TakeBulletHit(b, c.bone, c.damage, c.hitClass, nullptr);
        EXPECT_NEAR(a.m_fHealth, c.health, 1e-5f) << "bone " << c.bone << " class " << c.hitClass;
        EXPECT_NEAR(a.m_fCountdown, c.countdown, 1e-5f) << "bone " << c.bone << " class " << c.hitClass;
        EXPECT_EQ(a.m_eAnimation, AN_Ragdoll) << "bone " << c.bone << " class " << c.hitClass;
        EXPECT_EQ(a.IsDead(), c.animation == AN_Ragdoll) << "bone " << c.bone << " class " << c.hitClass;
    }
}

// A fire's exposure switches the record on; every interval deals its level; the source comes by its running id, so
// a source removed since is no attacker (and never a dangling pointer).
TEST_F(ActorDamage, StatusEffectsDealTheirLevelEachIntervalFromTheSourceById) {
    CActor* victim = Soldier(3);
    CActor* fire = Soldier(4);
    ASSERT_TRUE(victim && fire);
    const int32_t fireId = fire->m_iId;
    victim->RecordExposure(kDamageFire, MakeVec3(0, 0, 0), 0.1f, fireId, 1);
    victim->UpdateStatusEffects(0.0f);
    EXPECT_TRUE(victim->m_aStatusEffects[kDamageFire].m_bOn);
    EXPECT_NEAR(victim->m_fHealth, 0.9f, 1e-6f) << "the first interval is due at once";
    GetActorManager()->RemoveActor(fire);
    for (int i = 0; i < 30; ++i) {
        victim->RecordExposure(kDamageFire, MakeVec3(0, 0, 0), 0.1f, fireId, 100 + i * 100);
        victim->UpdateStatusEffects(0.02f);  // 0.6 s: one more interval of 60
    }
    EXPECT_NEAR(victim->m_fHealth, 0.8f, 1e-6f);
    EXPECT_EQ(victim->m_aStatusEffects[kDamageFire].m_iState, 2);
    victim->UpdateStatusEffects(0.02f);  // nothing recorded: off
    EXPECT_FALSE(victim->m_aStatusEffects[kDamageFire].m_bOn);
}

// Exposed every frame as in play (the game clock 3 or 4 hundredths a frame): only the first exposure of each interval
// counts, yet the record keeps running between them, so its stages climb and it deals its level once an interval.
// Without exposures it stops at the next update.
TEST_F(ActorDamage, AnExposureRepeatedWithinTheIntervalKeepsTheRecordRunning) {
    CActor* victim = Soldier(3);
    ASSERT_TRUE(victim);
    int32_t clock = 1000;
    for (int frame = 1; frame <= 41; ++frame) {
        clock += frame % 3 == 0 ? 4 : 3;
        victim->RecordExposure(kDamageFire, MakeVec3(0, 0, 0), frame == 1 ? 0.1f : 0.3f, 5, clock);
        victim->UpdateStatusEffects(1.0f / 30.0f);
        ASSERT_TRUE(victim->m_aStatusEffects[kDamageFire].m_bOn) << "frame " << frame;
    }
    // At once, then after 20 and 40 frames of 3 hundredths; a stronger exposure within the interval is not taken.
    EXPECT_EQ(victim->m_aStatusEffects[kDamageFire].m_iState, 3);
    EXPECT_NEAR(victim->m_fHealth, 0.7f, 1e-5f);
    EXPECT_FLOAT_EQ(victim->m_aStatusEffects[kDamageFire].m_fLevel, 0.1f);
    victim->UpdateStatusEffects(1.0f / 30.0f);
    EXPECT_FALSE(victim->m_aStatusEffects[kDamageFire].m_bOn);
    EXPECT_EQ(victim->m_aStatusEffects[kDamageFire].m_iState, 0);
}

// The wall 1000 units along x: the physics world's answer to every ray.
int WallAt1000(const Vec3& start, const Vec3& d, float length, uint32_t, const void*, int, GameRayHit* out) {
    *out = GameRayHit{};
    out->objectWords[0] = out->objectWords[1] = out->bodyPart = -1;
    const float t = d.x > 0.0f ? (1000.0f - start.x) / d.x : -1.0f;
    if (t < 0.0f || t > length) {
        out->point = Vec3Add(start, Vec3Scale(d, length));
        out->fraction = 1.0f;
        return 0;
    }
    out->kind = kGameRayHitStatic;
    out->point = Vec3Add(start, Vec3Scale(d, t));
    out->normal = MakeVec3(-1.0f, 0.0f, 0.0f);
    out->fraction = t / length;
    out->distance = t;
    return 1;
}

TEST_F(ActorDamage, AShotAcrossTheRoomFliesToTheWallAndStrikesWhereTheRayMetIt) {
    SetGameRayCastHook(WallAt1000);
    int impacts = 0;
    static Vec3 s_struck;
    g_ActorBulletHooks.impact = [](CActor&, const GameRayHit& h, const Vec3&) { s_struck = h.point; };
    CActor* shooter = Soldier(3);
    ASSERT_TRUE(shooter);
    const Vec3 muzzle = MakeVec3(0.0f, 0.0f, -150.0f), d = MakeVec3(1.0f, 0.0f, 0.0f);
    GameRayHit hit{};
    ASSERT_TRUE(GameRayCast(muzzle, d, 5000.0f, 11, &hit));
    ClearBulletCounts();
    ASSERT_TRUE(shooter->FireBullet(muzzle, muzzle, d, hit));
    CBullet* b = nullptr;
    LiveActorIterator it;
    for (CActor* a = GetActorManager()->FirstLiveActor(it); a; a = GetActorManager()->NextLiveActor(it))
        if (a->m_eType == ActorType_Bullet) b = static_cast<CBullet*>(a);
    ASSERT_TRUE(b);
    EXPECT_NEAR(b->m_fFlightTime, 0.1f, 1e-5f) << "1000 units at 10000 a second";
    for (int frame = 0; frame < 10 && !b->IsExpired(); ++frame) {
        b->Fly(1.0f / 30.0f);
        if (!b->IsExpired()) { EXPECT_LT(b->m_vPosition.x, 1000.0f); }
        impacts = frame;
    }
    EXPECT_EQ(impacts, 2) << "the third update of a 30th of a second strikes";
    EXPECT_TRUE(b->IsExpired());
    EXPECT_FLOAT_EQ(b->m_vPosition.x, 1000.0f);
    EXPECT_FLOAT_EQ(s_struck.x, 1000.0f);
    EXPECT_EQ(GetBulletCounts().impacts, 1);
}

TEST_F(ActorDamage, UnderWaterABulletSlowsByTheWaterLawAndStopsShort) {
    g_ActorBulletHooks.waterAt = [](const Vec3&) { return 2; };
    CBullet b;
    b.Init(102);
    b.m_vPosition = MakeVec3(0, 0, 0);
    b.m_vFacing = MakeVec3(1, 0, 0);
    b.SetFlightLimits(10000.0f, 3000.0f, -9000.0f);
    GameRayHit hit{};
    hit.kind = kGameRayHitStatic;
    hit.point = MakeVec3(1000, 0, 0);
    hit.objectWords[0] = hit.objectWords[1] = hit.bodyPart = -1;
    b.Launch(hit, b.m_vPosition, 1, 0);
    EXPECT_TRUE(b.m_bUnderwaterMode);
    EXPECT_EQ(b.m_Hit.kind, kGameRayHitNone) << "it stops 500 short of the wall: 3000^2 / (2 x 9000)";
    EXPECT_FLOAT_EQ(b.m_vHitPoint.x, 500.0f);
    EXPECT_NEAR(b.m_fFlightTime, 2.0f * 500.0f / 3000.0f, 1e-5f);
    struct Step {
        float t, x;
    } steps[] = {{0.1f, 300.0f - 45.0f}, {0.2f, 600.0f - 180.0f}, {0.5f, 500.0f}};
    float last = 0.0f;
    for (const Step& s : steps) {
        EXPECT_NEAR(b.DistanceAt(s.t), s.x, 1e-2f) << s.t;
        EXPECT_GE(b.DistanceAt(s.t), last);
        last = b.DistanceAt(s.t);
    }
}

TEST_F(ActorDamage, AHitOnACharacterReportsTheBodyPartAndNoBulletOutlivesItsRange) {
    SetGameRayCastHook(WallAt1000);
    CActor* player = GetActorManager()->CreateActor(ActorType_Player, "Marra");
    CActor* target = Soldier(5);
    ASSERT_TRUE(player && target);
    target->SetHitZoneWeight(7, 1.0f);
    const Vec3 muzzle = MakeVec3(0.0f, 0.0f, -150.0f), d = MakeVec3(1.0f, 0.0f, 0.0f);
    GameRayHit hit{};
    hit.kind = kGameRayHitCharacter;
    hit.point = MakeVec3(400.0f, 0.0f, -150.0f);
    hit.objectWords[0] = target->GetHandle();
    hit.objectWords[1] = -1;
    hit.bodyPart = 7;
    hit.fraction = 0.1f;
    ClearBulletCounts();
    ASSERT_TRUE(player->FireBullet(muzzle, muzzle, d, hit)) << "the player's shot strikes in its frame";
    EXPECT_EQ(GetBulletCounts().characterHits, 1);
    EXPECT_NEAR(target->m_fHealth, 0.9f, 1e-6f) << "0.1 on the zone of weight 1";
    // A shot that meets nothing flies to the end of the weapon's reach (10000) and no further.
    GameRayHit miss{};
    miss.kind = kGameRayHitNone;
    miss.point = MakeVec3(0, 0, 0);
    miss.objectWords[0] = miss.objectWords[1] = miss.bodyPart = -1;
    miss.fraction = 1.0f;
    const Vec3 up = MakeVec3(0.0f, 0.0f, -1.0f);
    ASSERT_TRUE(target->FireBullet(muzzle, muzzle, up, miss));
    CBullet* b = nullptr;
    LiveActorIterator it;
    for (CActor* a = GetActorManager()->FirstLiveActor(it); a; a = GetActorManager()->NextLiveActor(it))
        if (a->m_eType == ActorType_Bullet && !a->IsExpired()) b = static_cast<CBullet*>(a);
    ASSERT_TRUE(b);
    float far = 0.0f;
    for (int frame = 0; frame < 100 && !b->IsExpired(); ++frame) {
        b->Fly(1.0f / 30.0f);
        far = std::fabs(b->m_vPosition.z - muzzle.z);
        EXPECT_LE(far, 10000.0f + 1e-2f);
    }
    EXPECT_TRUE(b->IsExpired()) << "one second of flight";
    EXPECT_NEAR(far, 10000.0f, 1e-2f);
}

// A hit on a character whose point lies under the water surface hands the blood the victim, the hit (its bone) and
// the shot's damage as the strength; a hit above the surface, in a water volume or dry, bleeds nothing there.
TEST_F(ActorDamage, AHitOnACharacterUnderTheSurfaceBleedsWhereItWentIn) {
    static int s_water = 0;
    static std::vector<std::pair<int32_t, float>> s_blood;  // the bone and the strength of each call
    static const CActor* s_victim = nullptr;
    // The muzzle (z -150) stands dry; the hit point (z -50) is where the case puts it.
    g_ActorBulletHooks.waterAt = [](const Vec3& p) { return p.z > -100.0f ? s_water : 0; };
    g_ActorBulletHooks.underwaterHit = [](CActor& victim, const GameRayHit& hit, float strength) {
        s_victim = &victim;
        s_blood.push_back({hit.bodyPart, strength});
    };
    SetGameRayCastHook(WallAt1000);
    CActor* player = GetActorManager()->CreateActor(ActorType_Player, "Marra");
    ASSERT_TRUE(player);
    const Vec3 muzzle = MakeVec3(0.0f, 0.0f, -150.0f), d = MakeVec3(1.0f, 0.0f, 0.0f);
    GameRayHit hit{};
    hit.kind = kGameRayHitCharacter;
    hit.point = MakeVec3(400.0f, 0.0f, -50.0f);
    hit.objectWords[1] = -1;
    hit.bodyPart = 7;
    hit.fraction = 0.1f;
    const struct {
        int water;
        size_t calls;
    } cases[] = {{0, 0}, {1, 0}, {2, 1}};
    int32_t record = 5;
    for (const auto& c : cases) {
        CActor* target = Soldier(record++);  // each case its own soldier, unhurt
        ASSERT_TRUE(target);
        target->SetHitZoneWeight(7, 1.0f);
        hit.objectWords[0] = target->GetHandle();
        s_water = c.water;
        s_blood.clear();
        s_victim = nullptr;
        ASSERT_TRUE(player->FireBullet(muzzle, muzzle, d, hit));
        EXPECT_NEAR(target->m_fHealth, 0.9f, 1e-6f) << "the hit struck";
        ASSERT_EQ(s_blood.size(), c.calls) << "water " << c.water;
        if (!c.calls) continue;
        EXPECT_EQ(s_victim, target);
        EXPECT_EQ(s_blood[0].first, 7);
        EXPECT_NEAR(s_blood[0].second, 0.1f, 1e-6f) << "the shot's damage";
    }
}

// A floor at z 0 under the room, beside the wall at 1000.
int FloorAndWallAt1000(const Vec3& start, const Vec3& d, float length, uint32_t f, const void* o, int i, GameRayHit* out) {
    GameRayHit wall{};
    const int w = WallAt1000(start, d, length, f, o, i, &wall);
    const float t = d.z > 0.0f ? (0.0f - start.z) / d.z : -1.0f;
    if (t >= 0.0f && t <= length && (!w || t < wall.distance)) {
        *out = GameRayHit{};
        out->objectWords[0] = out->objectWords[1] = out->bodyPart = -1;
        out->kind = kGameRayHitStatic;
        out->point = Vec3Add(start, Vec3Scale(d, t));
        out->normal = MakeVec3(0.0f, 0.0f, -1.0f);
        out->fraction = t / length;
        out->distance = t;
        return 1;
    }
    *out = wall;
    return w;
}

// A flying shot of weapon kind 7 or 8 (room 3's turret fires kind 8) is a projectile: it slows to a stop at its
// weapon's reach R (700 without an ammunition item) over T = 2R / v, strikes what the ray met when it gets there
// before it starts to fall at T/2, and otherwise falls until its own path meets the floor. Other kinds, and the end
// boss's shots at the flight values it hands in, fly straight.
TEST_F(ActorDamage, AProjectileSlowsToItsReachAndFallsFromHalfItsArc) {
    static ItemDef s_turret;
    s_turret = ItemDef{};
    s_turret.words[kItemDefClassWord] = 1;
    s_turret.words[kItemDefWeaponKindWord] = 8;
    const float forty = 40.0f;
    std::memcpy(&s_turret.words[kItemDefRangeWord], &forty, sizeof forty);
    const ActorItemServices items = g_ActorItemServices;
    g_ActorItemServices = ActorItemServices{};
    g_ActorItemServices.findAmmoItem = [](int32_t ammo, int32_t weapon) -> const ItemDef* {
        return ammo == 0 && weapon == 8 ? &s_turret : nullptr;
    };
    SetGameRayCastHook(FloorAndWallAt1000);
    const struct Case {
        int32_t weaponKind;
        float wallAt;      // the ray's hit along +x from the muzzle at x 0
        float arc;         // T, 0 for a straight flight
        float flightTime;  // until it strikes or comes down
        bool struckWall;
        float endZ;  // where it ends
    } cases[] = {
        // R 4000, T 0.8: the wall 1000 out is met at T (1 - sqrt(1 - 1000 / 4000)), on the ray.
        {8, 1000.0f, 0.8f, 0.8f * (1.0f - std::sqrt(0.75f)), true, -150.0f},
        // No ammunition item: R 700, T 0.14; the wall lies past 525 (where the fall begins): it comes down on the
        // floor 150 below, 700 out, at T/2 + sqrt(150 / 490).
        {7, 1000.0f, 0.14f, 0.07f + std::sqrt(150.0f / 490.0f), false, 0.0f},
        // A shotgun's pellet flies straight at 10000 to the wall.
        {6, 1000.0f, 0.0f, 0.1f, true, -150.0f},
        // The end boss's (weapon kind 7 by its set-up) at its own 4000.
        {-7, 1000.0f, 0.0f, 0.25f, true, -150.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.weaponKind);
        GetActorManager()->Reset();
        const bool boss = c.weaponKind < 0;
        CActor* shooter = Soldier(3);
        ASSERT_TRUE(shooter);
        if (boss) shooter->m_eType = ActorType_Pyra;
        shooter->m_iWeaponKind = boss ? 7 : c.weaponKind;
        shooter->m_iAmmoKind = boss ? 4 : 0;
        const Vec3 muzzle = MakeVec3(0.0f, 0.0f, -150.0f), d = MakeVec3(1.0f, 0.0f, 0.0f);
        GameRayHit hit{};
        ASSERT_TRUE(GameRayCast(muzzle, d, 5000.0f, 11, &hit));
        const CActor::BulletFlight own{4000.0f, 4000.0f, -300.0f};
        ASSERT_TRUE(shooter->FireBullet(muzzle, muzzle, d, hit, boss ? &own : nullptr));
        CBullet* b = nullptr;
        LiveActorIterator it;
        for (CActor* a = GetActorManager()->FirstLiveActor(it); a; a = GetActorManager()->NextLiveActor(it))
            if (a->m_eType == ActorType_Bullet) b = static_cast<CBullet*>(a);
        ASSERT_TRUE(b);
        EXPECT_FLOAT_EQ(b->m_fSpeed, boss ? 4000.0f : 10000.0f);
        EXPECT_FLOAT_EQ(b->m_fWaterAcceleration, boss ? -300.0f : 0.0f);
        EXPECT_EQ(b->IsProjectile(), c.arc > 0.0f);
        EXPECT_NEAR(b->m_fArcTime, c.arc, 1e-5f);
        if (c.arc > 0.0f) {
            // Slowing along the ray until T/2, never past R, then falling.
            const float T = c.arc, R = 0.5f * 10000.0f * T;
            EXPECT_NEAR(b->ArcPointAt(0.25f * T).x, 10000.0f * 0.25f * T - 10000.0f * 0.0625f * T / 2.0f, 1e-2f);
            EXPECT_FLOAT_EQ(b->ArcPointAt(0.5f * T).z, -150.0f);
            EXPECT_NEAR(b->ArcPointAt(T).x, R, 1e-2f);
            EXPECT_NEAR(b->ArcPointAt(2.0f * T).x, R, 1e-2f) << "it stops at its reach";
            EXPECT_NEAR(b->ArcPointAt(T).z, -150.0f + 490.0f * 0.25f * T * T, 1e-3f);
        }
        float t = 0.0f, lastX = 0.0f;
        for (int frame = 0; frame < 200 && !b->IsExpired(); ++frame) {
            b->Fly(0.005f);
            t += 0.005f;
            EXPECT_GE(b->m_vPosition.x, lastX - 1e-3f);
            EXPECT_LE(b->m_vPosition.z, 0.0f + 1e-2f) << "never through the floor";
            lastX = b->m_vPosition.x;
        }
        ASSERT_TRUE(b->IsExpired());
        EXPECT_NEAR(t, c.flightTime, 0.0051f);
        EXPECT_EQ(b->m_Hit.kind, kGameRayHitStatic);
        EXPECT_NEAR(b->m_vPosition.x, c.struckWall ? 1000.0f : 700.0f, c.struckWall ? 1e-2f : 1.0f);
        EXPECT_NEAR(b->m_vPosition.z, c.endZ, 1e-2f);
    }
    g_ActorItemServices = items;
}

// The player's pistol (weapon kind 7) fires every ammunition kind: its rounds strike by their own kind, only its
// devices as devices. Plain rounds take the zone's share of their damage, a sonic round at least 0.17, a sticky
// device nothing.
TEST_F(ActorDamage, ThePistolsRoundsStrikeByTheirAmmunitionKind) {
    SetGameRayCastHook(WallAt1000);
    const struct {
        int32_t ammo;
        float health;
    } cases[] = {{0, 0.9f}, {1, 0.83f}, {7, 1.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ammo);
        GetActorManager()->Reset();
        CActor* player = GetActorManager()->CreateActor(ActorType_Player, "Marra");
        CActor* target = Soldier(5);
        ASSERT_TRUE(player && target);
        player->m_iWeaponKind = 7;
        player->m_iAmmoKind = c.ammo;
        target->SetHitZoneWeight(7, 1.0f);
        const Vec3 muzzle = MakeVec3(0.0f, 0.0f, -150.0f), d = MakeVec3(1.0f, 0.0f, 0.0f);
        GameRayHit hit{};
        hit.kind = kGameRayHitCharacter;
        hit.point = MakeVec3(400.0f, 0.0f, -150.0f);
        hit.objectWords[0] = target->GetHandle();
        hit.objectWords[1] = -1;
        hit.bodyPart = 7;
        hit.fraction = 0.1f;
        ResetBulletTrailCounts();
        ASSERT_TRUE(player->FireBullet(muzzle, muzzle, d, hit));
        EXPECT_NEAR(target->m_fHealth, c.health, 1e-5f);
        // Her sonic rounds (kind 1) leave the shock trail and its strike.
        EXPECT_EQ(GetBulletTrailCounts().shockTrails, c.ammo == 1 ? 1 : 0);
    }
    ResetBulletTrailCounts();
}

}  // namespace

// A body 300 units along x and the wall at 1000: what a ray along x meets first.
int s_heldBody = 0;
int HeldBodyThenWall(const Vec3& start, const Vec3& d, float length, uint32_t f, const void* o, int i, GameRayHit* out) {
    const float t = d.x > 0.0f ? (300.0f - start.x) / d.x : -1.0f;
    if (t < 0.0f || t > length) return WallAt1000(start, d, length, f, o, i, out);
    *out = GameRayHit{};
    out->kind = kGameRayHitOtherBody;
    out->point = Vec3Add(start, Vec3Scale(d, t));
    out->normal = MakeVec3(-1.0f, 0.0f, 0.0f);
    out->objectWords[0] = out->objectWords[1] = out->bodyPart = -1;
    out->object = &s_heldBody;
    out->fraction = t / length;
    out->distance = t;
    return 1;
}

// A flying bullet's path test passes a body its shooter's character holds in the water manipulation (state 104)
// and strikes what lies behind; a body held in another state, or one not held, stops it.
TEST_F(ActorDamage, ABulletGoesOnThroughTheBodyItsShooterHoldsInTheManipulation) {
    SetGameRayCastHook(HeldBodyThenWall);
    static Vec3 s_struck;
    g_ActorBulletHooks.impact = [](CActor&, const GameRayHit& h, const Vec3&) { s_struck = h.point; };
    const struct {
        int32_t state;
        bool held;
        float struckX;
    } cases[] = {{104, true, 1000.0f}, {104, false, 300.0f}, {0, true, 300.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state * 10 + (c.held ? 1 : 0));
        GetActorManager()->Reset();
        CActor* shooter = Soldier(3);
        ASSERT_TRUE(shooter && shooter->m_pController);
        CharacterController character;
        character.currentState = c.state;
        character.AddGripEntry(1, 0);
        ASSERT_EQ(character.GripEntryCount(), 1);
        if (c.held) character.GripEntryAt(0)->body = reinterpret_cast<PhysRigidBody*>(&s_heldBody);
        CharacterController* own = shooter->m_pController->m_pCharacter;
        shooter->m_pController->m_pCharacter = &character;
        // The shooter's own ray met the wall (the body moved into the path after it).
        const Vec3 muzzle = MakeVec3(0.0f, 0.0f, -150.0f), d = MakeVec3(1.0f, 0.0f, 0.0f);
        GameRayHit hit{};
        ASSERT_TRUE(WallAt1000(muzzle, d, 5000.0f, 11, nullptr, 0, &hit));
        ClearBulletCounts();
        s_struck = MakeVec3(-1.0f, 0.0f, 0.0f);
        ASSERT_TRUE(shooter->FireBullet(muzzle, muzzle, d, hit));
        CBullet* b = nullptr;
        LiveActorIterator it;
        for (CActor* a = GetActorManager()->FirstLiveActor(it); a; a = GetActorManager()->NextLiveActor(it))
            if (a->m_eType == ActorType_Bullet) b = static_cast<CBullet*>(a);
        ASSERT_TRUE(b);
        for (int frame = 0; frame < 10 && !b->IsExpired(); ++frame) b->Fly(1.0f / 30.0f);
        EXPECT_TRUE(b->IsExpired());
        EXPECT_FLOAT_EQ(s_struck.x, c.struckX);
        EXPECT_EQ(GetBulletCounts().passedHeld, c.struckX > 500.0f ? 1 : 0);
        character.GripEntryAt(0)->body = nullptr;  // nothing of the physics world to let go
        shooter->m_pController->m_pCharacter = own;
    }
}

// A sonic round's damage is her charge ratio (her weapon value, the pistol's charge in seconds, x 2/3), 0.17 below a
// ratio of 0.2; a full charge stuns. Its strike reaches her charge hint with the hit kind and the ratio.
namespace {
float s_weaponValue = 0.0f;
std::vector<std::pair<int32_t, float>> s_sonicHits;
}  // namespace

TEST_F(ActorDamage, ASonicRoundsDamageIsHerChargeAndItsStrikeTellsHerHint) {
    SetGameRayCastHook(WallAt1000);
    const struct {
        bool hook;
        float weaponValue, ratio, health, countdown;
    } cases[] = {
        {false, 0.0f, 0.0f, 0.83f, 0.0f},       // no weapon value: the least damage
        {true, 0.285f, 0.19f, 0.83f, 0.0f},     // a ratio of 0.19: still the least
        {true, 0.3f, 0.2f, 0.8f, 0.0f},         // 0.2 and above: the ratio itself
        {true, 1.5f, 1.0f, 0.4999f, 8.0f},      // full charge: half of it, and a stun of 8 s
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.weaponValue);
        GetActorManager()->Reset();
        s_weaponValue = c.weaponValue;
        s_sonicHits.clear();
        g_ActorBulletHooks.playerWeaponValue = c.hook ? +[] { return s_weaponValue; } : nullptr;
        g_ActorBulletHooks.sonicHit = [](int32_t kind, float ratio) { s_sonicHits.emplace_back(kind, ratio); };
        CActor* player = GetActorManager()->CreateActor(ActorType_Player, "Marra");
        CActor* target = Soldier(5);
        ASSERT_TRUE(player && target);
        player->m_iWeaponKind = 7;
        player->m_iAmmoKind = 1;
        target->SetHitZoneWeight(7, 1.0f);
        const Vec3 muzzle = MakeVec3(0.0f, 0.0f, -150.0f), d = MakeVec3(1.0f, 0.0f, 0.0f);
        GameRayHit hit{};
        hit.kind = kGameRayHitCharacter;
        hit.point = MakeVec3(400.0f, 0.0f, -150.0f);
        hit.objectWords[0] = target->GetHandle();
        hit.objectWords[1] = -1;
        hit.bodyPart = 7;
        hit.fraction = 0.1f;
        ASSERT_TRUE(player->FireBullet(muzzle, muzzle, d, hit));
        EXPECT_NEAR(target->m_fHealth, c.health, 1e-5f);
        EXPECT_NEAR(target->m_fCountdown, c.countdown, 1e-4f);
        ASSERT_EQ(s_sonicHits.size(), 1u);
        EXPECT_EQ(s_sonicHits[0].first, int32_t(kGameRayHitCharacter));
        EXPECT_NEAR(s_sonicHits[0].second, c.ratio, 1e-5f);
    }
    // A plain round tells the hint nothing; a soldier's sonic round neither.
    s_sonicHits.clear();
    GetActorManager()->Reset();
    CActor* player = GetActorManager()->CreateActor(ActorType_Player, "Marra");
    CActor* soldier = Soldier(5);
    ASSERT_TRUE(player && soldier);
    player->m_iWeaponKind = 7;
    player->m_iAmmoKind = 0;
    GameRayHit wall{};
    wall.kind = kGameRayHitStatic;
    wall.point = MakeVec3(400.0f, 0.0f, -150.0f);
    wall.objectWords[0] = wall.objectWords[1] = wall.bodyPart = -1;
    wall.fraction = 0.4f;
    const Vec3 m = MakeVec3(0.0f, 0.0f, -150.0f), x = MakeVec3(1.0f, 0.0f, 0.0f);
    ASSERT_TRUE(player->FireBullet(m, m, x, wall));
    soldier->m_iAmmoKind = 1;
    ASSERT_TRUE(soldier->FireBullet(m, m, x, wall));
    LiveActorIterator it;
    for (CActor* a = GetActorManager()->FirstLiveActor(it); a; a = GetActorManager()->NextLiveActor(it))
        if (a->m_eType == ActorType_Bullet) {
            auto* b = static_cast<CBullet*>(a);
            for (int frame = 0; frame < 10; ++frame) b->Fly(1.0f / 30.0f);
            EXPECT_TRUE(b->IsExpired()) << "each shot struck the wall";
        }
    EXPECT_TRUE(s_sonicHits.empty());
    ResetBulletTrailCounts();
}

// A bullet on the player: her last damage time is stamped (the regeneration waits from it) and the hit counted.
TEST_F(ActorDamage, ABulletOnThePlayerStampsHerLastDamageTime) {
    g_Player.lastDamageTime = 0;
    g_Player.bulletHits = 0;
    CActor a;
    a.Init(100);
    a.m_eType = ActorType_Player;
    a.SetHitZoneWeight(4, 1.0f);
    CBullet b;
    b.Init(102);
    b.m_vFacing = MakeVec3(0.0f, -1.0f, 0.0f);
    a.TakeBulletHit(b, 4, 0.1f, kHitClassPlain, nullptr);
    EXPECT_NE(g_Player.lastDamageTime, 0);
    EXPECT_EQ(PlayerBulletHits(), 1);
    EXPECT_LT(a.m_fHealth, 1.0f);
    g_Player.lastDamageTime = 0;
    g_Player.bulletHits = 0;
}

// The shooter's controller counts a hit that leaves the victim alive and a kill that ends it; a shot into the
// corpse is neither. The team sums its members' counts, and is strong enough while its kills and hits outweigh four
// times its dead.
TEST_F(ActorDamage, TheShootersControllerCountsHitsAndKillsAndTheTeamSumsThem) {
    CActor* shooter = Soldier(3);
    CActor* victim = Soldier(4);
    ASSERT_TRUE(shooter && victim && shooter->m_pController);
    victim->SetHitZoneWeight(4, 1.0f);
    CBullet b;
    b.Init(102);
    b.m_vFacing = MakeVec3(1.0f, 0.0f, 0.0f);
    const struct {
        float damage;
        int32_t hits, kills;
    } shots[] = {
        {0.3f, 1, 0},  // 0.7 left
        {0.3f, 2, 0},  // 0.4 left
        {0.5f, 2, 1},  // dead
        {0.5f, 2, 1},  // into the corpse: nothing counted
    };
    for (const auto& s : shots) {
        victim->TakeBulletHit(b, 4, s.damage, kHitClassPlain, shooter);
        EXPECT_EQ(shooter->m_pController->m_iHitCount, s.hits) << s.damage;
        EXPECT_EQ(shooter->m_pController->m_iKillCount, s.kills) << s.damage;
    }
    // Without a shooter, or a shooter without a controller, nobody counts.
    CActor* other = Soldier(5);
    other->SetHitZoneWeight(4, 1.0f);
    other->TakeBulletHit(b, 4, 0.2f, kHitClassPlain, nullptr);
    EXPECT_EQ(shooter->m_pController->m_iHitCount, 2);
    shooter->m_pController->Init();
    EXPECT_EQ(shooter->m_pController->m_iHitCount, 0);
    EXPECT_EQ(shooter->m_pController->m_iKillCount, 0);
}

// Bubbles follow the part of a path under the water for a soldier's or a turret's shot and for the player's (not
// her sonic weapon's); a dry path, or a shooter of another kind, has none. A missing system is counted.
TEST_F(ActorDamage, ABulletUnderWaterLeavesBubblesAlongItsWetPathForTheShootersThatMakeThem) {
    static std::vector<std::pair<std::string, float>> started;
    static bool available;
    g_ActorBulletHooks.startTrail = [](const char* name, const Vec3& from, const Vec3&, float) {
        started.emplace_back(name, from.x);
        return available ? 1 : 0;
    };
    CActor* player = GetActorManager()->CreateActor(ActorType_Player, "Marra");
    ASSERT_NE(player, nullptr);
    const struct {
        const char* what;
        int32_t shooterType, weaponKind, water;  // water: 0 dry, 2 under from the start, 3 crossing at x 400
        bool bubbles;
        float from;
    } cases[] = {
        {"a soldier's shot under water", ActorType_Cindral, 5, 2, true, 0.0f},
        {"a soldier's shot into the water", ActorType_Cindral, 5, 3, true, 400.0f},
        {"a turret's", ActorType_GunTurret, 5, 2, true, 0.0f},
        {"her pistol's", ActorType_Player, 7, 2, true, 0.0f},
        {"her sonic weapon's", ActorType_Player, 1, 2, false, 0.0f},
        {"an engineer's", ActorType_Engineer, 5, 2, false, 0.0f},
        {"a dry path", ActorType_Cindral, 5, 0, false, 0.0f},
    };
    for (bool has : {true, false}) {
        available = has;
        ResetBulletTrailCounts();
        int expected = 0;
        for (const auto& k : cases) {
            static int water;
            water = k.water;
            g_ActorBulletHooks.waterAt = [](const Vec3&) { return water == 2 ? 2 : 0; };
            g_ActorBulletHooks.waterCrossing = [](const Vec3&, const Vec3&, Vec3& at) {
                at = MakeVec3(400, 0, 0);
                return water == 3 ? 1 : 0;
            };
            CActor* shooter = k.shooterType == ActorType_Player ? player : Soldier(7);
            const int32_t type = shooter->m_eType;
            shooter->m_eType = k.shooterType;
            shooter->m_iWeaponKind = k.weaponKind;
            CBullet b;
            b.Init(102);
            b.m_vPosition = MakeVec3(0, 0, 0);
            b.m_vFacing = MakeVec3(1, 0, 0);
            b.m_pShooter = shooter;
            b.SetFlightLimits(10000.0f, 30000.0f, -9000.0f);
            GameRayHit hit{};
            hit.kind = kGameRayHitStatic;
            hit.point = MakeVec3(1000, 0, 0);
            hit.objectWords[0] = hit.objectWords[1] = hit.bodyPart = -1;
            started.clear();
            b.Launch(hit, b.m_vPosition, 1, 1);
            shooter->m_eType = type;
            EXPECT_EQ(b.m_bBubbles != 0, k.bubbles) << k.what;
            bool bubbles = false;
            for (const auto& s : started)
                if (s.first == "Bullet_Bubbles") {
                    bubbles = true;
                    EXPECT_NEAR(s.second, k.from, 1e-3f) << k.what;
                }
            EXPECT_EQ(bubbles, k.bubbles) << k.what;
            expected += k.bubbles;
        }
        EXPECT_EQ(GetBulletTrailCounts().bubbles, expected);
        EXPECT_EQ(GetBulletTrailCounts().missing, has ? 0 : expected);
    }
    ResetBulletTrailCounts();
}

// A shot fired under the surface (here z above 0 is water) that comes out of it trails "Rapid_Fire_Trail" once, from
// where it leaves the water to where it strikes; one that stays under water trails none.
TEST_F(ActorDamage, AShotFiredUnderTheSurfaceTrailsFromWhereItLeavesTheWater) {
    static std::vector<std::pair<std::string, Vec3>> started;
    g_ActorBulletHooks.startTrail = [](const char* name, const Vec3& from, const Vec3&, float) {
        started.emplace_back(name, from);
        return 1;
    };
    g_ActorBulletHooks.waterAt = [](const Vec3& p) { return p.z > 0.0f ? 2 : 0; };
    g_ActorBulletHooks.waterCrossing = [](const Vec3& a, const Vec3& b, Vec3& at) {
        if ((a.z > 0.0f) == (b.z > 0.0f)) return 0;
        at = Vec3Add(a, Vec3Scale(Vec3Sub(b, a), a.z / (a.z - b.z)));
        return 1;
    };
    const struct {
        const char* what;
        Vec3 facing, hitPoint;
        int trails;
        float fromX;
    } cases[] = {
        {"up out of the water", MakeVec3(0.8f, 0, -0.6f), MakeVec3(800, 0, -550), 1, 66.667f},
        {"along under the surface", MakeVec3(1, 0, 0), MakeVec3(1000, 0, 50), 0, 0.0f},
    };
    for (const auto& k : cases) {
        CActor* shooter = Soldier(7);
        ASSERT_TRUE(shooter);
        ResetBulletTrailCounts();
        started.clear();
        CBullet b;
        b.Init(103);
        b.m_vPosition = MakeVec3(0, 0, 50);
        b.m_vFacing = k.facing;
        b.m_pShooter = shooter;
        GameRayHit hit{};
        hit.kind = kGameRayHitStatic;
        hit.point = k.hitPoint;
        hit.objectWords[0] = hit.objectWords[1] = hit.bodyPart = -1;
        b.Launch(hit, b.m_vPosition, 1, 1);
        ASSERT_EQ(b.m_bUnderwaterMode, 1) << k.what;
        for (int frame = 0; frame < 30 && !b.IsExpired(); ++frame) b.Fly(1.0f / 30.0f);
        EXPECT_TRUE(b.IsExpired()) << k.what;
        int trails = 0;
        for (const auto& s : started)
            if (s.first == "Rapid_Fire_Trail") {
                ++trails;
                EXPECT_NEAR(s.second.x, k.fromX, 1e-2f) << k.what;
                EXPECT_NEAR(s.second.z, 0.0f, 1e-3f) << k.what;
            }
        EXPECT_EQ(trails, k.trails) << k.what;
        EXPECT_EQ(GetBulletTrailCounts().outOfWater, k.trails) << k.what;
    }
    ResetBulletTrailCounts();
}

// The end boss's and its head's laser shots (ammunition kind 4) start their beam at the muzzle; a beam the act cannot
// start leaves the shot flying without it; another shooter's kind 4 starts none.
TEST_F(ActorDamage, TheBossesLaserShotsStartTheirBeamAtTheMuzzle) {
    SetGameRayCastHook(WallAt1000);
    static std::vector<std::pair<std::string, Vec3>> started;
    static bool available;
    g_ActorBulletHooks.startTrail = [](const char* name, const Vec3& from, const Vec3&, float) {
        started.emplace_back(name, from);
        return available ? 1 : 0;
    };
    const struct {
        int32_t type;
        bool available;
        int beams, missing;
    } cases[] = {
        {ActorType_Pyra, true, 1, 0}, {ActorType_PyraHead, true, 1, 0}, {ActorType_Pyra, false, 1, 1},
        {ActorType_Cindral, true, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type * 10 + (c.available ? 1 : 0));
        GetActorManager()->Reset();
        ResetBulletTrailCounts();
        started.clear();
        available = c.available;
        CActor* shooter = Soldier(3);
        ASSERT_TRUE(shooter);
        shooter->m_eType = c.type;
        shooter->m_iWeaponKind = 7;
        shooter->m_iAmmoKind = 4;
        const Vec3 muzzle = MakeVec3(0.0f, 0.0f, -150.0f), d = MakeVec3(1.0f, 0.0f, 0.0f);
        GameRayHit hit{};
        ASSERT_TRUE(WallAt1000(muzzle, d, 5000.0f, 11, nullptr, 0, &hit));
        EXPECT_TRUE(shooter->FireBullet(muzzle, muzzle, d, hit));
        int beams = 0;
        for (const auto& s : started)
            if (s.first == "Pyra_Laser_Trail") {
                ++beams;
                EXPECT_FLOAT_EQ(s.second.x, muzzle.x);
            }
        EXPECT_EQ(beams, c.beams);
        EXPECT_EQ(GetBulletTrailCounts().lasers, c.beams);
        EXPECT_EQ(GetBulletTrailCounts().missing, c.missing);
        shooter->m_eType = ActorType_Cindral;
    }
    ResetBulletTrailCounts();
}
