#pragma once
// The swimmer's two-handed hold on a floating object. A sensor in every swim state looks for two
// parallel bars of one object on either side of a sensed grab point (the pair search below); the
// positioner of "Water_Manipulate_Idle" holds the swimmer at the pair's midpoint and the hand
// constraints tie the hands to it. The set-up ends with one console line of the (graph, state)
// pairs it served and the ones the loaded graphs lack.
//
// Threads: the set-up on the main thread inside the player's graph set-up; the callbacks in the
// character's behaviour step (main thread, character write lock; the physics world only queried).
#include "climb/climb_states.h"
#include "hkAbi/sense_modifiers.h"

class CharacterController;

// The swim states of "Treadwater_Graph" that carry the swim sensors (the swim ledge sensor's too).
extern const char* const kSwimStates[25];

// Sensed callback of the water-manipulation sensor: while searching, a pair found holds the target
// and sets event 107; while held, raises it every step and clears the swim variables 3, 40, 42, 43.
void WaterManipulateSenseCallBack(hkABISenseBaseModifier* sensor, const BhvContext& context,
                                  BhvGeneratorOutput& output, float stepTime);
// The bar pair about the sensor's target; on success the sensor's two further targets hold the
// left and the right bar. Releases both first; false leaves them released.
bool FindWaterManipulatePair(hkABISenseBaseModifier* sensor, const BhvContext& context,
                             const BhvGeneratorOutput& output);
// The set-up; a character that is not the player gets nothing. The count it printed.
TraversalSetupCount InjectWaterManipulation(CharacterController& controller);

// Start-up: the character set-up's water-interaction call becomes InjectWaterManipulation.
int InstallWaterManipulationSetup();
