#pragma once
// The leaps from a hang: sideways to the next hold within reach (a ledge or a ladder rung), back
// over the shoulder to a hold behind, forward across a gap at a run, and the look back that
// announces them; the sensors and positioners the cat-grip set-up puts into the hang states.
//
// Threads: the character's set-up and behaviour step (main thread, character write lock);
// SideLeapState is used without a lock.
#include "climb/climb_states.h"
#include "hkAbi/sense_modifiers.h"

class CharacterController;
class hkABICustomTarget;

// The sideways reach sensor (0 left, 1 right): the stick's side, up to 4.5 away.
void ConfigureReachSensor(hkABIRBSenseModifier& m, int32_t side, hkABICustomTarget* target);

// A hold 0.767 to 2.767 to the side: variable 115 = the gap, 226/227 (ledge, right/left) or 229
// (rung, not from the idles), queued every step once held.
void CatGripSideJumpCallBack(hkABISenseBaseModifier* sensor, const BhvContext& context, BhvGeneratorOutput& output,
                             float stepTime);
// The hang side leap by the stick: 208 queued every step once held, its playback speed (147) by
// the leap's length.
void SideLeapCallBack(hkABISenseBaseModifier* sensor, const BhvContext& context, BhvGeneratorOutput& output,
                      float stepTime);
// A leap back (backward: 1 to 3 behind) or forward (2 to 5 ahead): variables 116 and 117 = the
// distance, 223/335 back or 409/489 forward (ledge/rung). A target out of reach is released.
void CatGripBackJumpCallBack(hkABISenseBaseModifier* sensor, const BhvContext& context, BhvGeneratorOutput& output,
                             bool backward);
// The forward gap-leap sensor's gate: at a run, hanging free and swinging forward; its forward
// reach grows with the run.
bool* BackLeapAcceptCallBack(bool* out, hkABISenseBaseModifier* sensor, const BhvContext& context,
                             BhvGeneratorOutput& output);
// Nothing to leap to behind (backward) or ahead: a look back without a leap (116 = -3).
void LookSenseLostCallBack(const BhvContext& context, hkABISenseBaseModifier* sensor, BhvGeneratorOutput& output,
                           bool backward);

// The side-jump sensors of the hang idles and gap-leap states and the gap-leap positioners.
TraversalSetupCount InjectClimbSenseModifiers(CharacterController& controller, hkABICustomTarget* catGripTarget);
// The back-look and forward gap-leap sensors and the leap positioners.
TraversalSetupCount InjectCatGripBackLookModifiers(CharacterController& controller, hkABICustomTarget* catGripTarget);
// The hang side-leap sensor of the idles and look-up states.
TraversalSetupCount InjectCatGripSideLeapSensor(CharacterController& controller, hkABICustomTarget* catGripTarget);
