#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "character/character_controller.h"
#include "platform/behaviour/bhv_graph.h"
#include "platform/behaviour/bhv_output.h"
#include "platform/behaviour/bhv_ragdoll.h"
#include "platform/behaviour/bhv_state_machine.h"
#include "platform/physics/phys_phantoms.h"
#include "platform/physics/phys_shapes.h"
#include "platform/physics/phys_world.h"
#include "tests/character/character_test_support.h"

namespace {

using GroupTest = uint8_t (CharacterController::*)(uint8_t*) const;

constexpr int32_t kVariableMoveForwards = 10;
constexpr int32_t kVariableMoveBackwards = 11;
constexpr int32_t kVariableCoverHeight = 108;

TEST(CharacterStateTests, GroupTestsHoldExactlyTheirStates) {
    struct Case {
        const char* test;
        GroupTest fn;
        int32_t state;
        uint8_t expected;
    } cases[] = {
        {"cover", &CharacterController::IsInCover, 53, 0},
        {"cover", &CharacterController::IsInCover, 54, 1},
        {"cover", &CharacterController::IsInCover, 75, 1},
        {"cover", &CharacterController::IsInCover, 76, 0},
        {"cover", &CharacterController::IsInCover, 77, 0},
        {"cover", &CharacterController::IsInCover, 78, 1},
        {"cover", &CharacterController::IsInCover, 83, 1},
        {"cover", &CharacterController::IsInCover, 84, 0},
        {"cover", &CharacterController::IsInCover, 89, 0},
        {"cover", &CharacterController::IsInCover, 90, 1},
        {"cover", &CharacterController::IsInCover, 93, 1},
        {"cover", &CharacterController::IsInCover, 94, 0},
        {"cover", &CharacterController::IsInCover, 446, 1},
        {"cover", &CharacterController::IsInCover, 449, 1},
        {"cover", &CharacterController::IsInCover, 450, 0},
        {"cover", &CharacterController::IsInCover, 508, 0},
        {"cover", &CharacterController::IsInCover, 509, 1},
        {"cover", &CharacterController::IsInCover, 516, 1},
        {"cover", &CharacterController::IsInCover, 517, 0},
        {"cover", &CharacterController::IsInCover, -1, 0},
        {"swimming", &CharacterController::IsSwimming, 7, 0},
        {"swimming", &CharacterController::IsSwimming, 8, 1},
        {"swimming", &CharacterController::IsSwimming, 12, 1},
        {"swimming", &CharacterController::IsSwimming, 13, 0},
        {"swimming", &CharacterController::IsSwimming, 19, 1},
        {"swimming", &CharacterController::IsSwimming, 26, 0},
        {"swimming", &CharacterController::IsSwimming, 27, 1},
        {"swimming", &CharacterController::IsSwimming, 28, 0},
        {"swimming", &CharacterController::IsSwimming, 41, 1},
        {"swimming", &CharacterController::IsSwimming, 104, 1},
        {"swimming", &CharacterController::IsSwimming, 105, 0},
        {"swimming", &CharacterController::IsSwimming, 116, 1},
        {"swimming", &CharacterController::IsSwimming, 157, 1},
        {"swimming", &CharacterController::IsSwimming, 356, 0},
        {"swimming", &CharacterController::IsSwimming, 357, 1},
        {"swimming", &CharacterController::IsSwimming, 406, 1},
        {"swimming", &CharacterController::IsSwimming, 407, 0},
        {"swimming", &CharacterController::IsSwimming, 454, 1},
        {"swimming", &CharacterController::IsSwimming, 488, 1},
        {"swimming", &CharacterController::IsSwimming, 489, 0},
        {"swimming", &CharacterController::IsSwimming, 490, 0},
        {"swimming", &CharacterController::IsSwimming, 494, 1},
        {"swimming", &CharacterController::IsSwimming, 495, 0},
        {"underwater weapon", &CharacterController::IsInUnderwaterWeaponState, 393, 0},
        {"underwater weapon", &CharacterController::IsInUnderwaterWeaponState, 394, 1},
        {"underwater weapon", &CharacterController::IsInUnderwaterWeaponState, 398, 0},
        {"underwater weapon", &CharacterController::IsInUnderwaterWeaponState, 402, 1},
        {"underwater weapon", &CharacterController::IsInUnderwaterWeaponState, 459, 1},
        {"underwater weapon", &CharacterController::IsInUnderwaterWeaponState, 460, 0},
        {"underwater weapon", &CharacterController::IsInUnderwaterWeaponState, 481, 1},
        {"underwater weapon", &CharacterController::IsInUnderwaterWeaponState, 482, 0},
        {"underwater weapon", &CharacterController::IsInUnderwaterWeaponState, 491, 1},
        {"underwater weapon", &CharacterController::IsInUnderwaterWeaponState, 494, 1},
        {"surface weapon", &CharacterController::IsInSurfaceWeaponState, 459, 0},
        {"surface weapon", &CharacterController::IsInSurfaceWeaponState, 460, 1},
        {"surface weapon", &CharacterController::IsInSurfaceWeaponState, 461, 1},
        {"surface weapon", &CharacterController::IsInSurfaceWeaponState, 482, 1},
        {"surface weapon", &CharacterController::IsInSurfaceWeaponState, 483, 0},
        {"surface weapon", &CharacterController::IsInSurfaceWeaponState, 486, 1},
        {"surface weapon", &CharacterController::IsInSurfaceWeaponState, 487, 0},
        {"sneaking", &CharacterController::IsSneaking, 47, 0},
        {"sneaking", &CharacterController::IsSneaking, 48, 1},
        {"sneaking", &CharacterController::IsSneaking, 53, 1},
        {"sneaking", &CharacterController::IsSneaking, 54, 0},
        {"sneaking", &CharacterController::IsSneaking, 126, 1},
        {"sneaking", &CharacterController::IsSneaking, 132, 0},
        {"sneaking", &CharacterController::IsSneaking, 136, 1},
        {"sneaking", &CharacterController::IsSneaking, 455, 1},
        {"sneaking", &CharacterController::IsSneaking, 458, 1},
        {"sneaking", &CharacterController::IsSneaking, 501, 1},
        {"sneaking", &CharacterController::IsSneaking, 502, 1},
        {"sneaking", &CharacterController::IsSneaking, 503, 0},
        {"rolling", &CharacterController::IsRolling, 138, 0},
        {"rolling", &CharacterController::IsRolling, 139, 1},
        {"rolling", &CharacterController::IsRolling, 151, 1},
        {"rolling", &CharacterController::IsRolling, 152, 0},
        {"rolling", &CharacterController::IsRolling, 337, 1},
        {"rolling", &CharacterController::IsRolling, 339, 0},
        {"rolling", &CharacterController::IsRolling, 341, 1},
        {"cover sprint", &CharacterController::IsCoverSprinting, 332, 0},
        {"cover sprint", &CharacterController::IsCoverSprinting, 333, 1},
        {"cover sprint", &CharacterController::IsCoverSprinting, 334, 0},
        {"turn 180 trigger", &CharacterController::IsInTurn180Trigger, 476, 0},
        {"turn 180 trigger", &CharacterController::IsInTurn180Trigger, 477, 1},
        {"turn 180 trigger", &CharacterController::IsInTurn180Trigger, 480, 1},
        {"turn 180 trigger", &CharacterController::IsInTurn180Trigger, 481, 0},
        {"turning on the spot", &CharacterController::IsTurningOnSpot, 4, 0},
        {"turning on the spot", &CharacterController::IsTurningOnSpot, 5, 1},
        {"turning on the spot", &CharacterController::IsTurningOnSpot, 6, 1},
        {"turning on the spot", &CharacterController::IsTurningOnSpot, 7, 0},
        {"turning on the spot", &CharacterController::IsTurningOnSpot, 36, 1},
        {"turning on the spot", &CharacterController::IsTurningOnSpot, 37, 1},
        {"turning on the spot", &CharacterController::IsTurningOnSpot, 38, 0},
        {"turning on the spot", &CharacterController::IsTurningOnSpot, 528, 0},
    };
    CharacterController c;
    for (const Case& k : cases) {
        c.currentState = k.state;
        uint8_t out = 7;
        EXPECT_EQ((c.*k.fn)(&out), k.expected) << k.test << " in state " << k.state;
        EXPECT_EQ(out, k.expected) << k.test << " in state " << k.state << ": the out flag";
    }
}

TEST(CharacterStateTests, StanceToggleIsOffOnlyAtZero) {
    CharacterController c;
    EXPECT_EQ(c.IsStanceToggleOff(), 0) << "a new controller stands";
    c.stanceToggle = 0.0f;
    EXPECT_EQ(c.IsStanceToggleOff(), 1);
    c.stanceToggle = 1.0f;
    EXPECT_EQ(c.IsStanceToggleOff(), 0);
}

TEST(CharacterStateTests, EventRuleLetsOnlyTheLandingAndRagdollEventsThroughALockOrAJump) {
    struct Case {
        int32_t eventPhase, behaviourFlags, state, event;
        int expected;
    } cases[] = {
        {2, 0, 392, 0, 1},            // a delivered event in phase 2 always passes
        {2, 0x2000000, 0, 0, 1},
        {0, 0, 392, 0, 0},            // in "Jump"
        {0, 0, 392, 529, 1},
        {0, 0, 314, 0, 0},            // in "Jump_Pistol"
        {0, 0, 314, 239, 1},
        {1, 0, 392, 1, 0},            // phase 1 is not phase 2
        {1, 0, 392, 9, 1},
        {0, 0x2000000, 0, 0, 0},      // the lock bit
        {0, 0x2000000, 0, 10, 1},
        {0, 0x2000000, 0, 240, 1},
        {0, 0x2000000, 0, 241, 1},
        {0, 0x2000000, 0, 242, 0},
        {0, 0x2000000, 0, 393, 1},
        {0, 0x2000000, 0, 440, 1},
        {0, 0x2000000, 0, 441, 1},
        {0, 0x2000000, 0, 442, 1},
        {0, 0x2000000, 0, 443, 0},
        {0, 0x2000000, 0, 528, 0},
        {0, 0x1000000, 0, 0, 1},      // another bit locks nothing
        {0, 0, 0, 0, 1},
        {0, 0, 391, 0, 1},
    };
    CharacterController c;
    for (const Case& k : cases) {
        c.eventPhase = k.eventPhase;
        c.behaviourFlags = k.behaviourFlags;
        c.currentState = k.state;
        EXPECT_EQ(c.CanChangeState(k.event), k.expected)
            << "phase " << k.eventPhase << " flags " << std::hex << k.behaviourFlags << std::dec << " state "
            << k.state << " event " << k.event;
    }
}

// The proxy shape an event needs, by the character's state, set, shape in use, water, stance and
// cover height (-1: the graph has no "CoverHeight").
TEST(CharacterStateTests, ClassifyRequestGivesTheShapeOfEachEvent) {
    struct Case {
        int32_t event;
        int32_t state = 0;
        int32_t graphSet = kGraphSetPlayer;
        int32_t shapeInUse = 0;
        int32_t waterLevelClass = 0;
        float stanceToggle = 1.0f;
        float coverHeight = -1.0f;
        int expected = 0;
    };
    const std::vector<Case> cases = {
        {.event = -1, .expected = 30},
        {.event = 0, .shapeInUse = 5, .expected = 0},
        {.event = 8, .expected = 0},
        {.event = 33, .expected = 0},
        {.event = 135, .expected = 0},
        {.event = 138, .expected = 0},
        {.event = 253, .expected = 0},
        {.event = 3, .coverHeight = 1.0f, .expected = 0},                // not in cover
        {.event = 4, .state = 54, .coverHeight = 1.0f, .expected = 4},   // in cover, high
        {.event = 5, .state = 54, .coverHeight = 0.2f, .expected = 5},   // in cover, low
        {.event = 5, .state = 54, .expected = 5},                        // in cover, no variable
        {.event = 9, .shapeInUse = 12, .expected = 12},                  // never changes the shape
        {.event = 9, .shapeInUse = 0, .expected = 0},
        {.event = 10, .waterLevelClass = 2, .expected = 1},
        {.event = 10, .waterLevelClass = 1, .expected = 0},
        {.event = 249, .waterLevelClass = 2, .expected = 1},
        {.event = 11, .expected = 13},
        {.event = 194, .expected = 13},
        {.event = 13, .expected = 17},
        {.event = 246, .expected = 17},
        {.event = 528, .expected = 17},
        {.event = 545, .expected = 17},
        {.event = 14, .expected = 1},
        {.event = 289, .expected = 1},
        {.event = 15, .expected = 6},                                    // standing
        {.event = 16, .stanceToggle = 0.0f, .expected = 7},              // stance toggled off
        {.event = 534, .stanceToggle = 0.0f, .expected = 7},
        {.event = 139, .expected = 6},
        {.event = 20, .expected = 3},
        {.event = 21, .expected = 3},
        {.event = 22, .expected = 30},
        {.event = 23, .expected = 2},
        {.event = 25, .expected = 2},
        {.event = 29, .state = 48, .expected = 14},
        {.event = 30, .state = 49, .expected = 14},
        {.event = 29, .state = 50, .expected = 0},
        {.event = 75, .coverHeight = 0.5f, .expected = 6},
        {.event = 75, .coverHeight = 0.49f, .expected = 7},
        {.event = 75, .expected = 7},                                    // no variable
        {.event = 93, .expected = 14},
        {.event = 315, .expected = 14},
        {.event = 102, .expected = 5},                                   // no variable
        {.event = 102, .coverHeight = 0.5f, .expected = 4},
        {.event = 153, .coverHeight = 0.7f, .expected = 4},
        {.event = 285, .coverHeight = 0.1f, .expected = 5},
        {.event = 108, .state = 54, .graphSet = kGraphSetTerrorist, .coverHeight = 1.0f, .expected = 30},
        {.event = 548, .graphSet = kGraphSetTerrorist, .expected = 30},
        {.event = 108, .state = 54, .coverHeight = 1.0f, .expected = 4},
        {.event = 108, .expected = 6},
        {.event = 548, .stanceToggle = 0.0f, .expected = 7},
        {.event = 127, .state = 381, .expected = 30},
        {.event = 127, .state = 380, .expected = 8},
        {.event = 140, .state = 90, .coverHeight = 0.2f, .expected = 5},
        {.event = 140, .stanceToggle = 0.0f, .expected = 7},
        {.event = 140, .graphSet = kGraphSetTerrorist, .expected = 6},
        {.event = 157, .expected = 9},
        {.event = 330, .expected = 9},
        {.event = 158, .expected = 10},
        {.event = 562, .expected = 10},
        {.event = 159, .expected = 12},
        {.event = 564, .expected = 12},
        {.event = 160, .expected = 11},
        {.event = 563, .expected = 11},
        {.event = 250, .expected = 16},
        {.event = 547, .expected = 16},
        {.event = 252, .state = 11, .expected = 1},
        {.event = 252, .state = 12, .expected = 0},
        {.event = 607, .expected = 4},
        {.event = 610, .expected = 4},
        {.event = 611, .expected = 30},
        {.event = 606, .expected = 30},
        {.event = 7, .expected = 30},
        {.event = 700, .expected = 30},
    };
    BhvRef<BhvGraph> withCover = PlayerVariableGraph({"CoverHeight"});
    ASSERT_GE(withCover->VariableIndexOfId(kVariableCoverHeight), 0);
    BhvRef<BhvGraph> without = PlayerVariableGraph({"Speed"});
    for (const Case& k : cases) {
        CharacterController c;
        c.currentState = k.state;
        c.graphSet = k.graphSet;
        c.proxyShapeIndex = k.shapeInUse;
        c.waterLevelClass = k.waterLevelClass;
        c.stanceToggle = k.stanceToggle;
        c.behaviourGraph = k.coverHeight < 0.0f ? without.Get() : withCover.Get();
        if (k.coverHeight >= 0.0f) {
            ASSERT_TRUE(c.SetVariableFloat(kVariableCoverHeight, k.coverHeight));
        }
        EXPECT_EQ(c.ClassifyRequest(k.event), k.expected)
            << "event " << k.event << " in state " << k.state << " of set " << k.graphSet;
    }
}

// Every event whose name in a set's list begins with '_' is a cut-scene clip event, also where its
// number stands in the shape table.
TEST(CharacterStateTests, EveryCutsceneEventNeedsTheCutsceneShape) {
    for (int32_t set : {kGraphSetPlayer, kGraphSetTerrorist}) {
        FillBehaviourNameLists(set);
        const BhvNameList* list = BehaviourEventNameList(set);
        ASSERT_NE(list, nullptr);
        CharacterController c;
        c.graphSet = set;
        c.proxyShapeIndex = 3;
        int cutsceneEvents = 0;
        for (int32_t e = 0; e < list->Count(); ++e) {
            if (list->Name(e).empty() || list->Name(e)[0] != '_') continue;
            ++cutsceneEvents;
            EXPECT_EQ(c.ClassifyRequest(e), 15) << "set " << set << " event " << e << " \"" << list->Name(e) << "\"";
        }
        EXPECT_GT(cutsceneEvents, 0) << "set " << set << " has cut-scene events";
        if (set == kGraphSetPlayer) {
            ASSERT_EQ(list->Name(478), "_QE240_Elevator_3");
            EXPECT_EQ(c.ClassifyRequest(478), 15);
        }
    }
}

// The loader's cut-scene animations follow the graph events from 724 on; a name that is already a
// graph event of the set keeps only its graph position and leaves an empty entry.
TEST(CharacterStateTests, CutsceneAnimationEventsNeedTheCutsceneShape) {
    const char* cutscenes[] = {"_Cut_Pobbin_Night_Off", "_Clip_A", "_Clip_B"};
    SetCutsceneAnimationNames(cutscenes, 3);
    FillBehaviourNameLists(kGraphSetPobbin);
    CharacterController c;
    c.graphSet = kGraphSetPobbin;
    struct Case {
        int32_t event;
        int expected;
    } cases[] = {
        {443, 15},                      // "_Cut_Pobbin_Night_Off", a graph event of the set
        {kCutsceneEventFirst, 30},      // the same name again: an empty entry
        {kCutsceneEventFirst + 1, 15},
        {kCutsceneEventFirst + 2, 15},
        {kCutsceneEventFirst + 3, 30},  // past the list
        {0, 0},
    };
    for (const Case& k : cases) EXPECT_EQ(c.ClassifyRequest(k.event), k.expected) << "event " << k.event;
    SetCutsceneAnimationNames(nullptr, 0);
}

TEST(CharacterStateTests, CrouchEventFollowsTheStickVariables) {
    struct Case {
        float backwards, forwards;  // -1: the graph lacks the variable
        int expected;
    } cases[] = {
        {0.3f, 0.9f, 23},   // "Crawl" first
        {0.2f, 0.9f, 22},   // not above 0.2: "Crouch_Forward"
        {0.0f, 0.51f, 22},
        {0.0f, 0.5f, 21},   // not above 0.5: "Crouch_Cycle"
        {-1.0f, 0.9f, 22},
        {0.5f, -1.0f, 23},
        {-1.0f, -1.0f, 21},
    };
    for (const Case& k : cases) {
        std::vector<const char*> names;
        if (k.backwards >= 0.0f) names.push_back("Move_Backwards");
        if (k.forwards >= 0.0f) names.push_back("Move_Forwards");
        BhvRef<BhvGraph> g = PlayerVariableGraph(names);
        CharacterController c;
        c.behaviourGraph = g.Get();
        if (k.backwards >= 0.0f) c.SetVariableFloat(kVariableMoveBackwards, k.backwards);
        if (k.forwards >= 0.0f) c.SetVariableFloat(kVariableMoveForwards, k.forwards);
        EXPECT_EQ(c.ChooseCrouchEvent(), k.expected) << "backwards " << k.backwards << " forwards " << k.forwards;
    }
}

TEST(CharacterStateTests, RagdollTimersCountInAndOutOfTheRagdollState) {
    struct Step {
        int32_t state;
        int32_t submerged;
        float dt;
        float ragdollTime, submergedTime, sinceRagdoll;
    } steps[] = {
        {0, 0, 0.5f, 0.0f, 0.0f, 0.5f},
        {0, 1, 0.25f, 0.0f, 0.0f, 0.75f},   // under water outside a ragdoll counts nothing
        {7, 0, 0.5f, 0.5f, 0.0f, 0.0f},
        {7, 1, 0.25f, 0.75f, 0.25f, 0.0f},
        {7, 2, 0.25f, 1.0f, 0.5f, 0.0f},
        {7, 0, 0.25f, 1.25f, 0.0f, 0.0f},   // out of the water: the submerged time starts again
        {7, 1, 0.5f, 1.75f, 0.5f, 0.0f},
        {13, 1, 0.5f, 0.0f, 0.0f, 0.5f},
        {13, 0, 2000000.0f, 0.0f, 0.0f, 1000000.0f},  // capped
        {13, 0, 1.0f, 0.0f, 0.0f, 1000000.0f},
        {7, 0, 0.125f, 0.125f, 0.0f, 0.0f},
    };
    CharacterController c;
    int i = 0;
    for (const Step& s : steps) {
        c.currentState = s.state;
        c.submergedMask = s.submerged;
        c.UpdateRagdollTimers(s.dt);
        EXPECT_FLOAT_EQ(c.ragdollTime, s.ragdollTime) << "step " << i;
        EXPECT_FLOAT_EQ(c.ragdollSubmergedTime, s.submergedTime) << "step " << i;
        EXPECT_FLOAT_EQ(c.timeSinceRagdoll, s.sinceRagdoll) << "step " << i;
        ++i;
    }
}

TEST(CharacterStateTests, SetProxyShapeSwitchesThePhantomToABuiltSlotOnly) {
    CharacterController c;
    PhysShape* standing = PhysCreateCapsule(MakeVec3(0, 0, 0.4f), MakeVec3(0, 0, 1.4f), 0.35f);
    PhysShape* crouched = PhysCreateCapsule(MakeVec3(0, 0, 0.4f), MakeVec3(0, 0, 0.8f), 0.35f);
    ASSERT_TRUE(standing && crouched);
    c.proxyShapes[0] = standing;
    c.proxyShapes[3] = crouched;
    c.proxyPhantom = PhysSimpleShapePhantom::Create(standing, PhysIdentityTransform(), 2);
    ASSERT_NE(c.proxyPhantom, nullptr);

    EXPECT_EQ(c.SetProxyShape(3), 1);
    EXPECT_EQ(c.proxyShapeIndex, 3);
    EXPECT_EQ(c.proxyPhantom->Shape(), crouched);
    struct Case {
        int32_t index;
        int expected;
        PhysShape* shape;
        int32_t indexAfter;
    } cases[] = {
        {0, 1, standing, 0},
        {5, 0, standing, 0},    // an empty slot
        {30, 0, standing, 0},   // "no change" is no slot
        {-1, 0, standing, 0},
        {3, 1, crouched, 3},
        {3, 1, crouched, 3},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(c.SetProxyShape(k.index), k.expected) << "slot " << k.index;
        EXPECT_EQ(c.proxyPhantom->Shape(), k.shape) << "slot " << k.index;
        EXPECT_EQ(c.proxyShapeIndex, k.indexAfter) << "slot " << k.index;
    }
    c.proxyPhantom->Release();
    c.proxyPhantom = nullptr;
    c.proxyShapes[0] = c.proxyShapes[3] = nullptr;
    standing->Release();
    crouched->Release();
}

// The player's ragdoll from the demo data in a world, driven by outputs that switch its controls.
TEST(CharacterStateTests, RagdollingIsTheLimpRagdollOrTheRagdollState) {
    std::string error;
    BhvRef<BhvResource> file = LoadBehaviourDataFile(BehaviourDataPath(kPlayerRagdollFile), error);
    ASSERT_TRUE(file) << error;
    BhvRagdollInstance* ragdoll = file->FindObject<BhvRagdollInstance>();
    ASSERT_NE(ragdoll, nullptr);
    PhysWorld* world = PhysWorld::Create(PhysWorldSettings{});
    ASSERT_NE(world, nullptr);
    ASSERT_EQ(ragdoll->AddToWorld(world), 1);
    BhvRagdollDriver driver;
    driver.SetRagdoll(ragdoll);

    enum Controls { kNoWorld, kNone, kPowered, kRigidBody };
    auto drive = [&](Controls controls) {
        const RagdollControls kind = controls == kPowered     ? RagdollControls::kPowered
                                     : controls == kRigidBody ? RagdollControls::kRigidBody
                                                              : RagdollControls::kNone;
        DriveRagdollAtReferencePose(driver, *ragdoll, kind, controls == kNoWorld ? 0.0f : 1.0f / 30.0f);
    };
    struct Case {
        bool hasDriver;
        Controls controls;
        int32_t state;
        uint8_t expected;
    } cases[] = {
        {false, kNone, 7, 1},   // the state alone, without a driver
        {false, kNone, 0, 0},
        {true, kPowered, 0, 1},
        {true, kNone, 0, 1},    // falling freely
        {true, kRigidBody, 0, 0},
        {true, kRigidBody, 7, 1},
        {true, kNoWorld, 0, 0},
        {true, kNoWorld, 7, 1},
    };
    for (const Case& k : cases) {
        CharacterController c;
        c.currentState = k.state;
        if (k.hasDriver) {
            drive(k.controls);
            c.behaviourCharacter.ragdollDriver = &driver;
        }
        uint8_t out = 7;
        EXPECT_EQ(c.IsRagdolling(&out), k.expected) << "controls " << k.controls << " state " << k.state;
        EXPECT_EQ(out, k.expected);
        c.behaviourCharacter.ragdollDriver = nullptr;
    }
    driver.SetRagdoll(nullptr);
    ragdoll->RemoveFromWorld();
    PhysWorld::Destroy(world);
}

// --- Transition tests on the authored player graph --------------------------------------------

class CharacterTransitionTests : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(player.Load(kGraphSetPlayer, kPlayerGraphFile, error)) << error;
        player.Activate();
        ASSERT_EQ(player.controller.currentState, 0) << "the player starts in \"Idle_Graph\"";
    }
    // The resolved transitions of the machine's running records.
    std::vector<BhvTransitionInfo*> Running(const char* machine) {
        std::vector<BhvTransitionInfo*> out;
        BhvStateMachine* m = player.controller.FindStateMachine(machine);
        if (!m) return out;
        for (const BhvStateMachine::ActiveTransitionInfo& r : m->ActiveTransitions())
            out.push_back(const_cast<BhvTransitionInfo*>(m->ResolveTransition(r, player.root)));
        return out;
    }

    AuthoredCharacter player;
};

