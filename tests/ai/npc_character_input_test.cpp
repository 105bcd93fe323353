// An NPC's step input: a table of controller situations -> the record's fields and the behaviour states asked
// for, built the way the physics step builds it (under the physics world lock as writer, held once); the behaviour
// variables written for the same situations, a key the graph lacks skipped.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "ai/actors/actor.h"
#include "ai/actors/actor_manager.h"
#include "ai/actors/ai_controller.h"
#include "ai/ai_controller_table.h"
#include "ai/ai_manager.h"
#include "ai/ai_task_list.h"
#include "ai/npc_behaviour_vars.h"
#include "ai/npc_character_input.h"
#include "ai/navmesh/nav_mesh.h"
#include "ai/tactics/tactic_manager.h"
#include "ai/tactics/tactic_search.h"
#include "ai/tactics/task_cover.h"
#include "ai/tactics/team_manager.h"
#include "ai/target_list.h"
#include "character/character_controller.h"
#include "physics/physics_characters.h"
#include "physics/physics_lock.h"
#include "world/game_map.h"
#include "world/map.h"

extern ZWMap* g_ZWLiveMap;

namespace {

class NpcInput : public ::testing::Test {
protected:
    void SetUp() override {
        GetActorManager()->Reset();
        AIFrameTime = 1.0f / 30.0f;
        soldier = CreateNpcActor(ActorType_Cindral, "Soldier", 0);
        target = CreateNpcActor(ActorType_Cindral, "Target", 1);
        ASSERT_TRUE(soldier && target);
        c = soldier->m_pController;
        c->m_pCharacter = &character;
        c->m_bHasCharacter = 1;
        character.forwardAxis = Vec4{0.0f, 1.0f, 0.0f, 0.0f};
        soldier->SetPosition(MakeVec3(0, 0, 0), true);
        soldier->m_vFacing = MakeVec3(0, 1, 0);
        target->SetPosition(MakeVec3(500, 0, 0), true);
        target->m_eType = ActorType_Player;
        target->m_pController->m_pCharacter = &targetCharacter;
        target->m_pController->m_bHasCharacter = 1;
        ResetNpcInputStats();
    }
    void TearDown() override {
        if (c) c->m_pCharacter = nullptr, c->m_bHasCharacter = 0;
        if (target && target->m_pController) target->m_pController->m_pCharacter = nullptr;
        ReleaseAllControllers();
        GetActorManager()->Reset();
    }
    void AddTask(int32_t kind) {
        AITask t = {};
        MakeAITask(&t, 0, kind, nullptr, kAITaskNoTimeLimit, nullptr, nullptr, 0, true, 0, kAITaskKeepAnimation,
                   nullptr);
        c->AddTask(t, false);
        // Held: started in the running block.
        if (AITask* slot = c->GetTaskSlot(c->FindTaskIndex(kind))) slot->started = 1;
    }
    // One build as the step makes it: the lock taken once as writer, the record and its step input.
    std::string Build(NpcCharacterInput& r, CharacterStepInput& in) {
        NpcStateRequests requests = {};
        {
            PhysicsWriteScope write;
            BuildCharacterInput(*soldier, r, &requests);
            WriteNpcStepInput(*soldier, r, in);
        }
        std::string s;
        for (int i = 0; i < requests.count; ++i) s += (i ? " " : "") + std::to_string(requests.states[i]);
        return s;
    }
    CharacterController character, targetCharacter;
    CActor* soldier = nullptr;
    CActor* target = nullptr;
    CAIController* c = nullptr;
};

}  // namespace

