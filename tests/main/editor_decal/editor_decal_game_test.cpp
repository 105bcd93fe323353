// The editor's decal placement on the demo act in the running game: the decal layer picks through the game's own
// physics world (the mesher's collision and the content bodies), the live-area question answers for the current
// area, and a placement started by its command picks along the renderer's view, shows its preview on the picked
// model through the world decals, fits to the model's surface on the confirm key of the editor's input block and
// lays the final decal with a new key. The act's own floor decal lies on room 1's floor from the region build.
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
#include "models/instances/model_transforms.h"
#include "physics/decal_layer.h"
#include "physics/physics_world.h"
#include "physics/region_collision.h"
#include "tests/main/demo_game_start.h"
#include "render/view.h"
#include "world/map.h"
#include "world/spatial/decal_layer.h"
#include "world/streaming/world_decals.h"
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
    ZWDecalSurface view = {};
    uint32_t liveAnswer = 99, otherAnswer = 99;
    int placingPhase = -1;
    uint32_t placedPickedId = 0;
    int previews = 0;            // one-frame decals of the set on the picked model while placing
    int floorDecals = 0;         // the act's decals (map index 0 and up) on room 1's floor
    int orientingPhase = -1, anchored = 0;
    float anchorToPick = -1.0f;  // the fitted anchor, in the world, from the pick
    float directionLength = 0.0f;
    int finalKey = -2, finalOnModel = 0;
    int committed = 0;           // decal commits (0x40000308) reported
};
Seen g_seen;
std::vector<std::vector<uint8_t>> g_reports;

// The act's floor material.
constexpr uint32_t kFloorSetKey = 2;

// The decals of the floor material on a model: with map index -1 (previews), or at least 0.
int DecalsOn(int32_t model, bool previews, int32_t key = -2) {
    const WorldMaterial* m = GetWorldMaterial(FindWorldMaterialById(int32_t(kFloorSetKey)));
    int n = 0;
    for (int d = 0; m && d < m->decalCount; ++d) {
        const DecalEntry& e = m->decals[d];
        if (e.handle != model || (previews ? e.mapIndex != -1 : e.mapIndex < 0)) continue;
        if (key != -2 && e.mapIndex != key) continue;
        ++n;
    }
    return n;
}

void Press(int down) { g_EditorInputBlock.sources[0][0] = down ? 255 : 0; }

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

uint32_t s_pickedAt = 0, s_builtAt = 0;

void Drive(const GameFrameContext& frame, void*) {
    if (!s_builtAt && frame.updateCount >= kStart && Room1Built()) s_builtAt = frame.updateCount;
    if (!s_pickedAt && s_builtAt && frame.updateCount >= s_builtAt + kSettleFrames) {
        s_pickedAt = frame.updateCount;
        QenDecalLayer& layer = GameDecalLayer();
        g_seen.floorFound = layer.PickSurface(300, 100, -100, 0, 0, 1, g_seen.floor);
        g_seen.wallFound = layer.PickSurface(100, 300, -100, -1, 0, 0, g_seen.wall);  // clear of the player at her start
        Matrix4 camera;
        // The pick the placement makes: along the renderer's view from its position row.
        camera = CurrentView.inverseView;
        g_seen.viewFound = layer.PickSurface(camera.m[3][0], camera.m[3][1], camera.m[3][2], camera.m[2][0],
                                             camera.m[2][1], camera.m[2][2], g_seen.view);
        uint8_t area[4];
        StoreLE32(area, 0);
        EditorDecalCommand(0x1000002Au, area, 4, 0);
        g_seen.liveAnswer = LastAnswer();
        StoreLE32(area, 1);
        EditorDecalCommand(0x1000002Au, area, 4, 1);
        g_seen.otherAnswer = LastAnswer();
        g_seen.floorDecals = DecalsOn(g_seen.floor.model, false);
        // Placing (mode 1) in the floor material's set, its first entry.
        uint8_t place[12];
        StoreLE32(place, 1), StoreLE32(place + 4, kFloorSetKey), StoreLE32(place + 8, 0);
        EditorDecalCommand(0x10000012u, place, 12, 0);
        EditorDecalCommand(0x10000013u, place + 4, 8, 0);
    }
    if (!s_pickedAt) return;
    const uint32_t since = frame.updateCount - s_pickedAt;
    if (since == 3) {
        g_seen.placingPhase = g_EditorDecal.phase;
        g_seen.placedPickedId = g_EditorDecal.pickedId;
        g_seen.previews = DecalsOn(g_EditorDecal.targetModel, true);
        Press(1);  // confirm: orient on the picked model
    } else if (since == 4) {
        Press(0);
    } else if (since == 5) {
        const EditorDecalState& d = g_EditorDecal;
        g_seen.orientingPhase = d.phase, g_seen.anchored = d.anchored;
        Matrix4 world;
        if (GetModelInstanceMatrix(d.targetModel, &world)) {
            const Vec3 a = Vec3TransformPoint(MakeVec3(d.anchor.x, d.anchor.y, d.anchor.z), world);
            g_seen.anchorToPick = Vec3Length(Vec3Sub(a, g_seen.view.point));
        }
        g_seen.directionLength = Vec3Length(MakeVec3(d.direction.x, d.direction.y, d.direction.z));
        g_seen.finalKey = NextFreeDecalKey();
        Press(1);  // confirm: finish
    } else if (since == 6) {
        Press(0);
    } else if (since == 9) {
        g_seen.finalOnModel = DecalsOn(g_EditorDecal.targetModel, false, g_seen.finalKey);
        for (const auto& r : g_reports) g_seen.committed += r.size() >= 4 && LoadLE32(r.data()) == 0x40000308u;
    }
}

}  // namespace

TEST(EditorDecalGame, TheDecalLayerPicksTheDemoActThroughTheGamesPhysics) {
    TempFolder folder("qentara_editor_decal_game");
    // A repeated run in this process sees only its own game.
    g_seen = {};
    g_reports.clear();
    s_pickedAt = s_builtAt = 0;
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
    EXPECT_GE(g_seen.view.region, 0) << "the region under the view";
    EXPECT_EQ(g_seen.liveAnswer, 1u);
    EXPECT_EQ(g_seen.otherAnswer, 0u);
    EXPECT_EQ(g_seen.placingPhase, 1);
    EXPECT_EQ(g_seen.placedPickedId, uint32_t(g_seen.view.uid));
    EXPECT_EQ(g_seen.floorDecals, 1) << "the act's decal on room 1's floor";
    EXPECT_EQ(g_seen.previews, 1) << "the preview lies on the picked model for one frame at a time";
    EXPECT_EQ(g_seen.orientingPhase, 2);
    EXPECT_EQ(g_seen.anchored, 1);
    EXPECT_GE(g_seen.anchorToPick, 0.0f);
    EXPECT_LT(g_seen.anchorToPick, 5.0f) << "the fit keeps the anchor on the surface the view picked";
    EXPECT_NEAR(g_seen.directionLength, 1.0f, 1e-3f) << "the direction is the surface's normal";
    EXPECT_GE(g_seen.finalKey, 1) << "one above the act's floor decal";
    EXPECT_EQ(g_seen.finalOnModel, 1) << "the committed decal keeps its new key on the model";
    EXPECT_EQ(g_seen.committed, 1);
}
