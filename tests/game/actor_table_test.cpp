#include "ai/actors/actor_lists.h"
#include "ai/actors/actor_manager.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace {

class ActorTable : public ::testing::Test {
protected:
    void SetUp() override { GetActorManager()->Reset(); }
    void TearDown() override { GetActorManager()->Reset(); }
};

}  // namespace

TEST_F(ActorTable, ActorsAreFoundByRunningIdAmongFiveHundredTwelve) {
    CActorManager& m = *GetActorManager();
    CActor* first = m.AddActor(3, "guard");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->runningId, 1);
    EXPECT_EQ(first->region, -1);
    EXPECT_FALSE(first->IsDead());
    for (int i = 1; i < CActorManager::kActorCount; ++i) ASSERT_NE(m.AddActor(3, nullptr), nullptr);
    EXPECT_EQ(m.AddActor(3, "one too many"), nullptr);
    EXPECT_EQ(m.FindActorById(512)->runningId, 512);
    EXPECT_EQ(m.FindActorById(513), nullptr);
    EXPECT_EQ(m.FindActorById(-1), nullptr);
    EXPECT_EQ(m.FindActorById(0), nullptr);
    // A freed entry takes a new actor with a new id; the old id finds nothing.
    m.RemoveActor(m.FindActorById(7));
    EXPECT_EQ(m.FindActorById(7), nullptr);
    CActor* again = m.AddActor(0, "Marra");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->runningId, 513);
    EXPECT_EQ(m.FindActorById(513), again);
}

TEST_F(ActorTable, ThePlayerIsTheFirstLiveActorOfTypeZero) {
    CActorManager& m = *GetActorManager();
    EXPECT_EQ(m.GetPlayer(), nullptr);
    m.AddActor(2, "crew");
    CActor* player = m.AddActor(ActorType_Player, "Marra");
    m.AddActor(ActorType_Player, "second");
    EXPECT_EQ(m.GetPlayer(), player);
    player->health = 0.0f;
    EXPECT_TRUE(player->IsDead());
    player->health = -0.5f;
    EXPECT_TRUE(player->IsDead());
    m.RemoveActor(player);
    EXPECT_STREQ(m.GetPlayer()->name, "second");
}

// The player's set-up writes its running id into every registered camera target, also those registered after it.
TEST_F(ActorTable, PlayerSetUpReachesEveryCameraTarget) {
    int32_t chase = 0, gun = 0, late = 0, gone = 0;
    ASSERT_EQ(RegisterPlayerCameraTarget(&chase), 1);
    ASSERT_EQ(RegisterPlayerCameraTarget(&gun), 1);
    ASSERT_EQ(RegisterPlayerCameraTarget(&gone), 1);
    UnregisterPlayerCameraTarget(&gone);
    CActor* player = GetActorManager()->AddActor(ActorType_Player, "Marra");
    player->runningId = 41;
    PlayerActorSetup(*player);
    EXPECT_EQ(chase, 41);
    EXPECT_EQ(gun, 41);
    EXPECT_EQ(gone, 0);
    EXPECT_EQ(PlayerCameraTargetId(), 41);
    ASSERT_EQ(RegisterPlayerCameraTarget(&late), 1);
    EXPECT_EQ(late, 41);
    EXPECT_EQ(RegisterPlayerCameraTarget(nullptr), 0);
    for (int32_t* t : {&chase, &gun, &late}) UnregisterPlayerCameraTarget(t);
}

// A region's actor list holds the live actors standing in it, 64 at the most, as they stand at the request.
TEST_F(ActorTable, RegionActorListsFollowTheActorsRegions) {
    CActorManager* m = GetActorManager();
    for (int i = 0; i < 70; ++i) m->AddActor(1, "crowd")->region = 3;
    CActor* other = m->AddActor(1, "alone");
    other->region = 4;
    RegionActorList* three = GetRegionActorList(3);
    ASSERT_NE(three, nullptr);
    EXPECT_EQ(three->region, 3);
    EXPECT_EQ(three->count, kRegionActorListSize);
    EXPECT_EQ(GetRegionActorList(4)->count, 1);
    other->region = 3;
    m->RemoveActor(other);
    EXPECT_EQ(GetRegionActorList(4)->count, 0);
    EXPECT_EQ(GetRegionActorList(-2), nullptr);
    m->Clear();
}

// A region is clear of actors until a live, placed and living actor of a counted kind stands in one of the regions
// asked about: the player, bullets, grenades and gun turrets never count, nor actors elsewhere.
TEST_F(ActorTable, RegionsAreClearUntilACountedLivingActorStandsInOne) {
    struct Case {
        const char* what;
        int32_t type;
        int32_t region;
        int32_t present;
        float health;
        bool clear;
    };
    const Case cases[] = {
        {"a guard in the second region", ActorType_Cindral, 5, 1, 1.0f, false},
        {"a guard in the first region", ActorType_Cindral, 2, 1, 1.0f, false},
        {"a guard outside every region", ActorType_Cindral, -1, 1, 1.0f, true},
        {"a guard in another region", ActorType_Cindral, 6, 1, 1.0f, true},
        {"a dead guard", ActorType_Cindral, 5, 1, 0.0f, true},
        {"a guard not placed", ActorType_Cindral, 5, 0, 1.0f, true},
        {"a passenger", ActorType_Passenger, 5, 1, 1.0f, false},
        {"the player", ActorType_Player, 5, 1, 1.0f, true},
        {"a bullet", ActorType_Bullet, 5, 1, 1.0f, true},
        {"a grenade", ActorType_Grenade, 5, 1, 1.0f, true},
        {"a gun turret", ActorType_GunTurret, 5, 1, 1.0f, true},
        {"a construction robot", ActorType_ConstructionBot, 2, 1, 1.0f, false},
    };
    const int32_t regions[] = {2, 5};
    CActorManager* m = GetActorManager();
    EXPECT_TRUE(AreRegionsClearOfActors(regions, 2));
    for (const Case& c : cases) {
        CActor* a = m->AddActor(c.type, c.what);
        ASSERT_NE(a, nullptr);
        a->region = c.region, a->present = c.present, a->health = c.health;
        EXPECT_EQ(AreRegionsClearOfActors(regions, 2), c.clear) << c.what;
        EXPECT_TRUE(AreRegionsClearOfActors(regions, 0)) << c.what;
        m->RemoveActor(a);
    }
}

