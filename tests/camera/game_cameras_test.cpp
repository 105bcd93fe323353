#include "camera/game_cameras.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "app/core/console.h"
#include "app/core/console_handler.h"
#include "camera/camera_shake.h"
#include "camera/camera_slots.h"
#include "camera/camera_transition.h"
#include "camera/chase_camera.h"
#include "camera/chase_target.h"
#include "camera/map_cameras.h"
#include "camera/net_camera.h"
#include "ai/actors/actor_lists.h"
#include "ai/actors/actor_manager.h"
#include "game/dev_files.h"
#include "game/game_flow.h"
#include "world/map.h"
#include "world/uid_table.h"
#include "world/regions/region_view.h"
#include "world/sections/demo_act.h"
#include "world/sections/map_data.h"

extern ZWMap* g_ZWLiveMap;

namespace {

constexpr float kQuarterPi = 0.7853982f;

std::vector<std::string>* g_lines = nullptr;
void Capture(int, const char* text, int) {
    if (g_lines) g_lines->push_back(text);
}

class GameCameras : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_EQ(InstallGameCameras(), 1); }
    void SetUp() override {
        InstallCameraServices();
        GetActorManager()->Reset();
        saved = MainMenuCamera;
        savedWords = StartupCameraWords;
        MainMenuCamera = {};
        StartupCameraWords = 0;
        map = std::make_unique<ZWMap>();
        const std::vector<uint8_t> bytes = ZWMakeDemoActFile();
        ASSERT_EQ(ZWLoadActData(*map, bytes.data(), bytes.size()).code, kZWMapDataOk);
        map->SelectArea(0);
        ASSERT_EQ(CreateGameCameras(*map), 1);
        g_lines = &lines;
        previousHook = SetConsoleForwardHook(Capture);
    }
    void TearDown() override {
        g_ChaseControllerHooks = {};
        SetConsoleForwardHook(previousHook);
        g_lines = nullptr;
        MainMenuCamera = saved;
        StartupCameraWords = savedWords;
        GetActorManager()->Reset();
        map->ClearContents();
    }
    ZWCameraObject* Cam(int slot) { return GetCameraObject(*map, slot); }
    int CurrentSlot() { return map->GetCameraSlot(map->m_defaultCameraId); }
    bool Printed(const std::string& text) {
        for (const std::string& l : lines)
            if (l.find(text) != std::string::npos) return true;
        return false;
    }
    // A stand-in actor the player cameras follow, in room 1 facing +x, with a controller that stands where the
    // actor stands (no behaviour state).
    int32_t FollowedActor() {
        CActor* a = GetActorManager()->CreateActor(ActorType_Player, "figure_box");
        a->m_vPosition = MakeVec3(300, 250, 0);
        a->m_vFacing = MakeVec3(1, 0, 0);
        PlayerActorSetup(*a);
        g_ChaseControllerHooks.readController = [](int32_t id, ChaseControllerState* out) {
            const CActor* actor = GetActorManager()->FindActorById(id);
            if (!actor) return 0;
            *out = {};
            out->behaviourState = out->secondaryState = -1;
            out->position = out->rootPosition = out->primaryBone = out->secondaryBone = actor->GetPosition();
            out->facing = out->moveFacing = actor->m_vFacing;
            out->side = MakeVec3(actor->m_vFacing.y, -actor->m_vFacing.x, 0.0f);
            return 1;
        };
        return a->m_iId;
    }
    std::unique_ptr<ZWMap> map;
    MainMenuCameraRecord saved = {};
    int32_t savedWords = 0;
    std::vector<std::string> lines;
    ConsoleForwardHook previousHook = nullptr;
};

}  // namespace

