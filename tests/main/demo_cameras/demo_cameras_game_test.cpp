// The demo act's play seen through the game's cameras, with the whole game started in this process: play starts
// in the free camera at the act's start camera, the frame draws that camera's view, the figure stands in for the
// player as the followed actor, and the wanted regions, the listener, the viewpoint region and the AI's view
// frustum follow the eye.
#include <gtest/gtest.h>

#include <cmath>

#include "ai/ai_debug_draw.h"
#include "app/startup.h"
#include "camera/camera_object.h"
#include "camera/game_cameras.h"
#include "game/actor_table.h"
#include "game/game_update.h"
#include "main/game_root.h"
#include "physics/part_hooks.h"
#include "physics/physics_characters.h"
#include "render/view.h"
#include "script/script_services.h"
#include "tests/main/demo_game_start.h"
#include "world/map.h"
#include "world/streaming/packfile_streaming.h"

namespace {

struct PlaySeen {
    int updates = 0;
    const char* camera = "";
    Vec3 cameraEye = {}, renderEye = {};
    float renderFov = 0.0f;
    bool eyeRegionWanted = false;
    Vec3 followedPosition = {};
    uint32_t followedModel = 0;
    int followedRegion = -2, regionAtFigure = -3;
    // What the other subsystems read of the view.
    Vec4 listener = {};
    int viewpointRegions = -1, mainCameraSlot = -1;
    bool frustumHoldsTheLookedAtPoint = false, frustumHoldsThePointBehind = true;
};
PlaySeen g_seen;

// 60 updates into play: the free camera has come to rest at the start view.
void LookInPlay(const GameFrameContext&, void*) {
    if (++g_seen.updates != 60) return;
    ZWMap* map = GetLiveMap();
    const ZWCameraObject* c = map ? GetCurrentGameCamera(*map) : nullptr;
    if (!c) return;
    g_seen.camera = c->GetName();
    g_seen.cameraEye = c->GetPosition();
    const float* p = CurrentView.inverseView.m[3];
    g_seen.renderEye = MakeVec3(p[0], p[1], p[2]);
    g_seen.renderFov = CurrentView.fieldOfView;
    int32_t wanted[64];
    const int n = CollectWantedRegions(*map, wanted, 64);
    const int here = map->GetRegionAtFocus(c->GetPosition());
    for (int i = 0; i < n; ++i) g_seen.eyeRegionWanted |= wanted[i] == here;
    if (g_PhysicsPartHooks.listenerPosition) g_PhysicsPartHooks.listenerPosition(&g_seen.listener);
    if (g_PhysicsStepHooks.viewpointRegionCount) g_seen.viewpointRegions = g_PhysicsStepHooks.viewpointRegionCount();
    if (g_ScriptServices.mainCameraSlot) g_seen.mainCameraSlot = g_ScriptServices.mainCameraSlot();
    ConvexVolume frustum;
    if (g_AIDebugDrawHooks.viewFrustum && g_AIDebugDrawHooks.viewFrustum(frustum)) {
        const Vec3 look = c->GetForward(0);
        g_seen.frustumHoldsTheLookedAtPoint = frustum.ContainsPoint(Vec3Add(c->GetPosition(), Vec3Scale(look, 200)));
        g_seen.frustumHoldsThePointBehind = frustum.ContainsPoint(Vec3Sub(c->GetPosition(), Vec3Scale(look, 200)));
    }
    if (const CActor* a = GetActorManager()->FindActorById(PlayerCameraTargetId())) {
        g_seen.followedPosition = a->GetPosition();
        g_seen.followedModel = a->modelHandle;
        g_seen.followedRegion = a->region;
        g_seen.regionAtFigure = map->GetRegionAtFocus(a->GetPosition());
    }
}

}  // namespace

TEST(DemoCameras, PlayIsSeenFromTheFreeCameraAtTheStartViewAndTheFigureIsFollowed) {
    TempFolder folder("qentara_demo_cameras");
    ASSERT_TRUE(PrepareDemoGameFolder(folder, QENTARA_DEMO_DIR));
    InstallGameSubsystems();
    ASSERT_TRUE(RegisterGamePhaseHook(kPhaseUpdatePlay, LookInPlay, nullptr));
    const char* argv[] = {"qentara", "-nodialog", "-frames:90"};
    ASSERT_EQ(QentaraMain(3, argv), 0);
    ASSERT_GE(g_seen.updates, 60) << "play did not run 60 updates";
    EXPECT_STREQ(g_seen.camera, "NetCam");
    EXPECT_LT(Vec3Length(Vec3Sub(g_seen.cameraEye, MakeVec3(380, 380, -250))), 0.5f);
    EXPECT_LT(Vec3Length(Vec3Sub(g_seen.renderEye, g_seen.cameraEye)), 1.0f) << "the frame draws the camera's view";
    EXPECT_FLOAT_EQ(g_seen.renderFov, 0.7853982f);
    EXPECT_TRUE(g_seen.eyeRegionWanted) << "the region of the eye is wanted";
    EXPECT_EQ(g_seen.listener.x, g_seen.cameraEye.x) << "the listener is at the eye";
    EXPECT_EQ(g_seen.listener.z, g_seen.cameraEye.z);
    EXPECT_EQ(g_seen.viewpointRegions, 1) << "the eye lies in room 1";
    EXPECT_EQ(g_seen.mainCameraSlot, 1) << "\"3rdPersonCam\"";
    EXPECT_TRUE(g_seen.frustumHoldsTheLookedAtPoint);
    EXPECT_FALSE(g_seen.frustumHoldsThePointBehind);
    EXPECT_EQ(g_seen.followedPosition.x, 300.0f);
    EXPECT_EQ(g_seen.followedPosition.y, 250.0f);
    EXPECT_EQ(g_seen.followedPosition.z, 0.0f);
    EXPECT_NE(g_seen.followedModel, 0u) << "the figure's model";
    EXPECT_EQ(g_seen.followedRegion, g_seen.regionAtFigure);
}
