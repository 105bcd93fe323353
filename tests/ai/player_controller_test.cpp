// The player's controller: which AI events turn her head (and for how long, at which order), which the order of her
// first task or her character's state refuse (her authored graph's variable 61 among them), and the look task's run
// to its end.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "ai/actors/actor.h"
#include "ai/actors/actor_manager.h"
#include "ai/actors/ai_controller.h"
#include "ai/ai_controller_table.h"
#include "ai/ai_manager.h"
#include "ai/ai_task_list.h"
#include "ai/player_controller.h"
#include "character/character_controller.h"
#include "game/game_flow.h"
#include "tests/character/character_test_graphs.h"

namespace {

class PlayerLooks : public ::testing::Test {
protected:
    void SetUp() override {
        savedFrameTime = AIFrameTime;
        AIFrameTime = 0.125f;  // exact in binary: the countdowns end on a known step
        pawn = GetActorManager()->CreateActor(ActorType_Player, "Marra");
        ASSERT_TRUE(pawn);
        c = CreateController(ObjectType_PlayerController);
        ASSERT_TRUE(c);
        c->SetPawn(pawn);
        pawn->m_pController = c;
        character.currentState = 0;
        c->SetCharacter(&character);
        pawn->SetPosition(MakeVec3(0, 0, -100), true);
        pawn->m_vFacing = MakeVec3(1, 0, 0);
    }
    void TearDown() override {
        CutsceneActive = 0;
        if (c) c->SetCharacter(nullptr);
        ReleaseAllControllers();
        GetActorManager()->Reset();
        AIFrameTime = savedFrameTime;
    }
    void Send(int32_t kind, int32_t description, const Vec3& at) {
        AIEvent e;
        c->OnEvent(MakeAIEvent(&e, kind, description, &at, nullptr, 0.0f, nullptr, nullptr));
    }
    const AITask* Look() const {
        const int i = c->FindTaskIndex(Task_HeadOnlyLookAt);
        return i >= 0 ? c->GetTaskSlot(i) : nullptr;
    }
    int TaskCount() const { return c->m_pTasks ? c->m_pTasks->m_iTaskCount : 0; }

