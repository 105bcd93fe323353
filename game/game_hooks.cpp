// Kept apart so that only programs that install the hooks need the engine frame.
#include "game/game_update.h"

#include "app/engine_frame.h"
#include "game/debug_keys.h"

static int GameInitEntry() { return QentaGameInit(); }

void InstallGameHooks() {
    EngineHooks.gameUpdate = QentaGameFrameHook;
    EngineHooks.gamePreRender = QentaGamePreRender;
    EngineHooks.gameRender = QentaGameRender;
    GameInitHook = GameInitEntry;
    GameShutdownHook = QentaGameShutdown;
    InstallDebugKeys();
}