TEST_F(GameCameras, SevenCamerasInTheirOrderWithTheDefaultIdOnTheFreeCamera) {
    const GameCameraSlots& s = g_GameCameraSlots;
    const struct {
        int slot;
        const char* name;
        bool alwaysUpdate;
    } cameras[] = {{s.thirdPerson, "3rdPersonCam", false}, {s.zept, "ZEPTCam", false},
                   {s.gun, "GunCam", false},                {s.remote, "RemoteCam", false},
                   {s.net, "NetCam", true},                 {s.sequence1, "SequenceCam1", false},
                   {s.sequence2, "SequenceCam2", false}};
    for (int i = 0; i < 7; ++i) {
        SCOPED_TRACE(cameras[i].name);
        EXPECT_EQ(cameras[i].slot, i + 1);
        ZWCameraObject* c = Cam(cameras[i].slot);
        ASSERT_NE(c, nullptr);
        EXPECT_STREQ(c->GetName(), cameras[i].name);
        EXPECT_TRUE(c->TestFlags(ZWCameraFlags::InheritViewOnActivate));
        EXPECT_EQ(c->TestFlags(ZWCameraFlags::AlwaysUpdate), cameras[i].alwaysUpdate);
        EXPECT_FLOAT_EQ(c->GetFov(), kQuarterPi);
        EXPECT_EQ(c->GetAuxValue(), 0.0f);
    }
    EXPECT_NE(dynamic_cast<QenSequenceCamera*>(Cam(s.sequence1)), nullptr);
    auto* net = dynamic_cast<QenNetCamera*>(Cam(s.net));
    ASSERT_NE(net, nullptr);
    EXPECT_EQ(net->collisionMap, map.get());
    EXPECT_EQ(map->m_activeCameraSlot, s.net);
    EXPECT_EQ(CurrentSlot(), s.net);
    EXPECT_EQ(GetCurrentGameCamera(*map), net);
}

// Play starts in the free camera at the act's start camera and shows "MapCam", built from that record, for 3 s;
// then, once the followed actor exists, the default id moves to the third-person camera with a blend: the shown
// eye glides down from the corner to the chase camera's place behind the actor, the mode's base distance behind
// its facing and base height above its focus (45 units above its feet), looking at that focus.
TEST_F(GameCameras, PlayOpensOnTheMapCameraThenGlidesToTheThirdPersonCamera) {
    ASSERT_EQ(StartPlayCameras(*map), 1);
    EXPECT_TRUE(Printed("View: camera \"NetCam\" at (380, 380, -250) looking at (379.391, 379.391, -249.492)"));
    EXPECT_TRUE(Printed("View: camera \"MapCam\" from record 8003"));
    ZWCameraObject* mapCam = GetCurrentGameCamera(*map);
    ASSERT_NE(mapCam, nullptr);
    EXPECT_STREQ(mapCam->GetName(), "MapCam");
    const int32_t id = FollowedActor();
    for (int i = 0; i < 60; ++i) UpdateGameCameras(*map, 1.0f);
    EXPECT_EQ(GetCurrentGameCamera(*map), mapCam) << "the opening shows the map camera for 3 s";
    EXPECT_NEAR(Vec3Length(Vec3Sub(mapCam->GetPosition(), MakeVec3(380, 380, -250))), 0.0f, 0.1f);
    const Vec3 look = Vec3Normalise(Vec3Sub(mapCam->GetTarget(), mapCam->GetPosition()));
    EXPECT_NEAR(Vec3Dot(look, Vec3Normalise(MakeVec3(-0.6f, -0.6f, 0.5f))), 1.0f, 1e-4f);
    EXPECT_FLOAT_EQ(mapCam->GetFov(), kQuarterPi) << "the record's 45 degrees";
    ZWViewPoint view;
    ASSERT_NE(g_ZWViewSource, nullptr);
    ASSERT_EQ(g_ZWViewSource(*map, view), 1);
    EXPECT_EQ(view.eye.x, mapCam->GetPosition().x);

    int frames = 0;
    while (CurrentSlot() != g_GameCameraSlots.thirdPerson && frames < 60) UpdateGameCameras(*map, 1.0f), ++frames;
    EXPECT_NEAR(frames, 30, 1);
    EXPECT_TRUE(Printed("View: camera \"3rdPersonCam\" follows actor " + std::to_string(id) + " (blend)"));
    ZWCameraObject* third = Cam(g_GameCameraSlots.thirdPerson);
    const Vec3 behind = MakeVec3(300 - 277, 250, -45 - 36);
    // The glide: the shown eye comes steadily nearer the chase camera's own eye and ends there, behind the actor.
    float distance = Vec3Length(Vec3Sub(third->GetPosition(), third->requested.position));
    int nearer = 0;
    for (int i = 0; i < 90; ++i) {
        UpdateGameCameras(*map, 1.0f);
        const float d = Vec3Length(Vec3Sub(third->GetPosition(), third->requested.position));
        nearer += d <= distance + 1e-3f;
        distance = d;
    }
    EXPECT_EQ(nearer, 90);
    EXPECT_LT(distance, 0.01f) << "the blend is over";
    EXPECT_NEAR(Vec3Length(Vec3Sub(third->GetPosition(), behind)), 0.0f, 3.0f);
    EXPECT_NEAR(Vec3Length(Vec3Sub(third->current.target, MakeVec3(300, 250, -45))), 0.0f, 0.5f);
    ASSERT_EQ(g_ZWViewSource(*map, view), 1);
    EXPECT_EQ(view.eye.x, third->GetPosition().x) << "the streaming follows the chase camera's eye";
    EXPECT_EQ(Use3rdPersonCam(*map, 0.0f), 0) << "already current";
}

