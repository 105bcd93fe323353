#pragma once
// A non-player character's input for one physics step, built from its actor's animation request, move, look and
// facing vectors and its controller's tasks, with the behaviour-state requests that turn the request into motion.
// Runs inside the physics step under the physics world lock as writer (the state requests take it again: it is
// re-entrant for the step's thread). Game units: up is -z; the stick pairs are world x, y.
#include <cstdint>

#include "app/core/maths.h"

class CActor;
struct CharacterStepInput;

// The fields the AI writes, in the character's input record's order.
struct NpcCharacterInput {
    Vec4 direction;      // desired direction: swimming aim, cover and target aim (game axes)
    float stickY, stickX;  // the move stick: normally y and x of the move direction
    float lookY, lookX;    // the look stick (strafing)
    float verticalMove;    // z of the move direction while swimming
    float breath;
    int32_t standUp;       // 1 lets a ragdolled body stand up
    uint8_t swimCover, keepAiming, swimDown, swimUp, peekOut, aimAtTarget, peekGrenade, coverMissing, dive, surface;
};

// The behaviour states one build asked for, in order (the character decides whether each is taken).
struct NpcStateRequests {
    static constexpr int kMax = 8;
    int32_t states[kMax];
    int count;
    void Add(int32_t state) {
        if (count < kMax) states[count++] = state;
    }
};

// Fills `out` from zero (the rules of the request table) and asks for the states through the controller
// (CAIController::SetCharacterState); each request is also listed in `requests` when given. Nothing but the clear
// for an actor without a controller with a character.
void BuildCharacterInput(CActor& actor, NpcCharacterInput& out, NpcStateRequests* requests = nullptr);

// The record onto the character's step input: the step's common fields (camera frame along the body's facing,
// step time) and the AI's fields in their places: the move stick to stickUp/stickRight, the look stick to
// verticalStick/lateralStick, the direction to the aim direction (physics axes), the vertical move and swim bytes
// to the swim axes, keepAiming to aimMode 1, peekOut to sideInput and aimMode 2 (aimAtTarget sets no aim mode: that
// would hold the aimed stance's turn), peekGrenade to pushInput,
// swimCover and coverMissing to coverInput, dive to diveInput, surface to surfaceInput, standUp to getUpRequest.
void WriteNpcStepInput(const CActor& actor, const NpcCharacterInput& record, CharacterStepInput& input);

// The physics step's input of an NPC's character: BuildCharacterInput then WriteNpcStepInput, timed. Called with
// the physics world lock held as writer.
void BuildNpcCharacterStepInput(CActor& actor, CharacterStepInput& input);

// What the step's input pass cost: builds, nanoseconds in all and at most in one (each build is the whole time the
// pass holds the lock for that character's input), and the most builds of one step.
struct NpcInputStats {
    int64_t builds;
    int64_t totalNanoseconds;
    int64_t longestNanoseconds;
    int64_t leanSideWaits;  // builds whose lean out of a tall cover waited for the character's cover to open its side
};
NpcInputStats GetNpcInputStats();
void ResetNpcInputStats();

// The console's walk: "ai_walk <actor id> <x> <y>" walks an NPC to the floor point (game units) with AN_Walk2,
// its move direction steered there each frame, and stands it (AN_Stand) within 30 units; the request waits for
// the actor to have a character. Once a frame from the AI update.
void UpdateConsoleWalks();
// Console lines: "AI: actor N "name" walks to (x, y)", "... arrived at (x, y) after S s, K units walked".
int InstallNpcCharacterInput();
// Forgets every walk (the game's end), or the walks already under way (a level's end: their actors go; a
// walk given before play waits for the level's actor).
void ResetConsoleWalks();
void ForgetStartedConsoleWalks();
