// The editor's decal placement on the demo act in the running game: the decal layer picks through the game's own
// physics world (the mesher's collision and the content bodies), the live-area question answers for the current
// area, and a placement started by its command picks along the renderer's view.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "app/core/byte_io.h"
#include "app/startup.h"
#include "editorlink/decal_placement.h"
#include "game/game_update.h"
#include "main/game_root.h"
#include "physics/decal_layer.h"
#include "physics/physics_world.h"
#include "physics/region_collision.h"
#include "tests/main/demo_game_start.h"
#include "world/map.h"
#include "world/uid_table.h"

namespace {

// The act is in play from here; the picks wait besides for room 1's collision, which the background mesher's
// timing decides, and then for the loose crate that drops into the start camera's view with it to come to rest.
constexpr uint32_t kStart = 240;
constexpr uint32_t kSettleFrames = 90;
constexpr uint32_t kLastFrame = kStart + 600;

struct Seen {
    ZWDecalSurface floor, wall;
    int floorFound = 0, wallFound = 0, viewFound = 0;
    ZWDecalPick view = {-1, 0, {}, {}, {}};
    uint32_t liveAnswer = 99, otherAnswer = 99;
    int placingPhase = -1;
    uint32_t placedPickedId = 0;
};
Seen g_seen;
std::vector<std::vector<uint8_t>> g_reports;

uint32_t LastAnswer() {
    if (g_reports.empty() || g_reports.back().size() < 12) return 98;
    return LoadLE32(g_reports.back().data() + 8);
}

bool Room1Built() {
    ZWMap* map = GetLiveMap();
    if (!map || !GetPhysicsWorld()) return false;
    const int room1 = map->FindIndexByUid(kUidRect, 1);
    return room1 >= 0 && IsRegionCollisionBuilt(map->GetRectRegion(room1));
}

void Drive(const GameFrameContext& frame, void*) {
    static uint32_t s_pickedAt = 0, s_builtAt = 0;
    if (!s_builtAt && frame.updateCount >= kStart && Room1Built()) s_builtAt = frame.updateCount;
    if (!s_pickedAt && s_builtAt && frame.updateCount >= s_builtAt + kSettleFrames) {
        s_pickedAt = frame.updateCount;
        QenDecalLayer& layer = GameDecalLayer();
        g_seen.floorFound = layer.PickSurface(300, 100, -100, 0, 0, 1, g_seen.floor);
        g_seen.wallFound = layer.PickSurface(200, 300, -100, -1, 0, 0, g_seen.wall);
        Matrix4 camera;
        if (g_EditorDecalServices.cameraMatrix && g_EditorDecalServices.cameraMatrix(camera) &&
            g_EditorDecalServices.pickOnModel)
            g_seen.viewFound = g_EditorDecalServices.pickOnModel(camera, g_seen.view);
        uint8_t area[4];
        StoreLE32(area, 0);
        EditorDecalCommand(0x1000002Au, area, 4, 0);
        g_seen.liveAnswer = LastAnswer();
        StoreLE32(area, 1);
        EditorDecalCommand(0x1000002Au, area, 4, 1);
        g_seen.otherAnswer = LastAnswer();
        // Placing (mode 1) with set key 7 and tag 9.
        uint8_t place[12];
        StoreLE32(place, 1), StoreLE32(place + 4, 7), StoreLE32(place + 8, 9);
        EditorDecalCommand(0x10000012u, place, 12, 0);
    }
    if (s_pickedAt && frame.updateCount == s_pickedAt + 3) {
        g_seen.placingPhase = g_EditorDecal.phase;
        g_seen.placedPickedId = g_EditorDecal.pickedId;
    }
}

}  // namespace

TEST(EditorDecalGame, TheDecalLayerPicksTheDemoActThroughTheGamesPhysics) {
    TempFolder folder("qentara_editor_decal_game");
    ASSERT_TRUE(PrepareDemoGameFolder(folder, QENTARA_DEMO_DIR));
    // Play holds the start camera (its position and direction as the start-up words, the opening pan muted), so the
    // view's pick looks into room 1 however late the picks come: the chase camera would take over after the pan.
    std::ofstream(folder.Path("zwStartup.txt"))
        << "Map:0\nCam:43be0000 43be0000 c37a0000 bf19999a bf19999a 3f000000 42340000\nqenta.demointropan 0\n";
    InstallGameSubsystems();
    SetEditorReportSink([](const uint8_t* m, size_t n) { g_reports.emplace_back(m, m + n); });
    ASSERT_TRUE(RegisterGamePhaseHook(kPhaseUpdateAlways, Drive, nullptr));
    const std::string frames = "-frames:" + std::to_string(kLastFrame);
    const char* argv[] = {"qentara", "-nodialog", frames.c_str()};
    ASSERT_EQ(RunDemoGame(3, argv), 0);
    SetEditorReportSink(nullptr);
    // Room 1's floor (the second model of rectangle 1) and its wall at x 0, from the mesher's collision.
    EXPECT_EQ(g_seen.floorFound, 1);
    EXPECT_EQ(g_seen.floor.kind, kDecalSurfaceRectSecond);
    EXPECT_EQ(g_seen.floor.uid, 1);
    EXPECT_NEAR(g_seen.floor.point.z, 0.0f, 5.0f);  // the floor piece's thickness
    EXPECT_EQ(g_seen.wallFound, 1);
    EXPECT_EQ(g_seen.wall.kind, kDecalSurfaceEdge);
    EXPECT_EQ(g_seen.wall.side, 0);
    EXPECT_GE(g_seen.wall.region, 0);
    EXPECT_EQ(g_seen.viewFound, 1) << "the start camera looks into room 1";
    EXPECT_GE(g_seen.view.model, 0);
    EXPECT_GE(int32_t(g_seen.view.words[2]), 0) << "the region under the view";
    EXPECT_EQ(g_seen.liveAnswer, 1u);
    EXPECT_EQ(g_seen.otherAnswer, 0u);
    EXPECT_EQ(g_seen.placingPhase, 1);
    EXPECT_EQ(g_seen.placedPickedId, g_seen.view.pickedId);
}