TEST_F(CharacterTransitionTests, BlendIntoGetUpIsEnteringTouchingAndLeaving) {
    const CharacterController& c = player.controller;
    EXPECT_EQ(c.IsAnyTransitionActive(), 0);
    player.Send("Into_Getup");  // "Idle_Graph" (0) blends into "Get_Up" (13) over 0.1 s
    ASSERT_EQ(c.IsAnyTransitionActive(), 1);

    using ListTest = int (CharacterController::*)(const int32_t*, int32_t) const;
    const ListTest entering = &CharacterController::IsTransitionEnteringStates;
    const ListTest leaving = &CharacterController::IsTransitionLeavingStates;
    const ListTest touching = &CharacterController::IsTransitionTouchingStates;
    struct Case {
        const char* test;
        ListTest fn;
        std::vector<int32_t> list;
        int expected;
    };
    const std::vector<Case> cases = {
        {"entering", entering, {13}, 1},
        {"entering", entering, {5, 13}, 1},
        {"entering", entering, {0}, 0},
        {"entering", entering, {-1}, 0},
        {"entering", entering, {}, 0},
        {"leaving", leaving, {0}, 1},
        {"leaving", leaving, {13}, 0},
        {"leaving", leaving, {5, 7}, 0},
        {"touching", touching, {0}, 1},
        {"touching", touching, {13}, 1},
        {"touching", touching, {5, 7}, 0},
        {"touching", touching, {}, 0},
    };
    auto ask = [&](const Case& k) { return (c.*k.fn)(k.list.data(), int32_t(k.list.size())); };
    for (const Case& k : cases) EXPECT_EQ(ask(k), k.expected) << k.test << " " << (k.list.empty() ? -2 : k.list[0]);

    player.Update(0.2f);  // the blend is over
    EXPECT_EQ(c.currentState, 13);
    EXPECT_EQ(c.IsAnyTransitionActive(), 0);
    for (const Case& k : cases) EXPECT_EQ(ask(k), 0) << k.test << " after the blend";
}