TEST_F(NpcInput, ControllerSituationsGiveTheirFieldsAndRequests) {
    const struct Case {
        const char* name;
        int32_t animation;
        int32_t state;
        Vec3 move;
        bool path, crouch, reload, seenTarget, swimming;
        int32_t task;
        const char* requests;
        float stickY, stickX;
        uint8_t aimAtTarget, keepAiming, surface;
    } cases[] = {
        // Walk to a point: the flat move pair, no request from the idle state; a strafe state is stopped first.
        {"walk", AN_Walk2, 0, {0.6f, 0.8f, 0.3f, 0.0f}, false, false, false, false, false, Task_None, "", 0.8f / 1.0f, 0.6f, 0, 0, 0},
        {"walk from a strafe", AN_Walk2, 117, {0.0f, 1.0f, 0.0f, 0.0f}, false, false, false, false, false, Task_None, "0", 1.0f, 0.0f, 0, 0, 0},
        // Run: state 1 from idle with a path; without path points the record stays empty.
        {"run", AN_Run, 0, {1.0f, 0.0f, 0.0f, 0.0f}, true, false, false, false, false, Task_None, "1", 0.0f, 1.0f, 0, 0, 0},
        {"run into a sprint", AN_Run, 1, {1.0f, 0.0f, 0.0f, 0.0f}, true, false, false, false, false, Task_None, "17", 0.0f, 1.0f, 0, 0, 0},
        {"run without a path", AN_Run, 0, {1.0f, 0.0f, 0.0f, 0.0f}, false, false, false, false, false, Task_None, "", 0.0f, 0.0f, 0, 0, 0},
        // Crouch: state 136, then nothing from a crouch-turn state.
        {"crouch", AN_CrouchIdle, 0, {}, false, true, false, false, false, Task_None, "136", 0.0f, 0.0f, 0, 0, 0},
        {"crouched turning", AN_CrouchIdle, 205, {}, false, true, false, false, false, Task_None, "", 0.0f, 0.0f, 0, 0, 0},
        // Aim at a target: state 35 from idle; in the aiming state the target-aim byte with a fire task.
        {"aim", AN_StandTarget, 0, {1.0f, 0.0f, 0.0f, 0.0f}, false, false, false, true, false, Task_None, "35", 0.0f, 0.0f, 1, 0, 0},
        {"aiming and firing", AN_StandTarget, 104, {0.0f, 1.0f, 0.0f, 0.0f}, false, false, false, true, false, Task_Fire, "", 0.0f, 0.0f, 1, 0, 0},
        // Reload: the reload task makes the soldier busy, so the aim request waits.
        {"aim while reloading", AN_StandTarget, 0, {1.0f, 0.0f, 0.0f, 0.0f}, false, false, true, true, false, Task_None, "", 0.0f, 1.0f, 1, 0, 0},
        {"stand while reloading", AN_Stand, 202, {}, false, false, true, false, false, Task_None, "", 0.0f, 0.0f, 0, 0, 0},
        // Cower: state 11 first, 141 from the cowering entry 409.
        {"cower", AN_Cower, 0, {}, false, false, false, false, false, Task_None, "11", 0.0f, 0.0f, 0, 0, 0},
        {"cowering", AN_Cower, 409, {}, false, false, false, false, false, Task_None, "141", 0.0f, 0.0f, 0, 0, 0},
        // Swim: from idle state 10 and busy; on the way, state 78 toward the heading, with the vertical move.
        {"swim from idle", AN_Swim, 0, {0.0f, 1.0f, 0.0f, 0.0f}, false, false, false, false, false, Task_None, "10", 1.0f, 0.0f, 0, 0, 0},
        {"swimming on", AN_Swim, 9, {0.0f, 1.0f, 0.0f, 0.0f}, false, false, false, false, false, Task_None, "78", 1.0f, 0.0f, 0, 0, 0},
        {"swim to the surface", AN_Swim, 9, {0.0f, 1.0f, 0.0f, 0.0f}, false, false, false, false, true, Task_Surface, "", 1.0f, 0.0f, 0, 0, 1},
        // Standing still from a walk: state 0.
        {"stop", AN_Stand, 1, {}, false, false, false, false, false, Task_None, "", 0.0f, 0.0f, 0, 0, 0},
        {"stop from a turn", AN_Stand, 5, {}, false, false, false, false, false, Task_None, "0", 0.0f, 0.0f, 0, 0, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        c->RemoveAllTasks();
        c->m_pTargets->Clear();
        c->m_aPath.clear();
        if (k.path) c->m_aPath.push_back(Vec4{300, 0, 0, 0});
        c->m_bCrouch = k.crouch;
        if (k.reload) AddTask(Task_Reload);
        if (k.task != Task_None) AddTask(k.task);
        if (k.seenTarget) c->m_pTargets->UpdateTarget(target, true, 0, nullptr, nullptr, nullptr, true);
        soldier->m_fTimeUnderWater = k.swimming ? 3.0f : 0.0f;
        character.currentState = k.state;
        character.previousState = 0;
        soldier->m_eAnimation = k.animation;
        soldier->m_vMoveDirection = k.move;
        soldier->m_iPendingReaction = -1;
        NpcCharacterInput r;
        CharacterStepInput in;
        EXPECT_EQ(Build(r, in), k.requests);
        EXPECT_NEAR(r.stickY, k.stickY, 1e-4f);
        EXPECT_NEAR(r.stickX, k.stickX, 1e-4f);
        EXPECT_EQ(r.aimAtTarget, k.aimAtTarget);
        EXPECT_EQ(r.surface, k.surface);
        // The step input carries the same stick as a world direction read in the world's frame.
        EXPECT_EQ(in.stickUp, r.stickY);
        EXPECT_EQ(in.stickRight, r.stickX);
        EXPECT_EQ(in.cameraForward[1], 1.0f);
        // Aiming at a target sets no aim mode: the mode stops the turning driver, and the aimed stance turns on the
        // spot toward the stick (it was 2 for aimAtTarget, which left a soldier in state 39 unable to turn at all).
        EXPECT_EQ(in.aimMode, r.keepAiming ? 1 : 0);
        EXPECT_EQ(in.surfaceInput, r.surface);
        EXPECT_FLOAT_EQ(in.stepTime, 1.0f / 30.0f);
        if (k.animation == AN_Run && !k.path) continue;  // done at once: no final step
        EXPECT_EQ(r.breath, soldier->m_fBreath);
        EXPECT_EQ(soldier->m_ePreviousAnimation, soldier->m_eAnimation);
    }
}

// A walk whose start lies far off its heading turns on the spot (states 5 and 6), and the turn runs on while the
// stick is held: within 0.5 rad of the way the stick lets go and state 0 ends the turn; farther off, or walking
// already, the stick holds the way. (Held on, a patrol soldier spun in place for a whole run.)
TEST_F(NpcInput, AWalksTurnOnTheSpotEndsOnceTheBodyFacesTheWay) {
    const struct Case {
        const char* name;
        int32_t state;
        float facingAngle;  // radians from the way (+y)
        const char* requests;
        float stickY;
    } cases[] = {
        {"turning left, facing the way", 5, 0.2f, "0", 0.0f},
        {"turning right, just inside", 6, -0.45f, "0", 0.0f},
        {"turning, still far off", 5, 1.5f, "", 1.0f},
        {"turning the other way round", 6, -2.5f, "", 1.0f},
        {"walking, off the way", 1, 1.0f, "", 1.0f},
        {"standing, facing the way", 0, 0.1f, "", 1.0f},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        c->RemoveAllTasks();
        c->m_pTargets->Clear();
        c->m_aPath.clear();
        c->m_bCrouch = 0;
        soldier->m_fTimeUnderWater = 0.0f;
        character.currentState = k.state;
        character.previousState = 0;
        soldier->m_eAnimation = AN_Walk2;
        soldier->m_vMoveDirection = MakeVec3(0.0f, 1.0f, 0.0f);
        soldier->m_vFacing = MakeVec3(-std::sin(k.facingAngle), std::cos(k.facingAngle), 0.0f);
        soldier->m_iPendingReaction = -1;
        NpcCharacterInput r;
        CharacterStepInput in;
        EXPECT_EQ(Build(r, in), k.requests);
        EXPECT_NEAR(r.stickY, k.stickY, 1e-4f);
        EXPECT_NEAR(r.stickX, 0.0f, 1e-4f);
    }
}

// The cover request against the cover record held (a team mesh's opening edge, protecting along its normal): out of
// cover the stick pushes into it; in cover the peek side and height decide the lean; aiming round its edge at a
// target off its line leans toward the peek side that target lies on.
TEST_F(NpcInput, TheCoverRequestReadsTheCoverRecordHeld) {
    InstallCoverTasks();
    NavEdge edge = {};
    edge.Init();
    const struct Case {
        const char* name;
        int32_t state;      // 0 out of cover; 60, 67 cover states
        bool held;
        Vec3 normal;
        float height;
        int32_t peekDirection, peekStage;
        Vec3 targetAt;      // no target at the origin
        float stickY, stickX, directionX, directionY;
        uint8_t coverMissing, peekOut, coverPeek;
        int32_t ends = 3;  // the ends his character's cover lets him peek round: 1 the left, 2 the right, 3 both
        bool waits = false;  // his lean waits for the cover's side (counted)
    } cases[] = {
        {"out of cover, protecting along +y", 0, true, {0, 1, 0, 0}, 200, 0, 0, {}, -1, 0, 0, -1, 1, 0, 0},
        {"out of cover, protecting along +x", 0, true, {1, 0, 0, 0}, 200, 0, 0, {}, 0, -1, -1, 0, 1, 0, 0},
        {"out of cover, no record", 0, false, {}, 0, 0, 0, {}, 0, 0, 0, 0, 1, 0, 0},
        {"tall, no peek side", 60, true, {0, 1, 0, 0}, 200, 0, 0, {}, 0, 0, 0, 0, 0, 0, 0},
        {"tall, left side, not out", 60, true, {0, 1, 0, 0}, 200, 1, 0, {}, 0, 0, 0, 0, 0, 0, 1},
        {"tall, left side, peeking", 60, true, {0, 1, 0, 0}, 200, 1, 1, {}, 0, -1, 0, 0, 0, 1, 1},
        {"tall, right side, peeking", 60, true, {0, 1, 0, 0}, 200, 2, 1, {}, 0, 1, 0, 0, 0, 1, 1},
        {"low, no peek side", 60, true, {0, 1, 0, 0}, 80, 0, 0, {}, 0, 0, 0, 0, 0, 0, 1},
        {"low, right side, peeking: no side lean", 60, true, {0, 1, 0, 0}, 80, 2, 1, {}, 0, 0, 0, 0, 0, 1, 1},
        {"aiming round the edge, target on the right side", 67, true, {0, 1, 0, 0}, 200, 2, 0, {500, 0, 0, 0}, 0, 1, 0, 0, 0, 0, 1},
        {"aiming round the edge, target on the other side", 67, true, {0, 1, 0, 0}, 200, 1, 0, {500, 0, 0, 0}, 0, 0, 0, 0, 0, 0, 1},
        {"aiming round the edge, target along its line", 67, true, {0, 1, 0, 0}, 200, 2, 0, {0, -500, 0, 0}, 0, 0, 0, 0, 0, 0, 1},
        {"tall, left side, peeking, his cover's left end open", 60, true, {0, 1, 0, 0}, 200, 1, 1, {}, 0, -1, 0, 0, 0, 1, 1, 1},
        {"tall, left side, peeking, only its right end", 60, true, {0, 1, 0, 0}, 200, 1, 1, {}, 0, -1, 0, 0, 0, 0, 0, 2, true},
        {"tall, right side, peeking, only its left end", 60, true, {0, 1, 0, 0}, 200, 2, 1, {}, 0, 1, 0, 0, 0, 0, 0, 1, true},
        {"low, left side, peeking, no end open", 60, true, {0, 1, 0, 0}, 80, 1, 1, {}, 0, 0, 0, 0, 0, 1, 1, 0},
        {"tall, left side, fully out", 60, true, {0, 1, 0, 0}, 200, 1, 2, {}, 0, -1, 0, 0, 0, 1, 1},
        {"tall, left side, on the way back in", 60, true, {0, 1, 0, 0}, 200, 1, 3, {}, 0, 0, 0, 0, 0, 0, 1},
        {"aiming round the edge on the way back in", 67, true, {0, 1, 0, 0}, 200, 2, 3, {500, 0, 0, 0}, 0, 1, 0, 0, 0, 0, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        c->RemoveAllTasks();
        c->m_pTargets->Clear();
        edge.normal = k.normal;
        edge.openingHeight = k.height;
        c->m_pCover = k.held ? &edge : nullptr;
        c->m_ePeekDirection = k.peekDirection;
        c->m_ePeekStage = k.peekStage;
        if (k.targetAt.x != 0.0f || k.targetAt.y != 0.0f) {
            target->SetPosition(k.targetAt, true);
            c->m_pTargets->UpdateTarget(target, true, 0, nullptr, nullptr, nullptr, true);
        }
        character.currentState = k.state;
        character.previousState = k.state;
        // His cover's sensed segment: facing into it (against +x) its end lies on his left, its start on his right.
        CoverSenseResult& sensed = character.coverBlock.senseResults[kCoverSenseContinual];
        sensed.surface = 1;
        sensed.start = Vec4{0, 1, 0, 0};
        sensed.end = Vec4{0, -1, 0, 0};
        sensed.coverNormal = Vec4{1, 0, 0, 0};
        sensed.edgeFlags[0] = (k.ends & 2) ? kCoverEdgePresent : 0;
        sensed.edgeFlags[1] = (k.ends & 1) ? kCoverEdgePresent : 0;
        soldier->m_eAnimation = AN_Cover;
        soldier->m_iPendingReaction = -1;
        NpcCharacterInput r;
        CharacterStepInput in;
        const int64_t waitsBefore = GetNpcInputStats().leanSideWaits;
        Build(r, in);
        EXPECT_EQ(GetNpcInputStats().leanSideWaits - waitsBefore, k.waits ? 1 : 0);
        EXPECT_NEAR(r.stickY, k.stickY, 1e-5f);
        EXPECT_NEAR(r.stickX, k.stickX, 1e-5f);
        EXPECT_NEAR(r.direction.x, k.directionX, 1e-5f);
        EXPECT_NEAR(r.direction.y, k.directionY, 1e-5f);
        EXPECT_EQ(r.coverMissing, k.coverMissing);
        EXPECT_EQ(r.peekOut, k.peekOut);
        EXPECT_EQ(soldier->coverPeek, k.coverPeek);
        // Leaning out is the soldier's aim from his cover idle: his graph's lean-out is the idle's aim request.
        EXPECT_EQ(in.aimMode, k.peekOut ? 2 : 0);
        EXPECT_EQ(in.sideInput, k.peekOut);
    }
    c->m_pCover = nullptr;
    character.coverBlock.senseResults[kCoverSenseContinual] = CoverSenseResult{};
    target->SetPosition(MakeVec3(500, 0, 0), true);
}

// A peek side whose end his cover has not opened pushes him along the cover toward that side, whichever way the
// cover lies in the world: the soldier's cover states read the stick in the cover's own frame (x along it, -1 to
// the left end for one facing into it). Read by his character from the side's idle, the push is the walk to that
// end (Sneak_Sidestep_R out of the left-peek idle 59, Sneak_Sidestep_L out of 58); from the other side's idle it is
// the turn to the side's idle (4 from 58 to 59, 3 from 59 to 58), never a leave or a side switch away from it.
TEST_F(NpcInput, APeekSidesPushWalksAlongTheCoverTowardThatSide) {
    InstallCoverTasks();
    NavEdge edge = {};
    edge.Init();
    edge.openingHeight = 200.0f;
    const struct Case {
        const char* name;
        Vec3 normal;  // the side the cover protects from: he faces into it, against this
        int32_t side, state;
        float stickX;
        int32_t request;
    } cases[] = {
        {"along x, left side, in the left-peek idle", {0, 1, 0, 0}, 1, 59, -1, 101},
        {"along x, right side, in the right-peek idle", {0, 1, 0, 0}, 2, 58, 1, 100},
        {"along x, left side, in the right-peek idle", {0, 1, 0, 0}, 1, 58, -1, 4},
        {"along x, right side, in the left-peek idle", {0, 1, 0, 0}, 2, 59, 1, 3},
        {"along x facing the other way, left side", {0, -1, 0, 0}, 1, 59, -1, 101},
        {"along y, left side, in the left-peek idle", {1, 0, 0, 0}, 1, 59, -1, 101},
        {"along y, right side, in the right-peek idle", {1, 0, 0, 0}, 2, 58, 1, 100},
        {"along y, left side, in the right-peek idle", {1, 0, 0, 0}, 1, 58, -1, 4},
        {"along y facing the other way, right side", {-1, 0, 0, 0}, 2, 58, 1, 100},
    };
    character.graphSet = kGraphSetTerrorist;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        edge.normal = k.normal;
        c->m_pCover = &edge;
        c->m_ePeekDirection = k.side;
        c->m_ePeekStage = 1;
        character.currentState = character.previousState = k.state;
        character.facing = Vec4{-k.normal.x, -k.normal.y, 0.0f, 0.0f};
        character.rightAxis = Vec4{-k.normal.y, k.normal.x, 0.0f, 0.0f};
        // His cover sensed by the idle, across his front, neither end reached: neither side open yet.
        CoverSenseResult& sensed = character.coverBlock.senseResults[kCoverSenseContinual];
        sensed = CoverSenseResult{};
        sensed.surface = 1;
        sensed.start = Vec4{k.normal.y, -k.normal.x, 0, 0};
        sensed.end = Vec4{-k.normal.y, k.normal.x, 0, 0};
        sensed.coverNormal = Vec4{k.normal.x, k.normal.y, 0, 0};
        soldier->m_eAnimation = AN_Cover;
        soldier->m_iPendingReaction = -1;
        NpcCharacterInput r;
        CharacterStepInput in;
        Build(r, in);
        EXPECT_EQ(r.peekOut, 0);
        EXPECT_NEAR(r.stickY, 0.0f, 1e-6f);
        EXPECT_NEAR(r.stickX, k.stickX, 1e-6f);
        // The request the soldier's character makes of it, with the soldier's fixed cover cones.
        character.UpdateDesiredFacing(in);
        CharacterController::LocomotionStep step;
        step.back = Vec4{0.0f, -1.0f, 0.0f, 0.0f};
        step.right = Vec4{1.0f, 0.0f, 0.0f, 0.0f};
        step.left = Vec4{-1.0f, 0.0f, 0.0f, 0.0f};
        int32_t events[2] = {-1, -1};
        ASSERT_EQ(character.ChooseLocomotionRequests(in, step, events), 1);
        EXPECT_EQ(events[0], k.request);
    }
    c->m_pCover = nullptr;
    character.graphSet = 0;
    character.coverBlock.senseResults[kCoverSenseContinual] = CoverSenseResult{};
}

// On fire, running from a far target along a path: the stick follows the path's steering (the path's start end
// here, 300 ahead), not its goal; near the target, away from it by its ground point.
TEST_F(NpcInput, OnFireTheStickFollowsThePathsSteering) {
    const struct {
        const char* name;
        Vec3 targetAt;
        int32_t state;
        const char* requests;
        float stickY, stickX;
    } cases[] = {
        {"far target, running", {500, 0, 0, 0}, 0, "164", 1.0f, 0.0f},
        {"far target, from state 42", {500, 0, 0, 0}, 42, "191", 1.0f, 0.0f},
        {"near target, state 44", {100, 0, 0, 0}, 44, "", 0.0f, 1.0f},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        c->RemoveAllTasks();
        if (k.state != 0) AddTask(Task_OnFireAttack);  // states 42 to 44 are its own
        c->m_pTargets->Clear();
        c->m_aPath.clear();
        c->m_aPath.push_back(Vec4{1000, 1000, 0, 0});  // the goal
        c->m_aPath.push_back(Vec4{0, 300, 0, 0});      // the start end
        target->SetPosition(k.targetAt, true);
        c->m_pTargets->UpdateTarget(target, true, 0, nullptr, nullptr, nullptr, true);
        character.currentState = k.state;
        soldier->m_eAnimation = AN_OnFire;
        soldier->m_iPendingReaction = -1;
        NpcCharacterInput r;
        CharacterStepInput in;
        EXPECT_EQ(Build(r, in), k.requests);
        EXPECT_NEAR(r.stickY, k.stickY, 1e-4f);
        EXPECT_NEAR(r.stickX, k.stickX, 1e-4f);
    }
    c->m_aPath.clear();
    target->SetPosition(MakeVec3(500, 0, 0), true);
}

// Strafing in a search, the look follows his look direction only while his search target is 1; under cover orders
// (a Task_TakeCover) the search gives way to the look at his target.
TEST_F(NpcInput, TheSearchStrafeLooksByTheMembersTarget) {
    InstallTacticManager();
    CTacticSearch search;
    search.CTactic::AddMember(soldier);
    ASSERT_EQ(c->m_pTactic, &search);
    soldier->m_vLookAtDirection = MakeVec3(0.6f, 0.8f, 0.0f);
    const struct {
        int32_t memberTarget;
        bool takeCover;
        float lookY, lookX;
    } cases[] = {
        {1, false, 0.8f, 0.6f},
        {0, false, 0.0f, 0.0f},
        {-1, false, 0.0f, 0.0f},
        {2, false, 0.0f, 0.0f},
        {0, true, 0.0f, 1.0f},  // the target's direction (it stands at +x)
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.memberTarget);
        c->RemoveAllTasks();
        c->m_pTargets->Clear();
        c->m_pTargets->UpdateTarget(target, true, 0, nullptr, nullptr, nullptr, true);
        if (k.takeCover) AddTask(Task_TakeCover);
        c->m_aPath.assign(1, Vec4{0, 300, 0, 0});
        search.memberRecords[0].targetIndex = k.memberTarget;
        character.currentState = 117;
        soldier->m_eAnimation = AN_Strafe;
        soldier->m_vMoveDirection = MakeVec3(0, 1, 0);
        soldier->m_iPendingReaction = -1;
        NpcCharacterInput r;
        CharacterStepInput in;
        Build(r, in);
        EXPECT_NEAR(r.lookY, k.lookY, 1e-5f);
        EXPECT_NEAR(r.lookX, k.lookX, 1e-5f);
    }
    search.CTactic::RemoveMember(soldier);
    c->m_pTactic = nullptr;
    c->m_aPath.clear();
}

