#pragma once
// The ladder callbacks: what the sensors, predicates and behaviour-info modifiers of the ladder
// states call to decide the moves on a ladder (taking a rung or handle from the ground, the water
// or the top, climbing, stopping, leaning, leaving at the top, the ground or into the water) and
// the grip blend of a handle held in the water. Rungs (property 112), handles (113) and top rungs
// (110) are grab points. A sensed callback commits once its checks pass (the target held, the
// sensor in hold mode 1) and from then on raises its event in every step the hold lasts.
//
// Threads: the player's behaviour step (main thread, character write lock).
#include <cstdint>

#include "hkAbi/sense_modifiers.h"
#include "platform/behaviour/bhv_node.h"

class hkABIControlPredicateModifier;
class hkABIRBPositionCharModifier;
class hkABISetBehaviorInfoModifier;

// Climb up or down, start the climb, leave at the top (181, or 464 with control bit 18); the room
// probe runs in every call for 72, 180 and 181, never for 182.
void ToLadderUpDown(hkABISenseBaseModifier* sensor, const BhvContext& context, BhvGeneratorOutput& output,
                    int32_t event);
void ToLadderUpDown72(hkABISenseBaseModifier* sensor, const BhvContext& context, BhvGeneratorOutput& output, float);
void ToLadderUpDown180(hkABISenseBaseModifier* sensor, const BhvContext& context, BhvGeneratorOutput& output, float);
void ToLadderUpDown181(hkABISenseBaseModifier* sensor, const BhvContext& context, BhvGeneratorOutput& output, float);
void ToLadderUpDown182(hkABISenseBaseModifier* sensor, const BhvContext& context, BhvGeneratorOutput& output, float);

void ToLadderTopCallBack(hkABISenseBaseModifier* sensor, const BhvContext& context, BhvGeneratorOutput& output,
                         float stepTime);
void ToLadderGrabWater(hkABISenseBaseModifier* sensor, const BhvContext& context, BhvGeneratorOutput& output,
                       float stepTime);
// A handle (113) only 1.6 to 1.75 above the character; a rung at any height.
void ToLadderGrabGroundCallBack(hkABISenseBaseModifier* sensor, const BhvContext& context, BhvGeneratorOutput& output,
                                int32_t event);
void ToLadderGrabGround185(hkABISenseBaseModifier* sensor, const BhvContext& context, BhvGeneratorOutput& output,
                           float);
void ToLadderGrabGround186(hkABISenseBaseModifier* sensor, const BhvContext& context, BhvGeneratorOutput& output,
                           float);
// The downward and upward ladder rays: the event is chosen at the commit and kept while held.
void LadderGroundBelowCallBack(hkABISenseBaseModifier* sensor, const BhvContext& context, BhvGeneratorOutput& output,
                               float stepTime);
void LadderBlockedAboveCallBack(hkABISenseBaseModifier* sensor, const BhvContext& context, BhvGeneratorOutput& output,
                                float stepTime);

void LadderDownOutPositionCharSetParametersCallBack(hkABIRBPositionCharModifier* positioner, const BhvContext& context,
                                                    BhvGeneratorOutput& output);
bool* LadderRungAcceptCallBack(bool* out, hkABISenseBaseModifier* sensor, const BhvContext& context,
                               BhvGeneratorOutput& output);
void LadderRungStopCallBack(const BhvContext& context, hkABISenseBaseModifier* sensor, BhvGeneratorOutput& output);
void LadderRungStopEntry(hkABISenseBaseModifier* sensor, const BhvContext& context, BhvGeneratorOutput& output,
                         float);

void LadderLeanCallBack(hkABIControlPredicateModifier* modifier, const BhvContext& context,
                        BhvGeneratorOutput& output, int32_t event);
void LadderLean224(hkABIControlPredicateModifier* modifier, const BhvContext& context, BhvGeneratorOutput& output);
void LadderLean225(hkABIControlPredicateModifier* modifier, const BhvContext& context, BhvGeneratorOutput& output);
void LadderLeanEndCallBack(hkABIControlPredicateModifier* modifier, const BhvContext& context,
                           BhvGeneratorOutput& output);
// The bone numbers are taken modulo 32 (bit 33 is bit 1); a missing bone's bit counts as clear.
void LadderDescentWaterCallBack(hkABIControlPredicateModifier* modifier, const BhvContext& context,
                                BhvGeneratorOutput& output, int32_t event);
void LadderDescentWater10(hkABIControlPredicateModifier* modifier, const BhvContext& context,
                          BhvGeneratorOutput& output);
void LadderDescentWater393(hkABIControlPredicateModifier* modifier, const BhvContext& context,
                           BhvGeneratorOutput& output);
void LadderGrabStateCallBack(hkABIControlPredicateModifier* modifier, const BhvContext& context,
                             BhvGeneratorOutput& output, int32_t event);
void LadderGrabState0(hkABIControlPredicateModifier* modifier, const BhvContext& context, BhvGeneratorOutput& output);
void LadderGrabState139(hkABIControlPredicateModifier* modifier, const BhvContext& context,
                        BhvGeneratorOutput& output);
void LadderGrabState211(hkABIControlPredicateModifier* modifier, const BhvContext& context,
                        BhvGeneratorOutput& output);

void LadderStateCallBack(hkABISetBehaviorInfoModifier* modifier, const BhvContext& context);
void LadderStateModifyCallBack(hkABISetBehaviorInfoModifier* modifier, const BhvContext& context,
                               BhvGeneratorOutput& output);
void LeapCancel115Activate(hkABISetBehaviorInfoModifier* modifier, const BhvContext& context);
void LeapCancel115Modify(hkABISetBehaviorInfoModifier* modifier, const BhvContext& context,
                         BhvGeneratorOutput& output);
void LeapCancel116Activate(hkABISetBehaviorInfoModifier* modifier, const BhvContext& context);
void LeapCancel116Modify(hkABISetBehaviorInfoModifier* modifier, const BhvContext& context,
                         BhvGeneratorOutput& output);

void GrabWaterIdleEnterCallBack(hkABISenseBaseModifier* sensor, const BhvContext& context);
void GrabWaterIdleSensedCallBack(hkABISenseBaseModifier* sensor, const BhvContext& context,
                                 BhvGeneratorOutput& output, float stepTime);
// 1 + 2.5 |right . flow| / 60 with the flow along the right clamped to 60; 0 without the flow.
float GrabBlendRampTime(const BhvContext& context, const BhvGeneratorOutput& output);
// Variable 140 toward the stick (63) at 4 a second, slowed by the balance (29), by the grip already
// taken and over the first r seconds.
void UpdateGrabBlend(const BhvContext& context, float elapsed, float stepTime, float rampTime);

// What the player last did on a ladder, for the console lines and the tests.
struct LadderUseRecord {
    int32_t groundGrabs = 0;  // ladders taken from the ground
    int32_t topExits = 0;     // ladders left at the top
    float grabZ = 0.0f;       // the character's height (physics z) when it took the ladder
    float rise = 0.0f;        // of the latest exit at the top: its top rung above grabZ
};
extern LadderUseRecord g_LadderUse;
