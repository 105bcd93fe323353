// The per-step dispatch over the demo's player in a physics world: standing on a box or a meshed
// floor it stays supported at the floor's height; a pushed stick walks it out of "Idle_Graph" into
// "Walk_Graph" and a released one brings it back; a step under the writer lock that drives a held
// body (which takes the lock again) runs on while reader threads cast rays; controllers the step
// cannot run are skipped; post-graph modifiers are handed each queued event once, in queue order; a
// knocked-down player lies until its ragdoll has settled, then gets up into "Idle_Graph"; a scripted stick
// walks, jogs, turns the player about and stops it; a stick held aside from standing turns her on the
// spot, then walks her off that way; a heading stays without a turn; the end boss head's shell follows its bones
// where the head stands.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/core/file_layer.h"
#include "camera/camera_maths.h"
#include "character/char_proxy_listener.h"
#include "character/character_controller.h"
#include "character/character_loader.h"
#include "physics/physics_lock.h"
#include "physics/physics_world.h"
#include "platform/behaviour/bhv_events.h"
#include "platform/behaviour/bhv_generators.h"
#include "platform/behaviour/bhv_graph.h"
#include "platform/behaviour/bhv_modifiers.h"
#include "platform/behaviour/bhv_object.h"
#include "platform/behaviour/bhv_ragdoll.h"
#include "platform/behaviour/bhv_skeleton.h"
#include "platform/physics/phys_body.h"
#include "platform/physics/phys_filter.h"
#include "platform/physics/phys_proxy.h"
#include "platform/physics/phys_shapes.h"
#include "platform/physics/phys_world.h"

namespace {

constexpr float kCharacterDispatchStep = 1.0f / 30.0f;
constexpr int32_t kGroup = 3;

// Records every event it is handed, as the step hands it.
class RecordingModifier final : public BhvModifier {
public:
    const char* ClassName() const override { return "RecordingModifier"; }
    void HandleEvent(const BhvContext&, const BhvEvent& e) override { seen.push_back(e); }
    std::vector<BhvEvent> seen;
};

class CharacterDispatch : public ::testing::Test {
protected:
    void SetUp() override {
        BhvRegisterBuiltInClasses();
        SetCutsceneAnimationNames(nullptr, 0);
        ResetBehaviourNameLists();
        SetDataRoot(QENTARA_DEMO_DIR);
        SetAnimationPoolFolder("havokbehaviour\\animationpool\\marra_dovra", 0);
        savedSmooth = CharacterController::SmoothCriticallyDamped;
        CharacterController::SmoothCriticallyDamped = SmoothCD;
        world = PhysWorld::Create(PhysWorldSettings{});
        ASSERT_NE(world, nullptr);
        CreateCollisionFilter(world)->Release();  // the game's layer table
    }
    void TearDown() override {
        {
            PhysicsWriteScope lock;
            if (player) player->RemoveFromWorld();
            player.reset();
            for (PhysRigidBody* b : floors) {
                world->RemoveBody(b);
                b->Release();
            }
        }
        PhysWorld::Destroy(world);
        CharacterController::SmoothCriticallyDamped = savedSmooth;
        SetDataRoot("");
    }
    void AddFloor(bool meshed) { AddBox(MakeVec3(10.0f, 10.0f, 0.5f), MakeVec3(0.0f, 0.0f, -0.5f), meshed); }
    // A fixed box of half extents h at p, or a meshed floor at z 0.
    void AddBox(const Vec3& h, const Vec3& p, bool meshed = false) {
        PhysBodyDesc d;
        if (meshed) {
            static const float v[] = {-10, -10, 0, 10, -10, 0, -10, 10, 0, 10, 10, 0};
            static const int32_t i[] = {0, 1, 2, 3};
            static const int32_t strips[] = {4};
            d.shape = PhysCreateMesh(PhysMeshDesc{v, 4, i, 4, strips, 1, 0.0f, 0});
        } else {
            d.shape = PhysCreateBox(h, 0.0f);
            d.position = p;
        }
        d.motion = kPhysMotionFixed;
        PhysRigidBody* b = PhysRigidBody::Create(d);
        d.shape->Release();
        world->AddBody(b);
        floors.push_back(b);
    }
    // A demo character set up, added to the world and placed as the loader does.
    void MakeCharacter(const char* folder, const char* file, const char* skeleton, const char* ragdoll, int32_t set,
                       int32_t pool, const Vec4& at) {
        PhysicsWriteScope lock;
        player = std::make_unique<CharacterController>(world, folder, file, skeleton, ragdoll, kGroup, nullptr, set, pool,
                                                       at);
        ASSERT_TRUE(player->IsSetUp()) << "failure " << player->setUpFailure;
        player->AddToWorld();
        player->Reset(0.0f, at);
    }
    // The demo's player.
    void MakePlayer(const Vec4& at) {
        MakeCharacter("havokbehaviour\\marra_m", "Qenta_Main.hkx", "characters\\Marra06_Skeleton.hkx",
                      "characters\\Marra06_Ragdoll.hkx", kGraphSetPlayer, 0, at);
        input.cameraForward[1] = 1.0f;
        input.cameraRight[0] = 1.0f;
        input.getUpRequest = 1;
    }
    // The demo soldier (the shotgun pool) standing at the origin on a floor.
    void MakeDemoSoldier() {
        AddFloor(false);
        SetAnimationPoolFolder("havokbehaviour\\animationpool\\cindr_eng_shotgun", 2);
        MakeCharacter("havokbehaviour\\Terrorist_SG", "Terrorist", "characters\\Terrorist_Ragdoll_v02.hkx",
                      "characters\\Terrorist_Ragdoll_v02.hkx", kGraphSetTerrorist, 2, Vec4{0.0f, 0.0f, 0.0f, 0.0f});
    }
    // One character step and the world's step after it, as the physics step runs them, outside all water.
    void Step() {
        PhysicsWriteScope lock;
        WriteNoWaterInput(*player, input);
        ASSERT_EQ(player->PhysicsStep(input), 1);
        world->Step(kCharacterDispatchStep);
    }
    std::string StateName() const {
        const char* n = player->GetStateName(player->currentState);
        return n ? n : "";
    }

