#pragma once
// The character loader: at each start of play it sets the animation pool folders, reads the cut-scene animation
// list and fills the animation-state names. It makes the player's character when her pool asks for it (once, under
// the physics world lock as writer, added to the world and placed at the act's start), takes her out of the world
// at each end of play and puts her back at the next act's start; she is released at the game's end. It keeps a
// stand-in actor for her so that the physics step's actor look-ups answer. Every other character is a pooled one
// that an actor drives.
#include <cstdint>

#include "app/core/maths.h"

class CharacterController;
struct CharacterStepInput;
class ZWMap;

// The character the loader makes: the names of its behaviour files and where it stands until the act places it.
struct CharacterLoadEntry {
    const char* label;         // "player"
    const char* graphFolder;
    const char* graphFile;
    const char* skeletonFile;
    const char* ragdollFile;
    int32_t graphSet;
    int32_t animationPool;
    float position[3];         // game units
    float facing[2];           // game x, y
};

// The start of play: the shared set-up, and the player made before back in play; the characters in play.
int32_t LoadCharacters();
// The player's character, made once (the first call) at the act's start and kept to the game's end: the game's
// player from then on (a later call puts her back in play when she is out of it). Null, reported, when her files do
// not set her up.
CharacterController* MakePlayerCharacter();
// Until its first step drives its ragdoll nothing holds a new character's bodies up: they are held keyframed and
// still where the reset put them at the bones.
void HoldRagdollUntilStepped(CharacterController& controller);
// A body handed to another character of the same ragdoll lies as it fell: every body of to's ragdoll takes the place
// of from's, held still until to is stepped. 0, with to left as it was, when the two ragdolls differ.
int CarryRagdollPose(const CharacterController& from, CharacterController& to);
// The end of play and the player's character released (the game's end).
void UnloadCharacters();
int32_t LoadedCharacterCount();
CharacterController* LoadedCharacterAt(int32_t i);  // null outside the list
// The entry MakePlayerCharacter makes from; null restores the player's.
void SetPlayerLoadEntryForTests(const CharacterLoadEntry* entry);
// The player's step input until the player code writes it: the first pad's left stick with the
// view camera's vectors, or while "qenta.demowalk" is non-zero a scripted walk: with 1, 2 s along
// the facing, a right turn, 1 s on, stop; with 2, a walk, a jog, the stick pulled back (a turn
// about), stop.
void WritePlayerStepInput(CharacterController& controller, CharacterStepInput& input);
// Takes the first pad's stick for the next steps (the game does so once a frame, on its thread).
void TakePlayerStepStick();
// Once the player code fills the player's input each frame, it writes the stick pair and the requests over the
// first pad's stick (the scripted walk still goes first). Null gives the pad back.
using PlayerStepInputSourceHook = void (*)(CharacterStepInput& input);
extern PlayerStepInputSourceHook g_PlayerStepInputSource;
// The input of a character no AI drives: a get-up allowed, no water, and a stick pointing at the
// player while the soldier faces more than 10 degrees away from it.
void BuildNpcStepInput(const CharacterController& controller, CharacterStepInput& input);
// The water fields of a character outside all water, as the water's sampling gives them: the surface 1e8
// units down, no depth, the second probe's surface at 0; copied into the controller's water levels.
void WriteNoWaterInput(CharacterController& controller, CharacterStepInput& input);
// The map region under each of the character's five tracked points (the pelvis body, bone 0's
// body, the proxy, the root, one unit ahead of the root); -1 where no region is found.
void RefreshCharacterRegions(CharacterController& controller, ZWMap* map);
// Registers the loader with the game flow (start of play, end of play) and fills the physics
// step's character seams, the character step among them.
// The game flow's stand-up of a character lying in ragdoll at position (physics units), its behaviour restarted
// at the ragdoll's pose: under the physics world lock as writer, a running step waited for first. False
// (nothing changed) outside "Ragdoll".
bool RecoverCharacterFromRagdoll(CharacterController& controller, const Vec4& position);
int InstallCharacterLoader();
