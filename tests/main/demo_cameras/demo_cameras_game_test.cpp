// The demo act's play seen through the game's cameras in the shared idle run's first 480 frames: play starts
// in the free camera at the act's start camera and goes to the chase camera behind the player, the followed actor;
// the frame draws that camera's view, and the wanted regions, the listener, the viewpoint region and the AI's view
// frustum follow its eye.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <string>

#include "camera/camera_object.h"
#include "camera/game_cameras.h"
#include "camera/sequence/sequence_player.h"
#include "ai/actors/actor_lists.h"
#include "ai/actors/actor_manager.h"
#include "game/game_update.h"
#include "physics/part_hooks.h"
#include "physics/physics_characters.h"
#include "render/view.h"
#include "tests/main/shared_play/shared_play.h"
#include "world/map.h"
#include "world/sections/demo_act.h"
#include "world/water_surface.h"
#include "world/streaming/packfile_streaming.h"

namespace demo_cameras_block {

struct PlaySeen {
    int updates = 0;
    std::string camera;  // a copy: the camera object is gone once the game ends
    Vec3 cameraEye = {}, renderEye = {};
    float renderFov = 0.0f;
    float waterAtEye = -1e8f;  // the water surface's height at the eye (up is -z)
    bool eyeRegionWanted = false;
    int32_t followedId = 0;
    Vec3 followedPosition = {}, followedFacing = {};
    int32_t followedType = -1;
    std::string followedName;
    int followedRegion = -2, regionAtFigure = -3;
    // What the other subsystems read of the view.
    Vec4 listener = {};
    int viewpointRegions = -1, mainCameraSlot = -1;
    bool frustumHoldsTheFigure = false, frustumHoldsThePointBehind = true;
};
PlaySeen g_seen;
// The opening shows the map camera for 3 s, then glides to the chase camera.
constexpr uint32_t kFrames = 480;

// Every update of play; what the last one saw is kept. The figure stands where the act places it: its walk
// (the sequence "FigureWalk", which the level script starts on load) is stopped before its first step, so the
// chase camera's geometry is seen behind a figure that stands in the open (its walk: demo_sequences).
void LookInPlay(const GameFrameContext&, void*) {
    if (!WithinFrames(kFrames)) return;
    ++g_seen.updates;
    ZWMap* map = GetLiveMap();
    if (map && map->GetCurrentArea() >= 0)
        if (auto* walk = static_cast<ZWSequence*>(
                map->m_sequences[map->GetCurrentArea()].At(map->FindNamedEntry("FigureWalk"), sizeof(ZWSequence)));
            walk && walk->state.rate != 0.0f)
            SequenceStop(walk, map);
    const ZWCameraObject* c = map ? GetCurrentGameCamera(*map) : nullptr;
    if (!c) return;
    g_seen.camera = c->GetName();
    g_seen.cameraEye = c->GetPosition();
    const float* p = CurrentView.inverseView.m[3];
    g_seen.renderEye = MakeVec3(p[0], p[1], p[2]);
    g_seen.renderFov = CurrentView.fieldOfView;
    g_seen.waterAtEye = QueryWaterSurfaceHeight(*map, c->GetPosition());
    int32_t wanted[64];
    const int n = CollectWantedRegions(*map, wanted, 64);
    const int here = map->GetRegionAtFocus(c->GetPosition());
    g_seen.eyeRegionWanted = false;
    for (int i = 0; i < n; ++i) g_seen.eyeRegionWanted |= wanted[i] == here;
    if (g_PhysicsPartHooks.listenerPosition) g_PhysicsPartHooks.listenerPosition(&g_seen.listener);
    if (g_PhysicsStepHooks.viewpointRegionCount) g_seen.viewpointRegions = g_PhysicsStepHooks.viewpointRegionCount();
    g_seen.mainCameraSlot = g_GameCameraSlots.thirdPerson;
    const CActor* a = GetActorManager()->FindActorById(PlayerCameraTargetId());
    if (!a) return;
    g_seen.followedId = a->m_iId;
    g_seen.followedPosition = a->GetPosition();
    g_seen.followedFacing = a->m_vFacing;
    g_seen.followedType = a->m_eType;
    g_seen.followedName = a->m_szName;
    g_seen.followedRegion = a->m_iRegion;
    // The room's region at the figure's place, half way up the room (its feet may sink a unit below the floor).
    const Vec3 at = a->GetPosition();
    g_seen.regionAtFigure = map->GetRegionAtFocus(MakeVec3(at.x, at.y, at.z - 150.0f));
    ConvexVolume frustum;
    if (GetCurrentViewFrustum(frustum)) {
        const Vec3 look = c->GetForward(0);
        g_seen.frustumHoldsTheFigure = frustum.ContainsPoint(a->GetPosition());
        g_seen.frustumHoldsThePointBehind = frustum.ContainsPoint(Vec3Sub(c->GetPosition(), Vec3Scale(look, 200)));
    }
}

// The chase camera's mode 0 (the player idles in "Idle_Graph", state 0): its orbit at the pitch of
// its base distance and height (or the water clearance of the flood in room 1) around a focus 45 units above the feet, at
// its full distance: the player starts 300 units from room 1's wall behind her, facing away, so the eye stands clear of
// it and the view holds her whole body. Play opens on the map camera first.
bool Install() { return AddSharedPlayHook(kPhaseUpdatePlay, LookInPlay); }

void Check(const SharedPlayRun& run) {
    constexpr float kBaseDistance = 277.0f, kBaseHeight = 36.0f, kFocusHeight = 45.0f;
    ASSERT_GE(g_seen.updates, 360) << "play did not run 360 updates";
    const std::string log = run.LogUpToFrame(kFrames);
    const size_t start = log.find("View: camera \"NetCam\" at (380, 380, -250) looking at (379.391, 379.391, -249.492)\n");
    const std::string followed = std::to_string(g_seen.followedId);
    const size_t opening = log.find("View: camera \"MapCam\" from record 8003\n");
    const size_t follow = log.find("View: camera \"3rdPersonCam\" follows actor " + followed + " (blend)\n");
    ASSERT_NE(start, std::string::npos) << log;
    ASSERT_NE(opening, std::string::npos) << log;
    ASSERT_NE(follow, std::string::npos) << log;
    EXPECT_LT(start, opening) << "the free camera at the start view first";
    EXPECT_LT(opening, follow) << "then the map camera, then the glide";

    EXPECT_EQ(g_seen.camera, "3rdPersonCam");
    EXPECT_LT(Vec3Length(Vec3Sub(g_seen.renderEye, g_seen.cameraEye)), 1.0f) << "the frame draws the camera's view";
    EXPECT_FLOAT_EQ(g_seen.renderFov, 0.7853982f);
    const Vec3 figure = g_seen.followedPosition;
    const Vec3 focus = MakeVec3(figure.x, figure.y, figure.z - kFocusHeight);
    const Vec3 fromFocus = Vec3Sub(g_seen.renderEye, focus);
    const Vec3 back = Vec3Normalise(MakeVec3(fromFocus.x, fromFocus.y, 0.0f));
    EXPECT_LT(Vec3Dot(back, g_seen.followedFacing), -0.999f) << "behind the player, against its facing";
    const float distance = Vec3Length(fromFocus);
    EXPECT_NEAR(distance, kBaseDistance, 0.02f * kBaseDistance) << "not pulled in: the wall behind the player stands clear";
    EXPECT_GT(g_seen.renderEye.y, 0.0f) << "the eye stays inside room 1";
    const float pitch = std::atan(kBaseHeight / kBaseDistance);
    // Above the focus (up is -z) at least at the mode's pitch, and no higher than the 30 of clearance above the water
    // that reaches room 1 from room 3 asks for at the eye: the eye springs towards that height while the flood
    // rises, so how far it has come in the last frames depends on the run's timing. It stays above the water.
    const float clearance = g_seen.waterAtEye + 30.0f + focus.z;  // the eye's height above the focus it asks for
    const float rise = -fromFocus.z / distance;
    EXPECT_GT(rise, std::sin(pitch) - 0.01f) << "above the focus at least at the mode's pitch";
    EXPECT_LT(rise, std::max(std::sin(pitch), clearance / distance) + 0.01f) << "no higher than the water clearance";
    if (g_seen.waterAtEye != kNoWaterSurface) {
        EXPECT_LT(g_seen.renderEye.z, -g_seen.waterAtEye) << "the eye above the water";
    }
    EXPECT_TRUE(g_seen.frustumHoldsTheFigure);
    EXPECT_FALSE(g_seen.frustumHoldsThePointBehind);

    EXPECT_TRUE(g_seen.eyeRegionWanted) << "the region of the eye is wanted";
    EXPECT_EQ(g_seen.listener.x, g_seen.cameraEye.x) << "the listener is at the eye";
    EXPECT_EQ(g_seen.listener.z, g_seen.cameraEye.z);
    EXPECT_EQ(g_seen.viewpointRegions, 1) << "the eye lies in room 1";
    EXPECT_EQ(g_seen.mainCameraSlot, 1) << "\"3rdPersonCam\"";
    // The character's place in physics units, back in game units.
    EXPECT_NEAR(figure.x, kDemoPlayerStartX, 0.01f) << "the player's character in room 1";
    EXPECT_NEAR(figure.y, kDemoPlayerStartY, 0.01f);
    EXPECT_NEAR(figure.z, 0.0f, 2.0f) << "standing on the floor (the proxy settles within its skin)";
    EXPECT_EQ(g_seen.followedType, 0) << "the player actor";
    EXPECT_EQ(g_seen.followedName, "Marra");
    EXPECT_GE(g_seen.regionAtFigure, 0) << "room 1 has a region";
    EXPECT_EQ(g_seen.followedRegion, g_seen.regionAtFigure) << "the actor is in the region of the room it stands in";
}

}  // namespace demo_cameras_block

extern const SharedPlayBlock kDemoCamerasBlock = {"DemoCameras.PlayOpensOnTheMapCameraAndThePlayerIsFollowed",
                                                  demo_cameras_block::Install, demo_cameras_block::Check};