// A pending reaction is asked for in the final step, the request is cleared and the stick's pair kept; a stick that
// is not a number reaches the character as 0; a character without an actor's controller gets an empty record.
// Getting up: while his body lies limp (state 7) the step offers the character its get-up and holds the stick; once
// up (state 0) the request becomes a stand, a crouch when he crouches with crouch time left.
TEST_F(NpcInput, AGetUpOffersTheLimpBodyItsStandAndThenStands) {
    const struct {
        const char* what;
        int32_t state;
        bool crouch;
        int32_t standUp, after;
    } cases[] = {
        {"limp", 7, false, 1, AN_GetUp},
        {"up", 0, false, 0, AN_Stand},
        {"up, crouching", 0, true, 0, AN_CrouchIdle},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        character.currentState = k.state;
        c->m_bCrouch = k.crouch;
        c->m_fCrouchTime = k.crouch ? 2.0f : 0.0f;
        soldier->m_eAnimation = AN_GetUp;
        soldier->m_vMoveDirection = MakeVec3(1, 0, 0);
        soldier->m_iPendingReaction = -1;
        NpcCharacterInput r;
        CharacterStepInput in;
        Build(r, in);
        EXPECT_EQ(in.getUpRequest, k.standUp);
        if (k.state == 7) {
            EXPECT_EQ(r.stickY, 0.0f);
            EXPECT_EQ(r.stickX, 0.0f);
        }
        EXPECT_EQ(soldier->m_eAnimation, k.after);
    }
    c->m_bCrouch = 0;
    c->m_fCrouchTime = 0.0f;
}

