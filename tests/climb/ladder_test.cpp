// The ladder callbacks on small scenes (the character at the origin facing +y, a sensed rung or
// handle 0.5 ahead with its axis toward the character, the stick and the water written into the
// variables), and the ladder set-up on the authored player graph.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "character/character_controller.h"
#include "climb/grab_points.h"
#include "climb/ladder_callbacks.h"
#include "climb/ladder_setup.h"
#include "hkAbi/callback_modifiers.h"
#include "hkAbi/custom_target.h"
#include "hkAbi/position_modifiers.h"
#include "hkAbi/water_modifiers.h"
#include "platform/behaviour/bhv_generators.h"
#include "platform/behaviour/bhv_state_machine.h"
#include "platform/physics/phys_body.h"
#include "world/map_records.h"
#include "tests/character/character_test_graphs.h"
#include "tests/hkAbi/node_rig.h"
#include "tests/climb/state_modifiers.h"

namespace {

using Events = std::vector<int32_t>;

// Variables beyond the rig's: 29, 38, 74-76, 78, 116, 140 (indices 28, 37, 73-75, 77, 115, 139).
std::vector<std::pair<int32_t, int32_t>> LadderExtras() {
    return {{28, kBhvVariableFloat}, {37, kBhvVariableFloat}, {73, kBhvVariableFloat}, {74, kBhvVariableFloat},
            {75, kBhvVariableFloat}, {77, kBhvVariableFloat}, {115, kBhvVariableFloat}, {139, kBhvVariableFloat}};
}

struct Ladder {
    explicit Ladder(float height = 1.0f, int32_t key = 112) : rig(6, nullptr, LadderExtras()) {
        rig.LinkEvents(600);
        target = BhvMake<hkABICustomTarget>();
        target->senseStamp = 3;
        target->propertyKey = key;
        target->bodyPosition = V(0, 0.5f, height);
        target->bodyOrientation = V(0, -1, 0);
        sensor.setTarget(target.Get());
        rig.SetInt(kBhvVarCurrentState, 0);
    }
    void Var(int32_t number, float v) { rig.SetFloat(number - 1, v); }
    void Bits(uint32_t bits) { rig.SetInt(kBhvVarControlBits, int32_t(bits)); }
    Events Sense(hkABISenseBaseModifier::ResultCallback cb) {
        cb(&sensor, rig.Context(), rig.output, 1.0f / 30);
        return rig.TakeEvents();
    }
    bool Held() const { return sensor.holdMode == hkABISenseBaseModifier::kHoldReportSensed && target->held; }
    NodeRig rig;
    BhvRef<hkABICustomTarget> target;
    hkABIRBSenseModifier sensor;
};

}  // namespace

TEST(LadderCallbacks, ACommittedSensorRaisesItsEventInTheSameStepAndEveryHeldStep) {
    struct Case {
        const char* what;
        hkABISenseBaseModifier::ResultCallback callback;
        uint32_t bits;
        int32_t event;
    };
    const Case cases[] = {
        {"ground start", ToLadderUpDown72, 0, 72},
        {"climb up", ToLadderUpDown180, 0, 180},
        {"climb down", ToLadderUpDown182, 0, 182},
        {"top exit", ToLadderUpDown181, 0, 181},
        {"top exit while sneaking", ToLadderUpDown181, 1u << 18, 464},
        {"ground below", LadderGroundBelowCallBack, 0, 181},
        {"ground below while sneaking", LadderGroundBelowCallBack, 1u << 18, 464},
        {"blocked above", LadderBlockedAboveCallBack, 0, 207},
        {"grab from the ground", ToLadderGrabGround185, 0, 185},
        {"grab from a strafe", ToLadderGrabGround186, 0, 186},
        {"grab from the water", ToLadderGrabWater, 0, 184},
        {"take the top", ToLadderTopCallBack, 0, 187},
    };
    for (const Case& k : cases) {
        Ladder l;
        l.Bits(k.bits);
        EXPECT_EQ(l.Sense(k.callback), Events{k.event}) << k.what << ": the commit step";
        EXPECT_TRUE(l.Held()) << k.what;
        l.Bits(0);  // the event chosen at the commit stays for the rays; the rung sensors test again
        const bool rechosen = k.callback == ToLadderUpDown181;
        for (int32_t step = 0; step < 2; ++step)
            EXPECT_EQ(l.Sense(k.callback), Events{rechosen ? 181 : k.event}) << k.what << ": held step " << step;
    }
    // An invalid target does nothing.
    Ladder l;
    l.target->senseStamp = -1;
    EXPECT_TRUE(l.Sense(ToLadderUpDown180).empty());
    EXPECT_FALSE(l.Held());
}

