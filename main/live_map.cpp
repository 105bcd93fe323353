#include "main/live_map.h"

#include "game/acts.h"
#include "game/game_flow.h"
#include "world/game_map.h"
#include "world/sections/map_data.h"

namespace {

void InitLiveMap(void*) {
    // The map's tables rely on zero-filled storage, which the engine's operator new gives.
    if (!GetLiveMap()) new QenMap;
    SetActMapLoader(ZWLoadActFile);
}

void ShutdownLiveMap(void*) {
    SetActMapLoader(nullptr);
    delete GetLiveMap();
}

}  // namespace

int RegisterLiveMapSteps() {
    // Registered first, so the map exists before any other system's init step runs.
    if (!RegisterGameFlowStep(kStepsGameInit, InitLiveMap, nullptr)) return 0;
    return RegisterGameFlowStep(kStepsGameShutdown, ShutdownLiveMap, nullptr);
}
