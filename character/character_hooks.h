#pragma once
#include <cstdint>

class CActor;
class CharacterController;
class PhysRigidBody;

// Told of every character made with its ragdoll (pooled: 1 for a pool member, 0 for the player's, which the loader makes), while the
// world is held as writer; null tells nobody.
struct CharacterMadeHooks {
    void (*ragdollMade)(CharacterController* c, int pooled);
};
extern CharacterMadeHooks g_CharacterMadeHooks;
inline void TellCharacterMade(CharacterController* c, int pooled) {
    if (g_CharacterMadeHooks.ragdollMade) g_CharacterMadeHooks.ragdollMade(c, pooled);
}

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
// An actor asked about its own linked map content, whose rigid body is contentBody: the link ends (1) only when
// one of the controller's grip entries holds that body; 0 otherwise, for a content without a body (asked with
// none, the look-up would answer an empty grip and end a link although nothing is held) and without a link.
int EndContentLinkIfHeld(CActor& actor, const CharacterController* controller, const PhysRigidBody* contentBody);
