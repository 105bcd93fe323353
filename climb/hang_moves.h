#pragma once
// The hang: the stick turned into hang moves (shuffle, climb up, drop down, stop), the pull-up onto
// the ledge, the drop requests of the hang idles, and the part of the cat-grip set-up that puts them
// into the hang states.
//
// Threads: the character's set-up and behaviour step (main thread, character write lock).
#include "climb/climb_states.h"
#include "hkAbi/callback_modifiers.h"
#include "hkAbi/sense_modifiers.h"

class CharacterController;
class hkABICustomTarget;

// Sensor presets: the stick-driven leap sensor (high or low hang) and the pull-up sensor built on
// the low one.
void ConfigureSideLeapSensor(hkABIRBSenseModifier& m, bool high, hkABICustomTarget* target);
void ConfigurePullUpSensor(hkABIRBSenseModifier& m, hkABICustomTarget* target);

// Sensor presets of the sideways moves: a shuffle sensor along the side (0 left, 1 right) and a
// corner sensor at a hand (0 left, 1 right) for the corner ahead (kind 1) or behind (kind 0).
void ConfigureShuffleSensor(hkABIRBSenseModifier& m, int32_t side, hkABICustomTarget* target);
void ConfigureCornerSensor(hkABIRBSenseModifier& m, int32_t hand, int32_t kind, hkABICustomTarget* target,
                           const CharacterController& c);
// A shuffle starts (209 left, 210 right) once the stick pushes that way, the hang is still and the
// body's path along the ledge is clear; the held target raises it every step.
void ShuffleStartCallBack(hkABISenseBaseModifier* sensor, const BhvContext& context, BhvGeneratorOutput& output,
                          float stepTime, int32_t side);
// The ledge ends under a shuffle: up (222) or down (360) by the stick, else stop (207).
void ShuffleEndCallBack(hkABISenseBaseModifier* sensor, const BhvContext& context, BhvGeneratorOutput& output,
                        float stepTime);
// Something in the shuffle's way stops it (207).
void ShuffleBlockedCallBack(const BhvContext& context, BhvGeneratorOutput& output, int32_t side);
// A corner (the bound event, 213-216) once the stick pushes that way and the path round it is clear.
void CornerSenseCallBack(hkABISenseBaseModifier* sensor, const BhvContext& context, BhvGeneratorOutput& output,
                         float stepTime, int32_t side, int32_t event);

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

// The corner sensors of the hang idles and the corner states' positioners; the shuffle-start
// sensors, the shuffle states' sensors on their own target and their pull-up.
TraversalSetupCount InjectCatGripCornerModifiers(CharacterController& controller, hkABICustomTarget* catGripTarget);
TraversalSetupCount InjectCatGripShuffleModifiers(CharacterController& controller, hkABICustomTarget* catGripTarget);

// The hang states' part of the cat-grip set-up: the pull-up sensors, the hang predicate, the drop
// requests and the Climb_Idle entry callback, in that order.
TraversalSetupCount SetupCatGripGraphs(CharacterController& controller);
