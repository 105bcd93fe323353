#include "ai/tactics/boss_body.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "ai/actors/actor_bullets.h"
#include "ai/actors/actor_manager.h"
#include "ai/actors/carried_light.h"
#include "ai/ai_controller_table.h"
#include "ai/ai_manager.h"
#include "ai/ai_settings.h"
#include "ai/tactics/boss_head.h"
#include "ai/tactics/boss_presentation.h"
#include "ai/tactics/boss_tuning.h"
#include "app/core/hash.h"
#include "app/engine_frame.h"
#include "character/character_controller.h"
#include "platform/behaviour/bhv_character.h"
#include "platform/behaviour/bhv_ragdoll.h"
#include "water/water_construction.h"
#include "water/water_game.h"
#include "water/water_grid.h"
#include "water/water_grid_manager.h"
#include "world/game_map.h"

namespace {

class BossBody : public ::testing::Test {
protected:
    void SetUp() override {
        saved = g_AIClassFactory;
        AIStart();
        InstallPyraClasses();
        AIBeginLevel();
    }
    void TearDown() override {
        AIEndLevel();
        AIShutdown();
        g_AIClassFactory = saved;
        PyraDebugDamage = 0;
    }
    // An embodied body; its updates run as the controller table runs them.
    CPyraPawn* Body(float health = 1.0f) {
        CActor* a = CreateNpcActor(ActorType_Pyra, "Pyra", next++);
        if (!a) return nullptr;
        characters.push_back(std::make_unique<CharacterController>());
        a->m_pController->SetCharacter(characters.back().get());
        a->m_fHealth = health;
        return static_cast<CPyraPawn*>(a);
    }
    static CPyraAIController& Brain(CPyraPawn* p) { return *p->m_pPyraController; }
    static uint32_t Lost(const CPyraPawn* p) {
        uint32_t m = 0;
        for (int a = 0; a < kPyraArms; ++a) m |= p->m_afArmHealth[a] <= 0.0f ? 1u << a : 0u;
        return m;
    }
    AIClassFactory saved = {};
    int next = 1;
    std::vector<std::unique_ptr<CharacterController>> characters;
};

TEST_F(BossBody, TheFactoryMakesBothClassesLinkedWithTheirStartState) {
    CPyraPawn* body = Body();
    ASSERT_NE(body, nullptr);
    CPyraAIController* brain = body->m_pPyraController;
    ASSERT_NE(brain, nullptr) << "the pawn's own controller field";
    EXPECT_EQ(static_cast<CAIController*>(brain), body->m_pController);
    EXPECT_EQ(brain->m_pPawn, body);
    EXPECT_EQ(brain->m_eKind, ObjectType_PyraAI);
    for (float h : body->m_afArmHealth) EXPECT_EQ(h, 1.0f);
    EXPECT_EQ(body->m_bProtected, 1);
    EXPECT_EQ(brain->m_eMode, PyraMode_Inactive);
    EXPECT_EQ(brain->m_iPhase, 0);
    EXPECT_EQ(brain->m_iStunSound, -1);
    EXPECT_EQ(brain->m_iShotCount, -1);
    EXPECT_EQ(body->m_iWeaponKind, 7);
    EXPECT_EQ(body->m_iAmmoKind, 4);
    for (int k : {0, 1, 2, 3, 10, 11}) EXPECT_EQ(body->m_aStatusEffects[k].m_bImmune, 1) << k;
    EXPECT_EQ(body->m_aStatusEffects[7].m_bImmune, 0);
    // The body's red light: the device's source, out, radii 500 and 5000 in the light and its record.
    const CarriedLight* light = body->m_pCarriedLight;
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(light->m_eMode, kCarriedLightDevice);
    EXPECT_EQ(light->m_bOn, 0);
    EXPECT_EQ(light->light.flags & kLightFlagOff, kLightFlagOff);
    EXPECT_EQ(light->m_vColour.x, 1.0f);
    EXPECT_EQ(light->m_vColour.y + light->m_vColour.z, 0.0f);
    EXPECT_EQ(light->light.colour.x, 1.0f);
    EXPECT_EQ(light->light.specular.y, 0.0f);
    EXPECT_EQ(light->m_fInner, 500.0f);
    EXPECT_EQ(light->m_fOuter, 5000.0f);
    EXPECT_EQ(light->light.innerRadius, 500.0f);
    EXPECT_EQ(light->light.outerRadius, 5000.0f);

    CActor* head = CreateNpcActor(ActorType_PyraHead, "PyraHead", next++);
    ASSERT_NE(head, nullptr);
    auto* headBrain = dynamic_cast<CPyraHeadAIController*>(head->m_pController);
    ASSERT_NE(headBrain, nullptr);
    EXPECT_EQ(headBrain->m_eKind, ObjectType_PyraHeadAI);
    EXPECT_EQ(static_cast<CPyraHeadPawn*>(head)->m_pHeadController, headBrain);
    // Without the factory neither is made: the slot stays empty.
    g_AIClassFactory = {};
    EXPECT_EQ(CreateNpcActor(ActorType_Pyra, "Pyra", next++), nullptr);
    EXPECT_EQ(CreateController(ObjectType_PyraHeadAI), nullptr);
}

TEST_F(BossBody, ThePhaseFollowsHealthOneStepAnUpdateWithItsCapAndArms) {
    const struct {
        float health;
        int updates;
        int phase;
        float healthAfter;
        uint32_t lostArms;  // bit per arm index
    } cases[] = {
        {1.00f, 3, 0, 1.00f, 0},
        {0.88f, 1, 1, 0.85f, 0},
        {0.88f, 4, 1, 0.85f, 0},  // capped at 0.85 it stays in phase 1
        {0.76f, 1, 1, 0.76f, 0},  // a lower health stays
        {0.76f, 3, 2, 0.70f, 0x2},
        {0.64f, 5, 3, 0.55f, 0x6},
        {0.52f, 1, 1, 0.52f, 0},
        {0.52f, 2, 2, 0.52f, 0x2},
        {0.52f, 4, 4, 0.52f, 0xE},  // arms 2, 3 and 4 of the graphs
        {0.52f, 9, 4, 0.52f, 0xE},  // phase 5 only through arm loss
        {0.10f, 6, 4, 0.10f, 0xE},
    };
    for (const auto& c : cases) {
        CPyraPawn* body = Body(c.health);
        ASSERT_NE(body, nullptr);
        for (int i = 0; i < c.updates; ++i) Brain(body).Update();
        EXPECT_EQ(Brain(body).m_iPhase, c.phase) << c.health << " x" << c.updates;
        EXPECT_NEAR(body->m_fHealth, c.healthAfter, 1e-5f) << c.health << " x" << c.updates;
        EXPECT_EQ(Lost(body), c.lostArms) << c.health << " x" << c.updates;
        EXPECT_EQ(body->m_bProtected, c.phase >= 4 ? 0 : 1) << "the weak spot opens for good from phase 4";
        GetActorManager()->RemoveActor(body);
    }
}

TEST_F(BossBody, ArmLossRaisesThePhaseToFiveAndAnArmIsLostOnce) {
    CPyraPawn* body = Body();
    const int phases[] = {1, 2, 3, 4, 5};
    for (int a = 0; a < 5; ++a) {
        body->DestroyArm(a);
        EXPECT_EQ(Brain(body).m_iPhase, phases[a]) << "arm " << a;
        EXPECT_EQ(body->CountLiveArms(), 5 - a);
    }
    body->DestroyArm(0);
    body->DestroyArm(4);
    body->DestroyArm(-1);
    body->DestroyArm(6);
    EXPECT_EQ(Brain(body).m_iPhase, 5);
    EXPECT_EQ(body->CountLiveArms(), 1);
    EXPECT_EQ(body->m_bProtected, 0);
    // Hits that wear an arm down destroy it once.
    CPyraPawn* other = Body();
    for (int i = 0; i < 40; ++i) other->DamageArm(2, 0.3f);
    EXPECT_EQ(Brain(other).m_iPhase, 1);
    EXPECT_EQ(Lost(other), 0x4u);
}

TEST_F(BossBody, ProtectionOffStunsBelowPhaseFourAndFromThereStaysOff) {
    const struct {
        int phase;
        bool on;
        int mode;  // after one update
        int32_t prot;
    } cases[] = {
        {0, false, PyraMode_Stunned, 0},
        {3, false, PyraMode_Stunned, 0},
        {4, false, PyraMode_Searching, 0},
        {4, true, PyraMode_Searching, 0},  // switching it on from phase 4 leaves it off
        {5, true, PyraMode_Searching, 0},
        {3, true, PyraMode_Searching, 1},
    };
    for (const auto& c : cases) {
        CPyraPawn* body = Body(1.0f - 0.12f * float(c.phase < 4 ? c.phase : 4));
        CPyraAIController& brain = Brain(body);
        brain.m_iPhase = c.phase;
        brain.m_eMode = PyraMode_Searching;
        body->SetProtection(c.on);
        EXPECT_EQ(body->m_bProtected, c.prot) << c.phase << " " << c.on;
        brain.Update();
        EXPECT_EQ(brain.m_eMode, c.mode) << c.phase << " " << c.on;
        if (c.mode == PyraMode_Stunned) {
            EXPECT_EQ(brain.m_ePrevMode, PyraMode_Searching);
            body->SetProtection(true);
            brain.Update();
            EXPECT_EQ(brain.m_eMode, PyraMode_Searching) << "the stun ends in the mode before it";
        }
        GetActorManager()->RemoveActor(body);
    }
    // Reaching phase 4 while stunned ends the stun with the protection off.
    CPyraPawn* body = Body(0.65f);
    CPyraAIController& brain = Brain(body);
    brain.m_iPhase = 3;
    brain.m_eMode = PyraMode_Tracking;
    body->SetProtection(false);
    brain.Update();
    ASSERT_EQ(brain.m_eMode, PyraMode_Stunned);
    body->m_fHealth = 0.5f;
    brain.Update();
    EXPECT_EQ(brain.m_iPhase, 4);
    EXPECT_EQ(brain.m_eMode, PyraMode_Tracking);
    EXPECT_EQ(body->m_bProtected, 0);
}

TEST_F(BossBody, DamageIsFixedByTheHitBoneAndTheProtection) {
    const PyraDamageSettings& s = PyraDamage();
    const struct {
        bool prot, debug;
        int32_t bone;  // 10 main body, 20 weak spot, 41 an arm 2 bone, 55 none of them
        float amount;
        float body, arm;
    } cases[] = {
        {true, false, 10, 0.0f, s.f[0], 0.0f},  // an amount of 0 on the main body costs the full body damage
        {true, false, -1, 0.3f, s.f[0], 0.0f},
        {false, false, -1, 0.3f, s.f[1], 0.0f},
        {true, false, 41, 0.3f, 0.0f, s.f[2]},
        {false, false, 41, 0.3f, 0.0f, s.f[3]},
        {false, false, 41, 0.0f, 0.0f, 0.0f},
        {true, false, 20, 0.3f, 0.0f, 0.0f},  // the weak spot takes nothing while protected
        {false, false, 20, 0.3f, s.f[5], 0.0f},
        {false, false, 55, 0.3f, 0.0f, 0.0f},
        {true, true, 10, 0.3f, 0.02f, 0.0f},
        {false, true, 41, 0.3f, 0.0f, 0.1f},
        {false, true, 20, 0.3f, 0.2f, 0.0f},
    };
    for (const auto& c : cases) {
        CPyraPawn* body = Body();
        CPyraAIController& brain = Brain(body);
        brain.m_iMainBodyBone = 10;
        brain.m_iTargetBone = 20;
        brain.m_aArmBones[2] = {40, 41, 42};
        body->m_bProtected = c.prot ? 1 : 0;
        PyraDebugDamage = c.debug ? 1 : 0;
        body->DamageAtBone(c.amount, c.bone, nullptr);
        EXPECT_NEAR(1.0f - body->m_fHealth, c.body, 1e-6f) << c.bone << " " << c.prot << " " << c.debug;
        EXPECT_NEAR(1.0f - body->m_afArmHealth[2], c.arm, 1e-6f) << c.bone << " " << c.prot << " " << c.debug;
        // Every other damage entry is a hit on no bone.
        const float before = body->m_fHealth;
        body->Damage(0.9f, nullptr);
        EXPECT_NEAR(before - body->m_fHealth, c.debug ? (c.prot ? 0.02f : 0.05f) : s.Body(c.prot), 1e-6f);
        GetActorManager()->RemoveActor(body);
    }
}

// The head's rounds strike the body beside it for nothing, wherever they hit it (the body's fixed damage would
// otherwise take it from any round on its main body or weak spot), and the body's the head; anyone else's hurt.
TEST_F(BossBody, OneBossActorsRoundsHurtNeitherOfThem) {
    CPyraPawn* body = Body();
    CPyraAIController& brain = Brain(body);
    brain.m_iMainBodyBone = 10;
    brain.m_iTargetBone = 20;
    brain.m_aArmBones[2] = {40, 41, 42};
    body->m_bProtected = 0;
    CActor* head = CreateNpcActor(ActorType_PyraHead, kPyraHeadActorName, next++);
    ASSERT_TRUE(head);
    CActor* soldier = CreateNpcActor(ActorType_Cindral, "Guard", next++);
    ASSERT_TRUE(soldier);
    CBullet b;
    b.Init(900);
    b.m_vFacing = MakeVec3(1.0f, 0.0f, 0.0f);
    for (const int32_t bone : {10, 20, 41}) {
        SCOPED_TRACE(bone);
        body->TakeBulletHit(b, bone, 0.5f, kHitClassPlain, head);
        EXPECT_FLOAT_EQ(body->m_fHealth, 1.0f);
        EXPECT_FLOAT_EQ(body->m_afArmHealth[2], 1.0f);
    }
    const float headHealth = head->m_fHealth;
    PyraDebugDamage = 1;  // the switch that lets rounds hurt the head
    head->TakeBulletHit(b, 0, 0.5f, kHitClassSonic, body);
    EXPECT_FLOAT_EQ(head->m_fHealth, headHealth);
    PyraDebugDamage = 0;
    body->TakeBulletHit(b, 10, 0.5f, kHitClassPlain, soldier);
    EXPECT_NEAR(1.0f - body->m_fHealth, PyraDamage().Body(false), 1e-6f);
}

TEST_F(BossBody, AfterThePlayerMovesTheAimErrorJumpsAndShrinksOverTheHoldTime) {
    CPyraPawn* body = Body();
    CPyraAIController& brain = Brain(body);
    brain.m_eMode = PyraMode_Killed;  // a mode that leaves the target where the test puts it
    body->m_fHealth = 1.0f;
    const PyraPhaseSettings& s = PyraPhase(0);
    const uint32_t hold = uint32_t(s.AimErrorHold() * 100.0f);
    ASSERT_GT(hold, 10u);
    GetPyraAimError() = PyraAimError{};
    const uint32_t start = GameClock.load();
    brain.m_vTarget = MakeVec3(0, 0, 0);
    brain.Update();
    brain.m_vTarget = MakeVec3(60, 80, 0);  // 100 from the last position seen
    GameClock = start + 1;
    brain.Update();
    const PyraAimError& e = GetPyraAimError();
    EXPECT_EQ(e.deadline, start + 1 + hold);
    const struct {
        uint32_t after;
        float t;  // the accuracy factor; the error is (1 - t) x the phase's largest
    } cases[] = {{1, 1.0f / float(hold)}, {hold / 2, 0.5f}, {hold - 1, 1.0f - 1.0f / float(hold)}, {hold, 1.0f}, {hold + 40, 1.0f}};
    for (const auto& c : cases) {
        GameClock = start + 1 + c.after;
        brain.Update();
        EXPECT_NEAR(e.accuracy, c.t, 1e-4f) << c.after;
        EXPECT_NEAR(std::fabs(e.error), (1.0f - c.t) * s.AimErrorMax(), 1e-3f) << c.after;
    }
    GameClock = start;
}

TEST_F(BossBody, ExplosivesFansFiveShotsInStepsOfTwentyTwoAndAHalfDegreesThenSearches) {
    CPyraPawn* body = Body();
    CPyraAIController& brain = Brain(body);
    CActor* player = GetActorManager()->CreateActor(ActorType_Player, "Marra");
    ASSERT_NE(player, nullptr);
    player->m_vPosition = MakeVec3(0, 500, -700);  // high above the body, 500 away
    brain.m_vTarget = player->m_vPosition;
    GetPyraAimError() = PyraAimError{};
    GetPyraAimError().lastPosition = player->m_vPosition;  // no aim error
    brain.m_eMode = PyraMode_Searching;
    brain.SetMode(PyraMode_Searching, PyraMode_Explosives);
    ASSERT_EQ(brain.m_bSweepLeft, 1);
    EXPECT_EQ(brain.m_iCharacterState, kPyraStateStanceOn);
    const uint32_t start = GameClock.load();
    std::vector<float> fan(5, -1.0f);
    int last = brain.m_iShotCount, most = -1;
    for (int i = 0; i < 5000 && brain.m_eMode == PyraMode_Explosives; ++i) {
        GameClock = start + uint32_t(i + 1);
        brain.Update();
        if (brain.m_iShotCount != last && brain.m_iShotCount >= 0 && brain.m_iShotCount < 5)
            fan[size_t(brain.m_iShotCount)] = brain.m_fYawTarget;
        last = brain.m_iShotCount;
        if (brain.m_eMode == PyraMode_Explosives) most = std::max(most, brain.m_iShotCount);
    }
    EXPECT_EQ(brain.m_eMode, PyraMode_Searching);
    EXPECT_EQ(most, 4) << "five shots of the fan";
    EXPECT_EQ(brain.m_iCharacterState, kPyraStateStanceOff) << "leaving the mode ends the stance";
    // Heading 270 toward +y, less 90 and the base yaw's 90: the middle shot at 90, the sweep from the left.
    const float want[5] = {135.0f, 112.5f, 90.0f, 67.5f, 45.0f};
    for (int k = 0; k < 5; ++k) EXPECT_NEAR(fan[size_t(k)], want[k], 1e-3f) << "shot " << k;
    GameClock = start;
    GetActorManager()->RemoveActor(player);
}

TEST_F(BossBody, TheBodyActivatesSearchesTracksAndStrikesAPlayerNearby) {
    CPyraPawn* body = Body();
    CPyraAIController& brain = Brain(body);
    CActor* player = GetActorManager()->CreateActor(ActorType_Player, "Marra");
    ASSERT_NE(player, nullptr);
    player->m_vPosition = MakeVec3(300, 0, 0);  // on the floor, 300 away: near, so both arm modes
    body->m_vFacing = MakeVec3(0, 1, 0);
    body->m_bOwnPosition = 0;  // its position comes from its body: the fight starts
    body->GetCharacter()->outOfWorld = true;  // as a pooled character left in ragdoll
    GetPyraAimError() = PyraAimError{};
    GetPyraAimError().lastPosition = player->m_vPosition;
    const uint32_t start = GameClock.load();
    std::vector<int32_t> modes;
    for (int i = 0; i < 6000 && modes.size() < 6; ++i) {
        GameClock = start + uint32_t(i + 1);
        brain.Update();
        if (modes.empty() || modes.back() != brain.m_eMode) modes.push_back(brain.m_eMode);
    }
    const std::vector<int32_t> want = {PyraMode_Activating, PyraMode_Searching, PyraMode_Tracking, PyraMode_SingleArm,
                                       PyraMode_DoubleArm};
    ASSERT_GE(modes.size(), want.size());
    for (size_t k = 0; k < want.size(); ++k) EXPECT_EQ(modes[k], want[k]) << k;
    EXPECT_EQ(brain.m_fBaseYaw, -90.0f) << "the facing when the fight started";
    EXPECT_EQ(body->m_bProtected, 1) << "the activation switches the protection on";
    EXPECT_FALSE(body->GetCharacter()->outOfWorld) << "the activation takes the character out of ragdoll";
    EXPECT_GE(brain.m_iArm, 0);
    EXPECT_NE(brain.m_iArm2, brain.m_iArm);
    GameClock = start;
    GetActorManager()->RemoveActor(player);
}

// A double strike waits until both arms' swings reach their targets: half the 60 degrees between neighbouring arms.
// Every phase's default record brings them home within a second of updates (at 0.05 a step it took 600 updates, and
// the body stood frozen in its double strike).
TEST(BossTuningDefaults, ADoubleStrikesSwingSettlesWithinASecondInEveryPhase) {
    for (int p = 0; p <= kPyraLastPhase; ++p) {
        const PyraPhaseSettings s = PyraDefaultPhase(p);
        float swing = 0.0f;
        int updates = 0;
        while (swing != 30.0f && updates < 1000) {
            swing = std::fabs(30.0f - swing) <= s.SwingStep() ? 30.0f : swing + s.SwingStep();
            ++updates;
        }
        EXPECT_LE(updates, 30) << "phase " << p;
        EXPECT_GT(s.YawStep(), 0.0f) << "phase " << p;
        EXPECT_GT(s.PitchStep(), 0.0f) << "phase " << p;
    }
}

TEST_F(BossBody, TheHeadIsOpenToImpactsOnlyWhileStunned) {
    auto* head = static_cast<CPyraHeadPawn*>(CreateNpcActor(ActorType_PyraHead, "PyraHead", next++));
    ASSERT_NE(head, nullptr);
    const ActorStatusEffect& impact = head->m_aStatusEffects[0];
    EXPECT_EQ(impact.m_bUseBoneTest, 1);
    EXPECT_EQ(impact.m_fBoneDistance, 250.0f);
    EXPECT_EQ(impact.m_fScale, 0.1f);
    for (int k : {0, 1, 2, 3, 7, 10, 11}) EXPECT_EQ(head->m_aStatusEffects[k].m_bImmune, 1) << k;
    EXPECT_EQ(head->m_iGrenadeAssetRef, -1) << "it carries no grenade";
    characters.push_back(std::make_unique<CharacterController>());
    head->m_pController->SetCharacter(characters.back().get());
    CPyraHeadAIController& brain = *head->m_pHeadController;
    const struct {
        int32_t mode;
        bool open;
    } cases[] = {{11, true}, {3, false}, {11, true}, {12, false}};
    for (const auto& c : cases) {
        brain.m_Head.m_eMode = c.mode;
        head->Update();
        EXPECT_EQ(impact.m_bImmune, c.open ? 0 : 1) << c.mode;
        if (c.open) { EXPECT_NEAR(impact.m_fScale, 1.0f / float(PyraHead(brain.m_Head.m_iDifficulty).I(31)), 1e-6f); }
        for (int k : {3, 7, 10}) EXPECT_EQ(head->m_aStatusEffects[k].m_bImmune, 1) << c.mode << " kind " << k;
    }
    head->m_pController->SetCharacter(nullptr);
}

TEST_F(BossBody, ModeTimesComeFromThePhaseRecord) {
    CPyraPawn* body = Body();
    CPyraAIController& brain = Brain(body);
    EXPECT_EQ(brain.ModeDuration(PyraMode_Activating, 0), 50u);
    EXPECT_EQ(brain.ModeDuration(PyraMode_Activating, 1), 150u);
    EXPECT_EQ(brain.ModeDuration(PyraMode_Stunned, 0), 0u);
    EXPECT_EQ(brain.ModeDuration(PyraMode_Killed, 1), 0u);
    for (int phase : {0, 4, 5}) {
        brain.m_iPhase = phase;
        const PyraPhaseSettings& s = PyraPhase(phase);
        EXPECT_EQ(brain.ModeDuration(PyraMode_Searching, 0), uint32_t(s.f[4] * 100.0f));
        EXPECT_EQ(brain.ModeDuration(PyraMode_MoveLeft, 1), uint32_t(s.f[9] * 100.0f)) << "the move modes share a pair";
        EXPECT_EQ(brain.ModeDuration(PyraMode_MoveForward, 1), uint32_t(s.f[9] * 100.0f));
        EXPECT_EQ(brain.ModeDuration(PyraMode_ExplosiveGrenade, 1), uint32_t(s.f[19] * 100.0f));
    }
    EXPECT_STREQ(PyraModeName(PyraMode_MoveBackward), "en_PyraMode_MoveBackward");
    EXPECT_STREQ(PyraModeName(99), "PyraMode_Unknown");
}

// A body standing on a floor at a known place, with its skeleton and ragdoll (their bones in different orders):
// the main body's ragdoll bone, the cannon's and the wrists' skeleton bones read in game units lie in its box above
// the floor, and the arms point where their wrists stand.
BhvRef<BhvSkeleton> BossTestSkeleton(const std::vector<std::pair<const char*, Vec4>>& bones) {
    BhvRef<BhvSkeleton> s = BhvMake<BhvSkeleton>();
    for (size_t i = 0; i < bones.size(); ++i) {
        s->boneNames.push_back(bones[i].first);
        s->parentIndices.push_back(i ? 0 : -1);
        BhvQsTransform t = BhvIdentityTransform();
        t.translation = bones[i].second;
        s->referencePose.push_back(t);
    }
    return s;
}

TEST_F(BossBody, ItsBonesReadInGameUnitsLieInItsBodyAboveTheFloor) {
    constexpr float kPi = 3.14159265f;
    std::vector<std::pair<const char*, Vec4>> bones = {
        {"Root", {0, 0, 0, 0}}, {"Main_Body", {0, 0, 1.5f, 0}}, {"Cannon_Main", {0, 0, 2.5f, 0}}};
    const char* const wrists[kPyraArms] = {"Leg_FR_Wrist", "Leg_MR_Wrist", "Leg_RR_Wrist",
                                           "Leg_RL_Wrist", "Leg_ML_Wrist", "Leg_FL_Wrist"};
    for (int a = 0; a < kPyraArms; ++a) {
        const float r = (30.0f + 60.0f * float(a)) * kPi / 180.0f;
        bones.push_back({wrists[a], {1.2f * std::cos(r), 1.2f * std::sin(r), 0.4f, 0}});
    }
    BhvRef<BhvCharacterSetup> setup = BhvMake<BhvCharacterSetup>();
    setup->animationSkeleton = BossTestSkeleton(bones);
    BhvRef<BhvRagdollInstance> ragdoll = BhvMake<BhvRagdollInstance>();
    ragdoll->skeleton = BossTestSkeleton({{"Ragdoll_Target_Main", {}}, {"Ragdoll_Main_Body", {}}});
    ragdoll->boneToRigidBodyMap = {0, 1};
    ragdoll->bodies.resize(2);
    for (BhvRagdollBody& b : ragdoll->bodies) b.shapeType = kBhvRagdollShapeSphere;
    ragdoll->constraints.resize(1);
    ASSERT_EQ(ragdoll->Build(), 1);
    BhvRagdollDriver driver(ragdoll.Get());

    CPyraPawn* body = Body();
    ASSERT_NE(body, nullptr);
    CPyraAIController& brain = Brain(body);
    CharacterController& c = *body->GetCharacter();
    c.behaviourCharacter.setup = setup;
    c.behaviourCharacter.ragdollDriver = &driver;
    struct Unhook {
        CharacterController& c;
        ~Unhook() { c.behaviourCharacter.ragdollDriver = nullptr; }
    } unhook{c};
    brain.m_iMainBodyBone = c.FindRagdollBone("Ragdoll_Main_Body");
    ASSERT_EQ(brain.m_iMainBodyBone, 1);

    struct Place {
        float x, y, floor;  // physics metres, z up
    } places[] = {{10.0f, 2.0f, 2.0f}, {-4.0f, 7.0f, -1.0f}, {0.5f, -6.0f, 0.0f}};
    for (const Place& k : places) {
        const float gx = k.x * 100.0f, gy = k.y * 100.0f, floor = -k.floor * 100.0f;  // game units
        c.behaviourCharacter.worldFromModel = BhvIdentityTransform();
        c.behaviourCharacter.worldFromModel.translation = Vec4{k.x, k.y, k.floor, 0.0f};
        c.PreparePoseSampling();
        c.RunPoseSampling();
        ragdoll->RigidBody(0)->SetPosition(MakeVec3(k.x, k.y, k.floor + 2.0f));
        ragdoll->RigidBody(1)->SetPosition(MakeVec3(k.x, k.y, k.floor + 1.5f));
        body->m_vPosition = MakeVec3(gx, gy, floor);
        // Its box: 300 round its place, from the floor up to 300 above it (up is negative z).
        const auto inBox = [&](const Vec3& p) {
            return std::fabs(p.x - gx) <= 300.0f && std::fabs(p.y - gy) <= 300.0f && p.z <= floor &&
                   p.z >= floor - 300.0f;
        };

        brain.InitArms();
        for (int a = 0; a < kPyraArms; ++a) {
            const float r = (30.0f + 60.0f * float(a)) * kPi / 180.0f;
            EXPECT_NEAR(brain.m_avArmDir[a].x, std::cos(r), 1e-4f) << "arm " << a << " at " << k.x;
            EXPECT_NEAR(brain.m_avArmDir[a].y, std::sin(r), 1e-4f) << "arm " << a << " at " << k.x;
        }

        // The muzzle stands 225 out toward a target: the yaw the aim gives for a target at angle t (heading -t,
        // base yaw 0, so yaw = -t - 180 wrapped; 180 straight ahead) turns the base forward onto it.
        brain.m_vBaseForward = MakeVec3(1, 0, 0);
        for (const float t : {0.0f, 90.0f, -90.0f, 180.0f, 30.0f}) {
            brain.m_fYaw = std::fmod(-t - 180.0f + 720.0f, 360.0f);
            const Vec3 muzzle = brain.GetMuzzlePoint();
            EXPECT_TRUE(inBox(muzzle)) << muzzle.x << " " << muzzle.y << " " << muzzle.z << " at " << k.x;
            EXPECT_NEAR(muzzle.z, floor - 250.0f + 85.0f, 0.01f) << "the cannon bone's height plus 85";
            EXPECT_NEAR(muzzle.x, gx + 225.0f * std::cos(t * kPi / 180.0f), 0.01f) << t;
            EXPECT_NEAR(muzzle.y, gy + 225.0f * std::sin(t * kPi / 180.0f), 0.01f) << t;
        }

        // A player on the same floor 500 away: the main body stands 150 above her.
        CActor* player = GetActorManager()->CreateActor(ActorType_Player, "Marra");
        ASSERT_NE(player, nullptr);
        player->m_vPosition = MakeVec3(gx + 500.0f, gy, floor);
        Vec3 dir;
        float distance = 0.0f, height = 0.0f, heading = 0.0f;
        brain.UpdateTarget(dir, distance, height, heading);
        EXPECT_NEAR(distance, 500.0f, 0.01f) << k.x;
        EXPECT_NEAR(height, -150.0f, 0.01f) << "body z minus her z, up negative, at " << k.x;
        GetActorManager()->RemoveActor(player);
    }
}

}  // namespace