TEST(LadderCallbacks, AnObstacleAtTheRungStopsTheClimbEvenAfterTheCommitButNotTheDescent) {
    Ladder l;
    EXPECT_EQ(l.Sense(ToLadderUpDown180), Events{180});
    // Something comes between the character and the rung, where the body would climb to.
    l.rig.world.Box(V(0, 0.125f, 1.0f), 0.4f, 0.05f, 0.3f);
    EXPECT_TRUE(l.Sense(ToLadderUpDown180).empty()) << "the probe runs again in every held step";
    Ladder down;
    down.rig.world.Box(V(0, 0.125f, 1.0f), 0.4f, 0.05f, 0.3f);
    EXPECT_EQ(down.Sense(ToLadderUpDown182), Events{182}) << "the descent never probes";
    Ladder start;
    start.rig.world.Box(V(0, 0.125f, 1.0f), 0.4f, 0.05f, 0.3f);
    EXPECT_TRUE(start.Sense(ToLadderUpDown72).empty());
    EXPECT_FALSE(start.Held());
}

TEST(LadderCallbacks, AHandleIsTakenFromTheGroundOnlyBetween1_6And1_75AboveTheCharacter) {
    struct Case {
        float height;
        int32_t key;
        bool taken;
    };
    const Case cases[] = {{1.59f, 113, false}, {1.6f, 113, true},  {1.75f, 113, true},
                          {1.76f, 113, false}, {0.3f, 112, true},  {2.9f, 112, true}};
    for (const Case& k : cases) {
        Ladder l(k.height, k.key);
        EXPECT_EQ(l.Sense(ToLadderGrabGround185), k.taken ? Events{185} : Events{})
            << "key " << k.key << " at " << k.height;
        EXPECT_EQ(l.Held(), k.taken) << k.height;
    }
}

TEST(LadderCallbacks, TheRungStopFallsInTheRungCycleWindowsOrWhenTheLeftHandIsHigher) {
    struct Case {
        float motion;  // variable 92
        float time;
        bool leftHandHigher;
        bool stops;
    };
    const Case cases[] = {
        {-0.5f, 0.05f, false, true},  {-0.5f, 0.075f, false, true}, {-0.5f, 0.1f, false, true},
        {-0.5f, 0.12f, false, false}, {-0.5f, 0.21f, false, true},  {-0.5f, 0.25f, false, true},
        {-0.5f, 0.3f, false, false},  {-0.5f, 0.02f, false, false}, {0.0f, 0.0f, true, true},
        {0.0f, 0.0f, false, false},   {0.5f, 0.075f, true, false},
    };
    for (const Case& k : cases) {
        Ladder l;
        // The rig's bones 3 and 4 stand 0.6 and 0.8 up the chain.
        l.rig.controller.animationPartMap.hands = k.leftHandHigher ? std::vector<int16_t>{4, 3}
                                                                   : std::vector<int16_t>{3, 4};
        l.Var(92, k.motion);
        l.sensor.timeSinceActivate = k.time;
        LadderRungStopCallBack(l.rig.Context(), &l.sensor, l.rig.output);
        EXPECT_EQ(l.rig.TakeEvents(), k.stops ? Events{207} : Events{}) << k.motion << " at " << k.time;
    }
}