    PhysWorld* world = nullptr;
    std::vector<PhysRigidBody*> floors;
    std::unique_ptr<CharacterController> player;
    CharacterStepInput input{};
    CharacterController::SmoothFn savedSmooth = nullptr;
};

TEST_F(CharacterDispatch, AStandingPlayerStaysSupportedAtTheFloorOnBoxAndMesh) {
    for (bool meshed : {false, true}) {
        SCOPED_TRACE(meshed ? "meshed floor" : "box floor");
        if (player) {
            PhysicsWriteScope lock;
            player->RemoveFromWorld();
            player.reset();
        }
        {
            PhysicsWriteScope lock;
            for (PhysRigidBody* b : floors) {
                world->RemoveBody(b);
                b->Release();
            }
            floors.clear();
        }
        AddFloor(meshed);
        const Vec4 at{2.0f, 1.2f, 0.0f, 0.0f};
        MakePlayer(at);
        int32_t supported = 0;
        for (int32_t i = 0; i < 90; ++i) {
            Step();
            supported += input.supported;
        }
        EXPECT_GE(supported, 85);
        EXPECT_TRUE(input.supported);
        EXPECT_EQ(StateName(), "Idle_Graph");
        EXPECT_FLOAT_EQ(input.stepTime, kCharacterDispatchStep);
        const Vec4& t = player->behaviourCharacter.worldFromModel.translation;
        EXPECT_NEAR(t.z, 0.0f, 0.05f);
        EXPECT_NEAR(t.x, at.x, 0.05f);
        EXPECT_NEAR(t.y, at.y, 0.05f);
        // The ragdoll's bodies stand with the body, not fallen through the floor.
        bool hasBody = false;
        const Vec4 pelvis = player->GetBoneBodyPosition(player->pelvisBone, &hasBody);
        ASSERT_TRUE(hasBody);
        EXPECT_GT(pelvis.z, 0.5f);
    }
}

TEST_F(CharacterDispatch, APushedStickWalksOutOfIdleAndAReleasedOneComesBack) {
    AddFloor(false);
    const Vec4 at{0.0f, 0.0f, 0.0f, 0.0f};
    MakePlayer(at);
    for (int32_t i = 0; i < 10; ++i) Step();
    ASSERT_EQ(StateName(), "Idle_Graph");
    std::vector<std::string> visited{StateName()};
    auto note = [&] {
        if (StateName() != visited.back()) visited.push_back(StateName());
    };
    input.stickUp = 0.5f;  // a walking pace; a stick pushed home jogs
    for (int32_t i = 0; i < 45; ++i) {
        const Vec4 aimBefore = player->aimPoint;
        Step();
        note();
        // The step's second aim vector is the aim point the step before left.
        ASSERT_EQ(std::memcmp(&player->previousAimPoint, &aimBefore, sizeof aimBefore), 0) << "step " << i;
    }
    EXPECT_GT(player->aimPoint.y, player->previousAimPoint.y) << "the aim point walks along with the player";
    EXPECT_EQ(visited.back(), "Walk_Graph");
    EXPECT_GT(player->behaviourCharacter.worldFromModel.translation.y, at.y + 0.3f) << "walked along +y";
    input.stickUp = 0.0f;
    for (int32_t i = 0; i < 60; ++i) {
        Step();
        note();
    }
    EXPECT_EQ(visited.back(), "Idle_Graph");
    EXPECT_NE(std::find(visited.begin(), visited.end(), "Walk_Graph"), visited.end());
    EXPECT_TRUE(input.supported);
}

TEST_F(CharacterDispatch, WalkingOffADropFallsAndLandsOnTheFloorBelow) {
    AddBox(MakeVec3(10.0f, 5.0f, 0.5f), MakeVec3(0.0f, -4.0f, -0.5f));   // a ledge ending at y 1
    AddBox(MakeVec3(10.0f, 10.0f, 0.5f), MakeVec3(0.0f, 0.0f, -3.5f));  // the floor 3 m below
    MakePlayer(Vec4{0.0f, 0.0f, 0.0f, 0.0f});
    for (int32_t i = 0; i < 10; ++i) Step();
    std::vector<std::string> visited{StateName()};
    auto note = [&] {
        if (StateName() != visited.back()) visited.push_back(StateName());
    };
    input.stickUp = 1.0f;
    for (int32_t i = 0; i < 240 && player->currentState != 334; ++i) {
        Step();
        note();
    }
    ASSERT_EQ(StateName(), "Fall") << ::testing::PrintToString(visited);
    input.stickUp = 0.0f;
    for (int32_t i = 0; i < 90 && !(input.supported && StateName() != "Fall"); ++i) {
        Step();
        note();
    }
    EXPECT_TRUE(input.supported);
    EXPECT_EQ(StateName(), "Land") << ::testing::PrintToString(visited);
    for (int32_t i = 0; i < 30; ++i) Step();
    EXPECT_TRUE(input.supported);
    EXPECT_NEAR(player->behaviourCharacter.worldFromModel.translation.z, -3.0f, 0.1f) << "standing on the floor below";
}

TEST_F(CharacterDispatch, AStepHoldingABodyRunsOnWhileReadersCastRays) {
    AddFloor(false);
    const Vec4 at{0.0f, 0.0f, 0.0f, 0.0f};
    MakePlayer(at);
    const BhvSkeleton* skeleton = player->behaviourCharacter.Setup()->animationSkeleton.Get();
    ASSERT_NE(skeleton, nullptr);
    const int32_t hand = skeleton->FindBone("Bip01 R Hand");
    ASSERT_GT(hand, 0);
    PhysRigidBody* crate = nullptr;
    {
        PhysicsWriteScope lock;
        PhysBodyDesc d;
        d.shape = PhysCreateBox(MakeVec3(0.1f, 0.1f, 0.1f), 0.01f);
        d.motion = kPhysMotionBoxInertia;
        d.mass = 5.0f;
        d.position = MakeVec3(0.3f, 0.0f, 1.0f);
        crate = PhysRigidBody::Create(d);
        d.shape->Release();
        world->AddBody(crate);
        floors.push_back(crate);  // given back with the floors, after the player lets go
        player->AddGripEntry(0, hand);
        ASSERT_EQ(player->AttachHeldBody(0, crate, Vec4{0, 0, 0, 1}, Vec4{0, 0, 0, 0}), 1);
    }

    std::atomic<bool> stop{false};
    std::atomic<int64_t> casts{0}, hits{0};
    std::vector<std::thread> readers;
    for (int32_t r = 0; r < 6; ++r)
        readers.emplace_back([&, r] {
            const float x = -1.0f + 0.4f * float(r);
            do {
                PhysicsReadScope read;
                PhysClosestRayCollector ray;
                world->CastRay(PhysRayInput{MakeVec3(x, 0.5f, 5.0f), MakeVec3(x, 0.5f, -5.0f), 0}, ray);
                casts.fetch_add(1, std::memory_order_relaxed);
                hits.fetch_add(ray.HasHit() ? 1 : 0, std::memory_order_relaxed);
            } while (!stop.load(std::memory_order_acquire));
        });
    for (int32_t i = 0; i < 1000 && !HasFatalFailure(); ++i) Step();
    stop.store(true, std::memory_order_release);
    for (std::thread& t : readers) t.join();

    EXPECT_GE(casts.load(), 6);
    EXPECT_EQ(hits.load(), casts.load()) << "every ray meets the floor";
    EXPECT_EQ(GetPhysicsWorldLock().ReaderCount(), 0);
    EXPECT_TRUE(input.supported);
    // Still held, and kept at the hand rather than left behind or fallen.
    EXPECT_EQ(crate->GetProperty(122).AsInt(), 1);
    const Vec4& t = player->behaviourCharacter.worldFromModel.translation;
    EXPECT_LT(Vec3DistanceSquared(crate->GetPosition(), MakeVec3(t.x, t.y, t.z)), 2.5f * 2.5f);
}

TEST_F(CharacterDispatch, PostGraphModifiersSeeEachQueuedEventOnceInQueueOrder) {
    AddFloor(false);
    MakePlayer(Vec4{0.0f, 0.0f, 0.0f, 0.0f});
    for (int32_t i = 0; i < 5; ++i) Step();
    // Two recorders: the second sees the queue as the first left it.
    BhvRef<BhvModifierList> list = BhvMake<BhvModifierList>();
    BhvRef<RecordingModifier> first = BhvMake<RecordingModifier>();
    BhvRef<RecordingModifier> second = BhvMake<RecordingModifier>();
    list->AddModifier(first.Get());
    list->AddModifier(second.Get());
    player->postGraphModifiers = list.Get();

    // Three mapped events, queued against the order of their ids, each tagged by its payload.
    const BhvEventIdMap& map = player->behaviourGraph->EventIdMap();
    std::vector<int32_t> ids;
    for (int32_t i = int32_t(map.internalToExternal.size()) - 1; i >= 0 && ids.size() < 3; --i)
        if (map.internalToExternal[size_t(i)] >= 0) ids.push_back(map.internalToExternal[size_t(i)]);
    ASSERT_EQ(ids.size(), 3u);
    int32_t tags[3] = {};
    for (size_t k = 0; k < 3; ++k)
        ASSERT_TRUE(player->behaviourCharacter.eventQueue.EnqueueExternal(ids[k], &tags[k], &map));
    Step();
    player->postGraphModifiers = nullptr;

    for (RecordingModifier* r : {first.Get(), second.Get()}) {
        SCOPED_TRACE(r == first.Get() ? "first" : "second");
        std::vector<std::pair<int32_t, const void*>> ours;
        for (const BhvEvent& e : r->seen)
            if (e.payload >= static_cast<void*>(tags) && e.payload < static_cast<void*>(tags + 3))
                ours.emplace_back(e.id, e.payload);
        ASSERT_EQ(ours.size(), 3u) << "each queued event once";
        for (size_t k = 0; k < 3; ++k) {
            EXPECT_EQ(ours[k].first, ids[k]) << "the game's id, in queue order";
            EXPECT_EQ(ours[k].second, &tags[k]);
        }
    }
    EXPECT_EQ(first->seen.size(), second->seen.size());
}

TEST_F(CharacterDispatch, AKnockedDownPlayerLiesUntilSettledThenGetsUpIntoIdle) {
    AddFloor(false);
    MakePlayer(Vec4{0.0f, 0.0f, 0.0f, 0.0f});
    for (int32_t i = 0; i < 10; ++i) Step();
    // No map in this world: the regions under the body are given by hand, as the step's refresh would.
    for (int32_t& r : player->regionUnderPoint) r = 0;
    {
        PhysicsWriteScope lock;
        player->RequestKnockDown();
    }
    ASSERT_EQ(StateName(), "Ragdoll");
    std::vector<std::string> visited{StateName()};
    float lyingTime = 0.0f, pelvisLying = 1e9f;
    for (int32_t i = 0; i < 240 && StateName() != "Idle_Graph"; ++i) {
        Step();
        if (StateName() == "Ragdoll") {
            lyingTime = player->ragdollTime;
            pelvisLying = std::min(pelvisLying, player->GetBoneBodyPosition(player->pelvisBone).z);
        }
        if (StateName() != visited.back()) visited.push_back(StateName());
    }
    EXPECT_EQ(visited, (std::vector<std::string>{"Ragdoll", "Get_Up", "Idle_Graph"}));
    EXPECT_GT(lyingTime, 1.6f - 0.5f * kCharacterDispatchStep) << "no get-up before the ragdoll has lain 1.6 s";
    EXPECT_LT(pelvisLying, 0.3f) << "lying on the floor, not held up";
    for (int32_t i = 0; i < 15; ++i) Step();
    EXPECT_TRUE(input.supported);
    EXPECT_GT(player->GetBoneBodyPosition(player->pelvisBone).z, 0.8f) << "standing again";

    // Over no region the get-up is refused and the player lies on.
    for (int32_t& r : player->regionUnderPoint) r = 0;
    {
        PhysicsWriteScope lock;
        player->RequestKnockDown();
    }
    ASSERT_EQ(StateName(), "Ragdoll");
    for (int32_t i = 0; i < 120; ++i) {
        for (int32_t& r : player->regionUnderPoint) r = -1;
        Step();
    }
    EXPECT_EQ(StateName(), "Ragdoll");
}

// The powers' activation (a throw, the column's hold) plays once and gives the figure back to the idle, where the
// player's lowering of the powers may start; a stick during it goes on into the aimed power stance.
TEST_F(CharacterDispatch, ThePowersActivationPlaysOnceOrGivesWayToAStick) {
    AddFloor(false);
    MakePlayer(Vec4{0.0f, 0.0f, 0.0f, 0.0f});
    for (int32_t i = 0; i < 10; ++i) Step();
    ASSERT_EQ(StateName(), "Idle_Graph");
    const auto activate = [&] {
        PhysicsWriteScope lock;
        return player->RequestEvent(173);  // "Activate"
    };
    ASSERT_EQ(activate(), 1);
    ASSERT_EQ(player->currentState, 106) << StateName();
    int32_t steps = 0;
    while (steps < 90 && player->currentState == 106) {
        Step();
        ++steps;
    }
    EXPECT_EQ(StateName(), "Idle_Graph");
    EXPECT_LE(steps, 30) << "the activation's clip is 0.8 s";
    ASSERT_EQ(activate(), 1);
    ASSERT_EQ(player->currentState, 106);
    input.stickUp = 0.5f;
    for (int32_t i = 0; i < 5 && player->currentState == 106; ++i) Step();
    EXPECT_EQ(StateName(), "Power_Idle_Target_Strafe_WP");
}

// 300 steps of a scripted stick on the authored player graph: half pushed walks, pushed home jogs, pulled back
// turns the player about, released stops it; each state reached through the drivers' own requests.
TEST_F(CharacterDispatch, AScriptedStickWalksJogsTurnsAboutAndStops) {
    AddFloor(false);
    MakePlayer(Vec4{0.0f, 0.0f, 0.0f, 0.0f});
    std::vector<std::string> visited{StateName()};
    Vec4 facingAfterTurn{};
    for (int32_t i = 0; i < 300; ++i) {
        input.stickUp = i < 45 ? 0.5f : i < 120 ? 1.0f : i < 200 ? -1.0f : 0.0f;
        Step();
        if (StateName() != visited.back()) visited.push_back(StateName());
        if (i == 199) facingAfterTurn = player->ComputeFacing();
    }
    const auto at = [&](const char* name) { return std::find(visited.begin(), visited.end(), name) - visited.begin(); };
    const auto reached = [&](const char* name) { return size_t(at(name)) < visited.size(); };
    ASSERT_TRUE(reached("Walk_Graph")) << ::testing::PrintToString(visited);
    ASSERT_TRUE(reached("Jog_Graph")) << ::testing::PrintToString(visited);
    const char* turn = reached("Turn_Left180") ? "Turn_Left180" : "Turn_Right180";
    ASSERT_TRUE(reached(turn)) << ::testing::PrintToString(visited);
    EXPECT_LT(at("Walk_Graph"), at("Jog_Graph"));
    EXPECT_LT(at("Jog_Graph"), at(turn));
    EXPECT_EQ(visited.back(), "Idle_Graph") << ::testing::PrintToString(visited);
    EXPECT_LT(facingAfterTurn.y, -0.9f) << "turned about to face the pulled stick";
    EXPECT_TRUE(input.supported);
}

// From standing, a stick held sideways or back turns the player on the spot (pushed home: the soft-start turns
// that step off while turning) and then walks or jogs her off where it points; the turn never holds her while the
// stick is held. Walking is 1.4 m/s, so 90 steps (3 s) leave time for a half turn and more than 1.5 m of walk.
TEST_F(CharacterDispatch, AStickHeldSidewaysOrBackFromStandingTurnsThenWalksOffThatWay) {
    struct Case {
        const char* what;
        float up, right;
        const char* turn;  // the turn the stick starts
        const char* move;  // the state she leaves it for
    } const cases[] = {
        {"90 degrees right, pushed home", 0.0f, 1.0f, "Right_Softstart_Turn", "Jog_Graph"},
        {"90 degrees left, pushed home", 0.0f, -1.0f, "Left_Softstart_Turn", "Jog_Graph"},
        {"180 degrees back, pushed home", -1.0f, 0.0f, "Right_Softstart_Turn", "Jog_Graph"},
        {"90 degrees left, half pushed", 0.0f, -0.6f, "Turn_Left_Blend", "Walk_Graph"},
        {"135 degrees back-right, half pushed", -0.42f, 0.42f, "Turn_Right_Blend", "Walk_Graph"},
    };
    AddFloor(false);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        if (player) {
            PhysicsWriteScope lock;
            player->RemoveFromWorld();
            player.reset();
        }
        input = CharacterStepInput{};
        MakePlayer(Vec4{0.0f, 0.0f, 0.0f, 0.0f});
        for (int32_t i = 0; i < 10; ++i) Step();
        ASSERT_EQ(StateName(), "Idle_Graph");
        std::vector<std::string> visited{StateName()};
        input.stickUp = k.up;
        input.stickRight = k.right;
        const Vec4& at = player->behaviourCharacter.worldFromModel.translation;
        Vec4 before{};
        for (int32_t i = 0; i < 90; ++i) {
            if (i == 75) before = at;
            Step();
            if (StateName() != visited.back()) visited.push_back(StateName());
        }
        const std::string trace = ::testing::PrintToString(visited);
        EXPECT_NE(std::find(visited.begin(), visited.end(), k.turn), visited.end()) << trace;
        EXPECT_EQ(StateName(), k.move) << trace;
        // The camera looks along +y with +x to its right: the stick's direction in the world.
        const float len = std::hypot(k.right, k.up);
        const float wantX = k.right / len, wantY = k.up / len;
        EXPECT_GT(std::hypot(at.x, at.y), 1.5f) << "from the start, after " << trace;
        const float dx = at.x - before.x, dy = at.y - before.y;
        const float moved = std::hypot(dx, dy);
        ASSERT_GT(moved, 0.2f) << "moving over the last half second";
        EXPECT_GT((dx * wantX + dy * wantY) / moved, 0.95f) << "moving where the stick points";
        EXPECT_TRUE(input.supported);
    }
}

