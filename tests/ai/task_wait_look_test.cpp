// The waiting, looking and idle executors through their call states: the first call (0), the running calls (1) and
// the last (2), what each leaves in the pawn, and the behaviour states the rest and cower tasks ask the character for.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "ai/actors/actor.h"
#include "ai/actors/actor_manager.h"
#include "ai/actors/ai_controller.h"
#include "ai/ai_controller_table.h"
#include "ai/ai_manager.h"
#include "ai/ai_object_set.h"
#include "ai/ai_task_list.h"
#include "ai/task_runner.h"
#include "character/character_controller.h"

namespace {

class IdleExecutors : public ::testing::Test {
protected:
    void SetUp() override {
        savedFrameTime = AIFrameTime;
        AIFrameTime = 0.1f;
        pawn = CreateNpcActor(ActorType_Cindral, "Idler", 0);
        ASSERT_TRUE(pawn);
        c = pawn->m_pController;
        character.currentState = 0;
        c->SetCharacter(&character);
        pawn->SetPosition(MakeVec3(0, 0, -100), true);
        pawn->m_vFacing = MakeVec3(1, 0, 0);
        pawn->m_eAnimation = AN_Walk2;
    }
    void TearDown() override {
        if (c) c->SetCharacter(nullptr);
        ReleaseAllControllers();
        GetActorManager()->Reset();
        AIFrameTime = savedFrameTime;
    }
    AITask Task(int32_t kind, float value, const Vec3& at = MakeVec3(0, 0, 0), CActor* target = nullptr) {
        AITask t = {};
        const Vec4 p = {at.x, at.y, at.z, 0.0f};
        MakeAITask(&t, 0, kind, &p, value, nullptr, target, 0, false, 10, kAITaskKeepAnimation, nullptr);
        return t;
    }
    int32_t Call(AITask& t, int32_t state) {
        t.state = state;
        return c->ExecuteTask(t);
    }

