// The act's deck sign in the whole game on the demo act, started in this process at the game's 30 frames a second:
// once room 2 comes into view the sign takes a sign slot, its model shows the slot's texture, and the slot's drawing
// of the sign's text is printed.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "app/core/engine_locks.h"
#include "app/startup.h"
#include "frontend/zept/sign_system.h"
#include "game/game_update.h"
#include "main/game_root.h"
#include "models/instances/model_instance_table.h"
#include "models/instances/model_parts.h"
#include "tests/main/demo_game_start.h"
#include "world/sections/demo_act.h"

namespace {

int g_signFrames = 0;  // updates whose deck sign model shows its slot's texture
int g_updatesAfter = 0;

void Watch(const GameFrameContext&, void*) {
    bool shown = false;
    for (int32_t i = 0; i < kSignSlots; ++i) {
        const QenSignSystem::SignSlot& slot = GameSigns().Slot(i);
        shown = shown || (slot.signId == int32_t(kDemoSignLabel) && slot.texture &&
                          GetModelInstancePartTexture(ModelInstanceHandle(slot.model), 0) == slot.texture);
    }
    g_signFrames += shown;
    // A few updates with the sign shown, then the run may end.
    if (g_signFrames > 0 && ++g_updatesAfter == 10) QuitFlag.store(1);
}

TEST(DemoSign, TheDeckSignShowsItsSlotOnceRoom2ComesIntoView) {
    TempFolder folder("qentara_sign_game");
    ASSERT_TRUE(PrepareDemoGameFolder(folder, QENTARA_DEMO_DIR));
    ASSERT_TRUE(LimitDemoGameTo30FramesASecond(folder));
    InstallGameSubsystems();
    ASSERT_TRUE(RegisterGamePhaseHook(kPhaseUpdate6, Watch, nullptr));
    const char* argv[] = {"qentara", "-nodialog", "-frames:900"};
    ASSERT_EQ(RunDemoGame(3, argv), 0);
    QuitFlag.store(0);
    EXPECT_GT(g_signFrames, 0) << "the deck sign's model never showed its sign slot";
    std::ifstream log(folder.Path("qentara.log"));
    int drawn = 0, noMovie = 0;
    for (std::string l; std::getline(log, l);) {
        drawn += l.rfind("Sign: text id 1800000 drawn into slot ", 0) == 0;
        noMovie += l.rfind("Sign: no sign movie", 0) == 0;
    }
    EXPECT_EQ(noMovie, 0) << "the main pack holds the sign movie";
    EXPECT_GT(drawn, 0) << "the deck sign was never drawn into its slot";
}

}  // namespace