TEST_F(NpcInput, PendingReactionsAndBadSticks) {
    character.currentState = 0;
    soldier->m_eAnimation = AN_Walk2;
    soldier->m_vMoveDirection = MakeVec3(std::nanf(""), 1.0f, 0.0f);
    soldier->m_iPendingReaction = 247;
    NpcCharacterInput r;
    CharacterStepInput in;
    EXPECT_EQ(Build(r, in), "247");
    EXPECT_EQ(r.stickY, 0.0f);
    EXPECT_EQ(r.stickX, 0.0f);
    EXPECT_EQ(soldier->m_iActiveRequest, 247);
    EXPECT_EQ(soldier->m_iPendingReaction, -1);
    EXPECT_EQ(soldier->m_eAnimation, AN_None);
    // On fire, the request returns before the final step: the reaction waits.
    soldier->m_eAnimation = AN_OnFire;
    soldier->m_iPendingReaction = 9;
    EXPECT_EQ(Build(r, in), "164");
    EXPECT_EQ(soldier->m_iPendingReaction, 9);
    c->m_pCharacter = nullptr;
    EXPECT_EQ(Build(r, in), "");
    c->m_pCharacter = &character;
}

// Under a sequence's control (the character's "Start Control" word) the request table asks nothing and moves
// nothing, while a pending reaction is still asked for and the request is kept; out of it the same situations ask.
TEST_F(NpcInput, UnderASequencesControlOnlyThePendingReactionIsAskedFor) {
    const struct {
        const char* what;
        int32_t control, animation, state, reaction;
        const char* requests;
        float stickY;
        int32_t after;
    } cases[] = {
        {"walk from a strafe", 0, AN_Walk2, 117, -1, "0", 1.0f, AN_Walk2},
        {"walk from a strafe, controlled", 1, AN_Walk2, 117, -1, "", 0.0f, AN_Walk2},
        {"stop from a turn", 0, AN_Stand, 5, -1, "0", 0.0f, AN_Stand},
        {"stop from a turn, controlled", 1, AN_Stand, 5, -1, "", 0.0f, AN_Stand},
        {"reaction", 0, AN_Stand, 0, 247, "247", 0.0f, AN_None},
        {"reaction, controlled", 1, AN_Stand, 5, 247, "247", 0.0f, AN_Stand},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        character.sequenceControl = k.control;
        character.currentState = k.state;
        soldier->m_eAnimation = k.animation;
        soldier->m_vMoveDirection = MakeVec3(0, 1, 0);
        soldier->m_iPendingReaction = k.reaction;
        NpcCharacterInput r;
        CharacterStepInput in;
        EXPECT_EQ(Build(r, in), k.requests);
        EXPECT_NEAR(r.stickY, k.stickY, 1e-4f);
        EXPECT_EQ(soldier->m_eAnimation, k.after);
        EXPECT_EQ(soldier->m_iPendingReaction, -1);
    }
    character.sequenceControl = 0;
}

