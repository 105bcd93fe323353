// The swimming drivers on the authored player and soldier graphs: the events each water state
// sends for a table of depths, fall speeds and swim actions, the depth class they leave, the
// player's "Vertical" steering, the power swim and the dodges; the water's view of her powers flag and of a
// limb push.
#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "character/char_proxy_listener.h"
#include "character/character_controller.h"
#include "character/character_water_link.h"
#include "platform/behaviour/bhv_state_machine.h"
#include "platform/physics/phys_proxy.h"
#include "platform/physics/phys_shapes.h"
#include "tests/character/character_test_support.h"
#include "tests/platform/physics/phys_test_world.h"

namespace {

constexpr float kCharacterSwimmingStep = 1.0f / 30.0f;
constexpr int32_t kVarUnderwaterIdle2 = 50, kVarBarrelSpeed = 123, kVarBarrelDistance = 124;

// Stands in front of a graph's root and notes the name of every event that reaches the graph.
class EventRecorder final : public BhvGenerator {
public:
    BHV_DECLARE_CLASS(EventRecorder)
    BhvRef<BhvGenerator> inner;
    const BhvGraphData* names = nullptr;
    std::string events;  // comma separated, in sending order

    void Activate(const BhvContext& c) override { inner->Activate(c); }
    void Update(const BhvContext& c, float dt) override { inner->Update(c, dt); }
    void Deactivate(const BhvContext& c) override { inner->Deactivate(c); }
    void HandleEvent(const BhvContext& c, const BhvEvent& e) override {
        if (!events.empty()) events += ",";
        events += e.id >= 0 && size_t(e.id) < names->eventNames.size() ? names->eventNames[size_t(e.id)] : "?";
        inner->HandleEvent(c, e);
    }
    void Generate(const BhvContext& c, BhvGeneratorOutput& out, float t) override { inner->Generate(c, out, t); }
    void GetChildren(std::vector<BhvNode*>& out) const override { out.push_back(inner.Get()); }
};

// A smoother that lands on its target; the target and rate of the smoothing whose velocity is
// g_watched are kept, so that a case states the steering's.
float g_target = -1.0f, g_rate = -1.0f;
const float* g_watched = nullptr;
void SnapToTarget(float, float* value, float target, float* velocity, float rate) {
    *value = target;
    if (velocity != g_watched) return;
    g_target = target;
    g_rate = rate;
}

enum Actions : uint32_t {
    kDive = 1, kSurface = 2, kKeep = 4, kSwimHold = 8, kPowerSwim = 16, kDodgeLeft = 32, kDodgeRight = 64,
    kDiveHold = 128, kIncremental = 256, kDead = 512,
};

// The state, depth and input of one driver step; unnamed fields keep these values.
struct Step {
    const char* state;
    int32_t cls = 1;
    float stickUp = 0.0f;
    float head = 0.0f;          // water above the head
    float belowPelvis = 2.0f;
    float abovePelvis = 0.5f;
    float depth = 3.0f;
    float fallSpeed = 0.0f;     // the proxy's vertical velocity
    float breath = 1.0f;
    float swimInputHold = 0.0f;
    float speed = 0.0f;         // speedScale
    float down = 0.0f, up = 0.0f, verticalStick = 0.0f;
    float vertical = 0.5f;      // "Vertical" before the step
    int32_t verticalHold = 0;
    uint32_t actions = 0;
};

// A character of an authored graph with a proxy in a world, and its events recorded.
class CharacterSwimming : public PhysTestWorld {
protected:
    void SetUp() override {
        PhysTestWorld::SetUp();
        InstallProxyHooks();
        saved = CharacterController::SmoothCriticallyDamped;
        CharacterController::SmoothCriticallyDamped = SnapToTarget;
    }
    void TearDown() override {
        CharacterController::SmoothCriticallyDamped = saved;
        if (character) {
            CharacterController& c = character->controller;
            ReleaseProxyAndShapes(c);
            character.reset();
        }
        PhysTestWorld::TearDown();
    }
    // `chain`: the root machine, then each machine nested in the one before it (in the state of its name).
    bool Load(int32_t graphSet, const char* file, std::initializer_list<const char*> chain) {
        character = std::make_unique<AuthoredCharacter>();
        std::string error;
        if (!character->Load(graphSet, file, error)) {
            ADD_FAILURE() << error;
            return false;
        }
        machines.assign(chain.begin(), chain.end());
        CharacterController& c = character->controller;
        c.physicsWorld = world;
        c.collisionGroup = 7;
        c.SetUpProxy(2);
        g_watched = &c.verticalVelocity;
        BhvGraph* g = c.behaviourGraph;
        recorder = BhvMake<EventRecorder>();
        recorder->inner = BhvRef<BhvGenerator>::Share(g->RootGenerator());
        recorder->names = &g->Data();
        g->SetRootGenerator(recorder.Get());
        return true;
    }
    // Activates the graph in the named state, of the root machine or of a machine of the chain nested in it: each
    // machine above that one starts in the state that holds the next.
    bool Enter(const char* state) {
        std::vector<BhvStateMachine*> chain;
        for (const char* name : machines) {
            chain.push_back(character->controller.FindStateMachine(name));
            if (!chain.back()) return false;
        }
        for (size_t i = chain.size(); i-- > 1;) {
            bool holds = false;
            for (const BhvStateMachine::StateInfo& s : chain[i]->states) holds = holds || s.name == state;
            if (!holds) continue;
            std::vector<int32_t> starts;
            for (size_t j = 0; j < i; ++j) {
                starts.push_back(chain[j]->startStateId);
                for (const BhvStateMachine::StateInfo& t : chain[j]->states)
                    if (t.name == machines[j + 1]) chain[j]->startStateId = t.stateId;
            }
            const bool ok = character->ActivateIn(machines[i], state);
            for (size_t j = 0; j < i; ++j) chain[j]->startStateId = starts[j];
            return ok;
        }
        return character->ActivateIn(machines[0], state);
    }
    // Sets up one step of k and clears what the last one recorded.
    void Prepare(const Step& k) {
        ASSERT_TRUE(Enter(k.state)) << k.state;
        CharacterController& c = character->controller;
        c.waterLevelClass = k.cls;
        c.speedScale = k.speed;
        c.verticalHold = k.verticalHold;
        c.surfaceBlend = 0.0f;
        c.aimPitchHold = 0;
        c.behaviourFlags = 0;
        c.eventPhase = 0;
        c.proxy->SetLinearVelocity(MakeVec3(0.0f, 0.0f, k.fallSpeed));
        c.SetVariableFloat(kVarVertical, k.vertical);
        input = CharacterStepInput{};
        input.cameraForward[1] = 1.0f;  // the stick's up is the character's forward
        input.stepTime = kCharacterSwimmingStep;
        input.stickUp = k.stickUp;
        input.waterAboveHead = k.head;
        input.waterBelowPelvis = k.belowPelvis;
        input.waterAbovePelvis = k.abovePelvis;
        input.waterDepth = k.depth;
        input.breath = k.breath;
        input.swimInputHold = k.swimInputHold;
        input.swimDownAxis = k.down;
        input.swimUpAxis = k.up;
        input.verticalStick = k.verticalStick;
        input.diveInput = (k.actions & kDive) != 0;
        input.surfaceInput = (k.actions & kSurface) != 0;
        input.keepAtSurface = (k.actions & kKeep) != 0;
        input.swimHoldInput = (k.actions & kSwimHold) != 0;
        input.powerSwimInput = (k.actions & kPowerSwim) != 0;
        input.dodgeLeftInput = (k.actions & kDodgeLeft) != 0;
        input.dodgeRightInput = (k.actions & kDodgeRight) != 0;
        input.diveHold = (k.actions & kDiveHold) != 0;
        input.incrementalVertical = (k.actions & kIncremental) != 0;
        input.dead = (k.actions & kDead) != 0;
        recorder->events.clear();
        g_target = g_rate = -1.0f;
    }
    CharacterController& C() { return character->controller; }

