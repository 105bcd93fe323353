#pragma once
// The sequence player's proxy key: switches a character's collision off and back on while a
// sequence moves it.
#include <cstdint>

class CharacterController;

// value non-zero puts the proxy back into its live layer, zero takes it out of play; a character
// whose actor is dead is not switched back on. Takes the physics world lock as writer.
void SequenceProxyLayerEvent(CharacterController* controller, int32_t value, bool actorDead);