TEST(LadderCallbacks, TheGrabStateChoosesItsExitByTheWaterBands) {
    struct Case {
        float depth;  // variable 77
        float more;   // variable 78
        uint32_t bits;
        int32_t state;
        Events events;
    };
    const Case cases[] = {
        {-1.0f, 0.0f, 0, 0, {211}},
        {-0.75f, 3.0f, 0, 0, {183}},  // the middle band begins at -0.75
        {-0.75f, 0.0f, 0, 0, {211}},
        {0.5f, 0.0f, 0, 0, {211}},    // the top band begins at 0.5
        {0.5f, 1.0f, 0, 0, {10}},     // 77 + 78 = 1.5 exactly is not shallow
        {0.5f, 1.0f, 1u << 19, 0, {393}},
        {0.4f, 1.2f, 0, 0, {183}},
        {0.5f, 1.0f, 0, 166, {}},     // leaving the ladder already
        {2e23f, 0.0f, 0, 0, {}},      // beyond every band
    };
    for (const Case& k : cases) {
        Ladder l;
        l.Var(77, k.depth);
        l.Var(78, k.more);
        l.Bits(k.bits);
        l.rig.SetInt(kBhvVarCurrentState, k.state);
        LadderGrabState211(nullptr, l.rig.Context(), l.rig.output);
        EXPECT_EQ(l.rig.TakeEvents(), k.events) << k.depth << " + " << k.more;
        EXPECT_EQ((l.rig.Bits() >> 5) & 1u, k.events.empty() ? 0u : 1u) << "bit 5 with a raise";
    }
}

TEST(LadderCallbacks, TheDescentIntoWaterTestsThePelvisAndHeadBitsModulo32) {
    struct Case {
        uint32_t mask;
        Events events;
    };
    // Bones 33 and 34: bits 1 and 2.
    const Case cases[] = {{0u, {}}, {1u << 2, {}}, {1u << 1, {183}}, {(1u << 1) | (1u << 2), {10}}};
    for (const Case& k : cases) {
        Ladder l;
        l.rig.controller.ragdollPartMap.pelvis = 33;
        l.rig.controller.ragdollPartMap.head = 34;
        l.rig.SetInt(72, int32_t(k.mask));
        LadderDescentWater10(nullptr, l.rig.Context(), l.rig.output);
        EXPECT_EQ(l.rig.TakeEvents(), k.events) << k.mask;
    }
}

TEST(LadderCallbacks, TheGripBlendRampsTowardTheStickAndAZeroRampTakesTheFullRateAtOnce) {
    struct Case {
        float grip, stick, elapsed, ramp, balance, expected;
    };
    const float full = 4.0f / 30;
    const Case cases[] = {
        {0.0f, 1.0f, 0.0f, 0.0f, 0.5f, full},                        // a < r never holds
        {0.0f, 1.0f, 0.0f, 0.5f, 0.5f, 0.0f},                        // at the start of a ramp
        {0.0f, 1.0f, 0.25f, 0.5f, 0.5f, full * 0.5f},                // half way up the ramp
        {0.0f, 1.0f, 1.0f, 0.5f, 1.0f, full * 0.375f},               // off balance
        {0.5f, 1.0f, 1.0f, 0.0f, 0.5f, 0.5f + full * (1 - 0.95f * 0.125f)},
        {0.05f, 0.0f, 1.0f, 0.0f, 0.5f, 0.0f},                       // letting go, clamped at 0
        {0.999f, 1.5f, 1.0f, 0.0f, 0.5f, 1.0f},                     // clamped at 1
    };
    for (const Case& k : cases) {
        Ladder l;
        l.Var(140, k.grip);
        l.Var(63, k.stick);
        l.Var(29, k.balance);
        UpdateGrabBlend(l.rig.Context(), k.elapsed, 1.0f / 30, k.ramp);
        EXPECT_NEAR(l.rig.Float(139), k.expected, 1e-6f) << k.grip << " toward " << k.stick;
    }
    Ladder flow;
    EXPECT_FLOAT_EQ(GrabBlendRampTime(flow.rig.Context(), flow.rig.output), 1.0f);
    flow.Var(74, 100.0f);  // across the character's right: clamped at 60
    EXPECT_FLOAT_EQ(GrabBlendRampTime(flow.rig.Context(), flow.rig.output), 3.5f);
}

