// One behaviour step of a character: the input feed into the player's graph variables, the
// drained event queue, the current state derived from the machines and their transitions, and
// the motion step moving a proxy over a floor, off a ledge, by a placement and into a wall.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/core/console_handler.h"
#include "character/anim_state_events.h"
#include "character/char_proxy_listener.h"
#include "character/character_controller.h"
#include "platform/behaviour/bhv_clip.h"
#include "platform/behaviour/bhv_graph.h"
#include "platform/behaviour/bhv_node.h"
#include "platform/behaviour/bhv_output.h"
#include "platform/behaviour/bhv_scratch.h"
#include "platform/behaviour/bhv_state_machine.h"
#include "platform/physics/phys_body.h"
#include "platform/physics/phys_phantoms.h"
#include "platform/physics/phys_proxy.h"
#include "platform/physics/phys_shapes.h"
#include "tests/character/character_test_support.h"
#include "tests/platform/physics/phys_test_world.h"

namespace {

constexpr float kCharacterStepStep = 1.0f / 30.0f;

int32_t Word(const CharacterController& c, int32_t id) {
    int32_t w = -1;
    EXPECT_TRUE(c.GetVariableWord(id, w)) << "variable " << id;
    return w;
}

CharacterStepInput KnownInput() {
    CharacterStepInput in{};
    in.cameraForward[0] = 0.6f;
    in.cameraForward[1] = 0.8f;
    in.cameraPosition[0] = 1.0f;
    in.cameraPosition[1] = 2.0f;
    in.cameraPosition[2] = 3.0f;
    in.stickUp = 0.5f;
    in.stickRight = -0.25f;
    in.verticalStick = 0.125f;
    in.lateralStick = 0.75f;
    in.waterAbovePelvis = 2.5f;
    in.waterBelowPelvis = 0.9f;
    in.waterAboveHead = 0.7f;
    in.waterDepthImmersed = 1.1f;
    in.submergedBones = 0x15;
    in.stepTime = kCharacterStepStep;
    in.behaviourBit21 = 1;
    in.pistolDrawn = 1;
    return in;
}

TEST(CharacterStepInputs, OneStepWritesTheVariableTable) {
    std::string error;
    auto p = LoadAuthoredPlayer(error);
    ASSERT_TRUE(p) << error;
    p->Activate();
    CharacterController& c = p->controller;
    struct Case {
        const char* label;
        int32_t state;
        int32_t previousFlags;  // behaviourFlags of the last step
        uint8_t supported;
        int32_t expectedFlags;
    } const cases[] = {
        {"the three bits survive", 3, 0x1c003, 0, 0x1c000 | 0x200000 | 0x80000},
        {"not while idling on a climb", 214, 0x1c000, 1, 0x80 | 0x200000 | 0x80000},
        {"nor on a climb with the pistol", 219, 0x1c000, 0, 0x200000 | 0x80000},
    };
    for (const Case& k : cases) {
        CharacterStepInput in = KnownInput();
        // Every value of every byte: 0 and 3 only for byte 1, which maps row 0.
        const uint8_t states[16] = {1, 3, 1, 2, 1, 0, 0, 1, 1, 2, 2, 1, 1, 1, 2, 2};
        std::memcpy(in.buttons, states, sizeof states);
        c.currentState = k.state;
        c.previousState = 48;
        c.behaviourFlags = k.previousFlags;
        c.supportedNow = k.supported;
        c.lastMoveVelocity = Vec4{0.5f, -1.0f, 2.0f, 0.0f};
        c.waterAcceleration = Vec4{1.0f, 2.0f, -3.0f, 0.0f};
        c.stanceToggle = 1.0f;
        c.SetVariableFloat(101, 0.5f);  // "Climb_Timer"
        c.FeedBehaviourInputs(in);

        EXPECT_EQ(Word(c, 68), 0x08 | 0x10 | 0x40 | 0x80 | 0x100 | 0x200 | 0x400 | 0x800 | 0x1000 | 0x2000 |
                                   0x4000 | 0x10000 | 0x40000)
            << k.label;
        EXPECT_EQ(Word(c, 64), k.expectedFlags) << k.label;
        EXPECT_EQ(Word(c, 65), 0);
        EXPECT_EQ(Word(c, 66), 0);
        EXPECT_EQ(Word(c, 72), 0x15);
        EXPECT_EQ(Word(c, 86), k.state);
        EXPECT_EQ(Word(c, 87), 48);
        const struct {
            int32_t id;
            float value;
        } floats[] = {{62, 0.5f},  {63, -0.25f}, {69, 0.6f},  {70, 0.8f},  {71, 0.0f},  {73, 1.0f},
                      {74, 2.0f},  {75, -3.0f},  {76, 2.5f},  {77, 0.9f},  {78, 0.7f},  {85, 1.1f},
                      {79, 0.0f},  {80, 0.0f},   {81, 0.0f},  {89, 0.5f},  {90, -1.0f}, {91, 2.0f},
                      {101, 0.5f + kCharacterStepStep}};
        for (const auto& f : floats) EXPECT_FLOAT_EQ(c.GetVariableFloat(f.id), f.value) << k.label << " " << f.id;
        void* pointer = nullptr;
        const int32_t index = c.behaviourGraph->VariableIndexOfId(175);
        ASSERT_GE(index, 0);
        ASSERT_TRUE(c.behaviourGraph->GetVariablePointer(index, pointer));
        EXPECT_EQ(pointer, &c) << "the whole address";
        EXPECT_EQ(c.waterLevelClass, 0) << "no water flags last step";
        EXPECT_FLOAT_EQ(c.stepStick[3], 0.75f);
        EXPECT_FLOAT_EQ(c.stepCameraPosition.z, 3.0f);
    }
    // In a stance toggled off, the stealth bit; the water flags choose the water class.
    c.currentState = 3;
    c.stanceToggle = 0.0f;
    c.behaviourFlags = 0x04;
    c.turnAngle = 1.0f;
    c.FeedBehaviourInputs(KnownInput());
    EXPECT_EQ(Word(c, 64) & 0x40000, 0x40000);
    EXPECT_EQ(c.waterLevelClass, 2);
    EXPECT_EQ(c.turnAngle, 0.0f);
}

// A class kept from a swim does not outlive the swimming states: back on land she is in class 0 (at class 2 the motion
// step keeps none of her fall, and a jog off a step into deep water never sank her deep enough to tread), while a
// swimming state with no water flags keeps its class for the swim driver.
TEST(CharacterStepInputs, LeavingTheSwimmingStatesEndsTheWaterClass) {
    CharacterController c;
    c.graphSet = kGraphSetPlayer;
    BhvRef<BhvGraph> graph = PlayerVariableGraph({"Stick_Up"});
    c.behaviourGraph = graph.Get();
    const struct {
        int32_t state;
        int32_t expected;
        const char* label;
    } cases[] = {{0, 0, "Idle_Graph"},          {2, 0, "Jog_Graph"},      {334, 0, "Fall"},
                 {8, 2, "TreadWater"},          {11, 2, "Breaststroke"},  {360, 2, "Swim_Underwater_Fast"},
                 {104, 2, "Water_Manipulate_Idle"}};
    for (const auto& k : cases) {
        c.currentState = k.state;
        c.behaviourFlags = 0x80;  // supported, no water flags
        c.waterLevelClass = 2;
        c.FeedBehaviourInputs(KnownInput());
        EXPECT_EQ(c.waterLevelClass, k.expected) << k.label;
    }
}

TEST(CharacterStepInputs, MissingVariablesAreSkippedAndOtherSetsGetOnlyTheCopies) {
    CharacterController c;
    c.graphSet = kGraphSetPlayer;
    BhvRef<BhvGraph> graph = PlayerVariableGraph({"Stick_Up"});
    c.behaviourGraph = graph.Get();
    const CharacterStepInput in = KnownInput();
    c.FeedBehaviourInputs(in);
    EXPECT_FLOAT_EQ(c.GetVariableFloat(62), 0.5f);
    EXPECT_FALSE(c.HasVariable(101));
    EXPECT_EQ(c.GetVariableFloat(101), 0.0f);

    c.graphSet = kGraphSetTerrorist;
    c.SetVariableFloat(62, 9.0f);
    c.FeedBehaviourInputs(in);
    EXPECT_FLOAT_EQ(c.GetVariableFloat(62), 9.0f) << "a soldier's variables are left alone";
    EXPECT_FLOAT_EQ(c.stepStick[0], 0.5f);
    EXPECT_FLOAT_EQ(c.stepCameraForward.y, 0.8f);
}

int g_TriggerCalls = 0;
int CountTrigger(uint32_t, int32_t, int32_t, CharacterController*) { return ++g_TriggerCalls; }

TEST(CharacterStepEvents, QueuedEventsReachTheGraphOrTheAnimationHandlerAndLeaveTheQueueEmpty) {
    std::string error;
    auto p = LoadAuthoredPlayer(error);
    ASSERT_TRUE(p) << error;
    p->Activate();
    CharacterController& c = p->controller;
    ASSERT_EQ(c.currentState, 0);
    c.actor.live = 1;
    g_TriggerCalls = 0;
    SetAnimationEventTrigger(CountTrigger);
    for (PhysShape*& s : c.proxyShapes) s = PhysCreateSphere(0.5f);
    c.proxyShapeIndex = 0;

    // As a clip trigger raises them: in the graph's own numbering.
    const int32_t fall = p->EventId("Fall");
    const int32_t animation = kAnimStateEventFirst;
    ASSERT_GE(c.behaviourGraph->EventIdToInternal(animation), 0);
    c.behaviourCharacter.RaiseEvent(c.behaviourGraph->EventIdToInternal(animation));
    c.behaviourCharacter.RaiseEvent(c.behaviourGraph->EventIdToInternal(fall));
    c.SetVariableWord(kVarBehaviorFlags, 0x1234);
    c.behaviourFlags = 0;
    c.ProcessBehaviourEvents();

    EXPECT_EQ(c.behaviourCharacter.eventQueue.Count(), 0);
    EXPECT_EQ(g_TriggerCalls, 1) << "the animation-state event went to its handler";
    c.UpdateCurrentState();
    EXPECT_EQ(c.currentState, 334) << "the graph took the fall";
    const int32_t shape = c.ClassifyRequest(fall);
    EXPECT_EQ(c.proxyShapeIndex, shape == kProxyShapeNoChange ? 0 : shape);
    EXPECT_EQ(c.behaviourFlags, 0x1234) << "read back after the batch";

    SetAnimationEventTrigger(nullptr);
    for (PhysShape*& s : c.proxyShapes) {
        s->Release();
        s = nullptr;
    }
}

TEST(CharacterStepGraph, TheFirstUpdateMakesTheOutputAndLaterOnesClearIt) {
    std::string error;
    auto p = LoadAuthoredPlayer(error);
    ASSERT_TRUE(p) << error;
    p->Activate();
    CharacterController& c = p->controller;
    c.behaviourCharacter.setup = ChainSkeletonSetup({"Root", "Pelvis", "Spine"});
    const size_t scratch = BhvScratch::ForThread().BytesInUse();
    c.UpdateBehaviourGraph(kCharacterStepStep);
    ASSERT_TRUE(c.generatorOutput);
    EXPECT_EQ(c.generatorOutput->PoseBoneCount(), 3);
    EXPECT_EQ(c.generatorOutput->RagdollBoneCount(), 0) << "no ragdoll";
    BhvGeneratorOutput* made = c.generatorOutput.get();
    made->MarkWritten(BhvGeneratorOutput::kTrackPose, 0.5f);
    made->AddKeyframedBone(0);
    c.UpdateBehaviourGraph(kCharacterStepStep);
    EXPECT_EQ(c.generatorOutput.get(), made) << "kept for the character's life";
    EXPECT_FALSE(made->IsWritten(BhvGeneratorOutput::kTrackPose));
    EXPECT_EQ(made->Header(BhvGeneratorOutput::kTrackPose).onFraction, 0.0f);
    EXPECT_EQ(made->KeyframedBoneCount(), 0);
    EXPECT_EQ(BhvScratch::ForThread().BytesInUse(), scratch) << "the scratch pose is given back";
}

TEST(CharacterStepFacial, ModeByStateOncePerChangeAndTheTestSwitchEveryStep) {
    CharacterController c;
    struct Case {
        int32_t eventPhase, previous, state, modeBefore, modeAfter;
    } const cases[] = {
        {0, 0, 7, -1, 2},  {0, 0, 11, 2, 7},  {0, 0, 201, 1, 8}, {0, 0, 34, 1, 6},   {0, 0, 460, 1, 9},
        {0, 0, 104, 1, 0}, {0, 0, 339, 1, 0}, {0, 0, 336, 0, 1}, {0, 0, 3, 54, 54},  // 54 is kept
        {0, 3, 3, 1, 1},   {1, 0, 7, 2, -1},  {2, 0, 3, 1, -1},
    };
    for (const Case& k : cases) {
        c.eventPhase = k.eventPhase;
        c.previousState = k.previous;
        c.currentState = k.state;
        c.facialMode = k.modeBefore;
        c.UpdateFacialMode();
        EXPECT_EQ(c.facialMode, k.modeAfter) << k.state << " phase " << k.eventPhase;
    }
    ASSERT_EQ(RunConsoleLine(0, "qenta.runfacialtest 1"), 1);
    c.eventPhase = 1;
    c.facialMode = 54;
    c.UpdateFacialMode();
    EXPECT_EQ(c.facialMode, 10);
    ASSERT_EQ(RunConsoleLine(0, "qenta.runfacialtest 0"), 1);
}

// A small graph of graph set 11 ("Idle" 0, "Base" 466, "Activate" 467, "Deactivate" 468): the
// root machine's "Hidden" and "Other" states have no global number, and "Hidden" plays a nested
// machine starting in "Activate". Every transition blends for 10 s, so it keeps running.
class CharacterStateUpdate : public ::testing::Test {
protected:
    enum : int32_t { kIdle = 100, kBase = 101, kHidden = 102, kOther = 103 };
    enum : int32_t { kToBase, kToHidden, kToBaseCarried, kEventCount };