// A play's end, a restart's or the return to the menu, leaves the chase cameras' shared step average at nothing, as
// the process's first play finds it: the next play's first frames are smoothed by their own steps alone.
TEST_F(GameCameras, APlaysEndStartsTheChaseCamerasStepAverageAgain) {
    for (int end : {kStepsResetPlaySession, kStepsReturnToMainMenu}) {
        SCOPED_TRACE(end);
        ASSERT_EQ(StartPlayCameras(*map), 1);
        FollowedActor();
        for (int i = 0; i < 120; ++i) UpdateGameCameras(*map, 2.0f);
        ASSERT_NEAR(Qen3rdPersonChaseCamera::averageStep, 2.0f, 1e-3f) << "the chase camera ran";
        RunGameFlowSteps(end);
        EXPECT_EQ(Qen3rdPersonChaseCamera::averageStep, 0.0f);
        GetActorManager()->Reset();
    }
}

// Every player camera carries its fragments; the switches blend through the new camera's transition, the gun
// camera always at 0.1; a shake starts on the camera shown now, not in behaviour state 104.
TEST_F(GameCameras, CamerasCarryTheirFragmentsAndTheSwitchesBlendAndShake) {
    const GameCameraSlots& s = g_GameCameraSlots;
    const struct {
        int slot;
        std::vector<int> fragments;
    } table[] = {{s.thirdPerson, {0, 10, 4, 9}}, {s.zept, {6, 10, 9}}, {s.gun, {7, 10, 4, 9}},
                 {s.sequence1, {4}},              {s.sequence2, {4}}};
    for (const auto& row : table) {
        ZWCameraObject* c = Cam(row.slot);
        SCOPED_TRACE(c->GetName());
        for (int id : row.fragments) EXPECT_NE(c->FindFragment(id), nullptr) << "fragment " << id;
        EXPECT_EQ(c->fragmentCount, int(row.fragments.size()));
    }
    ASSERT_EQ(StartPlayCameras(*map), 1);
    FollowedActor();
    for (int i = 0; i < 200; ++i) UpdateGameCameras(*map, 1.0f);
    ASSERT_EQ(CurrentSlot(), s.thirdPerson);

    auto* gunBlend = dynamic_cast<QenCameraTransition*>(Cam(s.gun)->FindFragment(QenCameraTransition::kFragmentId));
    ASSERT_NE(gunBlend, nullptr);
    EXPECT_EQ(UseGunCam(*map), 1);
    EXPECT_EQ(CurrentSlot(), s.gun);
    EXPECT_TRUE(gunBlend->active);
    EXPECT_EQ(gunBlend->blendRate, 0.1f);
    EXPECT_EQ(UseGunCam(*map), 0) << "already current";

    auto* deviceBlend = dynamic_cast<QenCameraTransition*>(Cam(s.zept)->FindFragment(QenCameraTransition::kFragmentId));
    ASSERT_NE(deviceBlend, nullptr);
    EXPECT_EQ(UseZEPTCam(*map, 0.0f), 1);
    EXPECT_FALSE(deviceBlend->active) << "no blend asked: a cut";

    auto* shake = dynamic_cast<QenCamShake*>(Cam(s.thirdPerson)->FindFragment(QenCamShake::kFragmentId));
    ASSERT_NE(shake, nullptr);
    EXPECT_EQ(ShakeCamera(*map, 1.0f, 5.0f), 0) << "the device camera has no shake";
    EXPECT_EQ(Use3rdPersonCam(*map, 0.0f), 1);
    EXPECT_EQ(ShakeCamera(*map, 1.0f, 5.0f, 104), 0) << "not in water cover";
    EXPECT_EQ(ShakeCamera(*map, 0.0f, 5.0f), 0);
    EXPECT_EQ(ShakeCamera(*map, 1.0f, 5.0f), 1);
    EXPECT_TRUE(shake->IsStarting());
    EXPECT_EQ(shake->amplitude, 5.0f);
}