namespace {

std::set<BhvModifier*> AllModifiers(CharacterController& c) {
    std::set<BhvModifier*> all;
    for (const char* graph : {"Qenta_Main_Graph", "Treadwater_Graph", "BehaviorGraph18", "BehaviorGraph27",
                              "BehaviorGraph29", "BehaviorGraph02", "BehaviorGraph30", "BehaviorGraph38"}) {
        BhvStateMachine* machine = hkABIBehavUtils::findStateMachine(graph, &c);
        if (!machine) continue;
        for (const auto& s : machine->states)
            for (BhvModifier* m : StateModifiers(c, graph, s.name.c_str())) all.insert(m);
    }
    return all;
}

const hkABICustomTarget* TargetOf(BhvModifier* m) {
    if (auto* s = dynamic_cast<hkABISenseBaseModifier*>(m)) return s->senseTarget.Get();
    if (auto* p = dynamic_cast<hkABIRBPositionCharModifier*>(m)) return p->targetA.Get();
    return nullptr;
}

class AuthoredLadder : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(LoadAuthoredGraph(kPlayerGraphFile, graph, error)) << error;
        BindAuthoredGraph(c, kGraphSetPlayer, graph);
    }
    AuthoredGraph graph;
    CharacterController c;
};

}  // namespace

TEST_F(AuthoredLadder, EveryPairIsServedAndTheRungIdleCarriesItsNodesInSetUpOrder) {
    // The graph's own nodes of the rung idles (its climbing target nodes) stay innermost.
    const size_t own[2] = {StateModifiers(c, "BehaviorGraph18", "Climb_Rungs_Idle").size(),
                           StateModifiers(c, "BehaviorGraph27", "Climb_Rungs_Idle_Pistol").size()};
    int32_t which = 0;
    const TraversalSetupCount n = InjectLadderModifiers(c);
    EXPECT_EQ(n.missing, 0) << "a state the ladder set-up names is missing from the authored graph";
    EXPECT_GT(n.served, 120);

    for (const auto& [graph, state] : {std::pair{"BehaviorGraph18", "Climb_Rungs_Idle"},
                                       std::pair{"BehaviorGraph27", "Climb_Rungs_Idle_Pistol"}}) {
        std::vector<BhvModifier*> mods = StateModifiers(c, graph, state);
        mods.erase(mods.begin(), mods.begin() + long(own[which++]));
        std::string classes;
        for (BhvModifier* m : mods) classes += std::string(m->ClassName()) + " ";
        ASSERT_EQ(mods.size(), 7u) << state << ": " << classes;
        auto* up = dynamic_cast<hkABIRBSenseModifier*>(mods[0]);
        auto* down = dynamic_cast<hkABIRBSenseModifier*>(mods[1]);
        ASSERT_TRUE(up && down) << state;
        EXPECT_EQ(up->sensedCallback, &ToLadderUpDown180);
        EXPECT_EQ(down->sensedCallback, &ToLadderUpDown182);
        auto* leanLeft = dynamic_cast<hkABIControlPredicateModifier*>(mods[2]);
        auto* leanRight = dynamic_cast<hkABIControlPredicateModifier*>(mods[3]);
        ASSERT_TRUE(leanLeft && leanRight) << state;
        EXPECT_EQ(leanLeft->onTrueCallback, &LadderLean224);
        EXPECT_EQ(leanRight->onTrueCallback, &LadderLean225);
        auto* below = dynamic_cast<hkABIRayCastSenseModifier*>(mods[4]);
        ASSERT_NE(below, nullptr) << state;
        EXPECT_EQ(below->sensedCallback, &LadderGroundBelowCallBack);
        EXPECT_FLOAT_EQ(below->axis.z, -1.0f);
        EXPECT_NE(dynamic_cast<hkABIRBSenseModifier*>(mods[5]), nullptr) << state << ": the hand sensor";
        auto* hand = dynamic_cast<hkABIRBPositionCharModifier*>(mods[6]);
        ASSERT_NE(hand, nullptr) << state;
        EXPECT_FLOAT_EQ(hand->axisOffsets.x, -0.16f);
        EXPECT_EQ(TargetOf(mods[5]), TargetOf(mods[6])) << "the hand sensor and positioner share one target";
        EXPECT_EQ(TargetOf(mods[0]), TargetOf(mods[1]));
    }
}