    CActor* pawn = nullptr;
    CAIController* c = nullptr;
    CharacterController character;
    float savedFrameTime = 0.0f;
};

TEST_F(IdleExecutors, WaitCountsDownItsTimeAndEndsByModeWhenTheWatchedThingGoes) {
    struct Case {
        const char* what;
        int32_t mode;
        float value;
        int runningCallsToSucceed;  // -1: still waiting after 20
    } cases[] = {
        {"mode 0, 0.35 s in 0.1 s frames", 0, 0.35f, 4},
        {"mode 0 with no time left", 0, 0.0f, 1},
        {"mode 1 on a content object nobody knows: mode 0, and its value 0 ends it", 1, 0.0f, 1},
        {"mode 2 while the region has no mesh of its own", 2, 0.0f, -1},
    };
    for (const Case& k : cases) {
        AITask t = Task(Task_Wait, k.value);
        c->m_eWaitMode = k.mode;
        const int32_t id = 77;
        std::memcpy(&c->m_afScanPitch[0], &id, sizeof id);
        EXPECT_EQ(Call(t, 0), TaskResult_InProgress) << k.what;
        EXPECT_EQ(t.value, k.value) << k.what << ": the first call only starts";
        int calls = 0, result = TaskResult_InProgress;
        while (result == TaskResult_InProgress && calls < 20) result = Call(t, 1), ++calls;
        if (k.runningCallsToSucceed < 0) {
            EXPECT_EQ(result, TaskResult_InProgress) << k.what;
        } else {
            EXPECT_EQ(result, TaskResult_Succeeded) << k.what;
            EXPECT_EQ(calls, k.runningCallsToSucceed) << k.what;
        }
        EXPECT_EQ(Call(t, 2), TaskResult_InProgress) << k.what;
    }
}

TEST_F(IdleExecutors, LookAtBehindTurnsFirstThenLooksAndGivesTheHeadBack) {
    AITask t = Task(Task_LookAt, 0.25f, MakeVec3(-500, 0, -100));
    c->m_iLookAtPhase = 1;
    EXPECT_EQ(Call(t, 0), TaskResult_InProgress);
    EXPECT_EQ(Call(t, 1), TaskResult_InProgress);
    EXPECT_EQ(c->m_iLookAtPhase, 2) << "the point is behind: turning";
    EXPECT_EQ(pawn->m_eAnimation, AN_Turn);
    EXPECT_EQ(t.value, 0.25f) << "no countdown while turning";
    EXPECT_LT(pawn->m_vMoveDirection.x, 0.0f);
    // The body has turned round.
    pawn->m_vFacing = MakeVec3(-1, 0, 0);
    EXPECT_EQ(Call(t, 1), TaskResult_InProgress);
    EXPECT_EQ(c->m_iLookAtPhase, 3);
    EXPECT_EQ(Call(t, 1), TaskResult_InProgress);
    EXPECT_EQ(pawn->m_eAnimation, AN_Stand);
    EXPECT_EQ(pawn->m_fLookAtBlendTarget, 0.0f) << "the head is procedural while looking";
    EXPECT_LT(pawn->m_vLookAtDirection.x, -0.9f);
    int result = TaskResult_InProgress;
    for (int i = 0; i < 5 && result == TaskResult_InProgress; ++i) result = Call(t, 1);
    EXPECT_EQ(result, TaskResult_Succeeded);
    EXPECT_EQ(pawn->m_fLookAtBlendTarget, 1.0f);
}

// The character's step lets go of the turn's stick within 0.5 rad of the move direction, so a turn stopped there
// would never reach the look's 0.05 rad: once out of its turning states within that, the look takes over (its head
// covers the rest). Still turning, or further off, it keeps turning.
TEST_F(IdleExecutors, LookAtTurnEndsWhereTheStepStopsTurning) {
    struct Case {
        const char* what;
        float yawLeft;  // radians between the body's facing and the point
        int32_t state;
        int32_t phase;
    } cases[] = {
        {"0.3 rad short, idle", 0.3f, 0, 3},
        {"0.3 rad short, still in the turn state 5", 0.3f, 5, 2},
        {"0.3 rad short, still in the turn state 37", 0.3f, 37, 2},
        {"0.03 rad short, in the turn state", 0.03f, 6, 3},
        {"0.6 rad short, idle: the step still turns him", 0.6f, 0, 2},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        AITask t = Task(Task_LookAt, 0.25f, MakeVec3(-500, 0, -100));
        pawn->m_vFacing = MakeVec3(1, 0, 0);
        character.currentState = 0;
        c->m_iLookAtPhase = 1;
        Call(t, 0);
        Call(t, 1);
        ASSERT_EQ(c->m_iLookAtPhase, 2);
        // The body turned until the point lies yawLeft off its facing.
        pawn->m_vFacing = MakeVec3(-std::cos(k.yawLeft), std::sin(k.yawLeft), 0.0f);
        character.currentState = k.state;
        Call(t, 1);
        EXPECT_EQ(c->m_iLookAtPhase, k.phase);
    }
}

TEST_F(IdleExecutors, ScanTurnAndListenEndAsTheirEdgeCasesSay) {
    // A new scan with no pitch list wants pitch 0 and ends once the pitch is there.
    AITask scan = Task(Task_Scan, 0.0f);
    c->m_iScanLast = 0;
    c->m_iScanIndex = 1;
    pawn->m_fPitch = 0.2f;
    pawn->m_fPitchTarget = 0.2f;
    EXPECT_EQ(Call(scan, 0), TaskResult_InProgress);
    EXPECT_EQ(Call(scan, 1), TaskResult_InProgress);
    EXPECT_EQ(pawn->m_fPitchTarget, 0.0f);
    pawn->m_fPitch = 0.0f;
    EXPECT_EQ(Call(scan, 1), TaskResult_Succeeded);

    // Already facing the point within half a radian: the turn ends at once.
    AITask turn = Task(Task_TurnTowards, 0.0f, MakeVec3(500, 100, -100));
    EXPECT_EQ(Call(turn, 1), TaskResult_Succeeded);
    AITask back = Task(Task_TurnTowards, 0.0f, MakeVec3(-500, 0, -100));
    EXPECT_EQ(Call(back, 1), TaskResult_InProgress);

    // Listening to nobody fails at once.
    AITask listen = Task(Task_Listen, 2.0f);
    EXPECT_EQ(Call(listen, 1), TaskResult_Failed);
}

TEST_F(IdleExecutors, CowerAndRestAskTheCharacterForTheirStatesAndLeaveThemAtTheEnd) {
    struct Case {
        int32_t kind, request, held;
    } cases[] = {{Task_Cower, 331, 420}, {Task_Rest, 332, 421}};
    for (const Case& k : cases) {
        character.currentState = 0;
        pawn->m_eAnimation = AN_Walk2;
        AITask t = Task(k.kind, 0.15f);
        EXPECT_EQ(Call(t, 0), TaskResult_InProgress);
        EXPECT_EQ(pawn->m_eAnimation, AN_Stand) << "the stand reset at the first call";
        EXPECT_EQ(Call(t, 1), TaskResult_InProgress);
        EXPECT_EQ(c->m_iCharacterState, k.request);
        EXPECT_EQ(t.value, 0.15f) << "no countdown until the character is in the state";
        character.currentState = k.held;  // the graph took the request
        EXPECT_EQ(Call(t, 1), TaskResult_InProgress);
        EXPECT_FLOAT_EQ(t.value, 0.05f);
        EXPECT_EQ(Call(t, 1), TaskResult_InProgress);
        EXPECT_EQ(Call(t, 1), TaskResult_InProgress);
        EXPECT_EQ(c->m_iCharacterState, 72) << "the time is up: leave";
        character.currentState = 0;
        EXPECT_EQ(Call(t, 1), TaskResult_Succeeded);
    }
}

}  // namespace