// With "Cam:" words the free camera takes their view and field of view, and play stays in it.
TEST_F(GameCameras, StartUpWordsKeepPlayInTheFreeCamera) {
    const float position[4] = {20, 200, -100, 0}, direction[4] = {1, 0, 0, 0};
    std::copy(position, position + 4, MainMenuCamera.position);
    std::copy(direction, direction + 4, MainMenuCamera.direction);
    MainMenuCamera.fov = 60.0f;
    StartupCameraWords = 7;  // as the developer file gives them
    ASSERT_EQ(StartPlayCameras(*map), 1);
    EXPECT_TRUE(Printed("View: camera \"NetCam\" at (20, 200, -100) looking at (21, 200, -100)"));
    FollowedActor();
    for (int i = 0; i < 5; ++i) UpdateGameCameras(*map, 1.0f);
    EXPECT_EQ(CurrentSlot(), g_GameCameraSlots.net);
    EXPECT_NEAR(Cam(g_GameCameraSlots.net)->GetFov(), 60.0f * 0.017453292f, 1e-6f);
}

// "qenta.freecamera" moves play's view to the free camera mid-opening and keeps it there once the followed actor
// exists; a malformed line, or one outside play, leaves the view where it was.
TEST_F(GameCameras, TheFreeCameraCommandMovesPlaysViewAndKeepsIt) {
    const int32_t savedState = GameStateNumber;
    g_ZWLiveMap = map.get();
    GameStateNumber = kStatePlay;
    ASSERT_EQ(StartPlayCameras(*map), 1);
    ZWCameraObject* mapCam = GetCurrentGameCamera(*map);
    ASSERT_NE(mapCam, nullptr);
    const struct {
        const char* line;
        const char* printed;
    } kRefused[] = {
        {"qenta.freecamera", "usage"},
        {"qenta.freecamera 150 60 -200 0 1", "usage"},
        {"qenta.freecamera 150 60 -200 0 0 0", "usage"},
        {"qenta.freecamera 150 nan -200 0 1 0", "usage"},
        {"qenta.freecamera 150 60 -200 0 1 inf", "usage"},
        {"qenta.freecamera 150 60 -200 0 1 0 0", "usage"},
        {"qenta.freecamera 150 60 -200 0 1 0 180", "usage"},
        {"qenta.freecamera x 60 -200 0 1 0", "usage"},
    };
    for (const auto& c : kRefused) {
        lines.clear();
        ASSERT_EQ(RunConsoleLine(0, c.line), 1) << c.line;
        EXPECT_TRUE(Printed(std::string("qenta.freecamera: ") + c.printed)) << c.line;
        EXPECT_EQ(GetCurrentGameCamera(*map), mapCam) << c.line;
    }
    GameStateNumber = kStatePauseSequence;
    lines.clear();
    ASSERT_EQ(RunConsoleLine(0, "qenta.freecamera 150 60 -200 0 1 0 50"), 1);
    EXPECT_TRUE(Printed("qenta.freecamera: no play whose free camera could move"));
    EXPECT_EQ(GetCurrentGameCamera(*map), mapCam);

    GameStateNumber = kStatePlay;
    lines.clear();
    ASSERT_EQ(RunConsoleLine(0, "qenta.freecamera 150 60 -200 0 2 0 50"), 1);
    EXPECT_TRUE(Printed("View: camera \"NetCam\" at (150, 60, -200) looking at (150, 61, -200)"));
    EXPECT_EQ(CurrentSlot(), g_GameCameraSlots.net);
    FollowedActor();
    for (int i = 0; i < 150; ++i) UpdateGameCameras(*map, 1.0f);
    EXPECT_EQ(CurrentSlot(), g_GameCameraSlots.net) << "the opening's glide does not take the view back";
    ZWCameraObject* net = Cam(g_GameCameraSlots.net);
    EXPECT_NEAR(Vec3Length(Vec3Sub(net->GetPosition(), MakeVec3(150, 60, -200))), 0.0f, 0.1f);
    EXPECT_NEAR(net->GetForward(0).y, 1.0f, 1e-4f);
    EXPECT_NEAR(net->GetFov(), 50.0f * 0.017453292f, 1e-6f);
    ZWViewPoint view;
    ASSERT_EQ(g_ZWViewSource(*map, view), 1);
    EXPECT_NEAR(view.eye.y, 60.0f, 0.1f) << "the streaming follows the free camera's eye";
    GameStateNumber = savedState;
    g_ZWLiveMap = nullptr;
}

