// A soldier's trigger: bursts by fire mode, the reload through the behaviour-state requests, and no shot without
// the weapon's ammunition item (said once).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ai/actors/actor.h"
#include "ai/actors/actor_bullets.h"
#include "ai/actors/actor_manager.h"
#include "ai/actors/ai_controller.h"
#include "ai/ai_controller_table.h"
#include "ai/ai_manager.h"
#include "ai/cover_tasks.h"
#include "ai/grenade_throw.h"
#include "ai/ai_task_list.h"
#include "ai/target_list.h"
#include "ai/weapon_handling.h"
#include "app/core/console.h"
#include "app/core/console_handler.h"
#include "character/character_controller.h"
#include "world/game_map.h"
#include "world/sections/demo_act.h"

extern ZWMap* g_ZWLiveMap;

namespace {

constexpr int32_t kAiming = 39;  // the character's aiming state: the fire task lets him shoot in it

// One weapon definition: a rifle (weapon kind 5, ammunition 0), 10 a magazine, a 0.05 s refire, a 40 m reach.
ItemDef s_rifle;
const ItemDef* RifleItem(int32_t ammo, int32_t weapon) { return ammo == 0 && weapon == 5 ? &s_rifle : nullptr; }
const ItemDef* NoItem(int32_t) { return nullptr; }

std::string s_said;
void Collect(int, const char* text, int) { s_said += text; }

void SetFloat(ItemDef& d, int word, float f) { std::memcpy(&d.words[word], &f, sizeof f); }

class WeaponHandling : public ::testing::Test {
protected:
    void SetUp() override {
        GetActorManager()->Reset();
        m_items = g_ActorItemServices;
        s_rifle = ItemDef{};
        s_rifle.words[kItemDefClassWord] = 1;
        s_rifle.words[kItemDefWeaponKindWord] = 5;
        s_rifle.words[kItemDefClipSizeWord] = 10;
        SetFloat(s_rifle, kItemDefSpecificWord + 3, 0.05f);
        SetFloat(s_rifle, kItemDefRangeWord, 40.0f);
        g_ActorItemServices = {NoItem, RifleItem, nullptr};
        ResetWeaponHandlingCounts();
        AIFrameTime = 1.0f / 30.0f;
        soldier = CreateNpcActor(ActorType_Cindral, "Soldier", 0);
        player = CreateNpcActor(ActorType_Cindral, "Target", 1);
        ASSERT_TRUE(soldier && player);
        c = soldier->m_pController;
        character.currentState = kAiming;
        c->m_pCharacter = &character;
        c->m_bHasCharacter = 1;
        soldier->m_iWeaponKind = 5;
        soldier->SetPosition(MakeVec3(0, 0, -100), true);
        player->SetPosition(MakeVec3(0, 500, -100), true);
        player->m_eType = ActorType_Player;  // hostile to the soldier
        c->m_pTargets->UpdateTarget(player, true, 0, nullptr, nullptr, nullptr, true);
        c->m_fAimSettleTime = 0.0f;
        soldier->m_fNpcSettingC = 1.0f;
    }
    void TearDown() override {
        if (c) c->m_pCharacter = nullptr, c->m_bHasCharacter = 0;
        ReleaseAllControllers();
        GetActorManager()->Reset();
        g_ActorItemServices = m_items;
    }
    // Frames of the controller's non-think update with the target in sight (the tasks, the fire wish, the
    // trigger); the shots fired in each frame.
    std::string Run(int frames) {
        std::string shots;
        for (int i = 0; i < frames; ++i) {
            const int before = g_WeaponHandlingCounts.pulls;
            c->m_pTargets->GetCurrent()->timeSinceSeen = 0.0f;
            c->RunTasks();
            c->WishToFireAtSeenTarget();
            c->UpdateTrigger();
            shots += char('0' + (g_WeaponHandlingCounts.pulls - before));
        }
        return shots;
    }
    ActorItemServices m_items;
    CharacterController character;
    CActor* soldier = nullptr;
    CActor* player = nullptr;
    CAIController* c = nullptr;
};

}  // namespace

// Each mode's burst, then the pause: 0.2 s + (1 - skill 1) + up to 0.4 s of frames without a shot.
TEST_F(WeaponHandling, BurstsByFireModeThenAPause) {
    const struct {
        int32_t mode;
        int burstMin, burstMax;
    } cases[] = {
        {FireMode_SingleShot, 1, 1},
        {FireMode_DoubleTap, 2, 2},
        {FireMode_Burst, 3, 3},
    };
    for (const auto& k : cases) {
        c->m_eFireMode = k.mode;
        c->m_iAmmo = 100;
        c->m_iShotsLeft = 0;
        c->m_bMayFire = 1;
        c->m_fFireDelay = -1.0f;
        const std::string shots = Run(60);
        // The first burst: shots on every other frame (the refire of 0.05 s re-arms the trigger a frame later).
        const size_t pause = shots.find("00000");
        ASSERT_NE(pause, std::string::npos) << shots;
        int burst = 0;
        for (size_t i = 0; i < pause; ++i) burst += shots[i] - '0';
        EXPECT_GE(burst, k.burstMin) << k.mode << " " << shots;
        EXPECT_LE(burst, k.burstMax) << k.mode << " " << shots;
        const size_t next = shots.find('1', pause);
        ASSERT_NE(next, std::string::npos) << shots;
        const float gap = float(next - pause + 1) / 30.0f;
        EXPECT_GE(gap, 0.2f - 0.04f) << k.mode << " " << shots;
        EXPECT_LE(gap, 0.6f + 0.1f) << k.mode << " " << shots;
    }
}

