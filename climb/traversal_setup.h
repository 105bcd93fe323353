#pragma once
// The player's traversal set-up: every climbing node of the player's graphs, built in code,
// configured and injected into named states once the graphs are loaded (ledge sensing while
// walking and jumping, the body positioners against a caught ledge, the climb-state wiring and the
// Climb_Idle spring, water force and entry callback). Ends with one console line saying how many
// (graph, state) pairs were served and how many the loaded graphs lack.
//
// Threads: the main thread, inside the player's graph set-up.
#include "climb/climb_states.h"
#include "hkAbi/sense_modifiers.h"

class CharacterController;
class hkABICustomTarget;
class hkABIRBSenseModifier;

// The locomotion states that carry the two ledge sensors (reach 0.5, then 2.5).
struct LocomotionLedgeState {
    const char* graph;
    const char* state;
    hkABISenseBaseModifier::ResultCallback notSensed;
};
extern const LocomotionLedgeState kLocomotionLedgeStates[26];

void ConfigureLedgeSensor(hkABIRBSenseModifier& m, hkABICustomTarget* target);
void ConfigureJumpSensor(hkABIRBSenseModifier& m, hkABICustomTarget* target, const CharacterController& c);

TraversalSetupCount InjectMainGraphTraversal(CharacterController& controller, hkABICustomTarget* target);
TraversalSetupCount InjectJumpGrabModifiers(CharacterController& controller, hkABICustomTarget* target);
// The whole set-up; the count it printed.
TraversalSetupCount SetupPlayerTraversalGraphs(CharacterController& controller);

// Start-up: the character set-up's traversal call becomes SetupPlayerTraversalGraphs, and the
// climbing summary line at shut-down.
int InstallTraversalSetup();
