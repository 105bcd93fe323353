#include "script/behaviour_event_funcs.h"

#include "character/character_controller.h"
#include "script/game_func_registry.h"
#include "script/lua_manager.h"

void ScriptSendBehaviourEvent(ScriptValueBlock& args, ScriptValueBlock&) {
    CharacterController* player = GetPlayerCharacterController();
    if (!player) return;
    const int32_t id = player->FindEventId(args.GetString(0));
    if (id != -1) player->SendBehaviourEvent(id);
}

namespace {

// The player's availability byte, answered only while the player stands stepped and in cover.
void AddCoverAvailability(ScriptValueBlock& results, uint8_t CharacterController::*available) {
    const CharacterController* player = GetPlayerCharacterController();
    const bool answer = player && !player->outOfWorld && player->IsInCover() && player->*available;
    results.AddInt(answer ? 1 : 0);
}

}  // namespace

void script_MarraSprintFromCoverAvailable(ScriptValueBlock&, ScriptValueBlock& results) {
    AddCoverAvailability(results, &CharacterController::canTraverse);
}

void script_MarraCoverVaultAvailable(ScriptValueBlock&, ScriptValueBlock& results) {
    AddCoverAvailability(results, &CharacterController::canVault);
}

void script_MarraLateralCoverAvailable(ScriptValueBlock&, ScriptValueBlock& results) {
    AddCoverAvailability(results, &CharacterController::canLateralMove);
}

void RegisterBehaviourEventFuncs() {
    LuaManager::RegisterGameFunc("ScriptSendBehaviourEvent", &GameFuncThunkOf<ScriptSendBehaviourEvent>, "s v",
                                 ScriptSendBehaviourEvent);
    LuaManager::RegisterGameFunc("script_MarraSprintFromCoverAvailable",
                                 &GameFuncThunkOf<script_MarraSprintFromCoverAvailable>, "v b",
                                 script_MarraSprintFromCoverAvailable);
    LuaManager::RegisterGameFunc("script_MarraCoverVaultAvailable", &GameFuncThunkOf<script_MarraCoverVaultAvailable>,
                                 "v b", script_MarraCoverVaultAvailable);
    LuaManager::RegisterGameFunc("script_MarraLateralCoverAvailable",
                                 &GameFuncThunkOf<script_MarraLateralCoverAvailable>, "v b",
                                 script_MarraLateralCoverAvailable);
}
