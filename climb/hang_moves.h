#pragma once
// The hang: the stick turned into hang moves (shuffle, climb up, drop down, stop), the pull-up onto
// the ledge, the drop requests of the hang idles, and the part of the cat-grip set-up that puts them
// into the hang states.
//
// Threads: the character's set-up and behaviour step (main thread, character write lock).
#include "climb/climb_states.h"
#include "hkAbi/callback_modifiers.h"
#include "hkAbi/sense_modifiers.h"

class hkABICustomTarget;

// Sensor presets: the stick-driven leap sensor (high or low hang) and the pull-up sensor built on
// the low one.
void ConfigureSideLeapSensor(hkABIRBSenseModifier& m, bool high, hkABICustomTarget* target);
void ConfigurePullUpSensor(hkABIRBSenseModifier& m, hkABICustomTarget* target);

// True callback of the hang predicate: left 224, up 222, right 225, down 360 (207 stops a move).
void HangDirectionCallBack(hkABIControlPredicateModifier* modifier, const BhvContext& context,
                           BhvGeneratorOutput& output);
// False callback: a hang move state without stick stops (207).
void HangIdleCallBack(hkABIControlPredicateModifier* modifier, const BhvContext& context,
                      BhvGeneratorOutput& output);
// True callback of the drop-request predicates: 211, 212 or 565 by the height bands of variable 77.
void DropRequestCallBack(hkABIControlPredicateModifier* modifier, const BhvContext& context,
                         BhvGeneratorOutput& output);
// Sensed callback of the pull-up sensors: room above the ledge and the stick up hold the target;
// held, it raises the pull-up (180) or the climb onto it (384).
void CatGripPullUpCallBack(hkABISenseBaseModifier* sensor, const BhvContext& context, BhvGeneratorOutput& output,
                           float stepTime);

// The hang states' part of the cat-grip set-up: the pull-up sensors, the hang predicate, the drop
// requests and the Climb_Idle entry callback, in that order.
TraversalSetupCount SetupCatGripGraphs(CharacterController& controller);
