#include "main/live_map.h"

#include <unistd.h>

#include "ai/ai_manager.h"
#include "app/core/hash.h"
#include "game/acts.h"
#include "game/game_flow.h"
#include "physics/physics_world.h"
#include "render/texture_table.h"
#include "world/game_map.h"
#include "world/sections/map_data.h"
#include "world/streaming/asset_packfiles.h"

namespace {

uint32_t LoadMapTexture(const char* name) {
    int32_t handle = KLTextureManager::LoadTexture(name, nullptr, 0);
    return handle > 0 ? uint32_t(handle) : 0;
}

uint32_t FindLoadedMapTexture(const char* name) {
    int32_t handle = KLTextureManager::FindLoaded(HashFileName(name));
    return handle > 0 ? uint32_t(handle) : 0;
}

void InitLiveMap(void*) {
    // The game map's textures come from the texture table.
    g_QenMapGameServices.loadTexture = LoadMapTexture;
    g_QenMapGameServices.findLoadedTexture = FindLoadedMapTexture;
    // An activating area load releases the AI's team managers and makes one per team record.
    g_QenMapGameServices.aiShutdown = AIShutdown;
    g_QenMapGameServices.createTeamManager = CreateTeamManager;
    // The map's tables rely on zero-filled storage, which the engine's operator new gives.
    if (!GetLiveMap()) new QenMap;
    SetActMapLoader(ZWLoadActFileAndLocatePackfiles);
}

void ShutdownLiveMap(void*) {
    SetActMapLoader(nullptr);
    if (ZWMap* map = GetLiveMap()) map->Destroy();
    delete GetLiveMap();
    AIShutdown();
    g_QenMapGameServices = {};
    // The world steps the map just destroyed: a later start in this process makes its own.
    ShutdownPhysicsWorld();
}

}  // namespace

int MakeLiveMapForHost(const char* actFile) {
    if (GetLiveMap()) return 0;
    InitLiveMap(nullptr);
    int loaded = 0;
    if (actFile && access(actFile, R_OK) == 0) {
        MapLoadActivating = 1;
        loaded = ZWLoadActFileAndLocatePackfiles(actFile, -1);
        MapLoadActivating = 0;
    }
    // Area 0 is current, as the history's records expect of an empty map too.
    if (GetLiveMap()) GetLiveMap()->SelectArea(0);
    return loaded;
}

int RegisterLiveMapSteps() {
    // Registered first, so the map exists before any other system's init step runs.
    if (!RegisterGameFlowStep(kStepsGameInit, InitLiveMap, nullptr)) return 0;
    return RegisterGameFlowStep(kStepsGameShutdown, ShutdownLiveMap, nullptr);
}
