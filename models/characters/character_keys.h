#pragma once
// The keys of "Character" tracks: they take characters under sequence control, place, turn and walk them, play
// behaviour animations, cut-scene clips and lip-synced lines, switch visibility, health, carried light, gravity,
// proxy and water interaction, make them fire, join them to content and hold a sequence until a character is
// loaded. A track's target is an actor handle; every handler does nothing without its actor (or character).
#include <cstdint>

#include "app/core/maths.h"

class CActor;
class CharacterController;
class ZWMap;
struct ZWSequence;
struct ZWSequenceTrack;
struct ZWSequenceKey;

// What the keys ask of the characters, the map and the sound system; start-up fills it, tests fill their own.
// Positions are game units.
struct CharacterKeyServices {
    int (*isCutsceneEvent)(CharacterController* c, int32_t eventIndex);  // the graph names it with a leading '_'
    int32_t (*graphEventOfHash)(CharacterController* c, uint32_t hash);  // -1 none
    void (*sendEventOnce)(CharacterController* c, int32_t eventIndex);
    int (*characterPosition)(CharacterController* c, Vec3& out);
    int (*characterFacing)(CharacterController* c, Vec3& facing, Vec3& second);
    int (*boneZeroPosition)(CharacterController* c, Vec3& out);
    float (*facingAngle)(CharacterController* c);
    void (*placeCharacter)(CharacterController* c, const Vec3& position);
    void (*turnCharacter)(CharacterController* c, const Vec3& facing);
    int32_t (*playLipSync)(CActor& actor, uint32_t sound, int32_t eventIndex, const char* name, int32_t owner);
    void (*stopNamedSounds)(const char* name);
    int (*isVoiceSound)(uint32_t sound);
    void (*setVoiceOwner)(int32_t owner);
    int32_t (*cutsceneRequest)(uint32_t hash);  // the request of a cut-scene clip name hash, -1 none
};
extern CharacterKeyServices g_CharacterKeyServices;
// Set when a sequence moves or animates the player while the player is under sequence control.
extern int32_t g_SequenceMovedPlayer;

// The handler of every Character key kind (kind 9 has none).
void CharacterKeyHandler(uint32_t event, ZWMap* map, ZWSequence* sequence, ZWSequenceTrack* track, ZWSequenceKey* key,
                         float time);
// Registers it for the Character category.
void RegisterCharacterKeyHandlers();