namespace {

// A striking arm's claw over a room of water whose surface stands 100 above the floor: it splashes when it is no more
// than 300 above the surface, every second update while it stays there, and never out of the water or above it.
TEST_F(BossBody, AClawSplashesEverySecondUpdateWhileItIsLowOverWater) {
    BhvRef<BhvCharacterSetup> setup = BhvMake<BhvCharacterSetup>();
    setup->animationSkeleton = BossTestSkeleton({{"Root", {0, 0, 0, 0}}});
    BhvRef<BhvRagdollInstance> ragdoll = BhvMake<BhvRagdollInstance>();
    ragdoll->skeleton = BossTestSkeleton({{"Ragdoll_Leg_FR_Base", {}},
                                          {"Ragdoll_Leg_FR_Mid", {}},
                                          {"Ragdoll_Leg_FR_Top", {}},
                                          {"Ragdoll_Claw_FR_03_Base", {}}});
    ragdoll->boneToRigidBodyMap = {0, 1, 2, 3};
    ragdoll->bodies.resize(4);
    for (BhvRagdollBody& b : ragdoll->bodies) b.shapeType = kBhvRagdollShapeSphere;
    ragdoll->constraints.resize(3);
    ASSERT_EQ(ragdoll->Build(), 1);
    BhvRagdollDriver driver(ragdoll.Get());
    CPyraPawn* body = Body();
    ASSERT_NE(body, nullptr);
    CPyraAIController& brain = Brain(body);
    CharacterController& c = *body->GetCharacter();
    c.behaviourCharacter.setup = setup;
    c.behaviourCharacter.ragdollDriver = &driver;
    QenWaterGridManager& water = GetWaterGridManager();
    struct Unhook {
        CharacterController& c;
        QenWaterGridManager& water;
        ~Unhook() {
            c.behaviourCharacter.ragdollDriver = nullptr;
            water.Reset();
        }
    } unhook{c, water};
    water.Reset();
    water.RegionEntry(1).level = 100.0f;
    ASSERT_EQ(water.AddRegionRecord(1, 1, WaterRegionShape{{{0, 400, 0, 400, 0, 300, 0}}, {}, {}, {}}, 0), 1);
    ASSERT_EQ(water.RebuildCellIndex(), 1);
    water.Grid(0)->enabled = 1;
    body->m_vPosition = MakeVec3(100, 100, 0);
    brain.m_aArmBones[0] = {0, 1, 2, 3};
    brain.m_iArm = 0;
    brain.m_iArm2 = -1;

    struct Case {
        float x, y, height;  // the claw, game units, its height up from the floor
        int splashes;        // in four updates
    } cases[] = {
        {200, 200, 50, 2},   // under the surface
        {200, 200, -5, 2},   // resting on the floor, below its water grid's floor
        {200, 200, 390, 2},  // 290 above it
        {200, 200, 410, 0},  // 310 above it
        {600, 200, 50, 0},   // beside the room: no water
    };
    for (const Case& k : cases) {
        ragdoll->RigidBody(3)->SetPosition(MakeVec3(k.x * 0.01f, k.y * 0.01f, k.height * 0.01f));
        ASSERT_NEAR(brain.ClawPosition(0).z, -k.height, 0.01f) << "game units, up negative";
        brain.m_iClawSplashes = 0;
        brain.m_abClawInWater[0] = 0;
        std::vector<int> in;
        for (int n = 0; n < 4; ++n) {
            brain.UpdateClawSplashes();
            in.push_back(brain.m_abClawInWater[0]);
        }
        EXPECT_EQ(brain.m_iClawSplashes, k.splashes) << k.x << " " << k.height;
        if (k.splashes) { EXPECT_EQ(in, (std::vector<int>{1, 0, 1, 0})) << k.height; }
    }
    // A lost arm's claw, out of all collision, makes no splash wherever it lies.
    ragdoll->RigidBody(3)->SetPosition(MakeVec3(2.0f, 2.0f, 0.5f));
    body->m_afArmHealth[0] = 0.0f;
    brain.m_iClawSplashes = 0;
    for (int n = 0; n < 4; ++n) brain.UpdateClawSplashes();
    EXPECT_EQ(brain.m_iClawSplashes, 0);
}

}  // namespace

