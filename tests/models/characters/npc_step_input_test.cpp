// The physics step's input of a standing soldier his AI holds, through the step's own hook: with no look or turn
// task his stick rests wherever the player stands, at a right angle to his facing or inside the idle's 45-degree
// walk cone (where a stick toward her made his idle walk a step and his walk stop again, step after step); a look
// at her or a turn toward her turns him on the spot toward her.
#include <gtest/gtest.h>

#include <cmath>

#include "ai/actors/actor.h"
#include "ai/actors/actor_lists.h"
#include "ai/actors/actor_manager.h"
#include "ai/actors/ai_controller.h"
#include "ai/ai_controller_table.h"
#include "ai/ai_manager.h"
#include "ai/ai_task_list.h"
#include "character/character_controller.h"
#include "models/characters/character_loading.h"
#include "physics/physics_characters.h"
#include "physics/physics_lock.h"

namespace {

constexpr float kDegrees = 0.017453292f;

class NpcStepTurn : public ::testing::Test {
protected:
    void SetUp() override {
        hooks = g_PhysicsCharacterHooks;
        g_PhysicsCharacterHooks.stepInput = nullptr;
        InstallCharacterStepInput();
        GetActorManager()->Reset();
        AIFrameTime = 1.0f / 30.0f;
        soldier = CreateNpcActor(ActorType_Cindral, "Soldier", 0);
        ASSERT_TRUE(soldier && soldier->m_pController);
        c = soldier->m_pController;
        c->SetCharacter(&character);
        character.forwardAxis = Vec4{0.0f, 1.0f, 0.0f, 0.0f};
        soldier->SetPosition(MakeVec3(0, 0, 0), true);
        soldier->m_vFacing = MakeVec3(0, 1, 0);
        soldier->m_eAnimation = AN_Stand;
        QueueCharacterStepAdd(soldier);
        ApplyCharacterStepQueue();
        previousPlayer = GetPlayerCharacterController();
        SetPlayerCharacterController(&player);
    }
    void TearDown() override {
        SetPlayerCharacterController(previousPlayer);
        if (soldier) {
            QueueCharacterStepRemove(soldier);
            ApplyCharacterStepQueue();
        }
        if (c) c->SetCharacter(nullptr);
        ReleaseAllControllers();
        GetActorManager()->Reset();
        g_PhysicsCharacterHooks = hooks;
    }
    // One step's input, as the physics step takes it (under the world lock as writer).
    CharacterStepInput Step() {
        PhysicsWriteScope write;
        const CharacterStepInput* in = g_PhysicsCharacterHooks.stepInput(&character);
        return in ? *in : CharacterStepInput{};
    }
    PhysicsCharacterHooks hooks;
    CharacterController character, player;
    CharacterController* previousPlayer = nullptr;
    CActor* soldier = nullptr;
    CAIController* c = nullptr;
};

TEST_F(NpcStepTurn, AStandingSoldierTurnsOnlyWhereHisTasksTurnHim) {
    const struct Case {
        const char* name;
        float bearing;  // where she stands: degrees off his facing (+y), toward +x
        int32_t task;
        bool turns;
    } cases[] = {
        {"her at a right angle, no task", 90.0f, Task_None, false},
        {"her inside the idle's walk cone, no task", 30.0f, Task_None, false},
        {"a look at her", 90.0f, Task_LookAt, true},
        {"a turn toward her", 90.0f, Task_TurnTowards, true},
    };
    ASSERT_NE(g_PhysicsCharacterHooks.stepInput, nullptr);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const float bx = std::sin(k.bearing * kDegrees), by = std::cos(k.bearing * kDegrees);
        player.behaviourCharacter.worldFromModel.translation = Vec4{5.0f * bx, 5.0f * by, 0.0f, 0.0f};
        c->RemoveAllTasks();
        soldier->m_eAnimation = AN_Stand;
        soldier->SetMoveDirection(MakeVec3(0, 0, 0), false);
        character.currentState = 0;
        if (k.task != Task_None) {
            const Vec4 at{500.0f * bx, 500.0f * by, 0.0f, 0.0f};
            AITask t = {};
            MakeAITask(&t, 0, k.task, &at, 5.0f, nullptr, nullptr, 0, false, 10, kAITaskKeepAnimation, nullptr);
            c->AddTask(t, false);
        }
        // The idle walks off on a stick within its cone and the walk stops without one; the facing stays.
        int walkSteps = 0;
        CharacterStepInput in;
        for (int step = 0; step < 20; ++step) {
            c->RunTasks();
            in = Step();
            const float l = std::hypot(in.stickRight, in.stickUp);
            const bool inCone = l > 1e-3f && in.stickUp / l > std::cos(45.0f * kDegrees);
            character.currentState = inCone ? 1 : 0;
            walkSteps += inCone ? 1 : 0;
        }
        EXPECT_EQ(walkSteps, 0) << "the idle walked";
        const float l = std::hypot(in.stickRight, in.stickUp);
        if (k.turns) {
            EXPECT_EQ(soldier->m_eAnimation, AN_Turn);
            ASSERT_GT(l, 1e-3f) << "no turn's stick";
            EXPECT_NEAR(in.stickRight / l, bx, 1e-3f);
            EXPECT_NEAR(in.stickUp / l, by, 1e-3f);
        } else {
            EXPECT_EQ(soldier->m_eAnimation, AN_Stand);
            EXPECT_EQ(l, 0.0f) << "a stick toward her: " << in.stickRight << ", " << in.stickUp;
        }
    }
}

}  // namespace