// Aimed ("Into_Target_Stood" from standing: "Move_Walk_Target"), the stick's length weights her walk: with it at rest
// she stands where she is, pushed she steps where it points (ahead, aside, back) with her body kept to the aim.
// A reset marks the character as waiting for its first step (its room's collision may not be built yet, and its
// graph does not run until then); its first physics step ends the wait, and the next reset marks it again.
TEST_F(CharacterDispatch, AResetWaitsForTheNextStep) {
    AddFloor(false);
    MakePlayer(Vec4{0.0f, 0.0f, 0.0f, 0.0f});
    EXPECT_EQ(player->awaitingStep, 1);
    Step();
    EXPECT_EQ(player->awaitingStep, 0);
    for (int32_t i = 0; i < 5; ++i) Step();
    EXPECT_EQ(player->awaitingStep, 0);
    {
        PhysicsWriteScope lock;
        player->Reset(1.0f, Vec4{0.5f, 0.0f, 0.0f, 0.0f});
    }
    EXPECT_EQ(player->awaitingStep, 1);
    Step();
    EXPECT_EQ(player->awaitingStep, 0);
    EXPECT_EQ(StateName(), "Idle_Graph");
}

// A reset reads the fresh graph's state at once: its start, "Idle_Graph", whatever the character stood in before
// (the old state kept as the previous one). The ragdoll driver's reset leaves no control running, so the bodies'
// layers and the keyframed bones stay as they were until the first step's drive takes the state's controls: a
// limp body placed anew is not made a driven one before its graph has run.
TEST_F(CharacterDispatch, AResetTakesTheFreshGraphsStateAndItsControlsFromTheFirstStep) {
    struct Case {
        const char* what;
        bool knockDown;
        int32_t stepsAfter;
        const char* stateBefore;
        int32_t bodyLayerBefore;  // 3 driven by the animation, 5 limp
    } const cases[] = {
        {"standing", false, 0, "Idle_Graph", 3},
        {"just knocked down", true, 1, "Ragdoll", 5},
        {"lying limp", true, 20, "Ragdoll", 5},
    };
    AddFloor(false);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        if (player) {
            PhysicsWriteScope lock;
            player->RemoveFromWorld();
            player.reset();
        }
        MakePlayer(Vec4{0.0f, 0.0f, 0.0f, 0.0f});
        for (int32_t i = 0; i < 6; ++i) Step();
        for (int32_t& r : player->regionUnderPoint) r = 0;
        if (k.knockDown) {
            PhysicsWriteScope lock;
            player->RequestKnockDown();
        }
        for (int32_t i = 0; i < k.stepsAfter; ++i) Step();
        ASSERT_EQ(StateName(), k.stateBefore);
        BhvRagdollInstance* ragdoll = player->GetRagdollInstance();
        ASSERT_NE(ragdoll, nullptr);
        ASSERT_NE(player->keyframeBonesModifier, nullptr);
        PhysRigidBody* pelvis = ragdoll->BodyOfBone(player->ragdollBones.pelvis);
        ASSERT_NE(pelvis, nullptr);
        const auto bodyLayer = [&] { return PhysGroupFilter::LayerOf(pelvis->GetCollisionFilterInfo()); };
        ASSERT_EQ(bodyLayer(), k.bodyLayerBefore);
        const int32_t proxyLayerBefore = player->proxyLayer;
        const int32_t before = player->currentState, previousBefore = player->previousState;
        player->keyframeBonesModifier->keyframedBonesList = {1};  // a list the state's rule would not leave
        {
            PhysicsWriteScope lock;
            player->Reset(0.8f, Vec4{0.5f, 0.5f, 0.0f, 0.0f});
        }
        EXPECT_EQ(StateName(), "Idle_Graph");
        EXPECT_EQ(player->previousState, before == player->currentState ? previousBefore : before);
        EXPECT_EQ(bodyLayer(), k.bodyLayerBefore);
        EXPECT_EQ(player->proxyLayer, proxyLayerBefore);
        EXPECT_EQ(player->keyframeBonesModifier->keyframedBonesList, std::vector<int16_t>{1});
        Step();
        EXPECT_EQ(StateName(), "Idle_Graph");
        EXPECT_EQ(bodyLayer(), 3) << "driven by the rigid-body controls";
        EXPECT_EQ(player->proxyLayer, 2);
        EXPECT_EQ(player->keyframeBonesModifier->keyframedBonesList.size(), size_t(ragdoll->BoneCount()))
            << "every bone keyframed in an ordinary state";
    }
}

