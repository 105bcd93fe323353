// The collectable panel's close as the scripts ask for it: play resumes, the button bar goes, the HUD movie is shown
// again and the device's movie, playing or frozen, is suspended; other states of that movie are left alone.
#include <gtest/gtest.h>

#include <cstring>

#include "frontend/flash/movie_table.h"
#include "game/game_flow.h"
#include "main/script_game_services.h"
#include "script/game/game_function_owners.h"

namespace {

TEST(CollectablePanel, ClosingResumesPlayHidesTheButtonBarAndSuspendsTheDevicesMovie) {
    const int32_t savedState = FrontEndState;
    FlashMovieTable& table = GameFlashMovies();
    FlashMovieSlot& hud = table.slots[0];
    FlashMovieSlot& zept = table.slots[1];
    std::strcpy(hud.name, "flash\\hud_fullscreen");
    std::strcpy(zept.name, "flash\\zept");
    const struct Case {
        int32_t zeptBefore, zeptAfter;
    } cases[] = {
        {kFlashSlotPlaying, kFlashSlotPaused},
        {kFlashSlotFrozen, kFlashSlotPaused},
        {kFlashSlotPaused, kFlashSlotPaused},
        {kFlashSlotHidden, kFlashSlotHidden},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zeptBefore);
        FrontEndState = kStateCollectablePanel;
        g_ScriptGameFunctionState.buttonBarState = 1;
        hud.state.store(kFlashSlotPlaying);
        hud.drawn = 0;
        zept.state.store(c.zeptBefore);
        CloseCollectablePanel();
        EXPECT_EQ(FrontEndState, kStatePlay);
        EXPECT_EQ(g_ScriptGameFunctionState.buttonBarState, 3);
        EXPECT_EQ(hud.drawn, 1);
        EXPECT_EQ(hud.State(), kFlashSlotPlaying);
        EXPECT_EQ(zept.State(), c.zeptAfter);
    }
    for (FlashMovieSlot* s : {&hud, &zept}) {
        s->state.store(kFlashSlotFree);
        s->name[0] = '\0';
        s->drawn = 1;
    }
    ResetScriptGameFunctionState();
    FrontEndState = savedState;
}

}  // namespace
