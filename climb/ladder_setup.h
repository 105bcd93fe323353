#pragma once
// The player's ladder set-up: the sensors, positioners, predicates, behaviour-info modifiers and the
// water force of the ladder states, built once per player set-up and injected into the named states
// of the walking, swimming and ladder graphs in a fixed order (a state's later injection runs
// outermost, so of two events raised in one step the later node's stays queued). Five shared
// targets connect a state's sensor with the positioners and callbacks of the states after it; the
// graphs hold the references, the set-up releases its own.
//
// Threads: the main thread, inside the player's graph set-up.
#include "climb/climb_states.h"

class CharacterController;
class hkABICustomTarget;
class hkABIRBSenseModifier;

// The rung sensor: up (offset 1.6 along +z) or down, mode 1 or 3, the narrow or the wide box.
void ConfigureRungSensor(hkABIRBSenseModifier& m, hkABICustomTarget* target, bool down, int32_t mode, bool wide);

// The locomotion states of the main graph that carry the ground and top sensors; event is the
// ground sensor's (185, or 186 from a strafing or water-power state).
struct LadderLocomotionState {
    const char* state;
    int32_t event;
};
extern const LadderLocomotionState kLadderLocomotionStates[14];
extern const char* const kLadderSwimStates[25];

// The whole set-up; the count of its pairs, also printed as one console line.
TraversalSetupCount InjectLadderModifiers(CharacterController& controller);

// Start-up: the character set-up's ladder call becomes InjectLadderModifiers.
int InstallLadderSetup();