TEST_F(CharacterDispatch, AimedSheStandsWithTheStickAtRestAndStepsWhereItPoints) {
    struct Case {
        const char* what;
        float up, right;
    } const cases[] = {
        {"the stick at rest", 0.0f, 0.0f},  {"ahead", 1.0f, 0.0f}, {"right", 0.0f, 1.0f},
        {"back", -1.0f, 0.0f},              {"left, half pushed", 0.0f, -0.5f},
    };
    AddFloor(false);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        if (player) {
            PhysicsWriteScope lock;
            player->RemoveFromWorld();
            player.reset();
        }
        input = CharacterStepInput{};
        MakePlayer(Vec4{0.0f, 0.0f, 0.0f, 0.0f});
        for (int32_t i = 0; i < 10; ++i) Step();
        ASSERT_EQ(StateName(), "Idle_Graph");
        input.pistolDrawn = 1;
        input.aimMode = 1;
        input.aimDirection = Vec4{0.0f, 1.0f, 0.0f, 0.0f};
        {
            PhysicsWriteScope lock;
            ASSERT_EQ(player->RequestEvent(75), 1);
        }
        for (int32_t i = 0; i < 20; ++i) Step();
        ASSERT_EQ(StateName(), "Move_Walk_Target");
        const Vec4& at = player->behaviourCharacter.worldFromModel.translation;
        const Vec4 before = at;
        input.stickUp = k.up;
        input.stickRight = k.right;
        std::vector<std::string> visited{StateName()};
        for (int32_t i = 0; i < 45; ++i) {
            Step();
            if (StateName() != visited.back()) visited.push_back(StateName());
        }
        EXPECT_EQ(StateName(), "Move_Walk_Target") << ::testing::PrintToString(visited);
        const float dx = at.x - before.x, dy = at.y - before.y;
        const float moved = std::hypot(dx, dy);
        const Vec4 f = player->ComputeFacing();
        EXPECT_GT(f.y, 0.99f) << "her body stays turned to the aim";
        const float len = std::hypot(k.up, k.right);
        if (len == 0.0f) {
            EXPECT_LT(moved, 0.01f) << "standing aimed, she stays put";
            continue;
        }
        // 1.5 s at 1.2 m/s when pushed home, the stick's smoothing and the blend from the stand taking some of it.
        EXPECT_GT(moved, len * 0.8f);
        EXPECT_LT(moved, len * 1.8f + 0.2f);
        EXPECT_GT((dx * k.right + dy * k.up) / (len * moved), 0.95f) << "stepping where the stick points";
    }
}