extern ZWMap* g_ZWLiveMap;

namespace {

struct ArmBlastRecord {
    std::vector<Vec3> debris, blasts;
    std::vector<int32_t> items, regions;
    std::vector<Vec3> directions;
    std::vector<CActor*> sources;
};
ArmBlastRecord s_armBlasts;

int RecordArmDebris(int32_t item, const Vec3& at, const Vec3& direction, int32_t region) {
    s_armBlasts.debris.push_back(at);
    s_armBlasts.items.push_back(item);
    s_armBlasts.directions.push_back(direction);
    s_armBlasts.regions.push_back(region);
    return 5;
}
int RecordArmExplosion(const Vec3& at, CActor* source) {
    s_armBlasts.blasts.push_back(at);
    s_armBlasts.sources.push_back(source);
    return 1;
}

// The assets both bosses keep loaded: the first reference of each named particle-system definition of the map, with
// its group's base added, once each; a name the map lacks and a definition naming no asset add nothing. The head's
// list has "PYRA_STEAM" besides the body's eleven.
TEST_F(BossBody, TheAssetListsHoldTheNamedEffectsAssets) {
    QenMap map;
    map.GetAssetGroup(1)->baseIndex = 100;
    const struct {
        const char* name;
        uint32_t ref;
    } defs[] = {{"Pyra_Laser", 1u << 16 | 3u}, {"LaserBlast", 1u << 16 | 3u}, {"Sparks_T2RB", 0xFFFFFFFFu},
                {"PYRA_STEAM", 5u}, {"Unused_Effect", 7u}};
    for (const auto& d : defs) {
        ZWParticleSystemDef* def = map.m_particleSystemDefs.PushBack();
        ASSERT_NE(def, nullptr);
        *def = {};
        def->words[0] = d.ref;
        def->words[1] = 9u;
        ZWSetName(def->name, sizeof def->name, d.name);
        def->nameHash = HashFileName(def->name);
    }
    ZWMap* const live = g_ZWLiveMap;
    struct Restore {
        ZWMap* live;
        ~Restore() { g_ZWLiveMap = live; }
    } restore{live};
    g_ZWLiveMap = &map;
    CPyraPawn* body = Body();
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->m_aAssetRefs, (std::vector<int32_t>{int32_t(1u << 16 | 103u)}));
    auto* head = static_cast<CPyraHeadPawn*>(CreateNpcActor(ActorType_PyraHead, "PyraHead", next++));
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(head->m_aAssetRefs, (std::vector<int32_t>{int32_t(1u << 16 | 103u), 5}));
}

