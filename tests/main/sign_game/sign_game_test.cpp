// The act's deck sign in the shared idle run on the demo act, at the game's 30 frames a second: once room 2 comes
// into view the sign takes a sign slot, its model shows the slot's texture, and the slot's drawing of the sign's
// text is printed.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "frontend/zept/sign_system.h"
#include "game/game_update.h"
#include "models/instances/model_instance_table.h"
#include "models/instances/model_parts.h"
#include "tests/main/shared_play/shared_play.h"
#include "world/sections/demo_act.h"

namespace sign_block {

int g_signFrames = 0;  // updates whose deck sign model shows its slot's texture

void Watch(const GameFrameContext&, void*) {
    bool shown = false;
    for (int32_t i = 0; i < kSignSlots; ++i) {
        const QenSignSystem::SignSlot& slot = GameSigns().Slot(i);
        shown = shown || (slot.signId == int32_t(kDemoSignLabel) && slot.texture &&
                          GetModelInstancePartTexture(ModelInstanceHandle(slot.model), 0) == slot.texture);
    }
    g_signFrames += shown;
}

bool Install() { return AddSharedPlayHook(kPhaseUpdate6, Watch); }

void Check(const SharedPlayRun& run) {
    EXPECT_GT(g_signFrames, 0) << "the deck sign's model never showed its sign slot";
    std::istringstream log(run.log);
    int drawn = 0, noMovie = 0;
    for (std::string l; std::getline(log, l);) {
        drawn += l.rfind("Sign: text id 1800000 drawn into slot ", 0) == 0;
        noMovie += l.rfind("Sign: no sign movie", 0) == 0;
    }
    EXPECT_EQ(noMovie, 0) << "the main pack holds the sign movie";
    EXPECT_GT(drawn, 0) << "the deck sign was never drawn into its slot";
}

}  // namespace sign_block

extern const SharedPlayBlock kSignBlock = {"DemoSign.TheDeckSignShowsItsSlotOnceRoom2ComesIntoView", sign_block::Install,
                                           sign_block::Check};
