#include "game/live_map.h"

#include "game/acts.h"
#include "world/map.h"
#include "world/sections/map_data.h"

int InitLiveMap() {
    // The map's tables rely on zero-filled storage, which the engine's operator new gives.
    if (!GetLiveMap()) new ZWMap;
    SetActMapLoader(ZWLoadActFile);
    return 1;
}

void ShutdownLiveMap() {
    SetActMapLoader(nullptr);
    delete GetLiveMap();
}