// A lost arm throws the "Cylinder RED" debris and a blast at each of its first four bones (the body's place for an
// arm without bones), away from the surfaces about it (none here: straight up, negative z); once per arm, and
// nothing without the item type in the map.
TEST_F(BossBody, ALostArmThrowsDebrisAndABlastAtEachOfItsFirstFourBonesOnce) {
    QenMap map;
    ItemDef filler, cylinder;
    std::memcpy(cylinder.words + kItemDefNameWord, "Cylinder RED", 12);
    map.m_items = {filler, filler, cylinder};
    ZWMap* const live = g_ZWLiveMap;
    const BossPresentationHooks hooks = g_BossPresentation;
    struct Restore {
        ZWMap* live;
        BossPresentationHooks hooks;
        ~Restore() {
            g_ZWLiveMap = live;
            g_BossPresentation = hooks;
            s_armBlasts = {};
        }
    } restore{live, hooks};
    g_ZWLiveMap = &map;
    g_BossPresentation = {};
    g_BossPresentation.armDebris = RecordArmDebris;
    g_BossPresentation.armExplosion = RecordArmExplosion;

    BhvRef<BhvRagdollInstance> ragdoll = BhvMake<BhvRagdollInstance>();
    ragdoll->skeleton = BossTestSkeleton({{"Ragdoll_Leg_FR_Base", {}}, {"Ragdoll_Leg_FR_Mid", {}},
                                          {"Ragdoll_Leg_FR_Top", {}}, {"Ragdoll_Claw_FR_03_Base", {}},
                                          {"Ragdoll_Claw_FR_04", {}}});
    ragdoll->boneToRigidBodyMap = {0, 1, 2, 3, 4};
    ragdoll->bodies.resize(5);
    for (BhvRagdollBody& b : ragdoll->bodies) b.shapeType = kBhvRagdollShapeSphere;
    ragdoll->constraints.resize(4);
    ASSERT_EQ(ragdoll->Build(), 1);
    BhvRagdollDriver driver(ragdoll.Get());
    CPyraPawn* body = Body();
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->m_iCylinderItem, 2) << "found by name in the live map";
    CharacterController& c = *body->GetCharacter();
    c.behaviourCharacter.ragdollDriver = &driver;
    struct Unhook {
        CharacterController& c;
        ~Unhook() { c.behaviourCharacter.ragdollDriver = nullptr; }
    } unhook{c};
    // Physics places (metres, z up) of the five bodies; the fifth is not among the first four.
    for (int k = 0; k < 5; ++k) ragdoll->RigidBody(k)->SetPosition(MakeVec3(1.0f + k, 2.0f, 0.5f * k));
    body->m_vPosition = MakeVec3(40, 50, -10);
    Brain(body).m_aArmBones[0] = {0, 1, 2, 3, 4};
    Brain(body).m_aArmBones[1] = {};

    const struct {
        int arm;
        size_t calls;          // debris and blasts after it, in all
        bool atBones;          // at the ragdoll's bones, else at the body's place
    } cases[] = {{0, 4, true}, {0, 4, true}, {1, 8, false}, {-1, 8, false}, {6, 8, false}};
    for (const auto& k : cases) {
        const size_t before = s_armBlasts.debris.size();
        body->DestroyArm(k.arm);
        ASSERT_EQ(s_armBlasts.debris.size(), k.calls) << "arm " << k.arm;
        ASSERT_EQ(s_armBlasts.blasts.size(), k.calls) << "arm " << k.arm;
        for (size_t i = before; i < k.calls; ++i) {
            const int bone = int(i - before);
            const Vec3 want = k.atBones ? MakeVec3(100.0f * (1.0f + bone), 200.0f, -50.0f * bone) : body->m_vPosition;
            EXPECT_NEAR(s_armBlasts.debris[i].x, want.x, 0.01f) << k.arm << " " << bone;
            EXPECT_NEAR(s_armBlasts.debris[i].y, want.y, 0.01f) << k.arm << " " << bone;
            EXPECT_NEAR(s_armBlasts.debris[i].z, want.z, 0.01f) << "game units, up negative: " << k.arm << " " << bone;
            EXPECT_NEAR(s_armBlasts.blasts[i].x, want.x, 0.01f);
            EXPECT_NEAR(s_armBlasts.blasts[i].z, want.z, 0.01f);
            EXPECT_EQ(s_armBlasts.items[i], 2);
            EXPECT_EQ(s_armBlasts.regions[i], -1) << "no rectangle holds the point";
            EXPECT_NEAR(s_armBlasts.directions[i].z, -1.0f, 1e-5f) << "nothing about it: thrown up";
            EXPECT_EQ(s_armBlasts.sources[i], body);
        }
    }
    // Without the item type a lost arm throws nothing.
    body->m_iCylinderItem = -1;
    body->DestroyArm(2);
    EXPECT_EQ(s_armBlasts.debris.size(), 8u);
    EXPECT_EQ(s_armBlasts.blasts.size(), 8u);
    EXPECT_EQ(body->CountLiveArms(), 3);
}

}  // namespace

