// The balance on a beam, stepped at 1/30 s on the node rig (the character at the origin facing +y,
// the camera along +y so the stick's first input is forward and its second right), and the console
// command that tunes it.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <cmath>
#include <string>
#include <thread>

#include "app/core/file_layer.h"
#include "character/behaviour_node_hooks.h"
#include "character/character_controller.h"
#include "character/character_loader.h"
#include "climb/teeter.h"
#include "climb/teeter_setup.h"
#include "hkAbi/callback_modifiers.h"
#include "hkAbi/position_modifiers.h"
#include "physics/physics_lock.h"
#include "platform/behaviour/bhv_generators.h"
#include "platform/behaviour/bhv_graph.h"
#include "platform/behaviour/bhv_output.h"
#include "platform/physics/phys_world.h"
#include "platform/behaviour/bhv_state_machine.h"
#include "tests/character/character_test_graphs.h"
#include "hkAbi/custom_target.h"
#include "tests/hkAbi/node_rig.h"
#include "tests/support/regression_inputs.h"
#include "tests/climb/state_modifiers.h"

namespace {

// Variables beyond the rig's: 29 and 165 (indices 28 and 164).
// Variables beyond the rig's: 3, 29, 78, 120, 155, 159, 165, 169 (indices 2, 28, 77, 119, ...).
std::vector<std::pair<int32_t, int32_t>> BeamExtras() {
    return {{2, kBhvVariableFloat},   {28, kBhvVariableFloat},  {77, kBhvVariableFloat},  {119, kBhvVariableInt32},
            {154, kBhvVariableFloat}, {158, kBhvVariableFloat}, {164, kBhvVariableFloat}, {168, kBhvVariableFloat}};
}

struct Beam {
    Beam() : rig(6, nullptr, BeamExtras()) {
        rig.LinkEvents(500);
        target = BhvMake<hkABICustomTarget>();
        target->senseStamp = 1;
        target->propertyKey = 128;
        sensor.setTarget(target.Get());
        rig.SetFloat(kBhvVarCameraX + 1, 1.0f);  // the camera looks along +y
    }
    // One step with the stick (forward, right), from balance b and lean.
    float Step(float b, float lean, float forward, float right, uint32_t required = 0) {
        rig.SetFloat(28, b);
        rig.SetFloat(164, lean);
        rig.SetFloat(kBhvVarStickX, forward);
        rig.SetFloat(kBhvVarStickY, right);
        rig.SetInt(kBhvVarRequiredBits, int32_t(required));
        TeeterBalanceCallBack(&sensor, rig.Context(), rig.output, 1.0f / 30);
        return rig.Float(28);
    }
    NodeRig rig;
    BhvRef<hkABICustomTarget> target;
    hkABIRBSenseModifier sensor;
};

struct Tuning : ::testing::Test {
    void SetUp() override { SetTeeterTuning(0.25f, 1.0f); }
    void TearDown() override { SetTeeterTuning(0.25f, 1.0f); }
};

}  // namespace

TEST_F(Tuning, TheBalanceDriftsAtMostADifficultyQuarterAStepAndTheStickPushesIt) {
    const float drift = 0.25f * 0.25f / 30;  // 0.0020833
    struct Case {
        const char* what;
        float balance, lean, forward, right;
        uint32_t required;
        float expected;
    };
    const Case cases[] = {
        {"centred, released", 0.5f, 0, 0, 0, 0, 0.5f},
        {"off centre, released", 0.3f, 0, 0, 0, 0, 0.3f + drift},
        {"leaning from the centre goes to 1", 0.5f, 0.5f, 1, 0, 0, 0.5f + drift},
        {"leaning just left of it goes to 0", 0.4999f, 0.5f, 1, 0, 0, 0.4999f - drift},
        {"a full push right", 0.98f, 0, 0, 1, 0, 1.0f},
        {"a full push left", 0.5f, 0, 0, -1, 0, 0.5f - 1.0f / 30},
        {"frozen by bit 2", 0.5f, 0, 0, 1, 1u << 2, 0.5f},
        {"frozen by bit 3", 0.4f, 0, 0, 1, 1u << 3, 0.4f + drift},
    };
    for (const Case& k : cases) {
        Beam beam;
        EXPECT_NEAR(beam.Step(k.balance, k.lean, k.forward, k.right, k.required), k.expected, 1e-6f) << k.what;
    }
}

