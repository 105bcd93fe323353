// The HUD overlay in the whole game on the demo act, started in this process: "qenta.waterlevels" given before
// the act loads prints the table once it is built; "qenta.hudtest" in play raises cut-scene mode and then a hit
// from beside the camera, so that frames draw the letterbox bars and the splashes together; the status line of a
// failed checkpoint save reaches the overlay; the water table's openings are the regions' water sources, so room
// 2's source has filled its region by the time the table prints. A pending on-screen message of the game becomes
// the status line outside release mode; the player's services answer the loaded HUD movie's stage and put the
// HUD movie back to play when the player's input resumes. The level script's button bar (its first two buttons
// shown) reaches the HUD movie's bar line with the labels the HUD movie gave them. In play the table is coupled to
// the water: a region is coupled exactly while the water holds grids for it, and takes its level from them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "app/core/console.h"
#include "app/core/console_handler.h"
#include "app/core/file_layer.h"
#include "app/core/sync.h"
#include "app/startup.h"
#include "frontend/flash/flash_movie.h"
#include "frontend/flash/movie_table.h"
#include "frontend/hud/hud_overlay.h"
#include "frontend/hud/region_water.h"
#include "game/game_flow.h"
#include "game/game_update.h"
#include "gameplay/item_preview.h"
#include "script/game/game_function_owners.h"
#include "main/game_root.h"
#include "player/player_record.h"
#include "player/player_services.h"
#include "vantalib/movie/movie_root.h"
#include "vantalib/script/string_pool.h"
#include "water/water_game.h"
#include "water/water_grid_manager.h"
#include "tests/main/demo_game_start.h"