    void SetUp() override {
        graph = BhvMake<BhvGraph>();
        for (const char* e : {"ToBase", "ToHidden", "ToBaseCarried"}) graph->Data().AddEvent(e);
        root = BhvMake<BhvStateMachine>();
        root->name = "Root_SM";
        nested = BhvMake<BhvStateMachine>();
        nested->name = "Nested_SM";
        nested->AddState("Activate", 200, Leaf("A").Get());
        nested->AddState("Deactivate", 201, Leaf("D").Get());
        nested->startStateId = 200;
        root->AddState("Idle", kIdle, Leaf("I").Get());
        root->AddState("Base", kBase, Leaf("B").Get());
        root->AddState("Hidden", kHidden, nested.Get());
        root->AddState("Other", kOther, Leaf("O").Get());
        BhvRef<BhvBlendingTransitionEffect> blend = BhvMake<BhvBlendingTransitionEffect>();
        blend->duration = 10.0f;
        for (int32_t from : {kIdle, kHidden}) {
            root->AddTransition(from, Transition(kToBase, kBase, 0, blend.Get()));
            root->AddTransition(from, Transition(kToHidden, kHidden, 0, blend.Get()));
            root->AddTransition(from, Transition(kToBaseCarried, kBase, BhvTransitionInfo::kFlagCarried, blend.Get()));
        }
        graph->SetRootGenerator(root.Get());
        c.graphSet = kGraphSetPyraHead;
        c.behaviourGraph = graph.Get();
        c.behaviourCharacter.SetBehavior(graph.Get());
        c.CollectStateMachines(graph.Get());
        c.BuildStateTable();
        context = c.behaviourCharacter.MakeContext(nullptr);
    }
    void TearDown() override {
        if (graph->IsActive()) graph->Deactivate(context);
        c.behaviourCharacter.SetBehavior(nullptr);
    }
    static BhvRef<BhvClipGenerator> Leaf(const char* name) {
        BhvRef<BhvClipGenerator> clip = BhvMake<BhvClipGenerator>();
        clip->name = name;
        return clip;
    }
    static BhvTransitionInfo Transition(int32_t event, int32_t to, int32_t flags, BhvTransitionEffect* effect) {
        BhvTransitionInfo t;
        t.eventId = event;
        t.toStateId = to;
        t.flags = flags;
        t.transitionEffect = BhvRef<BhvTransitionEffect>::Share(effect);
        return t;
    }
    void StartIn(int32_t state) {
        if (graph->IsActive()) graph->Deactivate(context);
        root->startStateId = state;
        graph->Activate(context);
    }