TEST_F(Tuning, TheLeanFollowsTheForwardStickAtTwoASecondAndFallsWhileFrozen) {
    Beam beam;
    beam.Step(0.5f, 0.0f, 1, 0);
    EXPECT_NEAR(beam.rig.Float(164), 2.0f / 30, 1e-6f);
    beam.Step(0.5f, 0.5f, 1, 0, 1u << 2);
    EXPECT_NEAR(beam.rig.Float(164), 0.5f - 2.0f / 30, 1e-6f) << "the frozen stick lets the lean fall";
    // A target keyed 129 takes the lean but leaves the balance alone.
    Beam keyed;
    keyed.target->addFloat(129, 1.0f);
    EXPECT_FLOAT_EQ(keyed.Step(0.3f, 0.0f, 0, 1), 0.3f);
    EXPECT_NEAR(keyed.rig.Float(164), 0.0f, 1e-6f);
}

TEST_F(Tuning, TheConsoleTakesOneOrTwoSoundNumbersAndRefusesTheRest) {
    struct Case {
        const char* text;
        int answer;
        float difficulty, stickFactor;
        const char* printed;
    };
    const Case cases[] = {
        {" 0.5 2", 1, 0.5f, 2.0f, "Setting teeter difficulty to 0.500000, stick factor to 2.000000"},
        {" 0.7", 1, 0.7f, 1.0f, "Setting teeter difficulty to 0.700000, stick factor to 1.000000"},
        {" nan 1", 0, 0.25f, 1.0f, "usage: hkabi.setteeter DIFFICULTY STICKFACTOR"},
        {" 1 inf", 0, 0.25f, 1.0f, "usage: hkabi.setteeter DIFFICULTY STICKFACTOR"},
        {" -1 2", 0, 0.25f, 1.0f, "usage: hkabi.setteeter DIFFICULTY STICKFACTOR"},
        {" 0.5 -2", 0, 0.25f, 1.0f, "usage: hkabi.setteeter DIFFICULTY STICKFACTOR"},
        {"", 0, 0.25f, 1.0f, "usage: hkabi.setteeter DIFFICULTY STICKFACTOR"},
        {" hard", 0, 0.25f, 1.0f, "usage: hkabi.setteeter DIFFICULTY STICKFACTOR"},
    };
    for (const Case& k : cases) {
        SetTeeterTuning(0.25f, 1.0f);
        ConsoleCapture capture;
        EXPECT_EQ(SetTeeterConsoleCommand(k.text, nullptr), k.answer) << "'" << k.text << "'";
        EXPECT_FLOAT_EQ(TeeterDifficulty(), k.difficulty) << "'" << k.text << "'";
        EXPECT_FLOAT_EQ(TeeterStickFactor(), k.stickFactor) << "'" << k.text << "'";
        const std::string printed = capture.Take();
        EXPECT_NE(printed.find(k.printed), std::string::npos) << printed;
    }
    SetTeeterConsoleCommand(nullptr, nullptr);  // no text at all
    // A NaN never reaches the balance: the step keeps it a number.
    SetTeeterConsoleCommand(" nan nan", nullptr);
    Beam beam;
    EXPECT_FALSE(std::isnan(beam.Step(0.3f, 0.0f, 0, 1)));
}

// The console tunes on its thread while the player's graph steps the balance on another: every value the balance
// reads is one the console wrote (a whole number pair member), never torn. Run under ThreadSanitizer by
// tests/fuzz/run-tsan.sh.
TEST_F(Tuning, TheConsoleTunesWhileTheBalanceStepsOnAnotherThread) {
    ConsoleCapture capture;
    std::atomic<bool> done{false};
    std::thread console([&] {
        for (int i = 0; i < 400; ++i) SetTeeterConsoleCommand(i % 2 ? " 0.5 2" : " 0.25 1", nullptr);
        done = true;
    });
    Beam beam;
    int steps = 0;
    while (!done || steps < 50) {
        const float d = TeeterDifficulty(), f = TeeterStickFactor();
        EXPECT_TRUE(d == 0.25f || d == 0.5f) << d;
        EXPECT_TRUE(f == 1.0f || f == 2.0f) << f;
        const float b = beam.Step(0.3f, 0.0f, 0, 0.5f);
        ASSERT_TRUE(std::isfinite(b));
        EXPECT_GE(b, 0.3f);
        ++steps;
    }
    console.join();
    capture.Take();
}