TEST_F(CharacterTransitionTests, NewestTransitionIsComparedByTheGameEventId) {
    const CharacterController& c = player.controller;
    const int32_t intoGetUp = player.EventId("Into_Getup");
    const int32_t out = player.EventId("Out");
    ASSERT_EQ(intoGetUp, 13);
    ASSERT_GE(out, 0);
    EXPECT_EQ(c.IsEventTransitionActive(intoGetUp), 0) << "no transition runs";

    player.Send(intoGetUp);
    {
        const int32_t a[] = {intoGetUp}, b[] = {out, intoGetUp}, d[] = {out}, e[] = {-1};
        EXPECT_EQ(c.IsNewestTransitionByEvents(a, 1), 1);
        EXPECT_EQ(c.IsNewestTransitionByEvents(b, 2), 1);
        EXPECT_EQ(c.IsNewestTransitionByEvents(d, 1), 0);
        EXPECT_EQ(c.IsNewestTransitionByEvents(e, 1), 0);
        EXPECT_EQ(c.IsNewestTransitionByEvents(a, 0), 0) << "an empty list";
        EXPECT_EQ(c.IsEventTransitionActive(intoGetUp), 1);
    }
}

// A re-entry of the current state is immediate and waits for the next update; a blend started
// after it is the newest record.
TEST_F(CharacterTransitionTests, OnlyTheNewestRecordOfAMachineIsCompared) {
    const CharacterController& c = player.controller;
    const int32_t backToIdle = player.EventId("Back_To_Idle");
    const int32_t intoGetUp = player.EventId("Into_Getup");
    ASSERT_EQ(backToIdle, 0);
    player.Send(backToIdle);
    ASSERT_EQ(Running("Qenta_Main_Graph").size(), 1u);
    EXPECT_EQ(c.IsEventTransitionActive(backToIdle), 1);
    player.Send(intoGetUp);
    ASSERT_EQ(Running("Qenta_Main_Graph").size(), 2u);
    EXPECT_EQ(c.IsEventTransitionActive(backToIdle), 0);
    EXPECT_EQ(c.IsEventTransitionActive(intoGetUp), 1);
    const int32_t both[] = {backToIdle, intoGetUp};
    EXPECT_EQ(c.IsNewestTransitionByEvents(both, 2), 1);
}