    BhvRef<BhvGraph> graph;
    BhvRef<BhvStateMachine> root, nested;
    CharacterController c;
    BhvContext context;
};

TEST_F(CharacterStateUpdate, ByTheNewestTransitionOfTheFirstActiveMachine) {
    ASSERT_EQ(c.FindGlobalState(0, kBase), 466);
    ASSERT_EQ(c.FindGlobalState(0, kHidden), -1);
    struct Case {
        const char* label;
        int32_t start;
        int32_t event;  // -1: no transition
        int32_t expected;
    } const cases[] = {
        {"no transition", kIdle, -1, 0},
        {"both ends mapped: the current state", kIdle, kToBase, 466},
        {"into an unmapped state: its nested machine", kIdle, kToHidden, 467},
        {"from an unmapped state: the target", kHidden, kToBase, 466},
        {"carried flag from an unmapped state: the source's nested machine", kHidden, kToBaseCarried, 467},
    };
    for (const Case& k : cases) {
        StartIn(k.start);
        if (k.event >= 0) graph->HandleInternalEvent(context, BhvEvent{k.event, nullptr});
        c.currentState = 5;
        c.previousState = 9;
        c.UpdateCurrentState();
        EXPECT_EQ(c.currentState, k.expected) << k.label;
        EXPECT_EQ(c.previousState, 5) << k.label;
    }
    // An unchanged state leaves previousState alone; nothing active gives -1.
    c.UpdateCurrentState();
    EXPECT_EQ(c.previousState, 5);
    graph->Deactivate(context);
    c.UpdateCurrentState();
    EXPECT_EQ(c.currentState, -1);
}

// The authored swimming machine gets a blended way into "Water_Manipulate_Idle" (104) on
// "Pickup_Locker", an event no machine on the way answers.
TEST(CharacterStateUpdateForced, EnteringWaterManipulationWithItsInfoFlag) {
    std::string error;
    auto p = LoadAuthoredPlayer(error);
    ASSERT_TRUE(p) << error;
    p->Activate();
    CharacterController& c = p->controller;
    BhvStateMachine* swim = c.FindStateMachine("Treadwater_Graph");
    ASSERT_TRUE(swim && !swim->wildcardTransitions.empty());
    int32_t manipulate = -1;
    for (const BhvStateMachine::StateInfo& s : swim->states)
        if (s.name == "Water_Manipulate_Idle") manipulate = s.stateId;
    ASSERT_GE(manipulate, 0);
    BhvTransitionInfo into = swim->wildcardTransitions[0];
    into.eventId = p->root->EventIdToInternal(p->EventId("Pickup_Locker"));
    into.toStateId = manipulate;
    swim->AddWildcardTransition(into);
    ASSERT_TRUE(p->ActivateIn("Qenta_Main_Graph", "Treadwater_Graph"));
    p->Send("Pickup_Locker");
    ASSERT_EQ(c.IsEnteringState(104), 1);
    c.currentState = 8;
    c.previousState = 1;
    c.stepBehaviourInfoFlags = 0x04;
    c.UpdateCurrentState();
    EXPECT_EQ(c.currentState, 104);
    EXPECT_EQ(c.previousState, 8);
}

// A proxy standing capsule (slot 0 of the set-up) over a 20 m floor whose top is z = 0, with a
// wall at y = 3 and a ledge at x = 10 beyond which there is nothing.
class CharacterMotionStep : public PhysTestWorld {
protected:
    void SetUp() override {
        PhysTestWorld::SetUp();
        InstallProxyHooks();
        c.physicsWorld = world;
        c.graphSet = kGraphSetTerrorist;
        c.SetUpProxy(2);
        ASSERT_NE(c.proxy, nullptr);
    }
    void TearDown() override {
        ReleaseProxy();
        PhysTestWorld::TearDown();
    }
    void ReleaseProxy() {
        ReleaseProxyAndShapes(c);
    }
    void BoxFloor() {
        Add(PhysCreateBox(MakeVec3(10.0f, 10.0f, 0.5f), 0.0f), kPhysMotionFixed, MakeVec3(0.0f, 0.0f, -0.5f));
    }
    void MeshFloor() {
        static const float v[] = {-10, -10, 0, 10, -10, 0, -10, 10, 0, 10, 10, 0};
        static const int32_t i[] = {0, 1, 2, 3};
        static const int32_t strips[] = {4};
        Add(PhysCreateMesh(PhysMeshDesc{v, 4, i, 4, strips, 1, 0.0f, 0}), kPhysMotionFixed, MakeVec3(0, 0, 0));
    }
    void Wall() { Add(PhysCreateBox(MakeVec3(10.0f, 0.5f, 2.0f), 0.0f), kPhysMotionFixed, MakeVec3(0.0f, 3.5f, 2.0f)); }
    void PlaceAt(const Vec3& p) {
        c.proxy->SetPosition(p);
        c.proxy->SetLinearVelocity(MakeVec3(0, 0, 0));
        c.behaviourCharacter.worldFromModel = BhvQsTransform{};
        c.behaviourCharacter.worldFromModel.translation = Vec4{p.x, p.y, p.z, 0.0f};
    }
    // One motion step with a root motion of `along` metres in the model frame.
    void Step(const Vec4& along) {
        c.proxy->CheckSupport(MakeVec3(0, 0, -1), c.proxySurface);
        c.supportedNow = c.proxySurface.state == kPhysSupportSupported;
        input.supported = c.supportedNow;
        BhvQsTransform motion{};
        motion.translation = along;
        Vec4 move{};
        c.ComputeMoveVelocity(kCharacterStepStep, motion, move, input);
        c.ApplyVerticalMotion(move, input);
        c.ApplyWaterAcceleration(input, kCharacterStepStep, move);
        c.ApplyGravity(c.proxySurface, move, kCharacterStepStep);
        c.ApplyLedgeSlip(kCharacterStepStep, move);
        c.IntegrateProxy(kCharacterStepStep, move);
        c.FollowProxyHeight();
    }