// A heading given at a reset stays while the character stands: the step turns it only by its own turn.
TEST_F(CharacterDispatch, AHeadingIsKeptAcrossStepsWithoutATurn) {
    AddFloor(false);
    MakePlayer(Vec4{0.0f, 0.0f, 0.0f, 0.0f});
    {
        PhysicsWriteScope lock;
        player->Reset(1.5707964f, Vec4{0.0f, 0.0f, 0.0f, 0.0f});
    }
    for (int32_t i = 0; i < 30; ++i) Step();
    const Vec4 f = player->ComputeFacing();
    EXPECT_NEAR(f.x, -1.0f, 1e-3f);
    EXPECT_NEAR(f.y, 0.0f, 1e-3f);
}

TEST(CharacterDispatchSkip, OutOfWorldAndUnsetControllersDoNotStep) {
    CharacterStepInput input{};
    input.stepTime = 0.5f;
    CharacterController unset;  // no graph, no context
    const int32_t before = CharacterController::SkippedStepCount();
    EXPECT_EQ(unset.PhysicsStep(input), 0);
    EXPECT_EQ(CharacterController::SkippedStepCount(), before + 1);
    EXPECT_EQ(input.stepTime, 0.5f);

    CharacterController out;
    out.outOfWorld = true;
    EXPECT_EQ(out.PhysicsStep(input), 0);
    EXPECT_EQ(CharacterController::SkippedStepCount(), before + 1) << "out of the world is not a fault";
    EXPECT_EQ(input.stepTime, 0.5f);
}

}  // namespace

// The behaviour reset at a pose, on the demo's player lying in ragdoll: nothing happens outside
// "Ragdoll"; a recovery restarts the graph from its start state at the ragdoll's own pose, puts the
// proxy at the new place at rest, keeps the queued events for the graph after the post-graph
// modifiers saw them, and clears the old behaviour's timers. A pose from outside that does not fit
// the ragdoll is refused and changes nothing.
TEST_F(CharacterDispatch, RecoveringFromRagdollRestartsTheGraphAtTheRagdollsPoseElsewhere) {
    AddFloor(false);
    MakePlayer(Vec4{0.0f, 0.0f, 0.0f, 0.0f});
    for (int32_t i = 0; i < 5; ++i) Step();
    const int32_t startState = player->currentState;
    ASSERT_NE(startState, 7);
    const Vec3 standing = player->proxy->GetPosition();
    {
        PhysicsWriteScope lock;
        EXPECT_FALSE(player->RecoverFromRagdoll(Vec4{3.0f, 0.0f, 0.0f, 0.0f}));
    }
    EXPECT_EQ(player->currentState, startState);
    EXPECT_EQ(Vec3DistanceSquared(player->proxy->GetPosition(), standing), 0.0f);

    {
        PhysicsWriteScope lock;
        for (int32_t i = 0; i < 3; ++i) player->regionUnderPoint[i] = 5;  // over the map: a short fall may ragdoll
        ASSERT_EQ(player->RequestEvent(9), 1);  // "Into_Ragdoll"
    }
    for (int32_t i = 0; i < 60 && player->currentState != 7; ++i) Step();
    ASSERT_EQ(player->currentState, 7) << StateName();
    for (int32_t i = 0; i < 10; ++i) Step();

    BhvRef<BhvModifierList> list = BhvMake<BhvModifierList>();
    BhvRef<RecordingModifier> recorder = BhvMake<RecordingModifier>();
    list->AddModifier(recorder.Get());
    player->postGraphModifiers = list.Get();
    const BhvEventIdMap& map = player->behaviourGraph->EventIdMap();
    ASSERT_TRUE(player->behaviourCharacter.eventQueue.EnqueueExternal(9, nullptr, &map));
    player->lastWaterDepth = 0.5f;
    player->descentTime = 1.0f;
    player->gripPointA = Vec4{1.0f, 1.0f, 1.0f, 0.0f};
    ASSERT_GT(player->ragdollTime, 0.0f);

    const int32_t bones = player->GetRagdollBoneCount();
    ASSERT_GT(bones, 0);
    std::vector<BhvQsTransform> lying(static_cast<size_t>(bones));
    BhvQsTransform at{};
    ASSERT_TRUE(player->GetRagdollPoseModelSpace(at, lying.data()));
    BhvQsTransform elsewhere = at;
    elsewhere.translation.x += 1.0f;

    {
        PhysicsWriteScope lock;
        // Poses that do not fit are refused first, with nothing changed.
        EXPECT_FALSE(player->ResetBehaviourAtPose(lying.data(), bones - 1, elsewhere));
        std::vector<BhvQsTransform> broken = lying;
        broken[0].translation.y = std::nanf("");
        EXPECT_FALSE(player->ResetBehaviourAtPose(broken.data(), bones, elsewhere));
        EXPECT_EQ(player->currentState, 7);
        EXPECT_TRUE(recorder->seen.empty());

        ASSERT_TRUE(player->RecoverFromRagdoll(elsewhere.translation));
    }
    // The pose it generated is the character's own, not one gone with the reset's frame.
    ASSERT_NE(player->generatorOutput, nullptr);
    EXPECT_EQ(player->behaviourCharacter.generatedPose, player->generatorOutput.get());
    player->postGraphModifiers = nullptr;
    EXPECT_EQ(player->currentState, startState) << StateName();
    EXPECT_EQ(recorder->seen.size(), 1u);
    EXPECT_EQ(player->behaviourCharacter.eventQueue.Count(), 1);
    const Vec3 p = player->proxy->GetPosition();
    EXPECT_NEAR(p.x, elsewhere.translation.x, 1e-5f);
    EXPECT_NEAR(p.y, elsewhere.translation.y, 1e-5f);
    EXPECT_NEAR(p.z, elsewhere.translation.z, 1e-5f);
    EXPECT_EQ(Vec3DistanceSquared(player->proxy->GetLinearVelocity(), MakeVec3(0, 0, 0)), 0.0f);
    EXPECT_NEAR(player->behaviourCharacter.worldFromModel.translation.x, elsewhere.translation.x, 1e-5f);
    EXPECT_EQ(player->lastWaterDepth, 0.0f);
    EXPECT_EQ(player->descentTime, 0.0f);
    EXPECT_EQ(player->ragdollTime, 0.0f);
    EXPECT_EQ(player->gripPointA.x, 0.0f);
    // The ragdoll lies as it lay, one metre on.
    std::vector<BhvQsTransform> after(static_cast<size_t>(bones));
    player->GetRagdollInstance()->GetPoseModelSpace(after.data(), player->behaviourCharacter.worldFromModel);
    for (int32_t b = 0; b < bones; ++b) {
        EXPECT_NEAR(after[size_t(b)].translation.x, lying[size_t(b)].translation.x, 1e-3f) << b;
        EXPECT_NEAR(after[size_t(b)].translation.z, lying[size_t(b)].translation.z, 1e-3f) << b;
    }
    player->behaviourCharacter.eventQueue.Clear();
    for (int32_t i = 0; i < 3; ++i) Step();
    EXPECT_NE(player->currentState, 7);
}

