#pragma once
// The small callbacks, tests and presets the traversal set-up installs on the game's modifiers, and
// the one side-leap record the leap callbacks share. A test of a variable the graph lacks answers
// false unless said otherwise (the variables read as 0).
//
// Threads: the character's behaviour step (main thread, character write lock); SideLeapState is
// used without a lock.
#include <cstdint>

#include "app/core/maths.h"
#include "hkAbi/sense_modifiers.h"
#include "platform/behaviour/bhv_node.h"

class hkABIRBPositionCharModifier;
class PhysRigidBody;

// The leap callbacks' record, shared by every character's callbacks.
struct SideLeapStateRecord {
    bool pending = false;    // a side leap from a vertical rail has been primed
    float accumulated = 0.0f;  // rises of the side leaps primed since the last hang side leap
    float lastRise = 0.0f;     // of the latest primed side leap, 0.5..1
    float startHeight = 0.0f;  // z of the ledge point where the latest side leap started
    Vec4 handReach[2] = {};    // per hand (0 left, 1 right): model-space reach offset still to apply
    bool handReachFresh[2] = {false, false};  // written this step
};
extern SideLeapStateRecord SideLeapState;

// Positioner target filters: (context, modifier) -> pass.
bool AlwaysAccept(const BhvContext& context, hkABIRBPositionCharModifier* modifier);
bool IsLeapDistancePositive(const BhvContext& context, hkABIRBPositionCharModifier* modifier);  // variable 115 > 0
bool HangingFreeFilter(const BhvContext& context, hkABIRBPositionCharModifier* modifier);
bool NotHangingFreeFilter(const BhvContext& context, hkABIRBPositionCharModifier* modifier);  // true without 133
bool Variable133NonZeroFilter(const BhvContext& context, hkABIRBPositionCharModifier* modifier);
bool Variable133BelowOneFilter(const BhvContext& context, hkABIRBPositionCharModifier* modifier);

// A sensing modifier's candidate callback: the body carries property 111.
bool* RequireProperty111Candidate(bool* out, hkABIRBSenseModifier* modifier, const BhvContext& context,
                                  BhvGeneratorOutput& output, PhysRigidBody* body, const BehaviourTransform& origin,
                                  const Vec4& targetPoint, const Vec4& referenceDirection, const Vec4& forward,
                                  bool backSide);
bool HasProperty111(const PhysRigidBody* body);
// The swim ledge sensor's accept callback: CanGrabNow without the dangle flag, limit 1.5.
bool* MountGateCallBack(bool* out, hkABISenseBaseModifier* modifier, const BhvContext& context,
                        BhvGeneratorOutput& output);

// Tests of the climb callbacks.
bool IsNotInState214Or219(const BhvContext& context);
bool IsHangingFree(const BhvContext& context);  // variable 133 above 0.95
// False below a full hang (133 < 1) or, when asked, with control bit 31; else swinging by
// variable 28 outside 0.35..0.65 or the pelvis body moving along the forward axis faster than 1.
bool IsHangSwinging(const BhvContext& context, BhvGeneratorOutput& output, bool checkBit31);
// With the dangle flag: false when 133 is above 0.00001; otherwise false when 73 > 0, 86 > 0 and
// 77 exceeds the limit.
bool CanGrabNow(const BhvContext& context, bool dangle, float limit);
// False once the controller has been airborne for more than 0.25 s.
bool IsNotLongAirborne(const BhvContext& context);
// clamp((variable 28 - 0.5) * 3 + 2, 2, 5).
float GetClimbRate(const BhvContext& context);
// With variable 137: 137 = 3 + 0.4 clamp(|(90, 91)|, 0, 5), 139 = 1.375 + (137 - 3) / 16.
void UpdateClimbSpeedVariables(const BhvContext& context);
// An activate callback: variable 102 = 0.
void ClearVariable102(const BhvContext& context);

// A candidate's axis (negated on request) against the character's world right axis (negated for
// the left hand), within 5 degrees either way.
struct SideAxisAlignment {
    bool aligned = false;
    bool opposed = false;
};
SideAxisAlignment CheckSideAxisAlignment(const BhvContext& context, BhvGeneratorOutput& output, const Vec4& axis,
                                         bool negateAxis, bool leftHand);

// The hang positioner's base: the first target alone, its axis; free along X, -0.525 along Y and
// -1.125 along Z; continuous with steps of at most 0.05 over an endless blend.
void ConfigureHangPositionerBase(hkABIRBPositionCharModifier& m);