// The free camera placed through the map: it looks from `eye` away from `from`, with the view's up (0, 0, -1).
TEST_F(GameCameras, TheMapsFreeCameraShowsTheLevelUp) {
    ASSERT_EQ(map->SetFreeCamera(MakeVec3(100, 200, -100), 50.0f, MakeVec3(110, 200, -100)), 1);
    ZWCameraObject* net = Cam(g_GameCameraSlots.net);
    for (int i = 0; i < 60; ++i) map->UpdateCameras(1.0f);
    EXPECT_NEAR(net->GetForward(0).x, 1.0f, 1e-4f);
    EXPECT_NEAR(net->GetUpVector().z, -1.0f, 1e-6f);
    EXPECT_NEAR(net->GetFov(), 50.0f * 0.017453292f, 1e-6f);
    EXPECT_EQ(map->SetFreeCamera(MakeVec3(NAN, 0, 0), 50.0f, MakeVec3(NAN, 0, 0)), 0) << "refused";
}

// A camera record whose region goes takes its map camera's fragments along, unless that camera is the view in use.
TEST_F(GameCameras, AMapCamerasRecordLeavingWithItsRegionEmptiesItUnlessItIsTheView) {
    const int slot = ShowMapCamera(*map, 8003, false);
    ASSERT_GT(slot, 0);
    const int index = map->FindIndexByUid(kUidCamera, 8003);
    ASSERT_GE(index, 0);
    ZWCameraObject* mapCam = Cam(slot);
    ASSERT_EQ(GetCurrentGameCamera(*map), mapCam);
    ReleaseMapCameraOfRecord(*map, index);
    EXPECT_NE(mapCam->FindFragment(QenStaticCamera::kFragmentId), nullptr) << "the view in use keeps its camera";
    ASSERT_EQ(UseGunCam(*map), 1);
    ReleaseMapCameraOfRecord(*map, index);
    EXPECT_EQ(mapCam->FindFragment(QenStaticCamera::kFragmentId), nullptr);
    EXPECT_EQ(mapCam->GetActiveFragment(), nullptr);
}