// The demo's soldier takes the AI's idle-task requests through the one request path: cower (331)
// and rest (332) lead to 420 and 421 and hold there through the blend and after it; leave (72)
// brings it back to the stand (0). A request the graph routes is carried out, not refused.
TEST_F(CharacterDispatch, TheDemoSoldierCowersRestsAndStandsAgainOnTheAIsRequests) {
    MakeDemoSoldier();
    ASSERT_FALSE(HasFatalFailure());
    for (int32_t i = 0; i < 5; ++i) Step();
    ASSERT_EQ(player->currentState, 0) << StateName();
    const struct {
        int32_t request;
        int32_t state;
        const char* name;
    } steps[] = {{331, 420, "Incoming"}, {72, 0, "Idle"}, {332, 421, "Exhausted"}, {72, 0, "Idle"}};
    for (const auto& s : steps) {
        SCOPED_TRACE(s.request);
        {
            PhysicsWriteScope lock;
            ASSERT_EQ(player->RequestEvent(s.request), 1);
        }
        EXPECT_EQ(player->currentState, s.state) << StateName();
        for (int32_t i = 0; i < 30; ++i) Step();  // a second: the blend is over
        EXPECT_EQ(player->currentState, s.state) << StateName();
        EXPECT_EQ(StateName(), s.name);
    }
}

// The water's own request switches the proxy by its table of cases and sends the event: from the falling shape (19)
// any shape is set; from the sneaking shape (14) the standing one only once the step released it, and the stance
// comes back with it; a tall shape (13) is set with the stance on; a shape that is already in use is left alone.
TEST_F(CharacterDispatch, TheWatersRequestSetsTheProxyShapeByItsCases) {
    AddFloor(false);
    MakePlayer(Vec4{0.0f, 0.0f, 0.0f, 0.0f});
    ASSERT_FALSE(HasFatalFailure());
    for (int32_t i = 0; i < 5; ++i) Step();
    ASSERT_EQ(player->currentState, 0) << StateName();
    const struct {
        int32_t prev;
        uint8_t released;  // the shape-14 release of the last step
        float stance;
        int32_t event;
        int sent;
        int32_t shape;
        float stanceAfter;
    } cases[] = {
        {19, 0, 0.0f, 14, 1, 1, 0.0f},   // falling: shape 1 set, the stance untouched
        {14, 0, 0.0f, 0, 0, 14, 0.0f},   // sneaking, not released: dropped
        {14, 1, 0.0f, 0, 1, 0, 1.0f},    // released: standing, the stance back
        {2, 0, 0.0f, 11, 1, 13, 1.0f},   // case 1: set, the stance on
        {13, 0, 0.0f, 11, 1, 13, 0.0f},  // already in use: nothing switched
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(::testing::Message() << "from shape " << k.prev << " event " << k.event);
        PhysicsWriteScope lock;
        ASSERT_EQ(player->SetProxyShape(k.prev), 1);
        player->behaviourBit30Clear = k.released;
        player->stanceToggle = k.stance;
        EXPECT_EQ(player->RequestWaterEvent(k.event), k.sent);
        EXPECT_EQ(player->proxyShapeIndex, k.shape);
        EXPECT_EQ(player->stanceToggle, k.stanceAfter);
    }
}

// The movement record: the demo soldier held on its stick leaves its idle state before the record calls it driven
// (so an idle character with mode 1 is one that does not follow its stick); a released stick stands it down; a
// swimming character's stick is mode 2.
TEST_F(CharacterDispatch, TheDemoSoldierWalksOffItsStickBeforeItsMovementRecordCallsItDriven) {
    MakeDemoSoldier();
    ASSERT_FALSE(HasFatalFailure());
    input.cameraForward[1] = 1.0f;
    input.cameraRight[0] = 1.0f;
    for (int32_t i = 0; i < 5; ++i) Step();
    ASSERT_EQ(player->currentState, 0) << StateName();
    EXPECT_EQ(player->movement.mode, 0);
    input.stickUp = 0.5f;
    int32_t idleWhileDriven = 0;
    for (int32_t i = 0; i < 45; ++i) {
        Step();
        idleWhileDriven += player->currentState == 0 && player->movement.mode == 1 ? 1 : 0;
    }
    EXPECT_EQ(idleWhileDriven, 0);
    EXPECT_EQ(player->movement.mode, 1);
    EXPECT_NE(player->currentState, 0) << StateName();
    input.stickUp = 0.0f;
    Step();
    EXPECT_EQ(player->movement.mode, 0);
    EXPECT_EQ(player->movement.drivenSteps, 0);
    // The record alone, by stick and state.
    struct Case {
        int32_t state;
        float stick;
        int32_t steps;
        int32_t mode;
    };
    for (const Case& k : {Case{0, 0.5f, 9, 0}, Case{0, 0.5f, 10, 1}, Case{0, 0.0f, 20, 0}, Case{104, 0.5f, 20, 2},
                          Case{104, 0.0f, 1, 0}}) {
        SCOPED_TRACE(testing::Message() << "state " << k.state << ", stick " << k.stick << ", " << k.steps << " steps");
        player->movement = {};
        player->currentState = k.state;
        CharacterStepInput in{};
        in.stickRight = k.stick;
        for (int32_t i = 0; i < k.steps; ++i) player->UpdateMovementRecord(in);
        EXPECT_EQ(player->movement.mode, k.mode);
    }
}

