#pragma once
// The water powers in the running game: the one object handed to the player record, its view of the world, the
// particle manager behind its effects, the physics step's reach and push queries, the water's sphere source and
// the shut-down line "Powers: ...".
#include "app/core/maths.h"

struct CharacterController;

// Fills the player's powers, the effect services, the powers' world hooks, the physics step's water-power
// queries and the water's game item source; registers the shut-down line. 1 when it took.
int InstallWaterPowers();
// The game's shut-down: the line "Powers: N shots, ..." of this game's counters, which then start again at 0, so
// that a next game in the process counts its own.
void EndWaterPowersGame();

// The model of the powers' current target (the character they hold, else their candidate): its actor's model while
// the target is a character with an actor and a model; 0 otherwise (a content target, none).
int32_t GetWaterPowerTargetModel();

// Where the hand effects and the light sit: the character's hand bone (the right hand, the left without one) in
// its current pose, game units; 120 above the player's position while the character has no posed hand.
Vec3 WaterPowerHandPosition(const CharacterController* character, const Vec3& playerPosition);

// The bone the under-water refill tests: of the character's first two tracked bones (null: no ragdoll body) the
// lower one, game units (up is -z), the second on equal heights; the player's position without either.
Vec3 WaterPowerRefillBone(const Vec3* first, const Vec3* second, const Vec3& playerPosition);
