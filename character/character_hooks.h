#pragma once
#include <cstdint>

class CharacterController;
class PhysRigidBody;

// What the character controller fills of the seams of lower subsystems.

// The physics step's state-change report reads a character's current global behaviour state; the
// proxy hooks are installed and the proxy contact callbacks cleared, once, before any character.
void InstallCharacterHooks();
// The state a physics-step character (a CharacterController) is in; -1 for none.
int32_t CharacterBehaviourState(void* character);
// The pose-sample seams: tracked bone bodies, the ragdoll body list, the upkeep's buffer flip and
// sampling, the pose stamp and skeleton centre of instances posed by a character, and the release of a
// body set aside from every character's grips.
void InstallCharacterPoseHooks();
// Every grip of the given characters that holds the body lets it go (found with FindGripEntryByBody, released by
// its key); the number of grips released. No body releases nothing (asked with none, the look-up would answer
// an empty grip).
int ReleaseBodyFromCharacters(const PhysRigidBody* body, CharacterController* const* characters, int count);