namespace {

int g_playUpdates = 0;
size_t g_regions = 0;
float g_maxBars = 0.0f;
int g_barsAndSplashFrames = 0;
int g_frameBars = 0, g_frameSplashes = 0;
std::string g_statusSeen, g_pendingShown;
bool g_pendingTaken = false, g_releaseMode = false;
float g_stageAspect = 0.0f, g_hudMovieAspect = 0.0f;
int32_t g_hudStateAfterResume = -1;
std::string g_buttonBar;
int g_coupledUpdates = 0, g_couplingFaults = 0;
std::string g_couplingFault;
HudScreenDrawer g_renderer;
// The inventory item preview started by the movies' function on the demo crate's model, and stopped.
int g_previewHandle = -1, g_previewDrawn = -1, g_previewAfterStop = -1;
bool g_previewLoaded = false;

int CountingQuad(float x, float y, float w, float h, float depth, int32_t texture, uint32_t colour, float u0, float v0,
                 float u1, float v1, uint32_t flags) {
    if (texture && texture == GameHud().GetTexture(0)) ++g_frameBars;
    return g_renderer.quad(x, y, w, h, depth, texture, colour, u0, v0, u1, v1, flags);
}
int CountingRotated(uint32_t colour, float x, float y, float w, float h, float depth, int32_t texture, float angle,
                    float u0, float v0, float u1, float v1, uint32_t flags) {
    if (texture && texture == GameHud().GetTexture(8)) ++g_frameSplashes;
    return g_renderer.rotated(colour, x, y, w, h, depth, texture, angle, u0, v0, u1, v1, flags);
}

// After the HUD's update (Update5): the test's commands and what the overlay holds.
void Watch(const GameFrameContext& frame, void*) {
    if (g_frameBars >= 2 && g_frameSplashes >= 2) ++g_barsAndSplashFrames;
    g_frameBars = g_frameSplashes = 0;
    if (FrontEndState != kStatePlay) return;
    ++g_playUpdates;
    g_regions = std::max(g_regions, GameRegionWater().records.size());
    // On a frame that steps the water, the table's coupled levels are the heights the water's job start took.
    const RegionWaterTable& table = GameRegionWater();
    QenWaterGridManager& water = GetWaterGridManager();
    bool coupled = false;
    for (int r = 0; r < int(table.records.size()) && g_playUpdates > 3 && frame.seconds != 0.0f; ++r) {
        const bool grids = water.RegionEntry(r).hasGrids != 0;
        const float level = GetRegionWaterLevel(table, r), height = water.RegionEntry(r).level;
        coupled |= IsRegionWaterCoupled(table, r) != 0;
        if ((IsRegionWaterCoupled(table, r) != 0) != grids || (grids && std::fabs(level - height) > 0.01f)) {
            if (!g_couplingFaults++)
                g_couplingFault = "update " + std::to_string(g_playUpdates) + " region " + std::to_string(r) +
                                  ": grids " + std::to_string(grids) + ", level " + std::to_string(level) +
                                  ", grid height " + std::to_string(height);
        }
    }
    g_coupledUpdates += coupled;
    g_maxBars = std::max(g_maxBars, GameHud().BarAmount());
    if (g_playUpdates == 20) RunConsoleLine(0, "qenta.hudtest");
    if (g_playUpdates == 21 && GameHud().StatusMessage()) g_statusSeen = GameHud().StatusMessage();
    if (g_playUpdates == 30) PendingScreenMessage = "convex hull warning";
    const ScriptGameOwners::ModelPreview& preview = g_ScriptGameOwners.preview;
    if (g_playUpdates == 40 && preview.startAsset) g_previewHandle = preview.startAsset("DemoAssets", "crate");
    if (g_playUpdates == 50 && preview.loaded) {
        g_previewLoaded = preview.loaded();
        g_previewDrawn = GameInventoryPreview().drawn;
        preview.stop();
    }
    if (g_playUpdates == 52) g_previewAfterStop = GameInventoryPreview().assetReference;
    if (g_playUpdates == 31) {
        g_pendingTaken = PendingScreenMessage == nullptr;
        g_releaseMode = IsReleaseMode();
        if (GameHud().StatusMessage()) g_pendingShown = GameHud().StatusMessage();
    }
    if (g_playUpdates == 32) {
        g_stageAspect = g_PlayerServices.hudStageAspect ? g_PlayerServices.hudStageAspect() : 0.0f;
        ScopedLock lock(FlashLock());
        if (FlashMovieSlot* hud = GetHudMovie(GameFlashMovies())) {
            const int32_t w = hud->movie.GetMovieWidth(), h = hud->movie.GetMovieHeight();
            g_hudMovieAspect = h > 0 ? float(w) / float(h) : 0.0f;
            PauseFlashMovie(*hud);
            Player::ResumePlayInput();
            g_hudStateAfterResume = hud->State();
            if (hud->movie.HasRoot()) g_buttonBar = ToPrintable(hud->movie.GetRoot()->GetVariable("buttonbar"));
        }
    }
}

TEST(DemoHud, TheTestCommandShowsTheBarsWithTheSplashesAndTheWaterTablePrints) {
    TempFolder folder("qentara_hud_game");
    // A repeated run in this process sees only its own game.
    g_playUpdates = g_barsAndSplashFrames = g_frameBars = g_frameSplashes = 0;
    g_regions = 0;
    g_maxBars = g_stageAspect = g_hudMovieAspect = 0.0f;
    g_statusSeen.clear(), g_pendingShown.clear(), g_buttonBar.clear(), g_couplingFault.clear();
    g_pendingTaken = g_releaseMode = g_previewLoaded = false;
    g_hudStateAfterResume = g_previewHandle = g_previewDrawn = g_previewAfterStop = -1;
    g_coupledUpdates = g_couplingFaults = 0;
    ASSERT_TRUE(PrepareDemoGameFolder(folder, QENTARA_DEMO_DIR));
    InstallGameSubsystems();
    g_renderer = HudDrawer();
    HudDrawer().quad = CountingQuad;
    HudDrawer().rotated = CountingRotated;
    ASSERT_TRUE(RegisterGamePhaseHook(kPhaseUpdate6, Watch, nullptr));
    ASSERT_EQ(RunConsoleLine(0, "qenta.waterlevels"), 1);
    const char* argv[] = {"qentara", "-nodialog", "-frames:400"};
    ASSERT_EQ(RunDemoGame(3, argv), 0);
    ResetHudDrawer();
    ASSERT_GT(g_playUpdates, 20);
    EXPECT_NE(GameHud().Scene(), nullptr) << "the HUD scene's textures are bound";
    EXPECT_EQ(GameHud().BreathBarTexturesLoaded(), 11);
    EXPECT_EQ(g_statusSeen, "HUD test");
    EXPECT_TRUE(g_pendingTaken) << "the HUD takes the pending message";
    EXPECT_EQ(g_pendingShown == "convex hull warning", !g_releaseMode) << "shown outside release mode only";
    ASSERT_GT(g_hudMovieAspect, 0.0f) << "the HUD movie is loaded in play";
    EXPECT_FLOAT_EQ(g_stageAspect, g_hudMovieAspect);
    EXPECT_EQ(g_hudStateAfterResume, int32_t(kFlashSlotPlaying)) << "a paused HUD movie plays again";
    EXPECT_EQ(g_buttonBar, "Scan   Back") << "the level script's buttons with the HUD movie's labels";
    EXPECT_FLOAT_EQ(g_maxBars, 175.0f);
    EXPECT_GT(g_barsAndSplashFrames, 0) << "a frame drew the letterbox bars and the two splashes";
    // The preview: a texture handle for the movies, its model loaded and drawn frame by frame, and let go on stop.
    EXPECT_GT(g_previewHandle, 0);
    EXPECT_TRUE(g_previewLoaded);
    EXPECT_GE(g_previewDrawn, 5) << "drawn in the pre-render pass of the frames since it started";
    EXPECT_EQ(g_previewAfterStop, -1);
    EXPECT_GT(g_regions, 0u);
    EXPECT_GT(g_coupledUpdates, 50) << "the regions with water are coupled to their grids in play";
    EXPECT_EQ(g_couplingFaults, 0) << g_couplingFault;
    std::ifstream log(folder.Path("qentara.log"));
    int regionLines = 0, filled = 0;
    for (std::string l; std::getline(log, l);) {
        if (l.rfind("region ", 0) != 0 || l.find(" level ") == std::string::npos) continue;
        ++regionLines;
        float level = 0, area = 0, floor = 0;
        int region = 0, tag = 0;
        if (std::sscanf(l.c_str(), "region %d: level %f area %f floor %f tag %d", &region, &level, &area, &floor,
                        &tag) == 5)
            filled += level > floor + 30.0f;
    }
    EXPECT_EQ(size_t(regionLines), g_regions) << "one line a region, printed once the table was built";
    EXPECT_EQ(filled, 1) << "room 2's water source fills its region through the settling steps";
}

}  // namespace