    CharacterController c;
    CharacterStepInput input{};
};

TEST_F(CharacterMotionStep, AWalkingProxyMovesByTheRootMotionOnBoxAndMeshFloors) {
    for (int floor = 0; floor < 2; ++floor) {
        if (floor == 1) {
            ReleaseProxy();
            Restart();
            c.physicsWorld = world;
            c.SetUpProxy(2);
        }
        floor == 0 ? BoxFloor() : MeshFloor();
        PlaceAt(MakeVec3(0.0f, -5.0f, 0.06f));
        c.currentState = 0;
        for (int i = 0; i < 10; ++i) Step(Vec4{});  // settle on the floor
        ASSERT_EQ(c.proxySurface.state, kPhysSupportSupported) << floor;
        const Vec3 start = c.proxy->GetPosition();
        for (int i = 0; i < 60; ++i) Step(Vec4{0.0f, 0.05f, 0.0f, 0.0f});  // 1.5 m/s for 2 s
        const Vec3 end = c.proxy->GetPosition();
        EXPECT_NEAR(end.y - start.y, 3.0f, 0.06f) << floor;
        EXPECT_NEAR(end.z, start.z, 0.01f) << floor;
        EXPECT_NEAR(c.behaviourCharacter.worldFromModel.translation.y, end.y + c.driftCorrection.y, 1e-4f);
    }
}

TEST_F(CharacterMotionStep, FallingOffALedgeAcceleratesWithGravity) {
    BoxFloor();
    c.currentState = 334;  // "Fall"
    PlaceAt(MakeVec3(0.0f, 0.0f, 20.0f));
    Step(Vec4{});
    const float v0 = c.proxy->GetLinearVelocity().z;
    for (int i = 0; i < 10; ++i) Step(Vec4{});
    EXPECT_NEAR(c.proxy->GetLinearVelocity().z - v0, -9.81f * 10 * kCharacterStepStep, 0.05f);
}

TEST_F(CharacterMotionStep, APlacementLandsExactlyAndTurnsTheBody) {
    BoxFloor();
    PlaceAt(MakeVec3(0.0f, 0.0f, 0.06f));
    c.teleportPosition = Vec4{2.0f, 3.0f, 4.0f, 0.0f};
    c.teleportHeading = 1.0f;
    c.teleportPending = 1;
    c.IntegrateProxy(kCharacterStepStep, Vec4{});
    const Vec3 p = c.proxy->GetPosition();
    EXPECT_FLOAT_EQ(p.x, 2.0f);
    EXPECT_FLOAT_EQ(p.y, 3.0f);
    EXPECT_FLOAT_EQ(p.z, 4.0f);
    EXPECT_EQ(c.teleportPending, 0);
    EXPECT_NEAR(c.GetHeadingAngle(), 1.0f, 1e-4f);
}

TEST_F(CharacterMotionStep, DriftCorrectionStaysWithinItsLimitAndIsZeroStandingStill) {
    BoxFloor();
    Wall();
    PlaceAt(MakeVec3(0.0f, 1.5f, 0.06f));
    c.currentState = 0;
    float longest = 0.0f;
    for (int i = 0; i < 40; ++i) {
        Step(Vec4{0.0f, 0.2f, 0.0f, 0.0f});  // 6 m/s into the wall
        const Vec4& d = c.driftCorrection;
        longest = std::fmax(longest, std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z));
    }
    EXPECT_LE(longest, 0.05f + 1e-6f);
    EXPECT_GT(longest, 0.04f) << "the wall held the proxy back";
    Step(Vec4{});
    EXPECT_EQ(c.driftCorrection.x, 0.0f);
    EXPECT_EQ(c.driftCorrection.y, 0.0f);
}

