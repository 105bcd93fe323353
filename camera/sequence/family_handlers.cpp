#include "camera/sequence/family_handlers.h"

#include "camera/sequence/sequence_game_services.h"

SequenceGameServicesTable g_SequenceGameServices = {};

void InstallEngineCameraHandlers();
void InstallEngineLightHandlers();
void InstallEngineObjectHandlers();
void InstallEngineGameHandlers();
void RegisterGameCameraHandlers();
void RegisterGameObjectHandlers();
void RegisterGameGameHandlers();
void RegisterGameSoundHandlers();

void InstallEngineFamilyHandlers() {
    InstallEngineCameraHandlers();
    InstallEngineLightHandlers();
    InstallEngineObjectHandlers();
    InstallEngineGameHandlers();
}

void RegisterGameFamilyHandlers() {
    RegisterGameCameraHandlers();
    RegisterGameObjectHandlers();
    RegisterGameGameHandlers();
    RegisterGameSoundHandlers();
}
