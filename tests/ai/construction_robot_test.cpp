// The construction robot: the player's bearing in the arm's frame and the reach, the arm's targets and its steps,
// the beam, the strike's state run through the game clock, its contact reaction and its update in a level with
// the player placed by the position override.
#include <gtest/gtest.h>

#include <cmath>

#include "ai/actors/actor.h"
#include "ai/actors/actor_manager.h"
#include "ai/actors/ai_controller.h"
#include "ai/ai_controller_table.h"
#include "ai/ai_manager.h"
#include "app/engine_frame.h"
#include "character/character_controller.h"
#include "player/player_queries.h"

namespace {

constexpr float kRad = 3.14159265f / 180.0f;

class RobotArm : public ::testing::Test {
protected:
    void SetUp() override {
        pawn = CreateNpcActor(ActorType_ConstructionBot, "Robot", 0);
        ASSERT_TRUE(pawn);
        bot = static_cast<CConstructionBotPawn*>(pawn)->m_pBotController;
        ASSERT_TRUE(bot);
        pawn->SetPosition(MakeVec3(0, 0, 0), true);
        Face(0.0f);
    }
    void TearDown() override {
        if (bot) bot->SetCharacter(nullptr);
        ReleaseAllControllers();
        GetActorManager()->Reset();
        g_PlayerQueryOverrides = {};
    }
    // The pawn faces along the ground angle (degrees); the rest pose is taken from it.
    void Face(float degrees) {
        pawn->m_vFacing = MakeVec3(std::cos(degrees * kRad), std::sin(degrees * kRad), 0.0f);
        bot->m_eBotState = BotState_Start;
        bot->m_bBotReady = 0;
    }
    // The player at a distance (in three dimensions) along the ground angle (degrees); height: the pawn's z minus
    // the player's.
    static Vec3 At(float distance, float degrees, float height = 0.0f) {
        const float ground = std::sqrt(distance * distance - height * height);
        return MakeVec3(ground * std::cos(degrees * kRad), ground * std::sin(degrees * kRad), -height);
    }
    void Step(const Vec3& player, uint32_t now) {
        bot->TrackTarget(pawn->GetPosition(), player);
        bot->StepState(now);
        bot->UpdateBeam();
        bot->MoveArm();
    }

