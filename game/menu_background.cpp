#include "game/menu_background.h"

#include "game/acts.h"
#include "game/dev_files.h"
#include "game/game_flow.h"

#include "app/core/console.h"

MenuBackgroundTaskWords MenuBackgroundTask;

namespace {
// The chapter a new game starts at; its act is the one the menu shows.
constexpr int32_t kMenuBackgroundChapter = 1;
}  // namespace

int RunMenuBackgroundStartup() {
    ResetMenuBackground();
    if (g_bDisableMainMenu) {
        MenuBackgroundTask.finished = 1;
        return 0;
    }
    if (!LoadActMapData(kMenuBackgroundChapter, -1) || !MapDataLoaded) {
        MenuBackgroundTask.finished = 1;
        ConsolePrint("Menu background: no act read; the main menu shows over a cleared frame\n");
        return 0;
    }
    MenuBackgroundTask.mapLoaded = 1;
    RunGameFlowSteps(kStepsMenuBackground);
    ConsolePrint("Menu background: %s read for the main menu\n", LastActFileName());
    return 1;
}

void EndMenuBackground() {
    if (MenuBackgroundTask.mapLoaded && !MenuBackgroundTask.finished)
        ConsolePrint("Menu background: play takes the map\n");
    MenuBackgroundTask.finished = 1;
}

bool MenuBackgroundShown() {
    return MenuBackgroundTask.mapLoaded != 0 && !MenuBackgroundTask.finished && FrontEndState == kStateMainMenu;
}

float MenuBackgroundFadeCover() {
    const int32_t n = MenuBackgroundTask.viewFrames;
    if (n >= kMenuBackgroundFadeFrames) return 0.0f;
    return 1.0f - float(n < 0 ? 0 : n) / float(kMenuBackgroundFadeFrames);
}

void ResetMenuBackground() { MenuBackgroundTask = {}; }
