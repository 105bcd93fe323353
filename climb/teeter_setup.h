#pragma once
// The player's teeter set-up: the entry, edge, balance and pull-up sensors, the positioners that put
// the character on the beam, its edge or the ledge beside it, and the callback and behaviour-info
// modifiers of the teeter states, built once per player set-up and injected into the main graph
// (and one entry sensor each into the two climbing graphs' pull-ups). Three shared targets connect
// the sensors with the positioners of the states after them; the graphs hold the references.
//
// Threads: the main thread, inside the player's graph set-up.
#include "climb/climb_states.h"

class CharacterController;
class hkABICustomTarget;
class hkABIRBSenseModifier;

void ConfigureTeeterEntrySensor(hkABIRBSenseModifier& m, hkABICustomTarget* target);
void ConfigureTeeterEdgeSensor(hkABIRBSenseModifier& m, hkABICustomTarget* target);
void ConfigureTeeterBalanceSensor(hkABIRBSenseModifier& m, hkABICustomTarget* target);
// side set: the left sensor (box 0.5 to the left, axis -x); clear: the right one.
void ConfigureTeeterPullUpSensor(hkABIRBSenseModifier& m, hkABICustomTarget* target, bool side);

TraversalSetupCount SetupTeeterModifiers(CharacterController& controller);
TraversalSetupCount InjectTeeterStartCallback(CharacterController& controller);
TraversalSetupCount InjectTeeterExitModifier(CharacterController& controller);
TraversalSetupCount InjectTeeterStateBits(CharacterController& controller);
// The four in order; the count, also printed as one console line.
TraversalSetupCount SetupPlayerTeeter(CharacterController& controller);

// Start-up: the character set-up's teeter call becomes SetupPlayerTeeter.
int InstallTeeterSetup();