TEST_F(AuthoredLadder, TheLadderStateBitsWrapTheRootStatesThatPlayTheHoldAndRungGraphs) {
    // The state bits (6: the body follows the animation up the rungs; 9: on a ladder) are set by the
    // modifiers of the root states that hold the ladder graphs, so they run whichever hold or rung state
    // plays; a root state of that name playing something else leaves the climb on the floor.
    InjectLadderModifiers(c);
    BhvStateMachine* root = hkABIBehavUtils::findStateMachine("Qenta_Main_Graph", &c);
    ASSERT_NE(root, nullptr);
    const std::pair<const char*, const char*> holds[] = {
        {"Ladder_Climb", "BehaviorGraph18"},   {"Ladder_Climb_Pistol", "BehaviorGraph27"},
        {"Grabstate_Land", "BehaviorGraph29"}, {"Grabstate_Land_Pistol", "BehaviorGraph02"},
        {"Grabstate_Water", "BehaviorGraph30"}, {"Grabstate_Water_Pistol", "BehaviorGraph38"},
    };
    for (const auto& [state, graph] : holds) {
        SCOPED_TRACE(state);
        const std::vector<hkABISetBehaviorInfoModifier*> info =
            Of<hkABISetBehaviorInfoModifier>(StateModifiers(*root, state));
        ASSERT_EQ(info.size(), 1u);
        EXPECT_EQ(info[0]->activateCallback, &LadderStateCallBack);
        const BhvGenerator* g = nullptr;
        for (const auto& s : root->states)
            if (s.name == state) g = s.generator.Get();
        while (const auto* w = dynamic_cast<const BhvModifierGenerator*>(g)) g = w->generator.Get();
        const auto* ref = dynamic_cast<const BhvReferenceGenerator*>(g);
        ASSERT_NE(ref, nullptr) << "the state plays no referenced graph";
        ASSERT_NE(ref->Behavior(), nullptr);
        EXPECT_NE(BhvGraph::FindNodeByName(ref->Behavior()->RootGenerator(), graph), nullptr)
            << "the state plays another graph than " << graph;
    }
}

TEST_F(AuthoredLadder, TheArmedGroundIdleHasNoHandleSensorAndTheUnarmedOneHas) {
    InjectLadderModifiers(c);
    const auto handleSensors = [&](const char* graph, const char* state) {
        int32_t count = 0;
        for (BhvModifier* m : StateModifiers(c, graph, state))
            if (auto* s = dynamic_cast<hkABIRBSenseModifier*>(m))
                count += s->sensedCallback == &GrabWaterIdleSensedCallBack ? 1 : 0;
        return count;
    };
    EXPECT_EQ(handleSensors("BehaviorGraph29", "Grab_Ground_Idle"), 1);
    EXPECT_EQ(handleSensors("BehaviorGraph02", "Grab_Ground_Idle_Pistol"), 0);
    EXPECT_EQ(handleSensors("BehaviorGraph30", "Grab_Water_Idle"), 1);
    // The water force comes first in each grab idle.
    for (const auto& [graph, state] : {std::pair{"BehaviorGraph29", "Grab_Ground_Idle"},
                                       std::pair{"BehaviorGraph38", "Grab_Water_Idle_Pistol"}}) {
        const std::vector<BhvModifier*> mods = StateModifiers(c, graph, state);
        ASSERT_FALSE(mods.empty()) << state;
        auto* force = dynamic_cast<hkABIWaterForceModifier*>(mods[0]);
        ASSERT_NE(force, nullptr) << state;
        EXPECT_EQ(force->holdBit, 14);
    }
}