    CActor* pawn = nullptr;
    CAIController* c = nullptr;
    CharacterController character;
    float savedFrameTime = 0.0f;
};

TEST_F(PlayerLooks, EachEventKindAndDescriptionGivesItsLookOrNone) {
    const Vec3 ahead = MakeVec3(500, 100, -150), behind = MakeVec3(-500, 0, -100);
    struct Case {
        const char* what;
        int32_t kind, description;
        Vec3 at;
        float seconds;  // < 0: no look
        int32_t order;
    } cases[] = {
        {"a threatening sound", Event_HearThreatening, EventDesc_GunShot, ahead, 2.0f, 20},
        {"the flood wave's sound", Event_HearThreatening, EventDesc_FloodWave, ahead, -1, 0},
        {"a threat seen: one AI step", Event_SeeThreatening, EventDesc_SeeEnemy, behind, 0.125f, 15},
        {"a bullet impact seen", Event_SeeNonThreatening, EventDesc_BulletImpact, behind, 0.125f, 1},
        {"an object to use, in front", Event_SeeNonThreatening, EventDesc_SeenInteractableObject, ahead, 10.0f, 30},
        {"an object to use, behind her", Event_SeeNonThreatening, EventDesc_SeenInteractableObject, behind, -1, 0},
        {"an object to use, 71 degrees off her facing", Event_SeeNonThreatening, EventDesc_SeenInteractableObject,
         MakeVec3(100.0f * std::cos(1.2392f), 100.0f * std::sin(1.2392f), -100), -1, 0},
        {"where the camera looks", Event_SeeNonThreatening, EventDesc_LookWithCamera, behind, 10.0f, 50},
        {"a door seen", Event_SeeNonThreatening, EventDesc_Door, ahead, -1, 0},
        {"hit by a bullet", Event_TakenDamage, EventDesc_BulletImpact, ahead, 1.0f, 10},
        {"hit by a fragment", Event_TakenDamage, EventDesc_HitByFrag, ahead, -1, 0},
        {"nearly hit", Event_NearlyTakenDamage, EventDesc_BulletClose, ahead, 1.5f, 20},
        {"a quiet sound", Event_HearNonThreatening, EventDesc_FootstepWalk, ahead, -1, 0},
        {"a team-mate hurt", Event_TeammateHurt, EventDesc_None, ahead, -1, 0},
    };
    for (const Case& k : cases) {
        c->RemoveAllTasks();
        Send(k.kind, k.description, k.at);
        const AITask* t = Look();
        if (k.seconds < 0.0f) {
            EXPECT_EQ(TaskCount(), 0) << k.what;
            continue;
        }
        ASSERT_TRUE(t) << k.what;
        EXPECT_EQ(TaskCount(), 1) << k.what;
        EXPECT_FLOAT_EQ(t->value, k.seconds) << k.what;
        EXPECT_EQ(t->order, k.order) << k.what;
        EXPECT_EQ(t->continueFlag, 1) << k.what;
        EXPECT_EQ(t->animation, kAITaskKeepAnimation) << k.what;
        EXPECT_EQ(t->targetActor, nullptr) << k.what;
        EXPECT_EQ(t->startDelay, 0.0f) << k.what << ": no reaction delay";
        EXPECT_EQ(Vec3FromVec4(t->targetPosition).x, k.at.x) << k.what;
    }
}

TEST_F(PlayerLooks, TheFirstTasksOrderHoldsOffLesserLooks) {
    // A bullet hit's look (order 10) stands first: the camera's look (50) waits, a seen impact (1) takes its place.
    Send(Event_TakenDamage, EventDesc_BulletImpact, MakeVec3(100, 0, -100));
    Send(Event_SeeNonThreatening, EventDesc_LookWithCamera, MakeVec3(0, 100, -100));
    ASSERT_TRUE(Look());
    EXPECT_FLOAT_EQ(Look()->value, 1.0f) << "the camera's look is refused";
    Send(Event_SeeNonThreatening, EventDesc_BulletImpact, MakeVec3(0, -100, -100));
    EXPECT_EQ(TaskCount(), 1) << "one look task, refreshed";
    EXPECT_FLOAT_EQ(Look()->value, 0.125f);
    EXPECT_EQ(Vec3FromVec4(Look()->targetPosition).y, -100.0f);

    // A first task of order 0 refuses even the seen impact.
    c->RemoveAllTasks();
    AITask wait = {};
    MakeAITask(&wait, 0, Task_Wait, nullptr, 5.0f, nullptr, nullptr, 0, true, 0, kAITaskKeepAnimation, nullptr);
    c->AddTask(wait, false);
    Send(Event_SeeNonThreatening, EventDesc_BulletImpact, MakeVec3(0, -100, -100));
    EXPECT_FALSE(Look());

    // Nor does anything reach her while a cut-scene plays.
    c->RemoveAllTasks();
    CutsceneActive = 1;
    Send(Event_TakenDamage, EventDesc_BulletImpact, MakeVec3(100, 0, -100));
    EXPECT_FALSE(Look());
}

TEST_F(PlayerLooks, HerBehaviourStateDecidesWhichLooksSheTakes) {
    struct Case {
        int32_t state;
        bool normal, camera;
    } cases[] = {
        {0, true, true},     {1, true, true},    {2, true, false},    {8, true, false},  {45, false, true},
        {48, true, false},   {49, true, false},  {104, true, false},  {360, true, false}, {370, true, true},
        {375, true, true},   {376, false, false}, {5, false, false},  {-1, false, false},
    };
    for (const Case& k : cases) {
        character.currentState = k.state;
        EXPECT_EQ(IsPlayerLookStateAllowed(&character, false), k.normal) << "state " << k.state;
        EXPECT_EQ(IsPlayerLookStateAllowed(&character, true), k.camera) << "state " << k.state << ", the camera's";
        c->RemoveAllTasks();
        Send(Event_SeeNonThreatening, EventDesc_LookWithCamera, MakeVec3(0, 100, -100));
        EXPECT_EQ(Look() != nullptr, k.camera) << "state " << k.state;
    }
    EXPECT_FALSE(IsPlayerLookStateAllowed(nullptr, false)) << "no character, no look";
}

TEST_F(PlayerLooks, TheLookTurnsHerHeadForItsTimeAndLetsGo) {
    const Vec3 at = MakeVec3(0, 400, -170);
    Send(Event_TakenDamage, EventDesc_BulletImpact, at);
    ASSERT_TRUE(Look());
    c->RunTasks();
    EXPECT_EQ(pawn->m_fLookAtBlendTarget, 0.0f) << "the head is the look's";
    const Vec3 want = Vec3Normalise(Vec3Sub(at, pawn->GetHeadPosition()));
    EXPECT_NEAR(Vec3Dot(pawn->m_vLookAtDirection, want), 1.0f, 1e-5f);
    // 1 s at 0.125 s a step: the value reaches 0 on the eighth running call and falls below it on the ninth.
    int steps = 1;
    while (Look() && steps < 20) c->RunTasks(), ++steps;
    EXPECT_EQ(steps, 9);
    EXPECT_FALSE(Look());
    EXPECT_EQ(pawn->m_fLookAtBlendTarget, 1.0f) << "the animation has the head again";
    EXPECT_EQ(pawn->m_vLookAtDirection.x, pawn->m_vFacing.x);
    EXPECT_EQ(pawn->m_vLookAtDirection.y, pawn->m_vFacing.y);
}

}  // namespace

TEST(PlayerLookState, HerGraphsVariable61AboveAGlanceHoldsHerHead) {
    AuthoredGraph g;
    std::string error;
    ASSERT_TRUE(LoadAuthoredGraph(kPlayerGraphFile, g, error)) << error;
    CharacterController c;
    BindAuthoredGraph(c, kGraphSetPlayer, g);
    ASSERT_TRUE(c.HasVariable(61)) << "her graph names the variable the look test reads";
    c.currentState = 0;
    for (const float v : {0.0f, 0.05f, 0.0501f, 1.0f}) {
        ASSERT_TRUE(c.SetVariableFloat(61, v));
        const bool allowed = !(v > 0.05f);
        EXPECT_EQ(IsPlayerLookStateAllowed(&c, false), allowed) << v;
        EXPECT_EQ(IsPlayerLookStateAllowed(&c, true), allowed) << v << ", the camera's";
    }
}
