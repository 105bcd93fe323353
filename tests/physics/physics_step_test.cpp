#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "app/core/timeline.h"
#include "game/game_flow.h"
#include "game/game_update.h"
#include "physics/physics_game.h"
#include "physics/wall_pieces.h"
#include "physics_fixture.h"
#include "world/sections/demo_act.h"
#include "world/sections/map_data.h"

namespace {

using PhysicsStepTest = PhysicsFixture;

std::vector<float> g_dts;
void RecordDt(float dt) { g_dts.push_back(dt); }

TEST_F(PhysicsStepTest, SubStepRuleOverATableOfElapsedTimes) {
    const float tick = kPhysicsTickSeconds;
    struct Case {
        float ticks;
        std::vector<float> lengths;
    } cases[] = {
        {1.0f, {tick}},
        {1.5f, {0.025f, 0.025f}},
        {3.0f, {tick, tick}},
        {2.0f, {tick, tick}},
        {0.5f, {tick * 0.5f}},
        {1.002f, {tick}},  // the rest of the elapsed time is dropped
        {1.04f, {1.04f * tick * 0.5f, 1.04f * tick * 0.5f}},
        {0.0f, {}},
    };
    g_PhysicsStepHooks.stepMovers = RecordDt;
    for (const Case& c : cases) {
        float lengths[2] = {};
        int n = PlanPhysicsSubSteps(c.ticks, lengths);
        ASSERT_EQ(n, int(c.lengths.size())) << c.ticks;
        g_dts.clear();
        Step(c.ticks);
        ASSERT_EQ(g_dts.size(), c.lengths.size()) << c.ticks;
        for (int i = 0; i < n; ++i) {
            EXPECT_NEAR(lengths[i], c.lengths[size_t(i)], 1e-6f) << c.ticks;
            EXPECT_NEAR(g_dts[size_t(i)], c.lengths[size_t(i)], 1e-6f) << c.ticks;
            EXPECT_LE(g_dts[size_t(i)], tick + 1e-7f);
        }
    }
    RequestPhysicsStep(7.0f);
    WaitPhysicsStep();
    EXPECT_FLOAT_EQ(GetPendingPhysicsTicks(), 2.0f);
}

// The background content finished since the last step is placed (its models moved, tagged and pivoted, which the
// frame reads while the step runs) on the thread that requests the step, once a step however many sub-steps it takes.
std::vector<std::thread::id> g_contentPlacedOn;
TEST_F(PhysicsStepTest, BackgroundContentIsPlacedOnTheRequestingThreadOnceAStep) {
    g_PhysicsStepHooks.completeBackgroundContent = [] { g_contentPlacedOn.push_back(std::this_thread::get_id()); };
    g_contentPlacedOn.clear();
    float lengths[2];
    ASSERT_EQ(PlanPhysicsSubSteps(3.0f, lengths), 2);
    RequestPhysicsStep(3.0f);
    WaitPhysicsStep();
    EXPECT_EQ(g_contentPlacedOn, std::vector<std::thread::id>{std::this_thread::get_id()});
    g_PhysicsStepHooks.completeBackgroundContent = nullptr;
}

int g_physicsStepCharacter = 1;
int g_npc = 2;
CharacterStepInput g_input = {};
int32_t g_state = 0;
int32_t g_lastState = -1;
std::vector<int32_t> g_reported;

int FindActor(void*, PhysicsActorView* out) {
    *out = {};
    out->health = 1.0f;
    out->lastReportedState = g_lastState;
    return 1;
}

TEST_F(PhysicsStepTest, PhasesRunInTheirChainOrder) {
    g_PhysicsCharacterHooks.player = [] { return static_cast<void*>(&g_physicsStepCharacter); };
    g_PhysicsCharacterHooks.npcRowCount = [] { return 1; };
    g_PhysicsCharacterHooks.npcCharacterAt = [](int) { return static_cast<void*>(&g_npc); };
    g_PhysicsCharacterHooks.findActor = FindActor;
    g_PhysicsCharacterHooks.stepInput = [](void*) { return &g_input; };
    g_PhysicsStepHooks.viewpointRegionCount = [] { return 1; };
    GameFlags.playerPresent = 1;
    std::vector<std::string> names;
    Step(1.0f);  // leaves one tick as the stored request
    std::thread([&] {
        ThreadTimeline::SetOn(true);
        ThreadTimeline::NewFrame();
        HavokWorldStep();
        ThreadTimeline* t = ThreadTimeline::Current();
        for (int i = 0; t && i < t->MarkerCount(); ++i) {
            ThreadTimeline::Marker m;
            t->GetMarker(i, &m);
            names.push_back(m.name);
        }
        ThreadTimeline::SetOn(false);
    }).join();
    const std::vector<std::string> expected = {"HkDynObjs", "HkPhtmObjs", "HkMarraWater", "HkGrabpoints", "HkMarra",
                                               "HkNPCWater", "HkNPC", "HkWorldStep", "HkMarraCallbacks"};
    EXPECT_EQ(names, expected);
    EXPECT_EQ(PhysicsProbePhantomCount(), 0);  // no probe asked for
    GameFlags.playerPresent = 0;
}

TEST_F(PhysicsStepTest, StateChangesAreReportedUnlessSkippedOrUnchanged) {
    g_PhysicsCharacterHooks.player = [] { return static_cast<void*>(&g_physicsStepCharacter); };
    g_PhysicsCharacterHooks.findActor = FindActor;
    g_PhysicsCharacterHooks.stepInput = [](void*) { return &g_input; };
    g_PhysicsCharacterHooks.behaviourState = [](void*) { return g_state; };
    g_PhysicsCharacterHooks.setLastReportedState = [](void*, int32_t s) { g_lastState = s; };
    SetBehaviourStateCallback([](int32_t state, int32_t, int32_t, void*) { g_reported.push_back(state); });
    GameFlags.playerPresent = 1;
    g_reported.clear();
    struct Case {
        int32_t state;
        bool reported;
    } cases[] = {{2, false}, {7, true}, {7, false}, {256, true}, {503, false}, {504, true}};
    for (const Case& c : cases) {
        g_state = c.state;
        size_t before = g_reported.size();
        Step(1.0f);
        EXPECT_EQ(g_reported.size() > before, c.reported) << c.state;
    }
    EXPECT_TRUE(IsBehaviourStateSkipped(145));
    EXPECT_FALSE(IsBehaviourStateSkipped(0));
    SetBehaviourStateCallback(nullptr);
    GameFlags.playerPresent = 0;
}

TEST_F(PhysicsStepTest, WithoutAWorldThePhasesStillRun) {
    ResetPhysicsWorldForTests();
    g_dts.clear();
    g_PhysicsStepHooks.stepMovers = RecordDt;
    Step(1.0f);
    EXPECT_EQ(g_dts.size(), 1u);
    StartPhysicsWorld(map.get());
}

TEST_F(PhysicsStepTest, ProbesAnswerAfterTheWorldStepAndKeepOldResultsWhenFree) {
    AddBody(PhysCreateBox(MakeVec3(5, 5, 0.5f), 0.001f), kPhysMotionFixed, MakeVec3(0, 0, -0.5f), 1);
    PhysicsProbeResult touching = {}, free = {};
    free.distance = 123.0f;
    ASSERT_EQ(AddPhysicsProbe(MakeVec3(0, 0, 0.3f), &touching), 0);
    AddPhysicsProbe(MakeVec3(0, 0, 10), &free);
    Step(1.0f);
    Step(1.0f);
    EXPECT_EQ(touching.hit, 1);
    EXPECT_NEAR(touching.distance, -5.0f, 1.0f);
    EXPECT_LT(touching.nz, -0.9f);  // game axes: up is -z
    EXPECT_EQ(free.hit, 0);
    EXPECT_FLOAT_EQ(free.distance, 123.0f);
    ClearPhysicsProbes();
}

TEST_F(PhysicsStepTest, DemoActWorldHoldsProbePhantomsOnlyWhileProbesAreAsked) {
    std::vector<uint8_t> bytes = ZWMakeDemoActFile();
    map->SelectArea(-1);  // area 0 is selected afresh once the act is in
    ASSERT_EQ(ZWLoadActData(*map, bytes.data(), bytes.size()).code, kZWMapDataOk);
    map->SelectArea(0);
    // The world as play starts it: every region's floors and walls.
    SetRegionPieceSource(FillRegionPiecesWithWalls);
    for (int r = -1; r < map->GetRegionCount(); ++r) BuildRegionCollisionFromSource(map.get(), r);
    SetRegionPieceSource(FillRegionPiecesFromRects);
    PhysWorld* world = GetPhysicsWorld();
    ASSERT_GT(world->BodyCount(), 0);
    const int phantoms = world->PhantomCount();
    for (int i = 0; i < 3; ++i) Step(1.0f);
    EXPECT_EQ(PhysicsProbePhantomCount(), 0);
    EXPECT_EQ(world->PhantomCount(), phantoms);

    // Room 1's floor lies at height 0 around (200, 200); the probe stands 30 units above it.
    PhysicsProbeResult onFloor = {};
    ASSERT_EQ(AddPhysicsProbe(GameToPhysics(MakeVec3(200, 200, -30)), &onFloor), 0);
    EXPECT_EQ(PhysicsProbePhantomCount(), 1);
    EXPECT_EQ(world->PhantomCount(), phantoms + 1);
    Step(1.0f);
    Step(1.0f);
    EXPECT_EQ(onFloor.hit, 1);
    EXPECT_LT(onFloor.nz, -0.9f);
    ClearPhysicsProbes();
    EXPECT_EQ(PhysicsProbePhantomCount(), 0);
    EXPECT_EQ(world->PhantomCount(), phantoms);
    map->ClearContents();
}

int g_waterJobs = 0;

TEST_F(PhysicsStepTest, EverySecondRequestQueuesTheWaterJobsAndRopeHitsAreCapped) {
    g_PhysicsStepHooks.queueWaterJobs = [] { ++g_waterJobs; };
    GameFlags.inGame = 1;
    g_waterJobs = 0;
    for (int i = 0; i < 6; ++i) Step(1.0f);
    EXPECT_EQ(g_waterJobs, 3);
    GameStateNumber = kStateNoWaterJobs;
    for (int i = 0; i < 4; ++i) Step(1.0f);
    EXPECT_EQ(g_waterJobs, 3);
    GameStateNumber = kStateInit;
    GameFlags.inGame = 0;

    int queued = 0;
    for (int i = 0; i < 70; ++i) queued += QueueRopeHit(nullptr, 1.0f, Vec4{}, Vec4{});
    EXPECT_EQ(queued, 64);
    Step(1.0f);
    EXPECT_EQ(PendingRopeHitCount(), 0);
}

std::atomic<int> g_stepsDone{0};
int g_seenAtWait = -1;

// Works long enough that a caller not waiting for the step would go on first.
void SlowStep(float) {
    volatile double x = 0;
    for (int i = 0; i < 20000000; ++i) x = x + 1e-9;
    g_stepsDone.fetch_add(1);
}

TEST_F(PhysicsStepTest, NextGameUpdateWaitsForTheStep) {
    InstallPhysicsHooks();
    RegisterGamePhaseHook(kPhasePhysicsSafeWindow, [](const GameFrameContext&, void*) { g_seenAtWait = g_stepsDone.load(); },
                          nullptr);
    g_PhysicsStepHooks.stepMovers = SlowStep;
    g_stepsDone = 0;
    RequestPhysicsStep(1.0f);
    QentaGameUpdate(1.0f);
    EXPECT_EQ(g_seenAtWait, 1);
    EXPECT_EQ(IsPhysicsStepPending(), 0);
    ClearGamePhaseHooks();
}

int g_seenAtRelease = -1;
void ReleaseStep(void*) { g_seenAtRelease = g_stepsDone.load(); }

// The step the last frame requested reads the map and its doors: the shut-down waits for it before a
// subsystem (registered, as all are, before the wait) releases anything.
TEST_F(PhysicsStepTest, GameShutDownWaitsForTheStepBeforeAnythingIsReleased) {
    ASSERT_EQ(RegisterGameFlowStep(kStepsGameShutdown, ReleaseStep, nullptr), 1);
    ASSERT_EQ(InstallPhysicsShutdownWait(), 1);
    g_PhysicsStepHooks.stepMovers = SlowStep;
    g_stepsDone = 0;
    RequestPhysicsStep(1.0f);
    RunGameFlowSteps(kStepsGameShutdown);
    EXPECT_EQ(g_seenAtRelease, 1);
    EXPECT_EQ(IsPhysicsStepPending(), 0);
    WaitPhysicsStep();
    UnregisterGameFlowStep(kStepsGameShutdown, ReleaseStep, nullptr);
    UninstallPhysicsShutdownWait();  // a second run registers both again, in the same order
    g_PhysicsStepHooks.stepMovers = nullptr;
}

}  // namespace