    CharacterController::SmoothFn saved = nullptr;
    std::unique_ptr<AuthoredCharacter> character;
    BhvRef<EventRecorder> recorder;
    std::vector<const char*> machines;
    CharacterStepInput input{};
};

TEST_F(CharacterSwimming, PlayerWaterStatesSendTheirEventsAndKeepTheDepthClass) {
    ASSERT_TRUE(Load(kGraphSetPlayer, kPlayerGraphFile, {"Qenta_Main_Graph", "Treadwater_Graph", "Underwater_Graph"}));
    struct Case {
        const char* what;
        Step step;
        const char* events;
        int32_t classAfter;
    };
    const Case cases[] = {
        {"treading, head under and not kept up", {.state = "TreadWater", .cls = 0, .head = 0.31f},
         "Underwater,Underwater_Idle", 2},
        {"treading on land class, sinking at 2.1 m/s", {.state = "TreadWater", .cls = 0, .belowPelvis = 1.1f, .fallSpeed = -2.1f},
         "Underwater_Idle", 2},
        {"sinking at 1.9 m/s stays at the surface", {.state = "TreadWater", .cls = 0, .belowPelvis = 1.1f, .fallSpeed = -1.9f},
         "", 1},
        {"sinking fast over a metre of water", {.state = "TreadWater", .cls = 0, .belowPelvis = 1.0f, .fallSpeed = -3.0f},
         "", 1},
        {"stick held: falling at 8.1 m/s", {.state = "TreadWater", .cls = 0, .stickUp = 1, .belowPelvis = 1.1f, .fallSpeed = -8.1f},
         "", 2},
        {"stick held: falling at 7.9 m/s", {.state = "TreadWater", .cls = 0, .stickUp = 1, .belowPelvis = 1.1f, .fallSpeed = -7.9f},
         "", 1},
        {"stick forward at the surface", {.state = "TreadWater", .stickUp = 1, .abovePelvis = 0}, "Swim", 1},
        {"stick forward deep in water", {.state = "TreadWater", .cls = 2, .stickUp = 1, .abovePelvis = 0}, "Underwater", 2},
        {"surface dive over 1.5 of water", {.state = "TreadWater", .depth = 1.5f, .actions = kDive}, "Surface_Dive", 1},
        {"no surface dive over 1.49", {.state = "TreadWater", .depth = 1.49f, .actions = kDive}, "", 1},
        {"no surface dive while diving", {.state = "SurfaceDive", .depth = 2, .actions = kDive}, "", 2},
        {"panic, no breath, no action", {.state = "Treadwater_Panic", .breath = 0}, "", 1},
        {"panic, the stick overridden", {.state = "Treadwater_Panic", .cls = 2, .stickUp = 1, .breath = 0, .swimInputHold = 1},
         "Underwater_Idle", 2},
        {"panic with breath", {.state = "Treadwater_Panic", .breath = 0.1f}, "Treadwater", 1},
        {"breaststroke, head under, refused or not", {.state = "Breaststroke", .stickUp = 1, .head = 0.31f}, "Underwater", 2},
        {"breaststroke, head under, kept up", {.state = "Breaststroke", .stickUp = 1, .head = 0.31f, .actions = kKeep},
         "", 1},
        {"breaststroke, steered down", {.state = "Breaststroke", .stickUp = 1, .down = 1}, "Underwater", 2},
        {"breaststroke, stick released", {.state = "Breaststroke"}, "Treadwater", 1},
        {"swim hold releases the stick under water", {.state = "Swim_Underwater", .cls = 2, .stickUp = 1, .swimInputHold = 1},
         "Underwater_Idle", 2},
        {"swimming fast under water", {.state = "Swim_Underwater", .cls = 2, .stickUp = 1, .speed = 1}, "Underwater_Fast", 2},
        {"hold under water", {.state = "Swim_Underwater", .cls = 2, .stickUp = 1, .actions = kSwimHold}, "Underwater_Idle", 2},
        {"surfacing in shallow water",
         {.state = "Swim_Underwater", .cls = 2, .head = 0.1f, .depth = 1.4f, .actions = kSurface | kKeep}, "Treadwater", 1},
        {"surfacing needs keepAtSurface", {.state = "Swim_Underwater", .cls = 2, .head = 0.1f, .depth = 1.4f, .actions = kSurface},
         "", 2},
        {"swimming up to the surface", {.state = "Swim_Underwater", .stickUp = 1}, "Swim", 1},
        {"fast swim slowing down", {.state = "Swim_Underwater_Fast", .cls = 2, .stickUp = 1, .speed = 0.5f}, "Underwater", 2},
        {"fast swim, stick released", {.state = "Swim_Underwater_Fast", .cls = 2}, "Underwater_Idle", 2},
        {"surface dive goes under", {.state = "SurfaceDive"}, "", 2},
        {"surface dive goes under, stick held", {.state = "SurfaceDive", .stickUp = 1}, "", 2},
        {"surface swims on", {.state = "Surface", .stickUp = 1}, "Swim", 1},
        {"underwater idle out of breath", {.state = "Underwater_Idle", .cls = 2, .breath = 0}, "Panic", 2},
        {"underwater idle out of breath, diving", {.state = "Underwater_Idle", .cls = 2, .breath = 0, .actions = kDive},
         "Underwater", 2},
        {"underwater idle rising to the surface",
         {.state = "Underwater_Idle", .cls = 2, .head = 0.1f, .actions = kSurface | kKeep}, "Underwater", 1},
        {"pistol swim, Vertical 0.4", {.state = "Swim_Underwater_Pistol", .cls = 2, .vertical = 0.4f}, "UW_Mid", 2},
        {"pistol swim, Vertical 0.19", {.state = "Swim_Underwater_Pistol", .cls = 2, .vertical = 0.19f}, "UW_Up_90", 2},
        {"pistol swim, Vertical 0.8", {.state = "Swim_Underwater_Pistol", .cls = 2, .vertical = 0.8f}, "UW_Down_90", 2},
        {"aiming under water, diving", {.state = "UW_Target", .cls = 2, .actions = kDive}, "UW_Dive_Down_Strafe", 2},
        {"surface pistol is at the surface", {.state = "Surface_Pistol", .cls = 2}, "", 1},
        {"dive strafe ends", {.state = "UW_Dive_Down_Strafe", .cls = 2}, "UW_Target_Idle", 2},
        {"dead: nothing", {.state = "Breaststroke", .actions = kDead}, "", 1},
    };
    for (const Case& k : cases) {
        Prepare(k.step);
        C().DriveSwimming(kCharacterSwimmingStep, input);
        EXPECT_EQ(recorder->events, k.events) << k.what;
        EXPECT_EQ(C().waterLevelClass, k.classAfter) << k.what;
    }
    // The surface dive ends the step: no steering; over 1.49 the steering runs.
    Prepare({.state = "TreadWater", .depth = 1.5f, .actions = kDive});
    C().DriveSwimming(kCharacterSwimmingStep, input);
    EXPECT_EQ(g_rate, -1.0f);
    Prepare({.state = "TreadWater", .depth = 1.49f, .actions = kDive});
    C().DriveSwimming(kCharacterSwimmingStep, input);
    EXPECT_NE(g_rate, -1.0f);
    // Surfacing and swimming on at the surface set the surface blend.
    Prepare({.state = "Swim_Underwater", .stickUp = 1});
    C().DriveSwimming(kCharacterSwimmingStep, input);
    EXPECT_EQ(C().surfaceBlend, 1.0f);
}

TEST_F(CharacterSwimming, VerticalSteeringTargetsAndRates) {
    ASSERT_TRUE(Load(kGraphSetPlayer, kPlayerGraphFile, {"Qenta_Main_Graph", "Treadwater_Graph", "Underwater_Graph"}));
    struct Case {
        const char* what;
        Step step;
        float target, rate;  // rate -1: not smoothed; then target is "Vertical" after the step
        int32_t holdAfter;
    };
    const Case cases[] = {
        {"level, nothing steered", {.state = "TreadWater", .depth = 1}, 0.5f, 0.04f, 0},
        {"steered down", {.state = "TreadWater", .depth = 1, .down = 1, .verticalStick = 1}, 1.0f, 0.02f, 0},
        {"steered up", {.state = "TreadWater", .depth = 1, .up = 1, .verticalStick = -1}, 0.0f, 0.02f, 0},
        {"steered down over a shallow floor",
         {.state = "TreadWater", .belowPelvis = 0.9f, .depth = 1, .down = 1, .verticalStick = 1}, 0.5f, 0.02f, 0},
        {"dive over 0.9 of water", {.state = "TreadWater", .belowPelvis = 0.9f, .depth = 1, .actions = kDive}, 0.5f, 0.08f, 0},
        {"dive over 0.9 with the pistol",
         {.state = "Swim_Underwater_Pistol", .cls = 2, .belowPelvis = 0.9f, .actions = kDive}, 1.0f, 0.08f, 0},
        {"surfacing", {.state = "TreadWater", .depth = 1, .actions = kSurface}, 0.0f, 0.08f, 0},
        {"incremental steering", {.state = "TreadWater", .depth = 1, .up = 0.4f, .verticalStick = -1, .vertical = 0.7f,
                                  .actions = kIncremental}, 0.5f, 0.03f, 0},
        {"dive held while swimming", {.state = "Swim_Underwater", .cls = 2, .stickUp = 0.6f, .actions = kDive | kDiveHold},
         0.82f, 0.04f, 0},
        {"surface state levels out", {.state = "Surface", .depth = 1, .down = 1, .verticalStick = 1}, 0.5f, 0.1f, 0},
        {"underwater idle steers directly",
         {.state = "Underwater_Idle", .cls = 2, .down = 0.6f, .verticalStick = 1}, 0.8f, -1.0f, 1},
        {"stick and vertical axis end the direct steering",
         {.state = "TreadWater", .stickUp = 1, .depth = 1, .verticalStick = 1, .verticalHold = 1}, 0.5f, 0.02f, 0},
        {"direct steering holds the value", {.state = "TreadWater", .depth = 1, .vertical = 0.3f, .verticalHold = 1},
         0.3f, -1.0f, 1},
        {"on land nothing is steered", {.state = "Idle_Graph", .cls = 0, .vertical = 0.3f}, 0.3f, -1.0f, 0},
    };
    for (const Case& k : cases) {
        Prepare(k.step);
        C().DriveSwimming(kCharacterSwimmingStep, input);
        if (k.rate < 0.0f) {
            EXPECT_EQ(g_rate, -1.0f) << k.what;
            EXPECT_NEAR(C().GetVariableFloat(kVarVertical), k.target, 1e-6f) << k.what;
        } else {
            EXPECT_NEAR(g_target, k.target, 1e-6f) << k.what;
            EXPECT_FLOAT_EQ(g_rate, k.rate) << k.what;
        }
        EXPECT_EQ(C().verticalHold, k.holdAfter) << k.what;
    }
}

TEST_F(CharacterSwimming, PowerSwimAndDodgesByTheirInputs) {
    ASSERT_TRUE(Load(kGraphSetPlayer, kPlayerGraphFile, {"Qenta_Main_Graph", "Treadwater_Graph", "Underwater_Graph"}));
    ASSERT_TRUE(C().HasVariable(kVarBarrelSpeed) && C().HasVariable(kVarBarrelDistance) &&
                C().HasVariable(kVarUnderwaterIdle2));
    struct Case {
        const char* what;
        Step step;
        const char* events;
        float barrelSpeed, barrelDistance, idle2;  // each starts at -1; the step clears the idle flag first
    };
    const Case cases[] = {
        {"power swim along the facing", {.state = "Swim_Underwater", .cls = 2, .stickUp = 1, .actions = kPowerSwim},
         "Power_Swim", -1, -1, 0},
        {"power swim ends into the fast swim", {.state = "Power_Swim", .cls = 2, .stickUp = 1}, "Underwater_Fast", -1, -1, 0},
        {"power swim ends into the idle", {.state = "Power_Swim", .cls = 2}, "Underwater_Idle", -1, -1, 0},
        {"power swim goes on", {.state = "Power_Swim", .cls = 2, .stickUp = 1, .actions = kPowerSwim}, "", -1, -1, 0},
        {"no power swim while manipulating water", {.state = "Water_Manipulate_Idle", .cls = 2, .stickUp = 1,
                                                     .actions = kPowerSwim}, "", -1, -1, 0},
        {"push left at the surface", {.state = "TreadWater", .actions = kDodgeLeft}, "Push_Left", 1.7f, 0.3f, 0},
        {"barrel roll right under water", {.state = "Swim_Underwater", .cls = 2, .stickUp = 1, .actions = kDodgeRight},
         "Barrel_Roll_Right", 0.9f, 0.6f, 1},
        {"no barrel roll while diving", {.state = "Swim_Underwater", .cls = 2, .stickUp = 1, .actions = kDodgeLeft | kDive},
         "", -1, -1, 0},
        {"no dodge on land", {.state = "Idle_Graph", .cls = 0, .actions = kDodgeLeft}, "", -1, -1, 0},
    };
    for (const Case& k : cases) {
        Prepare(k.step);
        for (int32_t v : {kVarBarrelSpeed, kVarBarrelDistance, kVarUnderwaterIdle2}) C().SetVariableFloat(v, -1.0f);
        C().DriveSwimming(kCharacterSwimmingStep, input);
        EXPECT_EQ(recorder->events, k.events) << k.what;
        EXPECT_FLOAT_EQ(C().GetVariableFloat(kVarBarrelSpeed), k.barrelSpeed) << k.what;
        EXPECT_FLOAT_EQ(C().GetVariableFloat(kVarBarrelDistance), k.barrelDistance) << k.what;
        EXPECT_FLOAT_EQ(C().GetVariableFloat(kVarUnderwaterIdle2), k.idle2) << k.what;
    }
}

TEST_F(CharacterSwimming, SoldierWaterEventsAndDepthClass) {
    ASSERT_TRUE(Load(kGraphSetTerrorist, kSoldierGraphFile, {"Terrorist", "Underwater_Graph"}));
    struct Case {
        const char* what;
        Step step;
        const char* events;
        int32_t classAfter, stateAfter;
    };
    const Case cases[] = {
        {"too shallow to stay under", {.state = "Underwater_Graph", .cls = 2, .depth = 0.9f}, "Treadwater", 1, 8},
        {"dive order over 1.4 of water does nothing", {.state = "Treadwater", .depth = 1.4f, .actions = kDive}, "", 1, 8},
        {"dive order over deep water", {.state = "Treadwater", .depth = 2, .actions = kDive}, "Surface_Dive", 2, 34},
        {"treading, head under and not kept up", {.state = "Treadwater", .head = 0.31f}, "Underwater", 2, 12},
        {"treading, out of breath", {.state = "Treadwater", .breath = 0}, "Panic", 1, 9},
        {"panic, ordered to dive", {.state = "Treadwater_Panic", .depth = 1.4f, .breath = 0, .actions = kDive}, "Underwater",
         1, 12},
        {"panic ends with breath", {.state = "Treadwater_Panic", .breath = 0.5f}, "Treadwater", 1, 8},
        {"sinking at 2.1 m/s", {.state = "Treadwater", .cls = 0, .belowPelvis = 1.1f, .fallSpeed = -2.1f}, "Underwater", 2, 12},
        {"sinking at 1.9 m/s", {.state = "Treadwater", .cls = 0, .belowPelvis = 1.1f, .fallSpeed = -1.9f}, "", 1, 8},
        {"stick held, falling at 8.1 m/s",
         {.state = "Treadwater", .cls = 0, .stickUp = 1, .belowPelvis = 1.1f, .fallSpeed = -8.1f}, "", 2, 8},
        {"stick held, head under", {.state = "Treadwater", .stickUp = 1, .head = 0.31f}, "Underwater", 2, 12},
        {"stick held, head under, kept up", {.state = "Treadwater", .stickUp = 1, .head = 0.31f, .actions = kKeep}, "", 1, 8},
        {"surfacing in shallow water",
         {.state = "Underwater_Graph", .cls = 2, .head = 0.9f, .depth = 1.4f, .actions = kSurface | kKeep}, "Surface", 1, 35},
        {"leaving the water", {.state = "Treadwater", .head = 0.05f, .actions = kSurface | kKeep}, "", 0, 8},
        {"dead: nothing", {.state = "Treadwater", .head = 0.31f, .actions = kDead}, "", 1, 8},
    };
    for (const Case& k : cases) {
        Prepare(k.step);
        C().DriveSoldierWater(kCharacterSwimmingStep, input);
        EXPECT_EQ(recorder->events, k.events) << k.what;
        EXPECT_EQ(C().waterLevelClass, k.classAfter) << k.what;
        EXPECT_EQ(C().currentState, k.stateAfter) << k.what;
    }
    // "Verticle" goes down for a dive order, up for a surface order, else back to level.
    const struct {
        const char* state;
        uint32_t actions;
        int32_t cls;
        float target, rate;  // -1: not smoothed
    } steering[] = {{"Treadwater", kDive, 1, 1.0f, 0.08f},
                    {"Treadwater", kSurface, 2, 0.0f, 0.08f},
                    {"Treadwater", 0, 2, 0.5f, 0.02f},
                    {"Idle", kDive, 0, -1.0f, -1.0f}};
    for (const auto& s : steering) {
        Prepare({.state = s.state, .cls = s.cls, .head = 0.5f, .depth = 1.2f, .actions = s.actions | kKeep});
        C().DriveSoldierWater(kCharacterSwimmingStep, input);
        EXPECT_EQ(g_target, s.target) << s.state << " " << s.actions;
        EXPECT_EQ(g_rate, s.rate) << s.state << " " << s.actions;
    }
}

}  // namespace

