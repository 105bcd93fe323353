#include "main/live_map.h"

#include <unistd.h>

#include "ai/ai_manager.h"
#include "anim/position_trackers.h"
#include "app/core/console.h"
#include "app/core/hash.h"
#include "audio/game/impact_install.h"
#include "character/character_controller.h"
#include "character/character_loader.h"
#include "climb/grab_points.h"
#include "game/acts.h"
#include "game/game_flow.h"
#include "hkAbi/cover_system.h"
#include "models/characters/character_loading.h"
#include "physics/physics_world.h"
#include "platform/physics/phys_body.h"
#include "platform/physics/phys_shapes.h"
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

// The level's end, after every other system's own: the physics world goes with what the game built on it (the
// pooled characters and the player's, their shared set-up, the cover probes, the grab bodies, the queued impact
// sounds), as at the game's end, so that the menu's act, read next, has no world as the first menu has none, and the
// next start of play builds the world and everything on it again. A respawn keeps the world (it is no level end).
void EndLevelWorld(void*) {
    if (!GetPhysicsWorld()) return;
    GameCoverSystem().EndGame();
    ReleaseCharacterPools();
    UnloadCharacters();
    CharacterController::ReleaseSharedData();
    EndImpactSoundsGame();
    DestroyGrabBodyPool();
    PurgePositionTrackers(GetCharacterTrackerManager());
    ShutdownPhysicsWorld();
    ConsolePrint("Physics: the world ended with the level: %d bodies and %d shapes live\n", PhysLiveBodyCount(),
                 PhysLiveShapeCount());
}

}  // namespace

int RegisterLevelEndWorldStep() { return RegisterGameFlowStep(kStepsReturnToMainMenu, EndLevelWorld, nullptr); }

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
