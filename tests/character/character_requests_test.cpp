// Behaviour requests on the authored player graph (the refusal rules, the remaps and the event
// reaching the graph within the call), the proxy shape the request needs with its fit test under a
// low beam, and the fall, water knock-down and get-up-by-depth requests.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "character/character_controller.h"
#include "platform/behaviour/bhv_ragdoll.h"
#include "platform/physics/phys_body.h"
#include "platform/physics/phys_phantoms.h"
#include "platform/physics/phys_shapes.h"
#include "platform/physics/phys_world.h"
#include "tests/character/character_test_support.h"
#include "tests/platform/physics/phys_test_world.h"

namespace {

constexpr int32_t kNoChange = -2;
constexpr float kStep = 1.0f / 30.0f;

// The fields the request rules read, as a fresh character has them (the regions over the map).
void ResetRequestFields(CharacterController& c) {
    c.graphSet = kGraphSetPlayer;
    c.behaviourFlags = 0;
    c.eventPhase = 0;
    c.fallDistance = 0.0f;
    for (int32_t& r : c.regionUnderPoint) r = 5;
    c.ragdollTime = 0.0f;
    c.pendingEvent = -1;
    c.behaviourBit30Timer = -1.0f;
    c.proxyShapeIndex = 0;
    c.stanceToggle = 1.0f;
}

struct RequestCase {
    const char* label;
    const char* startState;    // of the root machine "Qenta_Main_Graph"
    const char* runningEvent;  // sent to the graph first, so its transition runs (null: none)
    int32_t graphSet;
    int32_t flags;
    int32_t eventPhase;
    float fallDistance;
    int32_t regions[3];  // pelvis, bone 0, proxy
    float ragdollTime;
    int32_t pendingEvent;
    float bit30Timer;
    const char* event;
    int expected;
    int32_t stateAfter;  // currentState right after the call
};

TEST(CharacterRequests, RefusalRulesRemapsAndTheGraphTakingTheEventAtOnce) {
    std::string error;
    auto p = LoadAuthoredPlayer(error);
    ASSERT_TRUE(p) << error;
    CharacterController& c = p->controller;
    const RequestCase cases[] = {
        // label, start state, running event, graph set, flags, event phase, fall, regions, ragdoll time,
        // pending event, bit-30 timer, event, result, state after
        {"into ragdoll after a long fall", "Idle_Graph", nullptr, 0, 0, 0, 8.0f, {-1, -1, -1}, 0, -1, -1, "Into_Ragdoll", 1, 7},
        {"short fall, pelvis over no region", "Idle_Graph", nullptr, 0, 0, 0, 7.9f, {-1, 5, 5}, 0, -1, -1, "Into_Ragdoll", 0, 0},
        {"short fall, bone 0 over no region", "Idle_Graph", nullptr, 0, 0, 0, 7.9f, {5, -1, 5}, 0, -1, -1, "Into_Ragdoll", 0, 0},
        {"short fall over the map", "Idle_Graph", nullptr, 0, 0, 0, 0.0f, {5, 5, -1}, 0, -1, -1, "Into_Ragdoll", 1, 7},
        {"graph set 11 never goes to ragdoll", "Idle_Graph", nullptr, 11, 0, 0, 20.0f, {5, 5, 5}, 0, -1, -1, "Into_Ragdoll", 0, 0},
        {"event lock in event phase 0", "Idle_Graph", nullptr, 0, 0x2000000, 0, 0, {5, 5, 5}, 0, -1, -1, "Fall", 0, 0},
        {"event lock after the step (phase 2)", "Idle_Graph", nullptr, 0, 0x2000000, 2, 0, {5, 5, 5}, 0, -1, -1, "Fall", 1, 334},
        {"request lock", "Idle_Graph", nullptr, 0, 0x20000000, 0, 0, {5, 5, 5}, 0, -1, -1, "Fall", 0, 0},
        {"request lock released", "Idle_Graph", nullptr, 0, 0x21000000, 0, 0, {5, 5, 5}, 0, -1, -1, "Fall", 1, 334},
        {"climbing refuses other events", "Idle_Graph", nullptr, 0, 0x20, 0, 0, {5, 5, 5}, 0, -1, -1, "Fall", 0, 0},
        {"climbing skipped by into ragdoll", "Idle_Graph", nullptr, 0, 0x20, 0, 10.0f, {5, 5, 5}, 0, -1, -1, "Into_Ragdoll", 1, 7},
        {"climbing player dies on the wall", "Idle_Graph", nullptr, 0, 0x200, 0, 10.0f, {5, 5, 5}, 0, -1, -1, "Into_Ragdoll", 1, 318},
        {"in cover the cover death wins", "Cover_Left_Pistol", nullptr, 0, 0x200, 0, 10.0f, {5, 5, 5}, 0, -1, -1, "Into_Ragdoll", 1, 526},
        {"ragdoll: get-up before 1.6 s", "Ragdoll", nullptr, 0, 0, 0, 0, {5, 5, 5}, 1.5f, -1, -1, "Into_Getup", 0, 7},
        {"ragdoll: get-up after 1.6 s", "Ragdoll", nullptr, 0, 0, 0, 0, {5, 5, 5}, 1.6f, -1, -1, "Into_Getup", 1, 13},
        {"ragdoll: proxy over no region", "Ragdoll", nullptr, 0, 0, 0, 0, {5, 5, -1}, 2.0f, -1, -1, "Into_Getup", 0, 7},
        {"ragdoll: not a get-up event", "Ragdoll", nullptr, 0, 0, 0, 0, {5, 5, 5}, 2.0f, -1, -1, "Back_To_Idle", 0, 7},
        {"ragdoll: combat get-up from water", "Ragdoll", nullptr, 0, 0, 0, 0, {5, 5, 5}, 2.0f, -1, -1, "Getup_Water_Combat", 1, 495},
        {"get-up outside ragdoll", "Idle_Graph", nullptr, 0, 0, 0, 0, {5, 5, 5}, 0, -1, -1, "Into_Getup", 0, 0},
        {"get-up outside ragdoll, pending", "Idle_Graph", nullptr, 0, 0, 0, 0, {5, 5, 5}, 0, 13, -1, "Into_Getup", 1, 13},
        {"get-up while entering ragdoll", "Idle_Graph", "Into_Ragdoll", 0, 0, 0, 0, {5, 5, 5}, 0, 13, -1, "Into_Getup", 0, 7},
        {"the same event's transition runs", "Idle_Graph", "Fall", 0, 0, 0, 0, {5, 5, 5}, 0, -1, -1, "Fall", 0, 334},
        {"another event's transition runs", "Idle_Graph", "Fall", 0, 0, 0, 0, {5, 5, 5}, 0, -1, -1, "Jump", 1, 392},
        {"a fall into deep water treads it", "Fall", nullptr, 0, 0, 0, 0, {5, 5, 5}, 0, -1, -1, "Treadwater", 1, 8},
        {"sneak idle late in the bit-30 window", "Idle_Graph", nullptr, 0, 0, 0, 0, {5, 5, 5}, 0, -1, 0.3f, "Sneak_Idle", 1, 0},
        {"sneak idle at the window's middle", "Idle_Graph", nullptr, 0, 0, 0, 0, {5, 5, 5}, 0, -1, 0.5f, "Sneak_Idle", 1, 48},
        {"sneak idle with the window spent", "Idle_Graph", nullptr, 0, 0, 0, 0, {5, 5, 5}, 0, -1, 0.0f, "Sneak_Idle", 1, 48},
    };
    for (const RequestCase& k : cases) {
        ASSERT_TRUE(p->ActivateIn("Qenta_Main_Graph", k.startState)) << k.label;
        if (k.runningEvent) p->Send(k.runningEvent);
        ResetRequestFields(c);
        const int32_t event = p->EventId(k.event);
        ASSERT_GE(event, 0) << k.label;
        c.graphSet = k.graphSet;
        c.behaviourFlags = k.flags;
        c.eventPhase = k.eventPhase;
        c.fallDistance = k.fallDistance;
        for (int i = 0; i < 3; ++i) c.regionUnderPoint[i] = k.regions[i];
        c.ragdollTime = k.ragdollTime;
        c.pendingEvent = k.pendingEvent;
        c.behaviourBit30Timer = k.bit30Timer;
        const int32_t before = c.currentState;
        EXPECT_EQ(c.RequestEvent(event), k.expected) << k.label;
        EXPECT_EQ(c.currentState, k.stateAfter) << k.label;
        if (!k.expected) {
            EXPECT_EQ(c.currentState, before) << k.label;
        }
    }
}

// The player's proxy in a world: a standing capsule (slot 0, top 1.8 m) and a crouched one
// (slot 3, top 1.1 m), with a fixed beam 4 m long whose underside lies 1.5 m up.
class CharacterRequestShapes : public PhysTestWorld {
protected:
    void SetUp() override {
        PhysTestWorld::SetUp();
        std::string error;
        player = LoadAuthoredPlayer(error);
        ASSERT_TRUE(player) << error;
        CharacterController& c = player->controller;
        c.proxyShapes[0] = PhysCreateCapsule(MakeVec3(0, 0, 0.4f), MakeVec3(0, 0, 1.4f), 0.4f);
        c.proxyShapes[3] = PhysCreateCapsule(MakeVec3(0, 0, 0.4f), MakeVec3(0, 0, 0.7f), 0.4f);
        c.proxyPhantom = PhysSimpleShapePhantom::Create(c.proxyShapes[3], PhysIdentityTransform(), 2);
        ASSERT_NE(c.proxyPhantom, nullptr);
        world->AddPhantom(c.proxyPhantom);
        c.physicsWorld = world;
        PhysBodyDesc d;
        d.shape = PhysCreateBox(MakeVec3(2.0f, 0.3f, 0.1f), 0.0f);
        d.motion = kPhysMotionFixed;
        d.position = MakeVec3(0.0f, 0.0f, 1.6f);
        d.filterInfo = 1;
        AddWorldBody(world, d);
    }
    void TearDown() override {
        if (player) {
            CharacterController& c = player->controller;
            if (c.proxyPhantom) {
                world->RemovePhantom(c.proxyPhantom);
                c.proxyPhantom->Release();
                c.proxyPhantom = nullptr;
            }
            for (PhysShape*& s : c.proxyShapes) {
                if (s) s->Release();
                s = nullptr;
            }
            player.reset();
        }
        PhysTestWorld::TearDown();
    }
    // Crouched (shape 3) at x along the beam (beyond 2.4 nothing is overhead).
    void CrouchAt(float x) {
        CharacterController& c = player->controller;
        ResetRequestFields(c);
        c.proxyPhantom->SetShape(c.proxyShapes[3]);
        c.proxyShapeIndex = 3;
        c.proxyPhantom->SetPosition(MakeVec3(x, 0.0f, 0.0f));
    }
    std::unique_ptr<AuthoredCharacter> player;
};

TEST_F(CharacterRequestShapes, StandingUnderALowBeamIsRefusedAndTheCrouchShapeKept) {
    struct Case {
        float x;
        int expected;
        int32_t shapeAfter, stateAfter;
    } const cases[] = {
        {0.0f, 0, 3, 334},  // the standing capsule reaches into the beam: the request is refused
        {3.0f, 1, 0, 0},    // clear of the beam it stands up and the graph takes the event
    };
    CharacterController& c = player->controller;
    for (const Case& k : cases) {
        ASSERT_TRUE(player->ActivateIn("Qenta_Main_Graph", "Fall"));
        CrouchAt(k.x);
        EXPECT_EQ(c.RequestEvent(player->EventId("Back_To_Idle")), k.expected) << k.x;
        EXPECT_EQ(c.proxyShapeIndex, k.shapeAfter) << k.x;
        EXPECT_EQ(c.proxyPhantom->Shape(), c.proxyShapes[k.shapeAfter]) << k.x;
        EXPECT_EQ(c.currentState, k.stateAfter) << k.x;
    }
    // A loose body over her (a floating boom) blocks the standing shape on land, not in the water, where she pushes
    // it aside; a fixed one blocks it in the water too.
    {
        PhysBodyDesc d;
        d.shape = PhysCreateBox(MakeVec3(0.5f, 0.3f, 0.1f), 0.0f);
        d.motion = kPhysMotionBoxInertia;
        d.mass = 20.0f;
        d.position = MakeVec3(6.0f, 0.0f, 1.6f);
        d.filterInfo = 1;
        AddWorldBody(world, d);
    }
    struct WaterCase {
        float x;
        int32_t waterClass;
        int expected;
    } const waterCases[] = {{6.0f, 0, 0}, {6.0f, 1, 1}, {6.0f, 2, 1}, {0.0f, 1, 0}};
    for (const WaterCase& k : waterCases) {
        CrouchAt(k.x);
        c.waterLevelClass = k.waterClass;
        EXPECT_EQ(c.TrySetProxyShape(0), k.expected) << k.x << " class " << k.waterClass;
        EXPECT_EQ(c.proxyPhantom->Shape(), c.proxyShapes[k.expected ? 0 : 3]) << k.x << " class " << k.waterClass;
    }
    c.waterLevelClass = 0;
    // The standing shape is forced in the cover pistol states only.
    for (const int32_t state : {66, 48}) {
        CrouchAt(0.0f);
        c.currentState = state;
        EXPECT_EQ(c.TrySetProxyShape(0), state == 66 ? 1 : 0) << state;
        EXPECT_EQ(c.proxyPhantom->Shape(), c.proxyShapes[state == 66 ? 0 : 3]) << state;
    }
}

// The lying swim shape as the set-up builds it lies centred on the feet, half of it under the floor; taken by a request
// (from standing or from the fall) or by the state after the step, it is aimed along the body first and clears it.
TEST_F(CharacterRequestShapes, TheLyingShapeTakenOnAFloorClearsIt) {
    CharacterController& c = player->controller;
    c.facing = Vec4{1.0f, 0.0f, 0.0f, 0.0f};
    c.BuildLyingShape(c.facing);
    c.proxyShapes[19] = PhysCreateCapsule(MakeVec3(0, 0, 0.35f), MakeVec3(0, 0, 1.45f), 0.35f);
    PhysBodyDesc d;
    d.shape = PhysCreateBox(MakeVec3(3.0f, 3.0f, 0.1f), 0.0f);
    d.motion = kPhysMotionFixed;
    d.position = MakeVec3(6.0f, 0.0f, -0.1f);  // top at the feet, clear of the beam
    d.filterInfo = 1;
    AddWorldBody(world, d);
    struct Case {
        const char* label;
        int32_t from;
        bool bySync;  // the after-step alignment in "Swim_Underwater" instead of the request
    } const cases[] = {{"request from standing", 0, false}, {"request from falling", 19, false},
                       {"after the step", 0, true}};
    for (const Case& k : cases) {
        ResetRequestFields(c);
        c.BuildLyingShape(c.facing);
        c.proxyPhantom->SetShape(c.proxyShapes[k.from]);
        c.proxyShapeIndex = k.from;
        c.proxyPhantom->SetPosition(MakeVec3(6.0f, 0.0f, 0.0f));
        if (k.bySync) {
            c.currentState = 12;
            c.SyncProxyShapeToState();
        } else {
            EXPECT_EQ(c.SwitchProxyShapeForRequest(1, 78), 1) << k.label;
        }
        ASSERT_EQ(c.proxyShapeIndex, 1) << k.label;
        EXPECT_EQ(c.proxyPhantom->Shape(), c.proxyShapes[1]) << k.label;
        PhysClosestCdPointCollector collector;
        c.proxyPhantom->GetClosestPoints(collector);
        EXPECT_TRUE(!collector.HasHit() || collector.Point().distance > 0.0f)
            << k.label << ": " << collector.Point().distance;
    }
}

TEST(CharacterRequestShapeSwitch, RulesByTargetAndShapeInUse) {
    struct Case {
        const char* label;
        int32_t from, target, sent;
        uint8_t bit30Clear;
        float stanceBefore;
        int expected;
        int32_t shapeAfter;
        float stanceAfter;
    } const cases[] = {
        {"sneak to standing while bit 30 is set", 14, 0, 0, 0, 0.0f, 0, 14, 0.0f},
        {"sneak to standing once it is clear", 14, 0, 0, 1, 0.0f, 1, 0, 1.0f},
        {"leaving the sneak shape", 14, 2, 23, 1, 0.0f, 1, 2, 1.0f},
        {"leaving it for event 15 keeps the stance", 14, 2, 15, 1, 0.0f, 1, 2, 0.0f},
        {"leaving it for event 9 keeps the stance", 14, 2, 9, 1, 0.0f, 1, 2, 0.0f},
        {"into the sneak shape", 0, 14, 93, 1, 1.0f, 1, 14, 0.0f},
        {"lying shapes stand the stance up", 0, 1, 14, 1, 0.0f, 1, 1, 1.0f},
        {"from falling: no rule and no stance change", 19, 1, 14, 1, 0.0f, 1, 1, 0.0f},
        {"a target beyond the slots is a failed try", 0, 31, 0, 1, 1.0f, 0, 0, 1.0f},
        {"no change", 5, 30, 0, 1, 1.0f, 1, 5, 1.0f},
    };
    CharacterController c;
    PhysShape* shape = PhysCreateSphere(0.3f);
    for (PhysShape*& slot : c.proxyShapes) slot = shape;  // no phantom: every try fits
    // The lying shape is re-aimed in place when taken: a capsule of its own.
    c.proxyShapes[1] = PhysCreateCapsule(MakeVec3(0.6f, 0, 0), MakeVec3(-0.6f, 0, 0), 0.5f);
    PhysShape* lying = c.proxyShapes[1];
    for (const Case& k : cases) {
        c.proxyShapeIndex = k.from;
        c.behaviourBit30Clear = k.bit30Clear;
        c.stanceToggle = k.stanceBefore;
        EXPECT_EQ(c.SwitchProxyShapeForRequest(k.target, k.sent), k.expected) << k.label;
        EXPECT_EQ(c.proxyShapeIndex, k.shapeAfter) << k.label;
        EXPECT_EQ(c.stanceToggle, k.stanceAfter) << k.label;
    }
    for (PhysShape*& slot : c.proxyShapes) slot = nullptr;
    shape->Release();
    lying->Release();
}

TEST(CharacterRequestShapeSwitch, ShapeOfEachStateAndOfHanging) {
    constexpr int32_t kVarMoveForwards = 10, kVarMoveBackwards = 11, kVarCoverHeight = 108, kVarDangle = 132;
    struct Case {
        const char* label;
        int32_t graphSet, state, flags;
        float stance, coverHeight, forwards, backwards, dangle, moveX;
        int32_t shape;
    } const cases[] = {
        {"cut-scene state", 0, 490, 0, 1, 0, 0, 0, 0, 0, 15},
        {"ragdoll", 0, 7, 0, 1, 0, 0, 0, 0, 0, 28},
        {"fast underwater swim", 0, 360, 0, 1, 0, 0, 0, 0, 0, 1},
        {"stance on", 0, 20, 0, 1, 0, 0, 0, 0, 0, 6},
        {"stance off", 0, 20, 0, 0, 0, 0, 0, 0, 0, 7},
        {"high cover", 0, 54, 0, 1, 0.5f, 0, 0, 0, 0, 4},
        {"low cover", 0, 54, 0, 1, 0.4f, 0, 0, 0, 0, 5},
        {"manipulating backwards", 0, 104, 0, 1, 0, 0.6f, 0.3f, 0, 0, 23},
        {"manipulating forwards", 0, 104, 0, 1, 0, 0.6f, 0, 0, 0, 22},
        {"manipulating still", 0, 104, 0, 1, 0, 0.5f, 0.2f, 0, 0, 21},
        {"aiming underwater, player", 0, 398, 0, 1, 0, 0, 0, 0, 0, 16},
        {"aiming underwater, soldier", 1, 398, 0, 1, 0, 0, 0, 0, 0, 13},
        {"unlisted", 0, 500, 0, 1, 0, 0, 0, 0, 0, 0},
        {"hanging while falling", 0, 334, 0x100, 1, 0, 0, 0, 0, 0, 19},
        {"hanging in a vault, sneaking", 0, 327, 0x100 | 0x40000 | 0x4, 1, 0, 0, 0, 0, 0, 14},
        {"hanging, moving, dangling", 0, 0, 0x104, 1, 0, 0, 0, 1, 0.4f, 25},
        {"hanging, moving", 0, 0, 0x104, 1, 0, 0, 0, 0, 0.4f, 24},
        {"hanging still, dangling", 0, 0, 0x104, 1, 0, 0, 0, 1, 0.3f, 27},
        {"hanging still", 0, 0, 0x104, 1, 0, 0, 0, 0, 0, 26},
        {"hanging held still", 0, 0, 0x10000104, 1, 0, 0, 0, 0, 0.4f, 0},
    };
    BhvRef<BhvGraph> g = PlayerVariableGraph({"Move_Forwards", "Move_Backwards", "CoverHeight", "Dangle"});
    for (const Case& k : cases) {
        CharacterController c;
        c.graphSet = k.graphSet;
        c.currentState = k.state;  // the hanging shape reads it
        c.FillStateNames();
        c.behaviourGraph = g.Get();
        c.behaviourFlags = k.flags;
        c.stanceToggle = k.stance;
        c.SetVariableFloat(kVarCoverHeight, k.coverHeight);
        c.SetVariableFloat(kVarMoveForwards, k.forwards);
        c.SetVariableFloat(kVarMoveBackwards, k.backwards);
        c.SetVariableFloat(kVarDangle, k.dangle);
        c.lastMoveVelocity = Vec4{k.moveX, 0.0f, 5.0f, 0.0f};  // the vertical part never counts
        EXPECT_EQ(c.GetProxyShapeForState(k.state), k.shape) << k.label;
    }
}

TEST(CharacterRequests, FallStartsOnlyUnsupportedFastAndFromGroundStates) {
    struct Case {
        const char* label;
        const char* startState;
        uint8_t supported;
        int32_t graceSteps;
        float fallSpeed;
        bool send;
        uint8_t flag;
        int32_t stateAfter;
    } const cases[] = {
        {"idle at the threshold speed", "Idle_Graph", 0, 0, 4.4f, true, 1, 334},
        {"idle just below it", "Idle_Graph", 0, 0, 4.39f, true, 0, 0},
        {"asked only", "Idle_Graph", 0, 0, 10.0f, false, 1, 0},
        {"supported", "Idle_Graph", 1, 0, 10.0f, true, 0, 0},
        {"in the grace steps", "Idle_Graph", 0, 1, 10.0f, true, 0, 0},
        {"already falling", "Fall", 0, 0, 10.0f, true, 0, 334},
        {"not a ground state", "Ragdoll", 0, 0, 10.0f, true, 0, 7},
    };
    std::string error;
    auto p = LoadAuthoredPlayer(error);
    ASSERT_TRUE(p) << error;
    CharacterController& c = p->controller;
    for (const Case& k : cases) {
        ASSERT_TRUE(p->ActivateIn("Qenta_Main_Graph", k.startState)) << k.label;
        ResetRequestFields(c);
        CharacterStepInput input{};
        input.supported = k.supported;
        c.fallGraceSteps = k.graceSteps;
        c.fallSpeed = k.fallSpeed;
        uint8_t out = 7;
        EXPECT_EQ(c.RequestFall(input, k.send, &out), k.flag) << k.label;
        EXPECT_EQ(out, k.flag) << k.label;
        EXPECT_EQ(c.currentState, k.stateAfter) << k.label;
    }
}

TEST(CharacterRequests, DrainingWaterKnocksThePlayerOverWhenItLandsAfterAFastDrop) {
    struct Case {
        const char* label;
        int32_t graphSet;
        uint8_t powerAim;
        float from, to, seconds;
        float measured;  // the drop measured before landing
        bool knocked;
    } const cases[] = {
        {"0.6 m in 0.4 s", kGraphSetPlayer, 0, 0.9f, 0.3f, 0.4f, 0.6f, true},
        {"0.6 m in 0.7 s", kGraphSetPlayer, 0, 0.9f, 0.3f, 0.7f, 0.6f, false},
        {"measured from below 1 m only", kGraphSetPlayer, 0, 1.22f, 0.62f, 0.4f, 0.35f, false},
        {"while aiming a power", kGraphSetPlayer, 1, 0.9f, 0.3f, 0.4f, 0.0f, false},
        {"not the player", kGraphSetTerrorist, 0, 0.9f, 0.3f, 0.4f, 0.0f, false},
    };
    std::string error;
    auto p = LoadAuthoredPlayer(error);
    ASSERT_TRUE(p) << error;
    CharacterController& c = p->controller;
    for (const Case& k : cases) {
        ASSERT_TRUE(p->ActivateIn("Qenta_Main_Graph", "Idle_Graph")) << k.label;
        ResetRequestFields(c);
        c.graphSet = k.graphSet;
        c.lastWaterDepth = c.waterDropTotal = c.waterDropTime = 0.0f;
        CharacterStepInput input{};
        input.powerAim = k.powerAim;
        const int steps = int(k.seconds * 30.0f + 0.5f);
        const float perStep = (k.from - k.to) / float(steps);
        for (int i = 0; i <= steps; ++i) {
            input.waterDepthImmersed = k.from - perStep * float(i);
            c.CheckWaterKnockDown(input, kStep);
        }
        EXPECT_NEAR(c.waterDropTotal, k.measured, 1e-4f) << k.label;
        c.behaviourFlags = 0x80;  // supported again, the water still going
        input.waterDepthImmersed -= perStep;
        c.CheckWaterKnockDown(input, kStep);
        EXPECT_EQ(c.currentState, k.knocked ? 7 : 0) << k.label;
        EXPECT_EQ(c.waterDropTotal, 0.0f) << k.label;
        EXPECT_EQ(c.waterDropTime, 0.0f) << k.label;
    }
}

TEST(CharacterRequests, GetUpByDepthChoosesTheFirstDeepEnoughEventAndKeepsIt) {
    constexpr int32_t kGetupWaterHigh = 245;
    constexpr int32_t kIntoGetup = 13;
    const float thresholds[] = {1.5f};
    const int32_t events[] = {kGetupWaterHigh};
    struct Case {
        const char* label;
        int32_t getUpRequest;
        float depth, aboveHead;
        int32_t eventCount, defaultEvent;
        int32_t pending;
    } const cases[] = {
        {"deep with water above the head", 1, 2.0f, 0.2f, 1, kIntoGetup, kGetupWaterHigh},
        {"shallow", 1, 1.0f, 0.2f, 1, kIntoGetup, kIntoGetup},
        {"head barely under", 1, 2.0f, 0.05f, 1, kIntoGetup, kIntoGetup},
        {"shallow without a default", 1, 1.0f, 0.2f, 1, -1, -1},
        {"lists of different lengths", 1, 2.0f, 0.2f, 0, kIntoGetup, kIntoGetup},
        {"no get-up asked", 0, 2.0f, 0.2f, 1, kIntoGetup, -1},
    };
    // No graph: every request is refused, and the choice is kept all the same.
    CharacterController c;
    for (const Case& k : cases) {
        c.pendingEvent = -1;
        CharacterStepInput input{};
        input.getUpRequest = k.getUpRequest;
        input.waterDepthImmersed = k.depth;
        input.waterAboveHead = k.aboveHead;
        c.RequestGetUpByDepth(thresholds, 1, input, events, k.eventCount, k.defaultEvent);
        EXPECT_EQ(c.pendingEvent, k.pending) << k.label;
    }
}


// The get-up step sends a pending get-up once more, while it is still pending: the request path lets a pending
// get-up through outside "Ragdoll" (cleared first, it would be refused there); a knock-down or death keeps it.
TEST(CharacterRequests, TheGetUpStepResendsThePendingEventOnceWhilePending) {
    std::string error;
    auto p = LoadAuthoredPlayer(error);
    ASSERT_TRUE(p) << error;
    CharacterController& c = p->controller;
    const int32_t intoGetup = p->EventId("Into_Getup");
    ASSERT_GE(intoGetup, 0);
    struct Case {
        const char* label;
        uint8_t knockDown, dead;
        int32_t stateAfter, pendingAfter;
    } const cases[] = {
        {"sent from Idle_Graph", 0, 0, 13, -1},
        {"knocked down: kept", 1, 0, 0, 13},
        {"dead: kept", 0, 1, 0, 13},
    };
    for (const Case& k : cases) {
        ASSERT_TRUE(p->ActivateIn("Qenta_Main_Graph", "Idle_Graph")) << k.label;
        ResetRequestFields(c);
        c.pendingEvent = intoGetup;
        CharacterStepInput input{};
        input.knockDown = k.knockDown;
        input.dead = k.dead;
        c.DriveGetUp(input);
        EXPECT_EQ(c.currentState, k.stateAfter) << k.label;
        EXPECT_EQ(c.pendingEvent, k.pendingAfter) << k.label;
    }
}
// The player's ragdoll (out of the world, so the probes meet only the test's boxes) with a small
// fixed box under each probed limb: the left and right hand, then the left and right thigh.
class CharacterRagdollRest : public PhysTestWorld {
protected:
    void SetUp() override {
        PhysTestWorld::SetUp();
        CharacterController::ClearRagdollTemplates();
        std::string error;
        file = LoadBehaviourDataFile(BehaviourDataPath(kPlayerRagdollFile), error);
        ASSERT_TRUE(file) << error;
        controller = std::make_unique<CharacterController>();
        controller->physicsWorld = world;
        ASSERT_EQ(controller->SetUpRagdollFrom(file->FindObject<BhvRagdollInstance>()), 1);
        for (int i = 0; i < 4; ++i) {
            PhysBodyDesc d;
            d.shape = PhysCreateBox(MakeVec3(0.1f, 0.1f, 0.1f), 0.0f);
            d.motion = kPhysMotionFixed;
            d.position = MakeVec3(2.0f * float(i), 0.0f, 0.0f);
            d.filterInfo = 1;
            AddWorldBody(world, d);
        }
    }
    void TearDown() override {
        controller.reset();
        file = BhvRef<BhvResource>();
        CharacterController::ClearRagdollTemplates();
        PhysTestWorld::TearDown();
    }
    // The first `resting` limbs lie on their boxes, the others hang 5 m above theirs.
    void Lay(int resting) {
        using Bones = CharacterController::RagdollBoneSet;
        const int16_t(&limb)[Bones::kLimbCount][2] = controller->ragdollBones.limbs;
        const int32_t limbs[] = {limb[Bones::kHand][0], limb[Bones::kHand][1], limb[Bones::kThigh][0],
                                 limb[Bones::kThigh][1]};
        for (int i = 0; i < 4; ++i) {
            PhysRigidBody* body = controller->GetRagdollBodyOfBone(limbs[i]);
            ASSERT_NE(body, nullptr) << i;
            PhysTransform t;
            t.position = MakeVec3(2.0f * float(i), 0.0f, i < resting ? 0.3f : 5.0f);
            t.rotation = Vec4{0.0f, 0.0f, 0.0f, 1.0f};
            body->SetTransform(t);
        }
    }
    BhvRef<BhvResource> file;
    std::unique_ptr<CharacterController> controller;
};

TEST_F(CharacterRagdollRest, SettledByTimeSpeedWaterAndLimbsLyingOnSomething) {
    struct Case {
        const char* label;
        float ragdollTime;
        int resting;
        float speed;  // of the body of bone 0
        float waterAbovePelvis;
        uint32_t submerged;
        uint8_t settled;
    } const cases[] = {
        {"too soon", 1.5f, 4, 0.0f, 0.0f, 0, 0},
        {"three limbs lying", 1.6f, 3, 0.0f, 0.0f, 0, 1},
        {"two limbs lying", 1.6f, 2, 0.0f, 0.0f, 0, 0},
        {"two limbs lying after 5 s", 5.1f, 2, 0.0f, 0.0f, 0, 1},
        {"still moving", 2.0f, 4, 0.75f, 0.0f, 0, 0},
        {"under water and slow", 2.0f, 0, 2.9f, 0.5f, 1, 1},
        {"under water and fast", 2.0f, 4, 3.0f, 0.5f, 1, 0},
        {"water above the pelvis, nothing submerged", 2.0f, 0, 0.0f, 0.5f, 0, 0},
    };
    CharacterController& c = *controller;
    PhysRigidBody* root = c.GetRagdollBodyOfBone(0);
    ASSERT_NE(root, nullptr);
    for (const Case& k : cases) {
        Lay(k.resting);
        root->SetLinearVelocity(MakeVec3(0.0f, k.speed, 0.0f));
        c.ragdollTime = k.ragdollTime;
        CharacterStepInput input{};
        input.waterAbovePelvis = k.waterAbovePelvis;
        input.submergedBones = k.submerged;
        EXPECT_EQ(c.IsRagdollSettled(input), k.settled) << k.label;
    }
}

}  // namespace