// The timed pass of the step counts each build and its time under the lock.
TEST_F(NpcInput, TheStepPassIsTimedPerBuild) {
    character.currentState = 0;
    soldier->m_eAnimation = AN_Stand;
    CharacterStepInput in;
    for (int i = 0; i < 40; ++i) {
        PhysicsWriteScope write;
        BuildNpcCharacterStepInput(*soldier, in);
    }
    const NpcInputStats s = GetNpcInputStats();
    EXPECT_EQ(s.builds, 40);
    EXPECT_GT(s.totalNanoseconds, 0);
    EXPECT_GE(s.totalNanoseconds, s.longestNanoseconds);
    ResetNpcInputStats();
    EXPECT_EQ(GetNpcInputStats().builds, 0);
}

// The variables of the same situations: the fixed keys, the target's aim stepping the aim yaw toward it at 2 per
// second, the gait never snapping onto its target, the crouch lean; a character without a graph takes none of them.
TEST_F(NpcInput, BehaviourVariablesOfTheSituations) {
    NpcVariableWrites w = {};
    const auto value = [&](int32_t key) {
        const NpcVariableWrites::Write* v = w.Find(key);
        return v ? v->value : -999.0f;
    };
    soldier->m_eAnimation = AN_Walk2;
    soldier->m_vLookAtDirection = MakeVec3(0, 1, 0);
    UpdateBehaviourVariables(*soldier, 1.0f / 30.0f, &w);
    EXPECT_EQ(value(3), 1.0f);
    EXPECT_EQ(value(6), 0.0f);
    EXPECT_EQ(value(60), 1.0f);
    EXPECT_EQ(value(151), soldier->m_fContactSide);
    EXPECT_EQ(value(52), -999.0f) << "the crouch lean only while crouched aiming";
    EXPECT_EQ(value(163), -999.0f) << "walking, the gait's target is 0: already there";
    // No graph: every key lacks, every write skipped.
    for (int i = 0; i < w.count; ++i) EXPECT_FALSE(w.writes[i].taken) << w.writes[i].key;

    // Aiming at a target straight to the right (yaw r = pi/2): key 26 moves toward 0.045 - 1 by 2 x frame time.
    soldier->m_eAnimation = AN_StandTarget;
    c->m_pTargets->UpdateTarget(target, true, 0, nullptr, nullptr, nullptr, true);
    UpdateBehaviourVariables(*soldier, 1.0f / 30.0f, &w);
    EXPECT_NEAR(value(3), 1.2f, 1e-6f);
    EXPECT_NEAR(value(26), -2.0f / 30.0f, 1e-4f);
    // Strafing: the gait moves 3 x frame time toward 3.
    soldier->m_eAnimation = AN_Strafe;
    UpdateBehaviourVariables(*soldier, 1.0f / 30.0f, &w);
    EXPECT_NEAR(value(163), 0.1f, 1e-5f);
    // Crouched aiming: the lean in degrees + 90.
    soldier->m_eAnimation = AN_CrouchTarget;
    UpdateBehaviourVariables(*soldier, 1.0f / 30.0f, &w);
    EXPECT_NEAR(value(52), 180.0f, 2.0f);
    // Talking, then listening: the later write wins.
    AITask t = {};
    MakeAITask(&t, 0, Task_Talk, nullptr, kAITaskNoTimeLimit, nullptr, nullptr, 0, true, 0, kAITaskKeepAnimation, nullptr);
    c->AddTask(t, false);
    c->GetTaskSlot(c->FindTaskIndex(Task_Talk))->started = 1;
    UpdateBehaviourVariables(*soldier, 1.0f / 30.0f, &w);
    EXPECT_EQ(value(152), 0.5f);
}