TEST_F(AuthoredLadder, TheSharedTargetsAreHeldOnlyByTheNodesSoEachSetUpLeavesNoneBehind) {
    InjectLadderModifiers(c);
    const std::set<BhvModifier*> all = AllModifiers(c);
    std::set<const hkABICustomTarget*> targets;
    for (BhvModifier* m : all)
        if (const hkABICustomTarget* t = TargetOf(m)) targets.insert(t);
    EXPECT_EQ(targets.size(), 5u) << "approach, grab, rung, end-ray and idle-align targets";
    for (const hkABICustomTarget* t : targets) {
        int32_t holders = 0;
        for (BhvModifier* m : all) holders += TargetOf(m) == t ? 1 : 0;
        EXPECT_EQ(t->ReferenceCount(), holders) << "a reference beyond the nodes' stays behind at every set-up";
    }
}

namespace {

int LadderBounds(int32_t, Vec4& out) {
    out = Vec4{60, 75, 250, 0};  // the demo act's ladder, game units
    return 1;
}
uint32_t Shown(int32_t) { return 0; }

// The demo act's ladder ("object-ladder_demo", nine rungs a third of a metre apart from 0.167 m, the last the
// top rung) put into the rig's world by the grab-point driver, its rungs 0.5 m ahead of the origin with their
// axis toward it; the set-up's own nodes from the authored graph sense it with the rig as the character.
class LadderScene : public AuthoredLadder {
protected:
    void SetUp() override {
        AuthoredLadder::SetUp();
        if (HasFatalFailure()) return;
        InjectLadderModifiers(c);
        rig.LinkEvents(600);
        CreateGrabBodyPool(rig.world.world);
        saved = g_GrabSourceModels;
        g_GrabSourceModels = {LadderBounds, Shown};
        std::memset(&asset, 0, sizeof asset);
        std::strcpy(asset.name, "object-ladder_demo");
        asset.kind = 5;
        std::memset(&content, 0, sizeof content);
        content.uid = 2020;
        content.modelInstance = 1;
        content.orientationA = {1, 0, 0, 0};
        content.orientationB = {0, 1, 0, 0};
        content.position = {0, 87.578f, -125, 0};  // standing on the floor at z 0
        GrabCharacter who;
        who.grabSenseFlags = 1;
        who.movementFlags = 0x100;
        ClearGrabTouchedFlags();
        ASSERT_TRUE(AddLadderGrabPoints(&asset, &content, &who, 2020));
        ReleaseUntouchedGrabSlots();
        ASSERT_EQ(CountGrabSlotsInUse(), 9);
    }
    void TearDown() override {
        g_GrabSourceModels = saved;
        DestroyGrabBodyPool();
    }
    hkABIRBSenseModifier* Sensor(const char* graph, const char* state, const char* name) {
        for (hkABIRBSenseModifier* m : Of<hkABIRBSenseModifier>(StateModifiers(c, graph, state)))
            if (m->name == name) return m;
        return nullptr;
    }

    NodeRig rig{6, nullptr, LadderExtras()};
    GrabSourceModels saved{};
    ZWAsset asset;
    ZWContent content;
};

}  // namespace