namespace {

// The body's forward at yaw 0 is its facing when the fight starts; the level gives the body none, and a facing never
// set counts as +x (base yaw 0) so that its muzzle still stands out ahead of the cannon.
// A facing never set is the one its character was placed with (its model's rest, which the graph turns from by the
// yaw); a character standing on end gives no flat facing, so +x.
TEST_F(BossBody, TheBaseForwardIsItsFacingElseItsCharactersElsePlusX) {
    const float h = 0.70710678f;
    const struct {
        Vec3 facing;
        Vec4 placed;  // the character's world-from-model rotation
        Vec3 forward;
        float baseYaw;
    } cases[] = {{{0, 0, 0, 0}, {0, 0, 0, 1}, {0, 1, 0, 0}, -90.0f},
                 {{0, 0, 0, 0}, {0, 0, 1, 0}, {0, -1, 0, 0}, 90.0f},
                 {{0, 0, 0, 0}, {h, 0, 0, h}, {1, 0, 0, 0}, 0.0f},
                 {{0, -1, 0, 0}, {0, 0, 0, 1}, {0, -1, 0, 0}, 90.0f},
                 {{-1, 0, 0, 0}, {0, 0, 0, 1}, {-1, 0, 0, 0}, -180.0f}};
    for (const auto& k : cases) {
        CPyraPawn* body = Body();
        ASSERT_NE(body, nullptr);
        body->m_vFacing = k.facing;
        body->GetCharacter()->behaviourCharacter.worldFromModel.rotation = k.placed;
        Brain(body).Update();
        EXPECT_NE(Brain(body).m_eMode, PyraMode_Inactive);
        EXPECT_NEAR(Brain(body).m_vBaseForward.x, k.forward.x, 1e-5f) << k.facing.x << " " << k.facing.y << " " << k.placed.z;
        EXPECT_NEAR(Brain(body).m_vBaseForward.y, k.forward.y, 1e-5f) << k.facing.x << " " << k.facing.y << " " << k.placed.z;
        EXPECT_NEAR(std::fabs(Brain(body).m_fBaseYaw), std::fabs(k.baseYaw), 1e-3f) << k.facing.x << " " << k.facing.y;
        GetActorManager()->RemoveActor(body);
    }
}

// The arm picked is the live one that faces the target once the body turns by the heading given (the target's
// heading less 90, its cannon's place among the arms): headings turn clockwise, as the arms' angles (-atan2) do. Arms
// stand at 30, 90, ... 330 degrees clockwise from +x.
TEST_F(BossBody, TheArmPickedFacesTheTargetOnceTurnedClockwiseByTheHeading) {
    CPyraPawn* body = Body();
    ASSERT_NE(body, nullptr);
    CPyraAIController& brain = Brain(body);
    body->m_vPosition = MakeVec3(0, 0, 0);
    for (int a = 0; a < kPyraArms; ++a) {
        const float r = -(30.0f + 60.0f * float(a)) / 57.29578f;
        brain.m_avArmDir[a] = MakeVec3(std::cos(r), std::sin(r), 0.0f);
    }
    const struct {
        float targetHeading, turn;  // the target's clockwise heading; the turn asked
        uint32_t lost;              // arms lost
        int arm;
    } cases[] = {
        {0.0f, -90.0f, 0u, 1},      // the turn that brings arm 1 (at 90) onto the target; before: arm 4
        {90.0f, 0.0f, 0u, 1},       // no turn: the arm nearest the target
        {200.0f, 110.0f, 0u, 1},
        {300.0f, 300.0f, 0u, 0},    // arms 0 and 5 turn to 330 and 270, 30 either side: the first is taken
        {90.0f, 0.0f, 1u << 1, 0},  // arm 1 lost: arms 0 and 2 are as near, the first is taken
        {90.0f, 0.0f, 0x3fu, -1},   // none left
    };
    for (const auto& k : cases) {
        for (int a = 0; a < kPyraArms; ++a) body->m_afArmHealth[a] = (k.lost >> a) & 1u ? 0.0f : 1.0f;
        const float r = -k.targetHeading / 57.29578f;
        brain.m_vTarget = MakeVec3(500.0f * std::cos(r), 500.0f * std::sin(r), 0.0f);
        EXPECT_EQ(brain.PickArmTowards(k.turn), k.arm) << k.targetHeading << " turned " << k.turn;
    }
}

}  // namespace