// Key 148 by the record's sub-kind word, written for passengers only: a soldier's sub-kind (the guard's 2) leaves
// it alone.
TEST_F(NpcInput, ThePassengerKeyReadsTheSubKindOfPassengersOnly) {
    QenMap map;
    map.m_npcs.resize(1);
    ZWMap* live = g_ZWLiveMap;
    g_ZWLiveMap = &map;
    const int32_t type = soldier->m_eType;
    const struct {
        int32_t type;
        uint32_t subKind;
        float expected;  // -999: not written
    } cases[] = {
        {ActorType_Passenger, 0, 0.0f}, {ActorType_Passenger, 7, 1.0f}, {ActorType_Passenger, 2, 1.0f},
        {ActorType_Cindral, 2, -999.0f}, {ActorType_Cindral, 0, -999.0f},
    };
    NpcVariableWrites w = {};
    for (const auto& k : cases) {
        soldier->m_eType = k.type;
        map.m_npcs[0].words[kQenNpcSubKindWord] = k.subKind;
        UpdateBehaviourVariables(*soldier, 1.0f / 30.0f, &w);
        const NpcVariableWrites::Write* v = w.Find(148);
        EXPECT_EQ(v ? v->value : -999.0f, k.expected) << k.type << " " << k.subKind;
    }
    soldier->m_eType = type;
    g_ZWLiveMap = live;
}