// The root machine runs a blend into "Get_Up" while the swimming machine inside its state runs a
// blend into "Surface": only the first of them is asked for the uninterruptible flag.
TEST_F(CharacterTransitionTests, UninterruptibleFlagIsSeenOnlyOnTheFirstActiveMachine) {
    CharacterController& c = player.controller;
    BhvStateMachine* rootMachine = c.FindStateMachine("Qenta_Main_Graph");
    BhvStateMachine* swim = c.FindStateMachine("Treadwater_Graph");
    ASSERT_TRUE(rootMachine && swim);
    ASSERT_EQ(c.StateMachineAt(0), rootMachine) << "the root machine comes first";
    ASSERT_TRUE(player.ActivateIn("Qenta_Main_Graph", "Treadwater_Graph"));
    ASSERT_TRUE(swim->IsActive());
    ASSERT_EQ(c.currentState, 8) << "\"TreadWater\"";

    player.Send("Surface");
    ASSERT_EQ(Running("Treadwater_Graph").size(), 1u);
    ASSERT_TRUE(Running("Qenta_Main_Graph").empty());
    EXPECT_EQ(c.IsInUninterruptibleTransition(), 0) << "no flag is authored";
    Running("Treadwater_Graph")[0]->flags |= BhvTransitionInfo::kFlagUninterruptibleWhilePlaying;
    EXPECT_EQ(c.IsInUninterruptibleTransition(), 1) << "the swimming machine is the first with a transition";

    player.Send("Into_Getup");
    ASSERT_EQ(Running("Qenta_Main_Graph").size(), 1u);
    ASSERT_EQ(Running("Treadwater_Graph").size(), 1u) << "the swimming blend still runs";
    uint8_t out = 7;
    EXPECT_EQ(c.IsInUninterruptibleTransition(&out), 0) << "only the root machine is asked";
    EXPECT_EQ(out, 0);
    Running("Qenta_Main_Graph")[0]->flags |= BhvTransitionInfo::kFlagUninterruptibleWhilePlaying;
    EXPECT_EQ(c.IsInUninterruptibleTransition(), 1);
    Running("Treadwater_Graph")[0]->flags &= ~BhvTransitionInfo::kFlagUninterruptibleWhilePlaying;
    EXPECT_EQ(c.IsInUninterruptibleTransition(), 1);
    Running("Qenta_Main_Graph")[0]->flags &= ~BhvTransitionInfo::kFlagUninterruptibleWhilePlaying;
}

}  // namespace