// An empty magazine holds the trigger and cuts the burst; the reload task requests state 108 (433 in the second
// state group), waits out the reload states and refills the magazine at state 104.
TEST_F(WeaponHandling, AnEmptyMagazineHoldsFireAndTheReloadRefillsIt) {
    c->m_iAmmo = 2;
    c->m_eFireMode = FireMode_Burst;
    c->m_fFireDelay = -1.0f;
    const std::string shots = Run(30);
    EXPECT_EQ(g_WeaponHandlingCounts.pulls, 2) << shots;
    EXPECT_EQ(c->m_iAmmo, 0);
    EXPECT_EQ(c->m_iShotsLeft, 0);
    AITask task = {};
    const struct {
        int32_t state;
        int32_t result;
        int32_t requested;
        uint8_t reloading;
        int32_t ammo;
    } steps[] = {
        {1, TaskResult_InProgress, 108, 0, 0},    // asks for the reload
        {92, TaskResult_InProgress, 108, 1, 0},   // the reload animation began
        {93, TaskResult_InProgress, 108, 1, 0},
        {1, TaskResult_Succeeded, 108, 0, 10},    // left the reload states: the magazine is full
        {347, TaskResult_Failed, 108, 0, 10},     // the graph refuses
        {104, TaskResult_Succeeded, 108, 0, 10},  // the graph's reload done
    };
    c->m_iCharacterState = -1;
    // The soldier calls his reload once, as its animation begins.
    static std::string s_spoken;
    s_spoken.clear();
    const ActorDamageHooks savedHooks = g_ActorDamageHooks;
    g_ActorDamageHooks.speak = [](const CActor& a, const char* cue, int) { s_spoken += std::string(a.m_szName) + ":" + cue + ";"; };
    for (const auto& s : steps) {
        character.currentState = s.state;
        EXPECT_EQ(c->DoReload(task, 1), s.result) << s.state;
        EXPECT_EQ(c->m_iCharacterState, s.requested) << s.state;
        EXPECT_EQ(c->m_bReloading, s.reloading) << s.state;
        EXPECT_EQ(c->m_iAmmo, s.ammo) << s.state;
    }
    g_ActorDamageHooks = savedHooks;
    EXPECT_EQ(s_spoken, "Soldier:Reload;");
    character.currentState = kAiming;
    Run(30);
    EXPECT_GT(g_WeaponHandlingCounts.pulls, 2);
}

// A weapon whose ammunition item is missing fires nothing, and says so once.
TEST_F(WeaponHandling, NoAmmunitionItemNoShotAndOneMessage) {
    soldier->m_iWeaponKind = 6;  // no item for the shotgun in this fixture
    c->m_iAmmo = 100;
    c->m_fFireDelay = -1.0f;
    const int liveBefore = GetActorManager()->LiveCount();
    s_said.clear();
    const ConsoleForwardHook before = SetConsoleForwardHook(Collect);
    Run(60);
    SetConsoleForwardHook(before);
    EXPECT_EQ(g_WeaponHandlingCounts.pulls, 0);
    EXPECT_GT(g_WeaponHandlingCounts.refused, 1);
    EXPECT_EQ(GetActorManager()->LiveCount(), liveBefore);
    size_t said = 0;
    for (size_t at = s_said.find("no ammunition item"); at != std::string::npos;
         at = s_said.find("no ammunition item", at + 1))
        ++said;
    EXPECT_EQ(said, 1u);
}

// The player's muzzle flash: a soldier that saw her within the last 3 s takes no notice; otherwise one that sees
// the point in its view cone does, one with the point behind it does not.
TEST_F(WeaponHandling, AMuzzleFlashIsNoticedInViewUnlessTheShooterWasJustSeen) {
    const struct {
        float sinceSeen;
        Vec3 flash;
        int noticed;
    } cases[] = {
        {0.0f, MakeVec3(0, 500, -150), 0},
        {2.9f, MakeVec3(0, 500, -150), 0},
        {3.5f, MakeVec3(0, 500, -150), 1},
        {3.5f, MakeVec3(0, -500, -150), 0},
    };
    for (const auto& k : cases) {
        c->m_pTargets->GetCurrent()->timeSinceSeen = k.sinceSeen;
        EXPECT_EQ(SeesMuzzleFlash(*soldier, *player, k.flash), k.noticed) << k.sinceSeen << " " << k.flash.y;
    }
}

