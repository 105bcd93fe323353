#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "character/character_controller.h"
#include "platform/behaviour/bhv_graph.h"
#include "tests/character/character_test_support.h"

namespace {

constexpr int32_t kVariableSpeed = 2;
constexpr int32_t kVariableCrouchHeight = 154;

// What a running transition of the player's root machine does in each case.
enum Motion {
    kStill,         // no transition runs
    kIntoGetUp,     // "Idle_Graph" (0) blends into "Get_Up" (13)
    kOutOfGetUp,    // "Get_Up" (13) blends back into "Idle_Graph" (0)
    kIntoJump,      // "Idle_Graph" (0) blends into "Jump" (392)
    kIntoWaterHigh, // "Idle_Graph" (0) blends into "Getup_Water_High" (344)
    kOutOfDive,     // "UW_Dive_Down_Strafe" (493) blends back into "Idle_Graph" (0)
};

const char* MotionName(Motion m) {
    switch (m) {
    case kStill: return "still";
    case kIntoGetUp: return "into get-up";
    case kOutOfGetUp: return "out of get-up";
    case kIntoJump: return "into jump";
    case kIntoWaterHigh: return "into water get-up";
    case kOutOfDive: return "out of the dive";
    }
    return "?";
}

// A fresh player in a motion; the test then sets currentState as it likes.
class CharacterStateListTests : public ::testing::Test {
protected:
    std::unique_ptr<AuthoredCharacter> Begin(Motion m) {
        auto p = std::make_unique<AuthoredCharacter>();
        std::string error;
        if (!p->Load(kGraphSetPlayer, kPlayerGraphFile, error)) {
            ADD_FAILURE() << error;
            return nullptr;
        }
        p->Activate();
        switch (m) {
        case kStill:
            break;
        case kIntoGetUp:
            p->Send("Into_Getup");
            break;
        case kOutOfGetUp:
            p->Send("Into_Getup");
            p->Update(0.5f);
            EXPECT_EQ(p->controller.currentState, 13);
            p->Send("Back_To_Idle");
            break;
        case kIntoJump:
            p->Send("Jump");
            break;
        case kIntoWaterHigh:
            p->Send("Getup_Water_High");
            break;
        case kOutOfDive:
            p->Send("UW_Dive_Down_Strafe");
            p->Update(0.5f);
            EXPECT_EQ(p->controller.currentState, 493);
            p->Send("Back_To_Idle");
            break;
        }
        EXPECT_EQ(p->controller.IsAnyTransitionActive(), m == kStill ? 0 : 1) << MotionName(m);
        return p;
    }
};

// With all three flags the test means "in a listed state, or a transition touches one".
TEST_F(CharacterStateListTests, FixedListAnswersEachOptionFlag) {
    struct Case {
        Motion motion;
        int32_t state;
        bool inState, entering, leaving;
        uint8_t expected;
    } cases[] = {
        {kStill, 0, true, true, true, 0},
        {kStill, 13, true, false, false, 1},
        {kStill, 495, true, false, false, 1},   // "Getup_Water_Combat", the list's last
        {kStill, 342, true, false, false, 1},
        {kStill, 346, true, false, false, 0},
        {kStill, 13, false, true, true, 0},     // in a listed state, but not asked
        {kStill, 13, false, true, false, 0},
        {kStill, 13, false, false, true, 0},
        {kStill, 13, true, true, true, 1},
        {kIntoGetUp, 0, true, false, false, 0},
        {kIntoGetUp, 0, false, true, false, 1},
        {kIntoGetUp, 0, false, false, true, 0},  // it leaves 0, not a listed state
        {kIntoGetUp, 0, false, true, true, 1},
        {kIntoGetUp, 0, false, false, false, 0},
        {kOutOfGetUp, 0, false, true, false, 0}, // it enters 0
        {kOutOfGetUp, 0, false, false, true, 1},
        {kOutOfGetUp, 0, false, true, true, 1},
        {kOutOfGetUp, 0, true, false, false, 0},
        {kIntoWaterHigh, 0, false, true, false, 1},
        {kIntoJump, 0, false, true, true, 0},
        {kIntoJump, 0, true, true, true, 0},
    };
    for (const Case& k : cases) {
        std::unique_ptr<AuthoredCharacter> player = Begin(k.motion);
        ASSERT_TRUE(player);
        player->controller.currentState = k.state;
        uint8_t out = 7;
        EXPECT_EQ(player->controller.IsInFixedStateList(k.inState, k.entering, k.leaving, &out), k.expected)
            << MotionName(k.motion) << " in " << k.state << " flags " << k.inState << k.entering << k.leaving;
        EXPECT_EQ(out, k.expected);
    }
}

TEST_F(CharacterStateListTests, SingleStateTestsFollowTheRunningTransition) {
    struct Case {
        Motion motion;
        int32_t state;
        uint8_t inStateEx, entering, touching, leaving104;
    } cases[] = {
        {kStill, 0, 1, 0, 0, 0},
        {kStill, 13, 0, 0, 0, 0},
        {kIntoGetUp, 13, 1, 1, 1, 0},
        {kIntoGetUp, 0, 1, 0, 1, 0},
        {kIntoGetUp, 7, 0, 0, 0, 0},
        {kOutOfGetUp, 0, 1, 1, 1, 0},
        {kOutOfGetUp, 13, 1, 0, 1, 0},
    };
    for (const Case& k : cases) {
        std::unique_ptr<AuthoredCharacter> player = Begin(k.motion);
        ASSERT_TRUE(player);
        const CharacterController& c = player->controller;
        // In the state with every flag: currentState is that of the graph (its entered state).
        EXPECT_EQ(c.IsInStateEx(k.state, true, true, true), k.inStateEx) << MotionName(k.motion) << " " << k.state;
        EXPECT_EQ(c.IsEnteringState(k.state), k.entering) << MotionName(k.motion) << " " << k.state;
        EXPECT_EQ(c.IsTransitionTouchingState(k.state), k.touching) << MotionName(k.motion) << " " << k.state;
        EXPECT_EQ(c.IsLeavingState104(), k.leaving104) << MotionName(k.motion);
    }
}

TEST_F(CharacterStateListTests, ActionPermissionWhileGettingUp) {
    constexpr int32_t kAnyKind = 0;
    struct Case {
        Motion motion;
        int32_t state;
        int32_t pendingEvent;
        int32_t kind;
        uint8_t expected;
    } cases[] = {
        {kStill, 0, -1, kAnyKind, 1},
        {kStill, 13, -1, kAnyKind, 0},
        {kStill, 13, -1, 9, 1},
        {kStill, 13, -1, 10, 1},
        {kStill, 13, -1, 11, 0},
        {kStill, 495, -1, 8, 0},
        {kStill, 13, 245, kAnyKind, 1},     // a pending event allows everything
        {kOutOfGetUp, 0, -1, 9, 0},         // leaving a get-up state refuses even 9 and 10
        {kOutOfGetUp, 0, -1, 10, 0},
        {kOutOfGetUp, 0, 13, kAnyKind, 1},
        {kIntoGetUp, 0, -1, kAnyKind, 1},   // entering one does not refuse
        {kIntoWaterHigh, 0, -1, kAnyKind, 1},  // no ragdoll body is stuck
        {kStill, 344, -1, 9, 1},
    };
    for (const Case& k : cases) {
        std::unique_ptr<AuthoredCharacter> player = Begin(k.motion);
        ASSERT_TRUE(player);
        player->controller.currentState = k.state;
        player->controller.pendingEvent = k.pendingEvent;
        uint8_t out = 7;
        EXPECT_EQ(player->controller.CanStartAction(k.kind, &out), k.expected)
            << MotionName(k.motion) << " in " << k.state << " pending " << k.pendingEvent << " kind " << k.kind;
        EXPECT_EQ(out, k.expected);
    }
}

TEST_F(CharacterStateListTests, JumpStartsByTheTransitionOrInTheFirstFifthOfASecond) {
    struct Case {
        Motion motion;
        float stateTime;
        uint8_t expected;
    } cases[] = {
        {kStill, 0.0f, 1},
        {kStill, 0.19f, 1},
        {kStill, 0.2f, 0},
        {kStill, 5.0f, 0},
        {kIntoJump, 5.0f, 1},
        {kIntoGetUp, 5.0f, 0},
    };
    for (const Case& k : cases) {
        std::unique_ptr<AuthoredCharacter> player = Begin(k.motion);
        ASSERT_TRUE(player);
        player->controller.stateTime = k.stateTime;
        EXPECT_EQ(player->controller.IsJumpStarting(), k.expected) << MotionName(k.motion) << " at " << k.stateTime;
    }
}

TEST_F(CharacterStateListTests, DiveKeepsOnlyTheVerticalMoveWhileLeavingItInAWeaponState) {
    struct Case {
        Motion motion;
        int32_t state;
        uint8_t expected;
    } cases[] = {
        {kOutOfDive, 493, 1},
        {kOutOfDive, 396, 1},  // another underwater weapon state
        {kOutOfDive, 0, 0},
        {kStill, 493, 0},
    };
    for (const Case& k : cases) {
        std::unique_ptr<AuthoredCharacter> player = Begin(k.motion);
        ASSERT_TRUE(player);
        player->controller.currentState = k.state;
        Vec4 move{1.0f, 2.0f, 3.0f, 4.0f};
        EXPECT_EQ(player->controller.KeepVerticalMoveAfterDive(move), k.expected)
            << MotionName(k.motion) << " " << k.state;
        const Vec4 want = k.expected ? Vec4{0.0f, 0.0f, 3.0f, 0.0f} : Vec4{1.0f, 2.0f, 3.0f, 4.0f};
        EXPECT_EQ(move.x, want.x);
        EXPECT_EQ(move.y, want.y);
        EXPECT_EQ(move.z, want.z);
        EXPECT_EQ(move.w, want.w);
    }
}

// --- Tests on the record alone ------------------------------------------------------------------

TEST(CharacterStateLists, RestIsSneakIdleOrAStillWalkTarget) {
    struct Case {
        int32_t state;
        float speed, crouchHeight;  // -1: the graph lacks it
        uint8_t expected;
    } cases[] = {
        {48, 5.0f, 5.0f, 1},
        {45, 0.005f, -1.0f, 1},
        {45, -1.0f, -1.0f, 1},
        {45, 0.005f, 0.009f, 1},
        {45, 0.01f, 0.0f, 0},
        {45, 0.0f, 0.02f, 0},
        {45, 0.5f, -1.0f, 0},
        {46, 0.0f, 0.0f, 0},
        {0, -1.0f, -1.0f, 0},
    };
    for (const Case& k : cases) {
        std::vector<const char*> names;
        if (k.speed >= 0.0f) names.push_back("Speed");
        if (k.crouchHeight >= 0.0f) names.push_back("Crouch_Height");
        BhvRef<BhvGraph> g = PlayerVariableGraph(names);
        CharacterController c;
        c.behaviourGraph = g.Get();
        c.currentState = k.state;
        if (k.speed >= 0.0f) {
            ASSERT_TRUE(c.SetVariableFloat(kVariableSpeed, k.speed));
        }
        if (k.crouchHeight >= 0.0f) {
            ASSERT_TRUE(c.SetVariableFloat(kVariableCrouchHeight, k.crouchHeight));
        }
        EXPECT_EQ(c.IsAtRest(), k.expected)
            << "state " << k.state << " speed " << k.speed << " crouch " << k.crouchHeight;
    }
}

// The manipulation states without transitions: in them, held by a flag, or released by both hands.
TEST(CharacterStateLists, WaterManipulationStatesAndTheirRelease) {
    struct Case {
        int32_t state;
        int8_t left, right;
        float bothHandsTime;
        int32_t flags;
        uint8_t in104Or116, active;
    } cases[] = {
        {104, -1, -1, 0.0f, 0, 1, 0},
        {116, -1, -1, 0.0f, 0, 1, 0},
        {104, 7, 10, 0.2f, 0, 0, 0},      // both hands held past 0.1 s
        {104, 7, 10, 0.1f, 0, 1, 0},      // not past it yet
        {104, 7, -1, 0.2f, 0, 1, 0},      // one hand only
        {116, 7, 10, 0.2f, 0, 1, 0},      // the release is of 104 only
        {104, 7, 10, 0.2f, 0x04, 1, 1},   // a manipulation flag holds it
        {104, 7, 10, 0.2f, 0x08, 1, 1},
        {104, 7, 10, 0.2f, 0x40, 0, 1},   // the hold bit is not a manipulation side
        {0, -1, -1, 0.0f, 0x04, 0, 1},
        {0, -1, -1, 0.0f, 0x10, 0, 0},
        {0, -1, -1, 0.0f, 0, 0, 0},
    };
    for (const Case& k : cases) {
        CharacterController c;
        c.currentState = k.state;
        c.manipulationHands[0] = k.left;
        c.manipulationHands[1] = k.right;
        c.bothHandsTime = k.bothHandsTime;
        c.behaviourFlags = k.flags;
        EXPECT_EQ(c.IsInStates104Or116(), k.in104Or116) << "state " << k.state << " flags " << k.flags;
        EXPECT_EQ(c.IsManipulationActive(), k.active) << "state " << k.state << " flags " << k.flags;
    }
}

TEST(CharacterStateLists, MovementLockByKindFlagsPhaseStateAndManipulation) {
    struct Case {
        int32_t graphSet = kGraphSetPlayer;
        int32_t flags = 0;
        int32_t eventPhase = 0;
        int32_t restartFlag = 0;
        int32_t state = 0;
        uint8_t manipulationFlag = 0;
        uint8_t expected = 0;
    };
    const std::vector<Case> cases = {
        {.expected = 0},
        {.graphSet = kGraphSetTerrorist, .expected = 0},
        {.graphSet = kGraphSetTerroristDead, .expected = 1},
        {.graphSet = kGraphSetPyra, .expected = 1},
        {.graphSet = kGraphSetRobot, .expected = 1},
        {.graphSet = kGraphSetPassengerMaleDead, .expected = 1},
        {.graphSet = kGraphSetPassengerFemaleDead, .expected = 1},
        {.graphSet = kGraphSetPyraHead, .expected = 1},
        {.graphSet = kGraphSetPassengerMale, .expected = 0},
        {.flags = 0x1000, .expected = 1},
        {.flags = 0x2000, .expected = 0},
        {.eventPhase = 2, .expected = 1},
        {.eventPhase = 2, .restartFlag = 1, .expected = 0},
        {.eventPhase = 1, .expected = 0},
        {.state = 314, .expected = 1},
        {.state = 318, .expected = 1},
        {.state = 392, .expected = 1},
        {.state = 104, .expected = 1},
        {.state = 116, .expected = 1},
        {.state = 393, .expected = 0},
        {.manipulationFlag = 1, .expected = 1},
    };
    for (const Case& k : cases) {
        CharacterController c;
        c.graphSet = k.graphSet;
        c.behaviourFlags = k.flags;
        c.eventPhase = k.eventPhase;
        c.restartFlags[1] = k.restartFlag;
        c.currentState = k.state;
        c.manipulationFlag = k.manipulationFlag;
        uint8_t out = 7;
        EXPECT_EQ(c.IsMovementLocked(&out), k.expected)
            << "set " << k.graphSet << " flags " << k.flags << " phase " << k.eventPhase << " restart "
            << k.restartFlag << " state " << k.state << " manipulation " << int(k.manipulationFlag);
        EXPECT_EQ(out, k.expected);
    }
}

TEST(CharacterStateLists, EmptyListAndNoMachinesAnswerFromTheStateAlone) {
    CharacterController c;
    c.currentState = 13;
    const int32_t list[] = {13};
    EXPECT_EQ(c.TestStates(list, 0, true, true, true), 0) << "an empty list";
    EXPECT_EQ(c.TestStates(nullptr, 3, true, true, true), 0);
    EXPECT_EQ(c.TestStates(list, 1, true, false, false), 1);
    EXPECT_EQ(c.TestStates(list, 1, false, true, true), 0) << "a character without machines runs no transition";
    EXPECT_EQ(c.IsInFixedStateList(true, false, false), 1);
    EXPECT_EQ(c.IsEventTransitionActive(13), 0);
}

}  // namespace
