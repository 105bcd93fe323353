#include "character/character_hooks.h"

#include "character/char_proxy_listener.h"
#include "character/character_controller.h"
#include "physics/physics_characters.h"

int32_t CharacterBehaviourState(void* character) {
    return character ? static_cast<CharacterController*>(character)->currentState : -1;
}

CharacterMadeHooks g_CharacterMadeHooks = {};

void InstallCharacterHooks() {
    g_PhysicsCharacterHooks.behaviourState = CharacterBehaviourState;
    InstallProxyHooks();
    InstallCharacterPoseHooks();
}