// A hit on the player goes to the HUD's reports: from the damage's position, along its direction with the
// attacker, or both; other actors' hits and ignored hits report nothing. The result is the health change.
TEST_F(ActorTable, HitsOnThePlayerAreReportedFromTheirPointAndAlongTheirDirection) {
    static std::vector<Vec3> from, along;
    static std::vector<const CActor*> attackers;
    from.clear(), along.clear(), attackers.clear();
    const ActorHooks saved = g_ActorHooks;
    g_ActorHooks.playerHitFromPosition = [](const Vec3& p) { from.push_back(p); };
    g_ActorHooks.playerHitAlongDirection = [](const Vec3& d, const CActor* s) {
        along.push_back(d);
        attackers.push_back(s);
    };
    CActorManager& m = *GetActorManager();
    CActor* player = m.AddActor(ActorType_Player, "Marra");
    CActor* guard = m.AddActor(3, "guard");
    ASSERT_NE(player, nullptr);
    ASSERT_NE(guard, nullptr);
    player->health = guard->health = 1.0f;
    const Vec3 at = MakeVec3(100, 200, -50), dir = MakeVec3(0, 1, 0);
    struct Case {
        CActor* actor;
        float amount;
        const Vec3* position;
        const Vec3* direction;
        float change;
        size_t from, along;
    } cases[] = {
        {player, 0.25f, &at, nullptr, -0.25f, 1, 0},  {player, 0.25f, nullptr, &dir, -0.25f, 1, 1},
        {player, 0.0f, &at, &dir, 0.0f, 1, 1},        {guard, 0.5f, &at, &dir, -0.5f, 1, 1},
        {player, 0.25f, nullptr, nullptr, -0.25f, 1, 1}, {player, 0.5f, &at, &dir, -0.5f, 2, 2},
        {player, 0.5f, &at, &dir, 0.0f, 2, 2},
    };
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(c.actor->TakeDamage(c.amount, kDamageBullet, guard, c.position, c.direction), c.change);
        EXPECT_EQ(from.size(), c.from);
        EXPECT_EQ(along.size(), c.along);
    }
    EXPECT_TRUE(player->IsDead()) << "the last hit is ignored: the player is dead";
    EXPECT_EQ(from[0].y, 200.0f);
    EXPECT_EQ(along[1].y, 1.0f);
    EXPECT_EQ(attackers[1], guard);
    g_ActorHooks = saved;
}

// A physical impact hurts only a living non-player humanoid whose ragdoll is active, from speed 10, and at most a
// quarter of its health (speed 40 and above).
TEST_F(ActorTable, ImpactDamageHurtsOnlyARagdolledHumanoidFromSpeedTen) {
    static bool ragdoll;
    const ActorHooks saved = g_ActorHooks;
    g_ActorHooks.ragdollActive = [](const CActor&) { return ragdoll ? 1 : 0; };
    CActorManager& m = *GetActorManager();
    struct Case {
        int32_t type;
        bool ragdoll;
        float health, speed, change;
    } cases[] = {
        {ActorType_Cindral, true, 1.0f, 9.99f, 0.0f},      {ActorType_Cindral, true, 1.0f, 10.0f, -0.0625f},
        {ActorType_Engineer, true, 1.0f, 100.0f, -0.25f},  {ActorType_Incidental, true, 1.0f, 20.0f, -0.125f},
        {3, true, 1.0f, 40.0f, -0.25f},                {ActorType_Cindral, false, 1.0f, 20.0f, 0.0f},
        {ActorType_Player, true, 1.0f, 20.0f, 0.0f},       {ActorType_Bullet, true, 1.0f, 20.0f, 0.0f},
        {ActorType_Pyra, true, 1.0f, 20.0f, 0.0f},         {ActorType_Cindral, true, 0.0f, 20.0f, 0.0f},
        {ActorType_Cindral, true, 1.0f, std::numeric_limits<float>::quiet_NaN(), 0.0f},
    };
    for (const Case& c : cases) {
        CActor* a = m.AddActor(c.type, "hit");
        ASSERT_NE(a, nullptr);
        a->health = c.health;
        ragdoll = c.ragdoll;
        EXPECT_FLOAT_EQ(a->ApplyImpactDamage(c.speed), c.change) << "type " << c.type << " speed " << c.speed;
        EXPECT_FLOAT_EQ(a->health, c.health + c.change);
        m.RemoveActor(a);
    }
    g_ActorHooks.ragdollActive = nullptr;
    CActor* a = m.AddActor(ActorType_Cindral, "no hook");
    EXPECT_EQ(a->ApplyImpactDamage(30.0f), 0.0f) << "no ragdoll answer: no ragdoll";
    m.Clear();
    g_ActorHooks = saved;
}