TEST(TeeterCallbacks, ThePullUpTakesTheSideTheBalanceHasGoneTo) {
    struct Case {
        bool right;
        float balance;
        uint32_t required;
        bool passes;
    };
    const Case cases[] = {{true, 0.995f, 0, true},  {true, 0.99f, 0, false},  {false, 0.005f, 0, true},
                          {false, 0.01f, 0, false}, {true, 1.0f, 1u << 1, false}, {false, 0.0f, 1u << 3, false}};
    for (const Case& k : cases) {
        Beam beam;
        ConfigureTeeterPullUpSensor(beam.sensor, beam.target.Get(), !k.right);
        beam.rig.SetFloat(28, k.balance);
        beam.rig.SetInt(kBhvVarRequiredBits, int32_t(k.required));
        bool side = !k.right;
        EXPECT_EQ(TeeterPullUpTest(beam.rig.Context(), &beam.sensor, beam.rig.output, V(1, 0, 0), side, true),
                  k.passes)
            << (k.right ? "R at " : "L at ") << k.balance;
        if (k.passes) {
            EXPECT_EQ(side, k.right);
        }
    }
}

TEST(TeeterCallbacks, TheEdgeMovesAndTheEntryWaitOnTheirStates) {
    struct Case {
        const char* what;
        hkABISenseBaseModifier::ResultCallback callback;
        int32_t state;
        float time;
        std::vector<int32_t> events;
    };
    const Case cases[] = {
        {"walk edge while walking", ToEdgeTeeterCallBackWalk, 1, 0, {302}},
        {"walk edge while jogging", ToEdgeTeeterCallBackWalk, 2, 0, {}},
        {"jog edge while jogging", ToEdgeTeeterCallBackJog, 2, 0, {303}},
        {"jog edge while walking", ToEdgeTeeterCallBackJog, 1, 0, {}},
        {"entry after a landing, early", ToBalanceTeeterCallBack, 215, 1.2f, {}},
        {"entry after a landing", ToBalanceTeeterCallBack, 215, 1.31f, {342}},
        {"armed entry, early", ToBalanceTeeterCallBack, 220, 0.75f, {}},
        {"armed entry", ToBalanceTeeterCallBack, 220, 0.85f, {462}},
        {"entry while falling", ToBalanceTeeterCallBack, 334, 5.0f, {}},
    };
    for (const Case& k : cases) {
        Beam beam;
        beam.target->propertyKey = 102;
        beam.target->bodyPosition = V(0, 0.5f, 0);
        beam.target->bodyOrientation = V(0, 1, 0);
        beam.rig.SetInt(kBhvVarCurrentState, k.state);
        beam.sensor.timeSinceActivate = k.time;
        k.callback(&beam.sensor, beam.rig.Context(), beam.rig.output, 1.0f / 30);
        EXPECT_EQ(beam.rig.TakeEvents(), k.events) << k.what;
        if (k.callback == ToBalanceTeeterCallBack && !k.events.empty()) {
            EXPECT_FLOAT_EQ(beam.rig.Float(28), 0.5f) << k.what << ": the balance starts centred";
        }
    }
}

TEST(TeeterCallbacks, TheWalkEdgeRefusesAPushedStickUnlessSneaking) {
    struct Case {
        float x, y;
        uint32_t bits;
        bool accepted;
    };
    const Case cases[] = {{1, 0, 0, false}, {0.7f, 0.72f, 0, false}, {0.5f, 0.5f, 0, true}, {1, 0, 1u << 18, true}};
    for (const Case& k : cases) {
        Beam beam;
        beam.rig.SetFloat(kBhvVarStickX, k.x);
        beam.rig.SetFloat(kBhvVarStickY, k.y);
        beam.rig.SetInt(kBhvVarControlBits, int32_t(k.bits));
        bool out = !k.accepted;
        TeeterWalkAcceptCallBack(&out, &beam.sensor, beam.rig.Context(), beam.rig.output);
        EXPECT_EQ(out, k.accepted) << k.x << ", " << k.y;
    }
}