// Each pull that fired sounds one gunshot at the muzzle by the weapon kind, dry here; each of its bullets passes by.
TEST_F(WeaponHandling, EachPullSoundsOneGunshotAndEachBulletPassesBy) {
    static int gunshots, passes, lastKind, lastUnderWater;
    gunshots = passes = 0, lastKind = lastUnderWater = -1;
    const ActorBulletHooks saved = g_ActorBulletHooks;
    g_ActorBulletHooks.gunshot = [](int32_t kind, const Vec3&, int underWater) {
        ++gunshots, lastKind = kind, lastUnderWater = underWater;
    };
    g_ActorBulletHooks.passingShot = [](int32_t, const Vec3&, const Vec3& d) {
        ++passes;
        EXPECT_NEAR(Vec3Length(d), 1.0f, 1e-4f);
    };
    c->m_eFireMode = FireMode_Burst;
    c->m_iAmmo = 100;
    c->m_bMayFire = 1;
    c->m_fFireDelay = -1.0f;
    Run(60);
    g_ActorBulletHooks = saved;
    ASSERT_GT(g_WeaponHandlingCounts.pulls, 0);
    EXPECT_EQ(gunshots, g_WeaponHandlingCounts.pulls);
    EXPECT_EQ(passes, g_WeaponHandlingCounts.bullets);
    EXPECT_EQ(lastKind, 5);
    EXPECT_EQ(lastUnderWater, 0);
}

// The words after a weapon's two kinds hold its recoil and refire interval: whatever they say, a soldier's bullet
// crosses 1000 units in a tenth of a second, dry or wet.
TEST_F(WeaponHandling, ASoldiersBulletFliesAtTheBulletSpeedWhateverItsWeaponsRecoilAndRefire) {
    const struct {
        const char* weapon;
        float recoil, refire, third;
    } cases[] = {
        {"shotgun of the act", 0.5f, 1.0f, 0.0f},
        {"rifle", 0.0f, 0.05f, 0.0f},
        {"all three set", 2.0f, 3.0f, -4.0f},
    };
    for (const auto& k : cases) {
        SetFloat(s_rifle, kItemDefSpecificWord + 2, k.recoil);
        SetFloat(s_rifle, kItemDefSpecificWord + 3, k.refire);
        SetFloat(s_rifle, kItemDefSpecificWord + 4, k.third);
        GameRayHit wall{};
        wall.kind = kGameRayHitStatic;
        wall.point = MakeVec3(0, 1000, -100);
        wall.normal = MakeVec3(0, -1, 0);
        wall.objectWords[0] = wall.objectWords[1] = wall.bodyPart = -1;
        wall.fraction = 0.5f;
        const Vec3 muzzle = MakeVec3(0, 0, -100);
        ASSERT_TRUE(soldier->FireBullet(muzzle, muzzle, MakeVec3(0, 1, 0), wall)) << k.weapon;
        CBullet* b = nullptr;
        LiveActorIterator it;
        for (CActor* a = GetActorManager()->FirstLiveActor(it); a; a = GetActorManager()->NextLiveActor(it))
            if (a->m_eType == ActorType_Bullet && (!b || a->m_iId > b->m_iId)) b = static_cast<CBullet*>(a);
        ASSERT_TRUE(b) << k.weapon;
        EXPECT_FLOAT_EQ(b->m_fSpeed, 10000.0f) << k.weapon;
        EXPECT_FLOAT_EQ(b->m_fWaterSpeed, 10000.0f) << k.weapon;
        EXPECT_FLOAT_EQ(b->m_fWaterAcceleration, 0.0f) << k.weapon;
        EXPECT_NEAR(b->m_fFlightTime, 0.1f, 1e-4f) << k.weapon;
    }
}