// The water's view of a character: the player's water-powers flag is her power-aim byte; no other kind has one.
TEST(CharacterWaterView, ThePlayersWaterPowersFlagIsHerPowerAim) {
    struct Case {
        int32_t graphSet;
        uint8_t powerAim;
        bool flag;
    } cases[] = {{kGraphSetPlayer, 1, true}, {kGraphSetPlayer, 0, false}, {kGraphSetTerrorist, 1, false}};
    for (const Case& k : cases) {
        CharacterController c;
        c.graphSet = k.graphSet;
        c.ownStepInput.powerAim = k.powerAim;
        ControllerWaterView view(c);
        EXPECT_EQ(view.WaterPowersFlag(), k.flag) << k.graphSet << " " << int(k.powerAim);
    }
}

// The water's limb push reaches the character's hit table: a free slot of the bone, two a bone, none past bone 19.
TEST(CharacterWaterView, ALimbPushTakesAFreeHitSlotOfItsBone) {
    CharacterController c;
    ControllerWaterView view(c);
    const Vec3 push = MakeVec3(0.1f, -0.2f, 0.05f), point = MakeVec3(1.0f, 2.0f, 0.5f);
    for (int i = 0; i < 3; ++i) view.QueueBonePush(4, push, point, 0.01f, 0.3f);
    for (int s = 0; s < 2; ++s) {
        const Vec4 slot = c.hitReaction.hitSlots[2 * 4 + s], at = c.hitReaction.hitPoints[2 * 4 + s];
        EXPECT_FLOAT_EQ(slot.y, -0.2f) << "slot " << s;
        EXPECT_FLOAT_EQ(slot.w, 0.3f) << "its time";
        EXPECT_FLOAT_EQ(at.x, 1.0f);
        EXPECT_FLOAT_EQ(at.z, 0.5f);
    }
    EXPECT_FLOAT_EQ(c.hitReaction.hitValue[4], 0.01f);
    EXPECT_EQ(c.hitReaction.firstFreeSlot(4), 255) << "a third push finds both slots alive";
    EXPECT_LT(c.hitReaction.hitSlots[2 * 3].w, 0.0f) << "no neighbour takes a slot";
    EXPECT_FALSE(c.QueueBonePush(20, Vec4{1, 0, 0, 0}, Vec4{}, 0.01f, 0.3f));
}