TEST(TeeterSetUp, OneWalkEdgeSensorServesElevenStatesAndTheWalkStatesCarryTheirNodesInOrder) {
    AuthoredGraph graph;
    std::string error;
    ASSERT_TRUE(LoadAuthoredGraph(kPlayerGraphFile, graph, error)) << error;
    CharacterController c;
    BindAuthoredGraph(c, kGraphSetPlayer, graph);
    const size_t own = StateModifiers(c, "Qenta_Main_Graph", "Teeter_Walk_Main").size();
    const TraversalSetupCount n = SetupPlayerTeeter(c);
    EXPECT_EQ(n.missing, 0) << "a state the teeter set-up names is missing from the authored graph";
    EXPECT_GT(n.served, 70);

    hkABIRBSenseModifier* walkEdge = nullptr;
    for (const char* state : {"Walk_Graph", "Strafe", "Sneak_Walk", "Sneak_Holster_Part2"})
        for (BhvModifier* m : StateModifiers(c, "Qenta_Main_Graph", state))
            if (auto* s = dynamic_cast<hkABIRBSenseModifier*>(m); s && s->sensedCallback == &ToEdgeTeeterCallBackWalk) {
                if (!walkEdge) walkEdge = s;
                EXPECT_EQ(s, walkEdge) << state << ": one sensor object";
            }
    ASSERT_NE(walkEdge, nullptr);

    std::vector<BhvModifier*> mods = StateModifiers(c, "Qenta_Main_Graph", "Teeter_Walk_Main");
    mods.erase(mods.begin(), mods.begin() + long(own));
    // W2, W3, the balance sensor, B, the bit release, pull-ups L and R, then the state bits outermost.
    ASSERT_EQ(mods.size(), 8u);
    EXPECT_FLOAT_EQ(dynamic_cast<hkABIRBPositionCharModifier&>(*mods[0]).axisOffsets.z, 0.0f);
    EXPECT_FLOAT_EQ(dynamic_cast<hkABIRBPositionCharModifier&>(*mods[1]).startDelay, 0.25f);
    EXPECT_EQ(dynamic_cast<hkABIRBSenseModifier&>(*mods[2]).sensedCallback, &TeeterBalanceCallBack);
    EXPECT_EQ(dynamic_cast<hkABIRBPositionCharModifier&>(*mods[3]).onTargetTaken, &TeeterEdgeAlignCallBack);
    EXPECT_EQ(dynamic_cast<hkABISetBehaviorInfoModifier&>(*mods[4]).activateCallback, &TeeterReleaseBitsCallBack);
    auto& left = dynamic_cast<hkABIRBSenseModifier&>(*mods[5]);
    auto& right = dynamic_cast<hkABIRBSenseModifier&>(*mods[6]);
    EXPECT_FLOAT_EQ(left.axis.x, -1.0f);
    EXPECT_FLOAT_EQ(left.boxMax.x, 0.0f);
    EXPECT_FLOAT_EQ(right.axis.x, 1.0f);
    EXPECT_FLOAT_EQ(right.boxMin.x, 0.0f);
    EXPECT_EQ(left.senseTarget.Get(), right.senseTarget.Get());
    EXPECT_EQ(dynamic_cast<hkABISetBehaviorInfoModifier&>(*mods[7]).actionBits, (std::vector<int32_t>{22, 4}));
}