// A soldier linked to a content record he does not hold stands at a mounted weapon: his shots leave its muzzle, the
// weapon's front point along the record's first orientation; linked to the weapon he holds, or to nothing, they
// leave his grip.
TEST_F(WeaponHandling, AMountedWeaponsShotsLeaveItsMuzzle) {
    QenMap map;
    ASSERT_EQ(QenAddDemoGameRecords(map), 1);
    map.SelectArea(0);
    ZWMap* live = g_ZWLiveMap;
    g_ZWLiveMap = &map;
    const int gun = map.AddContent({1, 0, 0, 0}, 0, 0, {50, 0, -120, 0}, {0, 1, 0, 0}, 0);
    ASSERT_GE(gun, 0);
    map.GetContent(gun)->uid = map.NewContentUid(gun);
    const struct {
        const char* what;
        int32_t link;
        bool held;
        Vec3 muzzle;
    } cases[] = {
        {"mounted", gun, false, {50.0f, 29.0f, -113.0f, 0.0f}},  // 29 along the barrel, 7 above it
        {"held", gun, true, {0.0f, 0.0f, -100.0f, 0.0f}},
        {"nothing", -1, false, {0.0f, 0.0f, -100.0f, 0.0f}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        soldier->m_iContentLink = k.link;
        soldier->m_uHeldContent = k.held ? map.GetContent(gun)->uid : 0xFFFFFFFFu;
        soldier->m_bContentLinkPending = k.held ? 1 : 0;
        const int before = g_WeaponHandlingCounts.bullets;
        Vec3 d = MakeVec3(0, 1, 0);
        ASSERT_EQ(c->FireWeapon(d, true, 0.0f, 0.0f), 1);
        EXPECT_EQ(g_WeaponHandlingCounts.bullets, before + 1);
        CBullet* b = nullptr;
        LiveActorIterator it;
        for (CActor* a = GetActorManager()->FirstLiveActor(it); a; a = GetActorManager()->NextLiveActor(it))
            if (a->m_eType == ActorType_Bullet && (!b || a->m_iId > b->m_iId)) b = static_cast<CBullet*>(a);
        ASSERT_TRUE(b);
        EXPECT_NEAR(b->m_vStart.x, k.muzzle.x, 1e-3f);
        EXPECT_NEAR(b->m_vStart.y, k.muzzle.y, 1e-3f);
        EXPECT_NEAR(b->m_vStart.z, k.muzzle.z, 1e-3f);
    }
    soldier->m_iContentLink = -1;
    soldier->m_uHeldContent = 0xFFFFFFFFu;
    soldier->m_bContentLinkPending = 0;
    g_ZWLiveMap = live;
}

// A turn on the spot that settles short of its look leaves the soldier idle, which holds the trigger: the fire wish
// puts one turning toward what he fires at into the aim stance facing his target; standing idle, a walk, a turn
// elsewhere and a target in another region are left alone.
TEST_F(WeaponHandling, TheFireWishTakesTheAimStanceFromATurnTowardTheTarget) {
    struct Case {
        const char* name;
        int32_t animation;
        Vec3 move;
        bool crouched, otherRegion;
        int32_t wanted;
        bool faced;  // the move direction points at the target afterwards
    };
    const Case cases[] = {
        {"standing", AN_Stand, {1, 0, 0, 0}, false, false, AN_Stand, false},
        {"turn toward", AN_Turn, {0.3f, 0.95f, 0, 0.0f}, false, false, AN_StandTarget, true},
        {"crouched turn toward", AN_Turn, {0.3f, 0.95f, 0, 0.0f}, true, false, AN_CrouchTarget, true},
        {"turn elsewhere", AN_Turn, {1, 0, 0, 0}, false, false, AN_Turn, false},
        {"walking", AN_Walk2, {1, 0, 0, 0}, false, false, AN_Walk2, false},
        {"other region", AN_Stand, {1, 0, 0, 0}, false, true, AN_Stand, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        soldier->m_eAnimation = k.animation;
        soldier->SetMoveDirection(k.move, false);
        c->m_bCrouch = k.crouched ? 1 : 0;
        c->m_fCrouchTime = k.crouched ? 1.0f : 0.0f;
        c->RemoveAllTasks();
        player->m_iRegion = k.otherRegion ? soldier->m_iRegion + 1 : soldier->m_iRegion;
        character.currentState = 0;
        c->m_pTargets->GetCurrent()->timeSinceSeen = 0.0f;
        c->WishToFireAtSeenTarget();
        EXPECT_EQ(c->HasTaskKind(Task_Fire), !k.otherRegion) << "the wish's fire task";
        EXPECT_EQ(soldier->m_eAnimation, k.wanted);
        const Vec3 m = soldier->m_vMoveDirection;
        if (k.faced) EXPECT_NEAR(m.y, 1.0f, 1e-3f) << m.x << ", " << m.y;
        else EXPECT_NEAR(m.x, k.move.x, 1e-3f);
    }
}

// The fire task wishes for shots only while the trigger may start a burst (the delay ran out), the pawn is not
// stunned, the target lives and was seen this very update with no unseen mark, and the character aims; the suppress
// fire task has its narrower aiming states. The task's last call lets go of the wish.
TEST_F(WeaponHandling, TheFireTasksWishForShotsOnlyWhenReady) {
    struct Case {
        const char* what;
        float delay, countdown, sinceSeen;
        uint8_t unseen;
        bool dead;
        int32_t state;
        bool fire, suppress;
    } cases[] = {
        {"ready, aiming", -0.1f, 0.0f, 0.0f, 0, false, kAiming, true, true},
        {"the pause after a burst runs", 0.1f, 0.0f, 0.0f, 0, false, kAiming, false, false},
        {"stunned", -0.1f, 1.0f, 0.0f, 0, false, kAiming, false, false},
        {"the target dead", -0.1f, 0.0f, 0.0f, 0, true, kAiming, false, false},
        {"standing idle", -0.1f, 0.0f, 0.0f, 0, false, 0, false, false},
        {"walking", -0.1f, 0.0f, 0.0f, 0, false, 1, false, false},
        {"state 10: a fire state, not a suppressing one", -0.1f, 0.0f, 0.0f, 0, false, 10, true, false},
        {"the shot's state 73", -0.1f, 0.0f, 0.0f, 0, false, 73, true, true},
        {"seen a moment ago: the fire task waits, suppression does not", -0.1f, 0.0f, 0.1f, 0, false, kAiming, false,
         true},
        {"marked unseen", -0.1f, 0.0f, 0.0f, 1, false, kAiming, false, true},
    };
    AITask fire = {}, suppress = {};
    MakeAITask(&fire, 0, Task_Fire, nullptr, kAITaskNoTimeLimit, nullptr, player, 0, true, 6, kAITaskKeepAnimation,
               nullptr);
    MakeAITask(&suppress, 0, Task_SuppressFire, nullptr, kAITaskNoTimeLimit, nullptr, player, 0, true, 6,
               kAITaskKeepAnimation, nullptr);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        ActorSlotEntry* e = c->m_pTargets->GetCurrent();
        ASSERT_TRUE(e);
        c->m_fFireDelay = k.delay;
        soldier->m_fCountdown = k.countdown;
        e->timeSinceSeen = k.sinceSeen;
        e->unseenMark = k.unseen;
        player->m_fHealth = k.dead ? 0.0f : 1.0f;
        character.currentState = k.state;
        c->m_bFiring = 1;
        EXPECT_EQ(c->DoFire(fire, 1), TaskResult_InProgress);
        EXPECT_EQ(c->m_bFiring, k.fire ? 1 : 0);
        c->m_bFiring = 1;
        EXPECT_EQ(c->DoSuppressFire(suppress, 1), TaskResult_InProgress);
        EXPECT_EQ(c->m_bFiring, k.suppress ? 1 : 0);
        c->m_bFiring = 1;
        c->DoFire(fire, 2);
        EXPECT_EQ(c->m_bFiring, 0) << "the last call";
    }
}

// Without a tactic's fire task the wish gives one while a hostile target in the soldier's region was seen within
// the last second, once, and takes its own back when the target is lost; a fire task given by anything else is
// left to its giver.
TEST_F(WeaponHandling, TheFireWishGivesItsFireTaskAndTakesItBack) {
    const auto fireTasks = [&] {
        int n = 0;
        for (int i = 0; const AITask* t = c->GetTaskSlot(i); ++i) n += t->kind == Task_Fire ? 1 : 0;
        return n;
    };
    ActorSlotEntry* e = c->m_pTargets->GetCurrent();
    ASSERT_TRUE(e);
    e->timeSinceSeen = 0.0f;
    c->WishToFireAtSeenTarget();
    c->WishToFireAtSeenTarget();
    EXPECT_EQ(fireTasks(), 1);
    EXPECT_EQ(g_FireExecutorCounts.given, 1);
    c->m_fFireDelay = -1.0f;
    c->RunTasks();
    EXPECT_EQ(c->m_bFiring, 1) << "the task wishes for shots";
    e->timeSinceSeen = 1.5f;
    c->WishToFireAtSeenTarget();
    EXPECT_EQ(fireTasks(), 0);
    EXPECT_EQ(c->m_bFiring, 0) << "the task's last call let go";
    EXPECT_EQ(g_FireExecutorCounts.withdrawn, 1);
    // Another giver's fire task stays when the target is lost, and the wish adds none beside it.
    AITask other = {};
    MakeAITask(&other, 3, Task_Fire, nullptr, kAITaskNoTimeLimit, nullptr, player, 0, true, 6, kAITaskKeepAnimation,
               nullptr);
    c->AddTask(other, false);
    e->timeSinceSeen = 0.0f;
    c->WishToFireAtSeenTarget();
    EXPECT_EQ(fireTasks(), 1);
    e->timeSinceSeen = 1.5f;
    c->WishToFireAtSeenTarget();
    EXPECT_EQ(fireTasks(), 1);
    EXPECT_EQ(g_FireExecutorCounts.given, 1);
    EXPECT_EQ(g_FireExecutorCounts.withdrawn, 1);
}

// A trigger skill outside 0..1 (the record's value) would make the pause after a burst negative, the trigger ready
// on every frame: it counts as 1, so bursts keep their pause of at least 0.2 s, and the console says so once.
TEST_F(WeaponHandling, ATriggerSkillOutOfRangeKeepsThePauseBetweenBursts) {
    soldier->m_fNpcSettingC = 27.0f;
    c->m_eFireMode = FireMode_FullAuto;
    c->m_iAmmo = 1000;
    c->m_fFireDelay = -1.0f;
    s_said.clear();
    const ConsoleForwardHook before = SetConsoleForwardHook(Collect);
    const std::string shots = Run(90);
    SetConsoleForwardHook(before);
    const size_t pause = shots.find("00000");
    ASSERT_NE(pause, std::string::npos) << "no pause: " << shots;
    EXPECT_NE(shots.find('1', pause), std::string::npos) << "a second burst: " << shots;
    size_t said = 0;
    for (size_t at = s_said.find("trigger skill 27.00 lies outside 0..1"); at != std::string::npos;
         at = s_said.find("trigger skill", at + 1))
        ++said;
    EXPECT_EQ(said, 1u) << s_said;
}

// A reload throws the emptied magazine away as its animation begins, from a weapon that has a magazine item (kind 7
// with ammunition 2 to 4); a shotgun, or a weapon without the item, drops none. A dead soldier fires nothing.
TEST_F(WeaponHandling, TheReloadDropsTheMagazineOfAWeaponThatHasOneAndTheDeadFireNothing) {
    static int s_dropped;
    static Vec3 s_at;
    const ActorBulletHooks saved = g_ActorBulletHooks;
    g_ActorBulletHooks.spawnMagazine = [](const Vec3& at, const Vec3& v) {
        ++s_dropped;
        s_at = at;
        return v.z > 0.0f ? 1 : 0;  // it falls (up is -z)
    };
    const struct {
        int32_t weapon, ammo;
        int dropped;
    } cases[] = {{7, 2, 1}, {7, 4, 1}, {7, 0, 0}, {6, 2, 0}, {5, 0, 0}};
    for (const auto& k : cases) {
        soldier->m_iWeaponKind = k.weapon;
        soldier->SelectAmmoType(k.ammo);
        s_dropped = 0;
        c->m_bReloading = 0;
        character.currentState = 92;  // a reload state: the reload begins
        AITask task = {};
        EXPECT_EQ(c->DoReload(task, 1), TaskResult_InProgress);
        EXPECT_EQ(s_dropped, k.dropped) << k.weapon << " " << k.ammo;
        if (k.dropped) { EXPECT_LT(Vec3Length(Vec3Sub(s_at, soldier->GetGripPosition())), 20.0f); }
    }
    EXPECT_EQ(g_WeaponHandlingCounts.magazines, 2);
    g_ActorBulletHooks = saved;
    // Dead, his pull fires nothing.
    soldier->m_iWeaponKind = 5;
    soldier->SelectAmmoType(0);
    character.currentState = kAiming;
    soldier->m_fHealth = 0.0f;
    Vec3 d = MakeVec3(0, 1, 0);
    EXPECT_EQ(c->FireWeapon(d, false, 0.0f, 0.0f), 0);
    soldier->m_fHealth = 1.0f;
    EXPECT_EQ(c->FireWeapon(d, false, 0.0f, 0.0f), 1);
}

namespace {

// The retreat's probe stand-in: the offsets asked for, and the ways (unit directions) it reports blocked.
struct RetreatProbe {
    std::vector<Vec3> asked, grounds, blocked;
};
RetreatProbe s_probe;
bool FakeWayFree(CAIController&, const Vec3& ground, const Vec3& offset) {
    s_probe.asked.push_back(offset);
    s_probe.grounds.push_back(ground);
    for (const Vec3& b : s_probe.blocked)
        if (std::fabs(offset.x / 100.0f - b.x) < 1e-2f && std::fabs(offset.y / 100.0f - b.y) < 1e-2f) return false;
    return true;
}

struct RetreatHookScope {
    RetreatHookScope() : saved(g_AICoverTaskHooks.retreatWayFree) {
        s_probe = {};
        g_AICoverTaskHooks.retreatWayFree = FakeWayFree;
    }
    ~RetreatHookScope() { g_AICoverTaskHooks.retreatWayFree = saved; }
    bool (*saved)(CAIController&, const Vec3&, const Vec3&);
};

const AITask* TaskOf(const CAIController& c, int32_t kind) {
    return c.m_pTasks->GetTaskSlot(c.m_pTasks->FindTaskIndex(kind));
}

}  // namespace

// Run by the task runner: the first frame aims, the next walks the first way the mesh leaves free (back, then either
// side, 100 from the ground point) and drops the fire task; aimed at a live target in an aiming state it gives a fire
// task back (tag 13, order 10) and aims again; it ends when its time runs out or the character reports the end.
TEST_F(WeaponHandling, TheRetreatWalksTheFirstFreeWayBackAndTurnsToFireWhenAimed) {
    RetreatHookScope hook;
    const Vec3 back = MakeVec3(0, -1, 0);
    const auto start = [&](float seconds, int32_t state) {
        c->m_pTasks->m_iTaskCount = 0;
        c->m_bRetreatFlag = 0;
        soldier->m_eAnimation = AN_Stand;
        soldier->m_vFacing = MakeVec3(0, 1, 0);  // at the target
        soldier->m_vMoveDirection = MakeVec3(0, 0, 0);
        character.currentState = state;
        AITask fire = {}, retreat = {};
        MakeAITask(&fire, 0, Task_Fire, nullptr, kAITaskNoTimeLimit, nullptr, player, 0, true, 5,
                   kAITaskKeepAnimation, nullptr);
        c->AddTask(fire, false);
        MakeAITask(&retreat, 14, Task_SuppressRetreat, nullptr, seconds, nullptr, player, 0, true, 6,
                   kAITaskKeepAnimation, nullptr);
        c->AddTask(retreat, false);
    };

    // The way taken by what the mesh blocks. The two sides are found from the first case that takes one.
    start(5.0f, 0);
    c->RunTasks();
    EXPECT_EQ(soldier->m_eAnimation, AN_StandTarget) << "the first frame aims";
    EXPECT_EQ(c->m_bRetreatFlag, 1);
    EXPECT_TRUE(s_probe.asked.empty());
    c->RunTasks();
    EXPECT_EQ(soldier->m_eAnimation, AN_StrafeWalk);
    EXPECT_NEAR(soldier->m_vMoveDirection.y, -1.0f, 1e-4f);
    EXPECT_FALSE(c->HasTaskKind(Task_Fire)) << "walking back drops the fire task";
    ASSERT_EQ(s_probe.asked.size(), 1u);
    EXPECT_NEAR(Vec3Length(s_probe.asked[0]), 100.0f, 1e-3f);
    EXPECT_NEAR(s_probe.grounds[0].y, 0.0f, 1e-3f);

    s_probe.blocked = {back};
    soldier->m_vMoveDirection = MakeVec3(0, 0, 0);
    c->RunTasks();
    const Vec3 side = soldier->m_vMoveDirection;
    EXPECT_NEAR(std::fabs(side.x), 1.0f, 1e-3f) << "back blocked: a side";
    EXPECT_NEAR(side.y, 0.0f, 1e-3f);
    EXPECT_EQ(s_probe.asked.size(), 3u);

    s_probe.blocked = {back, side};
    c->RunTasks();
    EXPECT_NEAR(soldier->m_vMoveDirection.x, -side.x, 1e-3f) << "back and one side blocked: the other side";

    s_probe.blocked = {back, side, Vec3Scale(side, -1.0f)};
    soldier->m_vMoveDirection = MakeVec3(0, 0, 0);
    c->RunTasks();
    EXPECT_EQ(Vec3Length(soldier->m_vMoveDirection), 0.0f) << "nowhere free: no step";
    EXPECT_TRUE(c->HasTaskKind(Task_SuppressRetreat));

    // Turning back to fire: an aiming state, the yaw of the view to the target, the target alive. Every way is
    // blocked, so the walk's turn leaves the view where the case puts it.
    const std::vector<Vec3> walled = s_probe.blocked;
    struct Case {
        const char* what;
        int32_t state;
        float yaw;
        bool dead, fires;
    } cases[] = {
        {"aiming, on the target", 39, 0.0f, false, true},
        {"aiming state 208, 0.1 rad off", 208, 0.1f, false, true},
        {"0.2 rad off", 39, 0.2f, false, false},
        {"not an aiming state (73)", 73, 0.0f, false, false},
        {"the target dead", 39, 0.0f, true, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        s_probe = {};
        s_probe.blocked = walled;
        start(5.0f, 0);
        player->m_fHealth = k.dead ? 0.0f : 1.0f;
        c->RunTasks();
        character.currentState = k.state;
        soldier->SetLookVector(MakeVec3(std::sin(k.yaw), std::cos(k.yaw), 0.0f));
        c->RunTasks();
        const AITask* fire = TaskOf(*c, Task_Fire);
        EXPECT_EQ(fire != nullptr, k.fires);
        EXPECT_EQ(c->m_bRetreatFlag, k.fires ? 0 : 1);
        if (fire) {
            EXPECT_EQ(fire->tag, 13);
            EXPECT_EQ(fire->order, 10);
            EXPECT_EQ(fire->targetActor, player);
            EXPECT_EQ(fire->targetPosition.y, 500.0f);
        }
    }
    player->m_fHealth = 1.0f;

    // The end: the time runs out, or the character reports state 118; a character without a state fails at once.
    struct End {
        const char* what;
        float seconds;
        int32_t state;
        int frames;
        int32_t animation;
    } ends[] = {
        {"0.05 s: the second frame", 0.05f, 0, 2, AN_StrafeIdle},
        {"state 118: the first frame", 5.0f, 118, 1, AN_StrafeIdle},
        {"no character state", 5.0f, -1, 1, AN_Stand},
    };
    for (const End& k : ends) {
        SCOPED_TRACE(k.what);
        start(k.seconds, k.state);
        int frames = 0;
        while (c->HasTaskKind(Task_SuppressRetreat) && frames < 10) c->RunTasks(), ++frames;
        EXPECT_EQ(frames, k.frames);
        EXPECT_EQ(soldier->m_eAnimation, k.animation);
        if (k.animation == AN_StrafeIdle) {
            EXPECT_EQ(soldier->m_eMoveAnimation, AN_StrafeIdle);
        }
        EXPECT_EQ(c->m_bRetreatFlag, 0);
    }
}

// Run by the task runner: the door grenade leans out from its place along the task's lean at 50 a second (the pawn
// placed there in the floor plane, its height kept), and once the throw has moved the peek on, clears the wish to
// fire, leans back and ends at its place with the peek cleared. Without a peek direction the pawn stays put.
TEST_F(WeaponHandling, TheDoorGrenadeLeansOutAndBackAroundTheThrow) {
    struct Case {
        const char* what;
        int32_t direction;
        bool moves;
    } cases[] = {
        {"a peek direction set", PeekDirection_Left, true},
        {"no peek direction", PeekDirection_None, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        c->m_pTasks->m_iTaskCount = 0;
        soldier->SetPosition(MakeVec3(0, 0, -100), true);
        AITask door = {};
        const Vec4 place = {200.0f, 300.0f, -40.0f, 0.0f}, lean = {0.5f, -1.0f, 7.0f, 0.0f};
        MakeAITask(&door, 3, Task_GrenadeThroughDoor, &place, kAITaskNoTimeLimit, &lean, nullptr, 0, true, 6,
                   kAITaskKeepAnimation, nullptr);
        c->AddTask(door, false);
        c->m_ePeekDirection = k.direction;
        c->m_afPeekTime[0] = c->m_afPeekTime[1] = c->m_afPeekTime[2] = c->m_afPeekTime[3] = 1.0f;
        const float step = 50.0f * AIFrameTime;
        for (int i = 1; i <= 3; ++i) c->RunTasks();
        EXPECT_EQ(c->m_ePeekStage, PeekStage_MovingOut);
        EXPECT_NEAR(c->m_fPeekAmount, 3.0f * step, 1e-3f);
        const Vec3 out = soldier->GetPosition();
        if (k.moves) {
            EXPECT_NEAR(out.x, 200.0f + 0.5f * 3.0f * step, 1e-3f);
            EXPECT_NEAR(out.y, 300.0f - 3.0f * step, 1e-3f);
        } else {
            EXPECT_EQ(out.x, 0.0f);
            EXPECT_EQ(out.y, 0.0f);
        }
        EXPECT_EQ(out.z, -100.0f) << "the height stays";

        // The throw done: the wish to fire goes, the lean comes back one step a frame and the task ends at 0.
        c->m_ePeekStage = PeekStage_Peeking;
        c->m_bFiring = 1;
        c->RunTasks();
        EXPECT_EQ(c->m_bFiring, 0);
        EXPECT_EQ(c->m_ePeekStage, PeekStage_Returning);
        EXPECT_NEAR(c->m_fPeekAmount, 2.0f * step, 1e-3f);
        int frames = 0;
        while (c->HasTaskKind(Task_GrenadeThroughDoor) && frames < 10) c->RunTasks(), ++frames;
        EXPECT_EQ(frames, 2);
        EXPECT_EQ(c->m_ePeekStage, PeekStage_WaitingToPeek);
        EXPECT_EQ(c->m_fPeekAmount, 0.0f);
        EXPECT_EQ(c->m_afPeekTime[1], 0.0f);
        EXPECT_EQ(c->m_afPeekTime[3], 0.0f);
        EXPECT_EQ(c->m_afPeekTime[2], 1.0f) << "the other peek times stay";
        if (k.moves) {
            EXPECT_NEAR(soldier->GetPosition().x, 200.0f, 1e-3f);
            EXPECT_NEAR(soldier->GetPosition().y, 300.0f, 1e-3f);
        }
    }
}

// The console's grenade order: bad arguments say how it is used and give nothing; an order waits for the AI clock,
// then is refused with its reason (no such actor; no act to take the throwables from) and dropped, once.
TEST_F(WeaponHandling, TheGrenadeOrderWaitsForItsTimeAndSaysWhyItGivesNoThrow) {
    ASSERT_EQ(RegisterGrenadeOrderCommand(), 1);
    KSLConsoleHandler* command = FindConsoleHandler("qenta.ai_grenade");
    ASSERT_TRUE(command);
    char soldierOrder[64];
    std::snprintf(soldierOrder, sizeof soldierOrder, "%d 5", int(soldier->m_iId));
    struct Case {
        const char* what;
        const char* args;
        float clock;
        const char* said;
    } cases[] = {
        {"no actor named", "x", 0.0f, "qenta.ai_grenade ID [SECONDS [carry]]"},
        {"a time that is not a number", "102 nan", 0.0f, "qenta.ai_grenade ID [SECONDS [carry]]"},
        {"a last word other than carry", "102 5 throw", 0.0f, "qenta.ai_grenade ID [SECONDS [carry]]"},
        {"no such actor", "999", 0.0f, "AI: qenta.ai_grenade 999: no living actor with a controller"},
        {"before its time", soldierOrder, 4.0f, ""},
        {"at its time, without an act", soldierOrder, 5.0f, "the act has no set of throwables"},
        {"dropped: said once", soldierOrder, 6.0f, "the act has no set of throwables"},
    };
    const float clock = AITime;
    const int32_t tasks = g_GrenadeTaskCounts.tasks;
    const ConsoleForwardHook before = SetConsoleForwardHook(Collect);
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        const Case& k = cases[i];
        SCOPED_TRACE(k.what);
        s_said.clear();
        // The soldier's order is typed once; the later cases run the same pending order on.
        if (std::strcmp(k.args, soldierOrder) != 0 || std::strcmp(cases[i - 1].args, soldierOrder) != 0)
            command->Execute(k.args);
        AITime = k.clock;
        RunConsoleGrenadeOrders();
        if (i + 1 == sizeof cases / sizeof cases[0]) {
            EXPECT_EQ(s_said, "") << "the order was dropped after its refusal";
        } else if (*k.said) {
            EXPECT_NE(s_said.find(k.said), std::string::npos) << s_said;
        } else {
            EXPECT_EQ(s_said, "");
        }
    }
    SetConsoleForwardHook(before);
    AITime = clock;
    EXPECT_FALSE(c->HasTaskKind(Task_Grenade));
    EXPECT_EQ(g_GrenadeTaskCounts.tasks, tasks);
}
