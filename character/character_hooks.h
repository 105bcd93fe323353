#pragma once
#include <cstdint>

// What the character controller fills of the seams of lower subsystems.

// The physics step's state-change report reads a character's current global behaviour state; the
// proxy hooks are installed and the proxy contact callbacks cleared, once, before any character.
void InstallCharacterHooks();
// The state a physics-step character (a CharacterController) is in; -1 for none.
int32_t CharacterBehaviourState(void* character);
// The pose-sample seams: tracked bone bodies, the ragdoll body list, the upkeep's buffer flip and
// sampling, and the pose stamp and skeleton centre of instances posed by a character.
void InstallCharacterPoseHooks();