namespace {

// The demo's player made as the game makes her, with the teeter set-up installed, standing in an empty world.
struct TeeterPlayer : ::testing::Test {
    void SetUp() override {
        BhvRegisterBuiltInClasses();
        SetDataRoot(QENTARA_DEMO_DIR);
        SetAnimationPoolFolder("havokbehaviour\\animationpool\\marra_dovra", 0);
        savedHook = g_CharacterBehaviourHooks.teeterSetUp;
        InstallTeeterSetup();
        world = PhysWorld::Create(PhysWorldSettings{});
        ASSERT_NE(world, nullptr);
        PhysicsWriteScope lock;
        const Vec4 at{0.0f, 0.0f, 0.0f, 0.0f};
        player = std::make_unique<CharacterController>(world, "havokbehaviour\\marra_m", "Qenta_Main.hkx",
                                                       "characters\\Marra06_Skeleton.hkx",
                                                       "characters\\Marra06_Ragdoll.hkx", 3, nullptr,
                                                       kGraphSetPlayer, 0, at);
        ASSERT_TRUE(player->IsSetUp()) << "failure " << player->setUpFailure;
        player->AddToWorld();
        player->Reset(0.0f, at);
    }
    void TearDown() override {
        {
            PhysicsWriteScope lock;
            if (player) player->RemoveFromWorld();
            player.reset();
        }
        PhysWorld::Destroy(world);
        g_CharacterBehaviourHooks.teeterSetUp = savedHook;
        SetDataRoot("");
    }
    void Send(const char* event) {
        PhysicsWriteScope lock;
        const int32_t id = player->FindEventId(event);
        ASSERT_GE(id, 0) << event;
        player->behaviourGraph->HandleEvent(*player->behaviourContext, BhvEvent{id, nullptr});
        player->UpdateCurrentState();
    }
    // One step of the graph with the stick (along the camera, to its right); the modifiers act as it generates.
    void Step(float up, float right) {
        PhysicsWriteScope lock;
        player->SetVariableFloat(kBhvVarStickX, up);
        player->SetVariableFloat(kBhvVarStickY, right);
        player->SetVariableFloat(kBhvVarCameraX + 1, 1.0f);  // the camera looks along her facing, +y
        player->UpdateBehaviourGraph(1.0f / 30.0f);
        player->behaviourGraph->Generate(*player->behaviourContext, *player->generatorOutput, true, 0.0f, false);
        player->ProcessBehaviourEvents();
        player->UpdateCurrentState();
    }
    // Steps while she stays in state, at most limit; the steps taken.
    int32_t StepWhile(int32_t state, float up, float right, int32_t limit = 90) {
        int32_t steps = 0;
        while (player->currentState == state && steps < limit) Step(up, right), ++steps;
        return steps;
    }
    std::string State() const {
        const char* n = player->GetStateName(player->currentState);
        return n ? n : "";
    }
    // From the idle onto the beam's start, then walked on along it by the stick pushed home to the side.
    void OntoTheBeamsWalk() {
        Send("Back_To_Idle");
        for (int i = 0; i < 10; ++i) Step(0.0f, 0.0f);
        Send("Teeter");
        ASSERT_EQ(State(), "Teeter");
        EXPECT_LE(StepWhile(376, 0.0f, 1.0f), 30);
        ASSERT_EQ(State(), "Teeter_Walk_Main");
    }
    PhysWorld* world = nullptr;
    std::unique_ptr<CharacterController> player;
    void (*savedHook)(CharacterController&) = nullptr;
};

}  // namespace

// On a beam the start state walks her on along it when the stick is pushed home off the jog's line (its own choice,
// event 1), into the beam's walk, whose sensors then run: with no beam under her the balance sensor finds none and
// its callback steps her off, to the idle with the stick released and to the walk with it pushed on. (The start's
// walk once stepped her straight off the beam, so the walk's sensors never ran.)
TEST_F(TeeterPlayer, TheStartWalksOnAlongTheBeamAndTheWalksSensorsRun) {
    struct Case {
        const char* what;
        float up, right;    // the stick in the beam's walk
        const char* after;  // where the balance sensor, finding no beam, sends her
    };
    for (const Case& k : {Case{"the stick released", 0.0f, 0.0f, "Idle_Graph"}, Case{"pushed on", 1.0f, 0.0f, "Walk_Graph"}}) {
        SCOPED_TRACE(k.what);
        OntoTheBeamsWalk();
        const int32_t steps = StepWhile(381, k.up, k.right, 30);
        EXPECT_EQ(State(), k.after) << "after " << steps << " steps";
    }
}

// The fall off the beam's walk onto its edge ends in the hang under the edge, as the move over the edge does (it
// once had no way out).
TEST_F(TeeterPlayer, TheFallOntoTheEdgeEndsInTheHang) {
    OntoTheBeamsWalk();
    for (int i = 0; i < 8; ++i) Step(0.0f, 0.0f);  // past the mount's blend, which no event cuts short
    ASSERT_EQ(State(), "Teeter_Walk_Main");
    Send("Teeter_Fall");
    ASSERT_EQ(State(), "Teeter_Fall");
    EXPECT_LE(StepWhile(386, 0.0f, 0.0f), 80);
    EXPECT_EQ(State(), "Climb_Idle");
}
