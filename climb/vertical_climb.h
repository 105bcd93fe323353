#pragma once
// The vertical climb (hand over hand up a rail of "BehaviorGraph22") and Cat_Climb (the hands
// reaching up to the next hold): the rail side leaps and their priming, the hands' reach offsets
// and the arm IK that closes them, and the dangle guard of the vertical states.
//
// Threads: the character's set-up and behaviour step (main thread, character write lock);
// SideLeapState is used without a lock.
#include "climb/climb_states.h"
#include "hkAbi/callback_modifiers.h"
#include "hkAbi/sense_modifiers.h"

class CharacterController;
class hkABICustomTarget;

// The rail side leap of the side (0 left, 1 right): primes a leap (560) inside a window that opens
// later for a higher rise, refused more often the more rise has gathered since the last hang leap.
void VerticalSideLeapCallBack(hkABISenseBaseModifier* sensor, const BhvContext& context, BhvGeneratorOutput& output,
                              int32_t side);
// While a leap is primed: the reach offset of the hand opposite the side towards the sensed hold.
void CatClimbReachCallBack(hkABISenseBaseModifier* sensor, const BhvContext& context, BhvGeneratorOutput& output,
                           int32_t side);
// Moves hand (flag 1 left, 0 right) by its reach offset through the arm's CCD IK, the offset
// shrinking by 0.05 a step once no longer fresh.
void CatClimbHandIkCallBack(const BhvContext& context, BhvGeneratorOutput& output, int32_t handFlag);
// The rail side-leap sensors' gate: the stick pushes up; a late failure drops the primed leap.
bool* VerticalGripAcceptCallBack(bool* out, hkABISenseBaseModifier* sensor, const BhvContext& context,
                                 BhvGeneratorOutput& output);
// The dangle a hand reach at the hold would give (variable 133 left as it was).
float HandReachDangle(const BhvContext& context, const BhvGeneratorOutput& output, const Vec4& ledge,
                      const Vec4& normal, const hkABICustomTarget* target, bool lateral, bool further);
// On entering or leaving a vertical state: a hand reach that would hang free marks 133 as 0.001.
void HandReachCallBack(hkABICallBackModifier* modifier, const BhvContext& context);

// Groups C to J of the cat-grip climb modifiers.
TraversalSetupCount InjectVerticalClimbModifiers(CharacterController& controller, hkABICustomTarget* catGripTarget);
