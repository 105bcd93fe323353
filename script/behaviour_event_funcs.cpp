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

void RegisterBehaviourEventFuncs() {
    LuaManager::RegisterGameFunc("ScriptSendBehaviourEvent", &GameFuncThunkOf<ScriptSendBehaviourEvent>, "s v",
                                 ScriptSendBehaviourEvent);
}