TEST_F(CharacterMotionStep, LedgeSlipAndGravityOnlyWhereTheyApply) {
    // No foot over ground (no ragdoll bodies): gravity only in the standing states of the player.
    c.graphSet = kGraphSetPlayer;
    c.proxySurface.state = kPhysSupportSupported;
    for (int32_t s : {0, 48, 107, 346, 436, 437, 1, 334}) {
        c.currentState = s;
        Vec4 move{};
        c.ApplyLedgeSlip(kCharacterStepStep, move);
        const bool listed = s != 1 && s != 334;
        EXPECT_FLOAT_EQ(move.z, listed ? -9.81f * kCharacterStepStep : 0.0f) << s;
    }
    c.currentState = 0;
    c.graphSet = kGraphSetTerrorist;
    Vec4 move{};
    c.ApplyLedgeSlip(kCharacterStepStep, move);
    EXPECT_EQ(move.z, 0.0f) << "the player only";
    // A supported proxy gets no gravity unless it swims.
    for (int32_t support : {kPhysSupportSupported, kPhysSupportSliding, kPhysSupportUnsupported}) {
        PhysSurfaceInfo surface{support, {}, {}, -1};
        move = Vec4{};
        c.ApplyGravity(surface, move, kCharacterStepStep);
        EXPECT_FLOAT_EQ(move.z, support == kPhysSupportSupported ? 0.0f : -9.81f * kCharacterStepStep) << support;
    }
}

}  // namespace