    CActor* pawn = nullptr;
    CConstructionBotAIController* bot = nullptr;
};

TEST_F(RobotArm, FactoryBindsTheRobotControllerBesideTheBaseOne) {
    EXPECT_EQ(bot, pawn->m_pController);
    EXPECT_EQ(bot->m_eKind, ObjectType_ConstructionBotAI);
    EXPECT_EQ(bot->m_pPawn, pawn);
    EXPECT_FLOAT_EQ(bot->m_fHeight, 0.7f);
    EXPECT_FLOAT_EQ(bot->m_fStrikeRange, 800.0f);
    EXPECT_EQ(bot->m_iStrikeTime, 200);
    EXPECT_EQ(bot->m_iRecoverTime, 400);
}

// The first step takes the rest pose, then the targets follow the player's place (rest facing along the ground
// angle given; the bearing window -70..70 is the directions 20 to 160 degrees clockwise of the rest facing).
TEST_F(RobotArm, BearingReachAndTargetsByPlayerPlace) {
    struct Case {
        const char* what;
        float facing, distance, angle, height;
        bool inReach;
        float bearing, yawTarget, reachTarget, heightTarget;
    } cases[] = {
        {"700 away at bearing 75 rests", 0, 700, -15, 0, false, 75, 0, 0, 0.7f},
        {"straight ahead is bearing 90: out of reach", 0, 400, 0, 0, false, 90, 0, 0, 0.7f},
        {"bearing -75 rests", 0, 400, -165, 0, false, -75, 0, 0, 0.7f},
        {"beyond the reach rests", 0, 801, -90, 0, false, 0, 0, 0, 0.7f},
        {"400 at bearing 0, height 100: half reach, half height", 0, 400, -90, 100, true, 0, 0, 0.5f, 0.5f},
        {"bearing 60 within the window", 0, 600, -30, 100, true, 60, 60, 0.75f, 0.5f},
        {"height 700: blend 0", 0, 800, -90, 700, true, 0, 0, 1.0f, 0.0f},
        {"height -500: blend 1", 0, 600, -90, -500, true, 0, 0, 0.75f, 1.0f},
        {"height 350: blend 0.25", 0, 400, -90, 350, true, 0, 0, 0.5f, 0.25f},
        {"rest facing 90 turns the frame with it", 90, 400, 0, 100, true, 0, 0, 0.5f, 0.5f},
        // Base yaw 170 plus the direction's 170 is 340: the same bearing as -20, inside the window.
        {"a bearing past 180 is brought round", -80, 400, 170, 100, true, -20, -20, 0.5f, 0.5f},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Face(k.facing);
        bot->m_fGraphFlag = 1.0f;
        bot->m_fYawTarget = bot->m_fReachTarget = 0.0f;
        bot->m_fHeightTarget = 0.7f;
        const Vec3 player = At(k.distance, k.angle, k.height);
        // Start takes the rest pose (the bearing of that step is still the old frame's); then idle turns to aim
        // when in reach, and aim sets its targets (out of reach the rest targets stay).
        for (uint32_t now : {1000u, 1001u, 1002u}) {
            bot->TrackTarget(pawn->GetPosition(), player);
            bot->StepState(now);
        }
        EXPECT_EQ(bot->m_eBotState != BotState_Idle, k.inReach);
        EXPECT_NEAR(bot->m_fTargetDist, k.distance, 0.05f);
        EXPECT_NEAR(bot->m_fTargetYaw, k.bearing, 1e-3f);
        EXPECT_NEAR(bot->m_fYawTarget, k.yawTarget, 1e-3f);
        EXPECT_NEAR(bot->m_fReachTarget, k.reachTarget, 1e-4f);
        EXPECT_NEAR(bot->m_fHeightTarget, k.heightTarget, 1e-4f);
        EXPECT_FLOAT_EQ(bot->m_fGraphFlag, k.inReach ? 0.0f : 1.0f);
    }
}

TEST_F(RobotArm, ArmStepsTowardItsTargetsAtItsRatesTheShortWayRound) {
    struct Case {
        const char* what;
        float yaw, yawTarget, reach, reachTarget, height, heightTarget;
        float yawAfter, reachAfter, heightAfter;
    } cases[] = {
        {"far targets: one rate step each", 0, 60, 0, 1, 0.7f, 0, 2, 1 / 30.0f, 0.7f - 1 / 30.0f},
        {"near targets are met", 10, 11, 0.5f, 0.51f, 0.5f, 0.49f, 11, 0.51f, 0.49f},
        {"across 180 the short way", 179, -179, 0, 0, 0.7f, 0.7f, -179, 0, 0.7f},
        {"across -180 the short way", -170, 170, 0, 0, 0.7f, 0.7f, -172, 0, 0.7f},
        {"back toward rest", -40, 0, 0.8f, 0, 0.2f, 0.7f, -38, 0.8f - 1 / 30.0f, 0.2f + 1 / 30.0f},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        bot->m_fYaw = k.yaw, bot->m_fYawTarget = k.yawTarget;
        bot->m_fReach = k.reach, bot->m_fReachTarget = k.reachTarget;
        bot->m_fHeight = k.height, bot->m_fHeightTarget = k.heightTarget;
        bot->MoveArm();
        EXPECT_NEAR(bot->m_fYaw, k.yawAfter, 1e-4f);
        EXPECT_NEAR(bot->m_fReach, k.reachAfter, 1e-5f);
        EXPECT_NEAR(bot->m_fHeight, k.heightAfter, 1e-5f);
    }
}

TEST_F(RobotArm, BeamLightsOnlyWhileLinedUpWithinStrikeRange) {
    struct Case {
        const char* what;
        int32_t state;
        float yaw, bearing, distance;
        int32_t on;
        float angle;
    } cases[] = {
        {"exactly lined up", BotState_Aim, 0, 0, 400, 1, 6.0f},
        {"at the edge", BotState_WindUp, 0, 8, 400, 1, 3.0f},
        {"just past the edge: out, angle kept", BotState_Strike, 0, 8.5f, 400, 0, 3.0f},
        {"lined up across 180", BotState_Aim, 178, -178, 400, 1, 4.5f},
        {"beyond the strike range", BotState_Aim, 0, 0, 801, 0, 4.5f},
        {"recovering: out", BotState_Recover, 0, 0, 400, 0, 4.5f},
        {"resting: out", BotState_Idle, 0, 0, 400, 0, 4.5f},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        bot->m_eBotState = k.state;
        bot->m_fYaw = k.yaw;
        bot->m_fTargetYaw = k.bearing;
        bot->m_fTargetDist = k.distance;
        bot->UpdateBeam();
        EXPECT_EQ(bot->m_bBeamOn, k.on);
        EXPECT_NEAR(bot->m_fBeamAngle, k.angle, 1e-4f);
    }
}

// A whole strike on the game clock: the arm turns 2 degrees an update toward a player at bearing 30, winds up for
// 1 s once within 5 degrees, strikes for 2 s and recovers for 4 s; the claw requests go with each change.
TEST_F(RobotArm, StrikeRunsItsStatesOnTheGameClock) {
    const Vec3 player = At(400, -60, 100);  // bearing 30
    uint32_t now = 5000;
    Step(player, now);  // the rest pose taken, and the player already in reach
    EXPECT_EQ(bot->m_eBotState, BotState_Aim);
    EXPECT_EQ(bot->m_iCharacterState, 326);  // arm up, claw open
    EXPECT_FLOAT_EQ(bot->m_fBaseYaw, 90.0f);
    int updates = 0;
    while (bot->m_eBotState == BotState_Aim && updates < 100) Step(player, ++now), ++updates;
    // Aim sets the yaw target at bearing 30; the arm stands at 26 (error 4) after 13 steps of 2 degrees, and the
    // 14th update winds up.
    EXPECT_EQ(updates, 14);
    EXPECT_EQ(bot->m_eBotState, BotState_WindUp);
    EXPECT_EQ(bot->m_uBotTime, now + 100);
    EXPECT_EQ(bot->m_bBeamOn, 1);
    const uint32_t windUpEnd = bot->m_uBotTime;
    // The wind-up does not look at the reach: the player leaving keeps it going.
    const Vec3 away = At(2000, 0);
    Step(away, windUpEnd - 1);
    EXPECT_EQ(bot->m_eBotState, BotState_WindUp);
    EXPECT_EQ(bot->m_bBeamOn, 0);
    Step(player, windUpEnd);
    EXPECT_EQ(bot->m_eBotState, BotState_Strike);
    EXPECT_EQ(bot->m_iCharacterState, 328);  // claw closed, arm down
    EXPECT_EQ(bot->m_iStrikes, 1);
    EXPECT_EQ(bot->m_uBotTime, windUpEnd + 200);
    Step(player, windUpEnd + 199);
    EXPECT_EQ(bot->m_eBotState, BotState_Strike);
    Step(player, windUpEnd + 200);
    EXPECT_EQ(bot->m_eBotState, BotState_Recover);
    EXPECT_EQ(bot->m_iCharacterState, 326);
    EXPECT_EQ(bot->m_bBeamOn, 0);
    Step(player, windUpEnd + 599);
    EXPECT_EQ(bot->m_eBotState, BotState_Recover);
    Step(player, windUpEnd + 600);
    EXPECT_EQ(bot->m_eBotState, BotState_Idle);
    EXPECT_EQ(bot->m_uBotTime, 0u);
    Step(player, windUpEnd + 601);
    EXPECT_EQ(bot->m_eBotState, BotState_Aim);
}

// Contacts come every step while the bodies touch: each row touches twice in a row, and the second touch of a body
// the first threw (or of one already down or dead) hurts nothing.
TEST_F(RobotArm, TouchThrowsHurtsAndStunsLivingActorsOnce) {
    struct Case {
        const char* what;
        int32_t type, animation, reaction;
        float health, countdown;
        int32_t animationAfter, reactionAfter;
        float healthAfter, countdownAfter, healthAgain;
        bool lying;  // her character reports its ragdoll
    } cases[] = {
        {"a soldier falls, is hurt and stunned",
         ActorType_Cindral, AN_Stand, -1, 1.0f, 0, AN_Ragdoll, -1, 0.7f, 4.0f, 0.7f, false},
        {"the player gets the ragdoll reaction, no stun",
         ActorType_Player, AN_Stand, -1, 1.0f, 0, AN_Stand, 9, 0.7f, 0, 0.7f, false},
        {"the player whose throw waits is not hurt again",
         ActorType_Player, AN_Stand, 9, 0.7f, 0, AN_Stand, 9, 0.7f, 0, 0.7f, false},
        {"the player lying in her ragdoll is not hurt again",
         ActorType_Player, AN_Stand, -1, 0.7f, 0, AN_Stand, -1, 0.7f, 0, 0.7f, true},
        {"a dead player is not thrown", ActorType_Player, AN_Stand, -1, 0.0f, 0, AN_Stand, -1, 0.0f, 0, 0.0f, false},
        {"a rolling engineer keeps its roll and is hurt at each touch", ActorType_Engineer, AN_RollLeft, -1, 1.0f, 0,
         AN_RollLeft, -1, 0.7f, 4.0f, 0.4f, false},
        {"a longer stun is kept",
         ActorType_Passenger, AN_Stand, -1, 1.0f, 6.0f, AN_Ragdoll, -1, 0.7f, 6.0f, 0.7f, false},
        {"a touch that kills stuns nobody",
         ActorType_Security, AN_Stand, -1, 0.2f, 0, AN_Ragdoll, -1, 0.0f, 0, 0.0f, false},
        {"a dead soldier is left lying", ActorType_Cindral, AN_Death, -1, 0.0f, 0, AN_Death, -1, 0.0f, 0, 0.0f, false},
        {"already in ragdoll: not hurt",
         ActorType_Incidental, AN_Ragdoll, -1, 1.0f, 0, AN_Ragdoll, -1, 1.0f, 0, 1.0f, false},
        {"a turret is not a body it throws",
         ActorType_GunTurret, AN_Stand, -1, 1.0f, 0, AN_Stand, -1, 1.0f, 0, 1.0f, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // A plain actor of the type: not every type has its pawn class in the table.
        CActor body;
        body.Init(200);
        body.m_eType = k.type;
        CActor* other = &body;
        other->m_eAnimation = k.animation;
        other->m_iPendingReaction = k.reaction;
        other->m_fHealth = k.health;
        other->m_fCountdown = k.countdown;
        other->m_fAnimationTime = -1.0f;
        // Her character's ragdoll, as the character layer reports it.
        static bool s_lying;
        s_lying = k.lying;
        g_ActorHooks.ragdollActive = [](const CActor&) { return s_lying ? 1 : 0; };
        pawn->OnActorContact(other);
        EXPECT_EQ(other->m_eAnimation, k.animationAfter);
        EXPECT_EQ(other->m_iPendingReaction, k.reactionAfter);
        EXPECT_NEAR(other->m_fHealth, k.healthAfter, 1e-5f);
        EXPECT_FLOAT_EQ(other->m_fCountdown, k.countdownAfter);
        const bool thrown = k.type != ActorType_Player && k.type != ActorType_GunTurret && k.animation != AN_Ragdoll &&
                            k.health > 0.0f;
        EXPECT_EQ(other->m_fAnimationTime != -1.0f, thrown);
        pawn->OnActorContact(other);
        EXPECT_NEAR(other->m_fHealth, k.healthAgain, 1e-5f) << "the next step's touch";
        EXPECT_EQ(other->m_eAnimation, k.animationAfter);
        g_ActorHooks.ragdollActive = nullptr;
    }
}

// The update as the AI update's controller pass runs it: passed over without a character; with one it follows the
// player that the position override places and lights the beam once lined up.
TEST_F(RobotArm, UpdateFollowsThePlayerPositionOnceItHasACharacter) {
    g_PlayerQueryOverrides.positionSwitch[0] = g_PlayerQueryOverrides.positionSwitch[1] = 1;
    g_PlayerQueryOverrides.position = At(300, -90, 100);
    AIUpdate(1.0f);
    EXPECT_EQ(bot->m_eBotState, BotState_Start);
    EXPECT_EQ(bot->m_bBotReady, 0);
    CharacterController character;
    bot->SetCharacter(&character);
    for (int i = 0; i < 3; ++i) AIUpdate(1.0f);
    EXPECT_EQ(bot->m_bBotReady, 1);
    EXPECT_EQ(bot->m_iHandBone, -1);  // the stand-in character has no skeleton
    EXPECT_EQ(bot->m_eBotState, BotState_WindUp);  // bearing 0 is lined up at once
    EXPECT_EQ(bot->m_bBeamOn, 1);
    EXPECT_NEAR(bot->m_fBeamAngle, 6.0f, 1e-4f);
    EXPECT_NEAR(bot->m_fTargetDist, 300.0f, 1e-2f);
    EXPECT_NEAR(bot->m_vTargetPos.x, 0.0f, 1e-2f);
    // The first update took the rest pose, the second turned to aim, the third set the targets: one reach step.
    EXPECT_NEAR(bot->m_fReach, 1 / 30.0f, 1e-5f);
}

}  // namespace
