#pragma once
// The catches that end a fall or a swim at a ledge: the fall sensor in the falling states holds a
// ledge or rung the hands reach within a tenth of a second, the swim sensor in the swimming states
// holds a ledge the swimmer can climb out onto; both then raise their move every step.
//
// Threads: the character's set-up and behaviour step (main thread, character write lock).
#include "hkAbi/sense_modifiers.h"

class CharacterController;
class hkABICustomTarget;

// Sensor presets: the falling states' grab sensor (from the neck, below and around the body) and
// the swimming states' ledge sensor (from the head, with the catch button held).
void ConfigureFallGrabSensor(hkABIRBSenseModifier& m, hkABICustomTarget* target, const CharacterController& c);
void ConfigureSwimLedgeSensor(hkABIRBSenseModifier& m, const CharacterController& c, hkABICustomTarget* target);

// When a point 1.5 above the model origin, falling at vz (< 0, metres per second) under gravity,
// reaches a ledge d above that point: the root of the fall nearer to now (either may lie ahead).
// Negative or not a number when it never does (a slower fall than 1.5 never catches).
float FallCatchTime(float vz, float d);

// Sensed callback of the fall sensor: 217 (ledge) or 235 (rung) once the hands meet the point.
void FallToGrabCallBack(hkABISenseBaseModifier* sensor, const BhvContext& context, BhvGeneratorOutput& output,
                        float stepTime);
// Sensed callback of the swim ledge sensor: 205 (out of the water onto the ledge).
void SwimLedgeCallBack(hkABISenseBaseModifier* sensor, const BhvContext& context, BhvGeneratorOutput& output,
                       float stepTime);
// The accept callback of the fall sensor: only while the remote-vision graph is not active.
bool* ZeptInactiveAccept(bool* out, hkABISenseBaseModifier* sensor, const BhvContext& context,
                         BhvGeneratorOutput& output);
// The jump sensor's catch: a ledge (230, 231 from states 314 and 315) or a rung (232, 233 from 314
// and 317) level with the head the way the jump goes, with room for the body and the hands;
// queued every step once held.
void ToCatGripUpCallBack(const BhvContext& context, BhvGeneratorOutput& output, hkABISenseBaseModifier* sensor);