// A bump (event "Collide" 369, the AI's reaction to another body touching the soldier's) takes the walking demo soldier
// into his Collide state (428) for a short flinch, and his stick then walks him on: a bump that held him for his idle
// clip's 4 s outlasted the AI's 3 s headway check, and every walk that met another soldier failed. A bump asked for
// again while he flinches (the bodies still touching) starts no second flinch.
TEST_F(CharacterDispatch, TheDemoSoldierBumpedWhileWalkingFlinchesBrieflyAndWalksOn) {
    MakeDemoSoldier();
    ASSERT_FALSE(HasFatalFailure());
    input.cameraForward[1] = 1.0f;
    input.cameraRight[0] = 1.0f;
    struct Case {
        const char* what;
        bool bumpEveryStep;  // asked again at every step while in the Collide state
    };
    for (const Case& k : {Case{"one bump", false}, Case{"bumped at every step", true}}) {
        SCOPED_TRACE(k.what);
        input.stickUp = 0.5f;
        for (int32_t i = 0; i < 30 && player->currentState != 1; ++i) Step();
        ASSERT_EQ(player->currentState, 1) << StateName();
        {
            PhysicsWriteScope lock;
            EXPECT_EQ(player->RequestEvent(369), 1);
        }
        int32_t steps = 0;
        bool collided = false;
        for (; steps < 90; ++steps) {
            Step();
            collided = collided || player->currentState == 428;
            if (collided && player->currentState != 428) break;
            if (k.bumpEveryStep && player->currentState == 428) {
                PhysicsWriteScope lock;
                player->RequestEvent(369);
            }
        }
        EXPECT_TRUE(collided);
        EXPECT_LT(steps, 30) << "still in " << StateName();
        for (int32_t i = 0; i < 15; ++i) Step();
        EXPECT_EQ(player->currentState, 1) << StateName();
        input.stickUp = 0.0f;
        for (int32_t i = 0; i < 15; ++i) Step();
    }
}

// The cover trigger's entries (events "Cover_Left" 153, "Cover_Right" 154 and the sides' 155 and 156) take the demo
// soldier from the states that may start one into his entry state, and its end on into that side's cover idle; from there his aim
// leans out and back in well within the AI's peek.
TEST_F(CharacterDispatch, TheDemoSoldierEntersCoverFromTheFrontAndLeansOutOfIt) {
    struct Case {
        const char* what;
        int32_t fromEvent, fromState, event, entry, idle;
    } const cases[] = {
        {"left, from the idle", -1, 0, 153, 54, 58},
        {"right, from the idle", -1, 0, 154, 55, 59},
        {"left, strafing", 136, 118, 153, 54, 58},
        {"right, strafing", 136, 118, 154, 55, 59},
        {"the left side, strafing", 136, 118, 155, 56, 58},
        {"the right side, from the idle", -1, 0, 156, 57, 59},
    };
    AddFloor(false);
    SetAnimationPoolFolder("havokbehaviour\\animationpool\\cindr_eng_shotgun", 2);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        if (player) {
            PhysicsWriteScope lock;
            player->RemoveFromWorld();
            player.reset();
        }
        input = CharacterStepInput{};
        MakeCharacter("havokbehaviour\\Terrorist_SG", "Terrorist", "characters\\Terrorist_Ragdoll_v02.hkx",
                      "characters\\Terrorist_Ragdoll_v02.hkx", kGraphSetTerrorist, 2, Vec4{0.0f, 0.0f, 0.0f, 0.0f});
        ASSERT_FALSE(HasFatalFailure());
        input.cameraForward[1] = 1.0f;
        input.cameraRight[0] = 1.0f;
        input.getUpRequest = 1;
        for (int32_t i = 0; i < 5; ++i) Step();
        if (k.fromEvent >= 0) {
            PhysicsWriteScope lock;
            ASSERT_EQ(player->RequestEvent(k.fromEvent), 1) << StateName();
        }
        for (int32_t i = 0; i < 3; ++i) Step();
        ASSERT_EQ(player->currentState, k.fromState) << StateName();
        std::vector<int32_t> seen{player->currentState};
        {
            PhysicsWriteScope lock;
            player->RequestEvent(k.event);
        }
        if (player->currentState != seen.back()) seen.push_back(player->currentState);
        for (int32_t i = 0; i < 45; ++i) {
            Step();
            if (player->currentState != seen.back()) seen.push_back(player->currentState);
        }
        EXPECT_EQ(seen, (std::vector<int32_t>{k.fromState, k.entry, k.idle}));
        EXPECT_TRUE(player->IsInCover()) << StateName();
        // Aiming from the idle leans out to the side's aim pose, which holds; letting go leans back into the idle.
        const int32_t peer = k.idle == 58 ? 64 : 70;
        input.aimMode = 2;
        seen = {player->currentState};
        for (int32_t i = 0; i < 45; ++i) {
            Step();
            if (player->currentState != seen.back()) seen.push_back(player->currentState);
        }
        input.aimMode = 0;
        for (int32_t i = 0; i < 45; ++i) {
            Step();
            if (player->currentState != seen.back()) seen.push_back(player->currentState);
        }
        EXPECT_EQ(seen, (std::vector<int32_t>{k.idle, peer, peer + 2, peer + 4, k.idle}));
    }
}

// A strafing soldier keeps facing where its look stick points and moves where its move stick points, both world
// directions; the last case is the fight's guard, facing his target and backing round the cargo stack.
TEST_F(CharacterDispatch, TheDemoSoldierStrafesWhereItsWorldStickPointsWhateverItFaces) {
    struct Case {
        const char* what;
        float faceX, faceY, moveX, moveY;
    } const cases[] = {
        {"ahead", 0.0f, 1.0f, 0.0f, 1.0f},
        {"right", 0.0f, 1.0f, 1.0f, 0.0f},
        {"back", 0.0f, 1.0f, 0.0f, -1.0f},
        {"left", 0.0f, 1.0f, -1.0f, 0.0f},
        {"back-right, facing +x", 1.0f, 0.0f, -0.70710677f, -0.70710677f},
        {"backing away, facing his target", -0.96f, -0.28f, 0.94f, 0.33f},
    };
    AddFloor(false);
    SetAnimationPoolFolder("havokbehaviour\\animationpool\\cindr_eng_shotgun", 2);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        if (player) {
            PhysicsWriteScope lock;
            player->RemoveFromWorld();
            player.reset();
        }
        input = CharacterStepInput{};
        MakeCharacter("havokbehaviour\\Terrorist_SG", "Terrorist", "characters\\Terrorist_Ragdoll_v02.hkx",
                      "characters\\Terrorist_Ragdoll_v02.hkx", kGraphSetTerrorist, 2, Vec4{0.0f, 0.0f, 0.0f, 0.0f});
        ASSERT_FALSE(HasFatalFailure());
        const float faceLength = std::hypot(k.faceX, k.faceY);
        const float fx = k.faceX / faceLength, fy = k.faceY / faceLength;
        {
            PhysicsWriteScope lock;
            // A heading of 0 faces +y; headings turn to the left.
            player->Reset(std::atan2(-fx, fy), Vec4{0.0f, 0.0f, 0.0f, 0.0f});
        }
        input.cameraForward[1] = 1.0f;
        input.cameraRight[0] = 1.0f;
        input.getUpRequest = 1;
        for (int32_t i = 0; i < 5; ++i) Step();
        {
            PhysicsWriteScope lock;
            ASSERT_EQ(player->RequestEvent(136), 1) << StateName();  // into the idle strafe
        }
        input.stickRight = k.moveX, input.stickUp = k.moveY;
        input.lateralStick = fx, input.verticalStick = fy;
        const Vec4& at = player->behaviourCharacter.worldFromModel.translation;
        Vec4 before{};
        int32_t strafing = 0;
        for (int32_t i = 0; i < 60; ++i) {
            if (i == 30) before = at;
            Step();
            strafing += StateName() == "Strafe" ? 1 : 0;
        }
        EXPECT_GE(strafing, 50) << "ends in " << StateName();
        const float dx = at.x - before.x, dy = at.y - before.y, moved = std::hypot(dx, dy);
        const float moveLength = std::hypot(k.moveX, k.moveY);
        ASSERT_GT(moved, 0.3f) << "over the last second";
        EXPECT_GT((dx * k.moveX + dy * k.moveY) / (moved * moveLength), 0.95f)
            << "moved along (" << dx / moved << ", " << dy / moved << ")";
        EXPECT_GT(player->facing.x * fx + player->facing.y * fy, 0.95f)
            << "faces (" << player->facing.x << ", " << player->facing.y << ")";
    }
}