TEST_F(LadderScene, TheSetUpsSensorsFindTheDriversRungsAndRaiseTheClimbEvents) {
    struct Case {
        const char* what;
        const char* graph;
        const char* state;
        const char* sensor;
        float height;      // the character's feet above the floor
        float stick;       // up the ladder, or down it
        uint32_t pressed;  // variable 69
        uint32_t bits;     // variable 65
        int32_t event;     // -1: nothing sensed
        int32_t key;       // of the rung taken
        float rungLow, rungHigh;
    };
    constexpr uint32_t kLadderGrab = 1u << 13, kSneak = 1u << 18;
    const Case cases[] = {
        {"grab from the ground", "Qenta_Main_Graph", "Walk_Graph", "LadderGroundSensor", 0, 1, kLadderGrab, 0, 185, 112,
         1.8f, 1.9f},
        {"walking by without the button", "Qenta_Main_Graph", "Walk_Graph", "LadderGroundSensor", 0, 1, 0, 0, -1, 0, 0,
         0},
        {"the first stroke from the grab", "BehaviorGraph29", "Grab_Ground_Idle", "LadderGroundStart", 0, 1, 0, 0, 72,
         112, 2.15f, 2.65f},
        {"on up from a rung", "BehaviorGraph18", "Climb_Rungs_Idle", "LadderClimbUp", 0.333f, 1, 0, 0, 180, 112, 2.48f,
         2.99f},
        {"the stick down does not climb", "BehaviorGraph18", "Climb_Rungs_Idle", "LadderClimbUp", 0.333f, -1, 0, 0, -1,
         0, 0, 0},
        {"down from a rung", "BehaviorGraph18", "Climb_Rungs_Idle", "LadderDescend", 1.0f, -1, 0, 0, 182, 112, 0.35f,
         0.85f},
        {"nothing below the lowest rung", "BehaviorGraph18", "Climb_Rungs_Idle", "LadderDescend", 0.1f, -1, 0, 0, -1, 0,
         0, 0},
        {"off the top rung", "BehaviorGraph18", "Climb_Rungs_Up_LH", "LadderTopExit", 0.831f, 1, 0, 0, 181, 110, 2.8f,
         2.9f},
        {"off the top rung while sneaking", "BehaviorGraph18", "Climb_Rungs_Up_RH", "LadderTopExit", 0.831f, 1, 0,
         kSneak, 464, 110, 2.8f, 2.9f},
        {"the top rung still above the hands", "BehaviorGraph18", "Climb_Rungs_Up_LH", "LadderTopExit", 0.3f, 1, 0, 0,
         -1, 0, 0, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        hkABIRBSenseModifier* m = Sensor(k.graph, k.state, k.sensor);
        ASSERT_NE(m, nullptr) << k.sensor << " in " << k.state;
        hkABICustomTarget* target = m->senseTarget.Get();
        ASSERT_NE(target, nullptr);
        target->setHeld(false);
        target->release();
        rig.ResetPose();
        rig.output.WorldFromModel().translation.z = k.height;
        rig.SetInt(kBhvVarRequiredBits, int32_t(k.pressed));
        rig.SetInt(kBhvVarControlBits, int32_t(k.bits));
        rig.SetFloat(kBhvVarStickX, k.stick);
        rig.TakeEvents();
        m->Activate(rig.Context());
        m->Modify(rig.Context(), rig.output);
        const std::vector<int32_t> events = rig.TakeEvents();
        m->Deactivate(rig.Context());
        if (k.event < 0) {
            EXPECT_TRUE(events.empty()) << events.front();
            EXPECT_FALSE(target->held);
            continue;
        }
        ASSERT_EQ(events, std::vector<int32_t>{k.event});
        ASSERT_NE(target->rigidBody, nullptr);
        EXPECT_TRUE(target->held) << "the climb holds the rung it sensed";
        EXPECT_TRUE(target->rigidBody->HasProperty(uint32_t(k.key)));
        const float z = target->rigidBody->GetPosition().z;
        EXPECT_GT(z, k.rungLow);
        EXPECT_LT(z, k.rungHigh);
        EXPECT_NEAR(target->getAxis(false).y, -1.0f, 1e-4f) << "the rung faces the character";
    }
}
