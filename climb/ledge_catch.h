#pragma once
// What the locomotion ledge sensors and the jump sensors do with a sensed grab point: a climb-up
// onto a ledge 0.9 to 1.3 up when the stick pushes fully into it at speed, a catch into the hang
// (low below 2, high from 2 to 3) when the catch is wanted, or nothing; and the jump's landing
// probe half a second in.
//
// Threads: the character's behaviour step (main thread, character write lock).
#include "app/core/maths.h"
#include "hkAbi/sense_modifiers.h"

// Sensed callback of the locomotion ledge sensors.
void LedgeCatchCallBack(hkABISenseBaseModifier* sensor, const BhvContext& context, BhvGeneratorOutput& output,
                        float stepTime);
// The stick pushes fully into the ledge, the ledge is near enough and a wall stands below it.
// Variable 102 becomes 0 whatever the answer.
bool CheckLedgeApproach(const BhvContext& context, const BhvGeneratorOutput& output, const Vec4& ledge,
                        const Vec4& normal, const Vec4& origin, bool low, bool key116);
// A climb-up: the ledge 0.9 to 1.3 above the origin at a horizontal speed above 1, and somewhere to
// land within 2.5 (variable 157 = that distance).
bool LedgeCatchPlan(const hkABICustomTarget* target, const BhvContext& context, const Vec4& ledge,
                    const Vec4& normal, const Vec4& origin);
// While a catch is held: a high ledge caught hanging free turns the event into a drop (32).
void LedgeCatchHeightCheck(hkABISenseBaseModifier* sensor, const BhvContext& context,
                           const BhvGeneratorOutput& output);
// No ledge ahead while the catch is wanted: a drop off the edge being walked over (the event given,
// with a run-up from the speed), or standing, a drop down into the hang below the edge (205, variable
// 114 = -1) when nothing is under the ground behind; with the stick held, the drop event 32.
void ClimbDropOffTest(const BhvContext& context, hkABISenseBaseModifier* sensor, int32_t event);
void ClimbDropDownTest(const BhvContext& context, hkABISenseBaseModifier* sensor, const BhvGeneratorOutput& output);
// The locomotion ledge sensors' not-sensed callbacks: standing, moving and with a water power.
void NoLedgeCallBack(hkABISenseBaseModifier* sensor, const BhvContext& context, BhvGeneratorOutput& output,
                     float stepTime);
void NoLedgeMoveCallBack(hkABISenseBaseModifier* sensor, const BhvContext& context, BhvGeneratorOutput& output,
                         float stepTime);
void NoLedgePowerCallBack(hkABISenseBaseModifier* sensor, const BhvContext& context, BhvGeneratorOutput& output,
                          float stepTime);
// The jump sensors' callbacks and the landing probe between 0.5 and 0.55 s into the jump.
void JumpSenseCallBack(hkABISenseBaseModifier* sensor, const BhvContext& context, BhvGeneratorOutput& output,
                       float stepTime);
void JumpNoSenseCallBack(hkABISenseBaseModifier* sensor, const BhvContext& context, BhvGeneratorOutput& output,
                         float stepTime);
void JumpLandingProbe(const BhvContext& context, const BhvGeneratorOutput& output, hkABISenseBaseModifier* sensor);

// What the last committed locomotion catch was, for the climbing summary line: the height above the
// root and whether it took the high branch; caught counts the catches since start-up, and pulledUp
// says a pull-up from the hang has ended since that catch.
struct LedgeCatchRecord {
    int32_t caught = 0;
    float height = 0.0f;
    bool high = false;
    bool climbUp = false;
    bool pulledUp = false;
};
extern LedgeCatchRecord g_LastLedgeCatch;