// Key 109 by the cover record the controller holds, written only while he is in cover: the team mesh's opening edge
// at 120 and above is tall.
TEST_F(NpcInput, TheTallCoverKeyFollowsTheCoverRecordHeld) {
    InstallCoverTasks();
    NavEdge edge = {};
    edge.Init();
    const struct {
        bool inCover;
        bool hasCover;
        float height;
        float expected;  // -999: not written
    } cases[] = {
        {true, true, 200.0f, 1.0f}, {true, true, 120.0f, 1.0f}, {true, true, 119.0f, 0.0f}, {true, true, 60.0f, 0.0f},
        {true, false, 200.0f, -999.0f},  // in cover without a record: nothing
        {false, true, 200.0f, -999.0f},  // a record but not in cover: nothing
    };
    NpcVariableWrites w = {};
    for (const auto& k : cases) {
        edge.openingHeight = k.height;
        c->m_bInCover = k.inCover ? 1 : 0;
        c->m_pCover = k.hasCover ? &edge : nullptr;
        UpdateBehaviourVariables(*soldier, 1.0f / 30.0f, &w);
        const NpcVariableWrites::Write* v = w.Find(109);
        EXPECT_EQ(v ? v->value : -999.0f, k.expected) << k.inCover << " " << k.hasCover << " " << k.height;
    }
    c->m_pCover = nullptr;
    c->m_bInCover = 0;
}

// The corrections: a swimming NPC asked to walk swims; a hit reaction of 9 kills; a dead body ragdolls unless it
// rolls.
TEST_F(NpcInput, AnimationCorrections) {
    character.currentState = 9;  // a swimming state
    soldier->m_fTimeUnderWater = 3.0f;
    soldier->m_eAnimation = AN_Walk2;
    SyncAnimationState(*soldier);
    if (character.IsSwimming()) {
        EXPECT_EQ(soldier->m_eAnimation, AN_Swim);
        EXPECT_EQ(soldier->m_eMoveAnimation, AN_Swim);
    }
    soldier->m_fTimeUnderWater = 0.0f;
    soldier->m_eAnimation = AN_Stand;
    soldier->m_iHitReaction = 9;
    SyncAnimationState(*soldier);
    EXPECT_TRUE(soldier->IsDead());
    EXPECT_EQ(soldier->m_eAnimation, AN_Ragdoll);
    soldier->m_iHitReaction = 0;
    soldier->m_eAnimation = AN_RollLeft;
    SyncAnimationState(*soldier);
    EXPECT_EQ(soldier->m_eAnimation, AN_RollLeft);
}