// A soldier aiming (state 39 "Target_Pistol") at a target far off his body turns on the spot to face it: the AI's
// aimed stance gives the way to the target as the stick while it lies more than 0.8 rad off the facing (and asks
// for the aimed stance again from the idle a turn ends in), with no aim mode, which would hold the turn. Before, he
// only strafed toward it and never turned.
TEST_F(CharacterDispatch, TheDemoSoldierAimingAtATargetFarOffTurnsOnTheSpotToFaceIt) {
    struct Case {
        const char* what;
        float degrees;  // the target's way from his facing (+y), positive to the left
    } const cases[] = {
        {"60 to the right", -60.0f}, {"110 to the left", 110.0f},  {"120 to the right", -120.0f},
        {"125 to the left", 125.0f}, {"130 to the right", -130.0f}, {"165 to the left", 165.0f},
    };
    AddFloor(false);
    SetAnimationPoolFolder("havokbehaviour\\animationpool\\cindr_eng_shotgun", 2);
    constexpr float kStickAngle = 0.8f;  // radians off, past which the aimed stance gives the stick
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        if (player) {
            PhysicsWriteScope lock;
            player->RemoveFromWorld();
            player.reset();
        }
        input = CharacterStepInput{};
        MakeCharacter("havokbehaviour\\Terrorist_SG", "Terrorist", "characters\\Terrorist_Ragdoll_v02.hkx",
                      "characters\\Terrorist_Ragdoll_v02.hkx", kGraphSetTerrorist, 2, Vec4{0.0f, 0.0f, 0.0f, 0.0f});
        ASSERT_FALSE(HasFatalFailure());
        input.cameraForward[1] = 1.0f;
        input.cameraRight[0] = 1.0f;
        input.getUpRequest = 1;
        for (int32_t i = 0; i < 5; ++i) Step();
        {
            PhysicsWriteScope lock;
            ASSERT_EQ(player->RequestEvent(35), 1) << StateName();  // into the aimed stance
        }
        for (int32_t i = 0; i < 8; ++i) Step();
        ASSERT_EQ(StateName(), "Target_Pistol");
        const float a = k.degrees * 0.017453292f;
        const float wx = -std::sin(a), wy = std::cos(a);  // a heading of 0 faces +y; positive turns to the left
        const Vec4 start = player->behaviourCharacter.worldFromModel.translation;
        int32_t strafing = 0, turning = 0;
        for (int32_t i = 0; i < 150; ++i) {
            const float fl = std::hypot(player->facing.x, player->facing.y);
            const float cosOff = (player->facing.x * wx + player->facing.y * wy) / fl;
            const bool far = std::acos(std::fmin(1.0f, std::fmax(-1.0f, cosOff))) > kStickAngle;
            input.stickRight = far ? wx : 0.0f, input.stickUp = far ? wy : 0.0f;
            input.aimMode = 0;
            if (StateName() == "Idle") {
                PhysicsWriteScope lock;
                player->RequestEvent(35);
            }
            Step();
            const std::string s = StateName();
            strafing += s == "Walk_Strafe" || s == "Strafe" ? 1 : 0;
            turning += s.rfind("Turn_", 0) == 0 ? 1 : 0;
        }
        EXPECT_GT(turning, 0) << "never turned";
        const float fl = std::hypot(player->facing.x, player->facing.y);
        const float cosEnd = (player->facing.x * wx + player->facing.y * wy) / fl;
        EXPECT_GT(cosEnd, std::cos(kStickAngle))
            << "faces (" << player->facing.x << ", " << player->facing.y << "), wanted (" << wx << ", " << wy << ")";
        EXPECT_EQ(StateName(), "Target_Pistol");
        const Vec4& at = player->behaviourCharacter.worldFromModel.translation;
        EXPECT_LT(std::hypot(at.x - start.x, at.y - start.y), 0.5f) << "strafed away, " << strafing << " strafe steps";
    }
}

// The end boss head's shell bodies follow its animation bones where the head stands in the world, not at their
// model-space places about the origin.
TEST_F(CharacterDispatch, TheBossHeadsShellFollowsItsBonesWhereTheHeadStands) {
    SetAnimationPoolFolder("havokbehaviour\\animationpool\\PYRAHead", 8);
    const Vec4 at{6.0f, -4.0f, 3.0f, 0.0f};
    MakeCharacter("havokbehaviour\\PYRAHead", "PYRAHEad.hkx", "characters\\PYRAHead_Ragdoll.hkx",
                  "characters\\PYRAHead_Ragdoll.hkx", kGraphSetPyraHead, 8, at);
    ASSERT_NE(player->GetRagdollInstance(), nullptr);
    for (int32_t i = 0; i < 3; ++i) Step();
    PhysicsWriteScope lock;
    // The head's target, the one pair of the snap its ragdoll names.
    const int16_t shell = player->FindRagdollBone("Ragdoll_Target_Main01");
    const int32_t bone = player->FindBone("Target_Main");
    PhysRigidBody* body = shell >= 0 ? player->GetRagdollBodyOfBone(shell) : nullptr;
    ASSERT_NE(body, nullptr);
    ASSERT_GE(bone, 0);
    // The sample the step wrote (the upkeep's flip makes it the current one); the world step after the snap moves a
    // body it set still by one step of gravity at most.
    const Vec3 p = body->GetPosition();
    const Vec4 sample = player->GetPoseBonePosition(bone, false);
    EXPECT_LT(std::hypot(p.x - at.x, p.y - at.y), 3.0f) << "the shell at (" << p.x << ", " << p.y << ")";
    EXPECT_NEAR(p.x, sample.x / 100.0f, 0.05f);
    EXPECT_NEAR(p.y, sample.y / 100.0f, 0.05f);
    EXPECT_NEAR(p.z, sample.z / 100.0f, 0.05f);
}
