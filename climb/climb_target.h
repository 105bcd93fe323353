#pragma once
// The climb target: one sensor in the hang and shuffle states that keeps finding the ledge under the
// hands, eases the dangle amount (variable 133) towards what the wall below gives and lets go (211)
// once the ledge is lost; the positioners that keep the body and the right hand on it.
//
// Threads: the character's set-up and behaviour step (main thread, character write lock).
#include "climb/climb_states.h"
#include "hkAbi/sense_modifiers.h"

class CharacterController;
class hkABICustomTarget;
class hkABIRBPositionCharModifier;

void ConfigureClimbTargetSensor(hkABIRBSenseModifier& m, hkABICustomTarget* target);
// The Climb_Idle positioner: the body under the ledge (side clear, while 133 is below 1) or the
// right hand on it (side set, while 133 is not 0).
void ConfigureClimbIdlePositioner(hkABIRBPositionCharModifier& m, hkABICustomTarget* target,
                                  const CharacterController& c, bool side);

// Variable 133 eased at 4 a second from value towards a dangle result d (0 braced, else free).
float EaseDangle(float value, float d, float stepTime);

void ClimbClampCallBackTrue(hkABISenseBaseModifier* sensor, const BhvContext& context, BhvGeneratorOutput& output,
                            float stepTime);
void ClimbTargetLostCallBack(hkABISenseBaseModifier* sensor, const BhvContext& context, BhvGeneratorOutput& output,
                             float stepTime);
void ClimbTargetExitCallBack(hkABISenseBaseModifier* sensor, const BhvContext& context);

// Makes the climb target and injects its sensor and positioners.
TraversalSetupCount InjectClimbTargetSensing(CharacterController& controller);
