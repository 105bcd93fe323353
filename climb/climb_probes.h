#pragma once
// The questions the climbing callbacks ask before they commit to a move: which graph or state is
// active, whether climbing is allowed now, whether there is room above, in front of or below a grab
// point, and how far the legs hang free of the wall. Geometric probes are closest-hit rays in the
// context's physics world (metres, z up), on layer 21 unless said otherwise.
//
// Threads: the character's behaviour step (main thread, character write lock).
#include <cstdint>

#include "app/core/maths.h"
#include "platform/behaviour/bhv_node.h"

class hkABICustomTarget;
class hkABIRBPositionCharModifier;
class hkABIRBSenseModifier;
class PhysRigidBody;
struct BehaviourTransform;

bool IsBehaviorGraph28Active(const BhvContext& context);
bool IsBehaviorGraph12Active(const BhvContext& context);
// Variable 87 is 113, or "BehaviorGraph17" is active.
bool IsInState113OrGraph17Active(const BhvContext& context);
// No controller, or "ZEPT_Graph" is not active.
bool IsZeptGraphInactive(const BhvContext& context);
// False in states 215, 220, 216, 217, 329, 330, else false with control bit 17.
bool CanClimbNow(const BhvContext& context);
// False when 73 > 0 with 86 and 77 both above 0; else false once airborne for more than 0.25 s.
bool CanMountClimb(const BhvContext& context);

// Room above a ledge point P with normal N: the ray up 0.75 from 0.25 behind and above P is clear.
bool ProbeHeadroom(const Vec4& point, const Vec4& normal, const BhvContext& context);
// The same ray 1.75 long hits something.
bool ProbeHighHeadroomBlocked(const Vec4& point, const Vec4& normal, const BhvContext& context);
// A wall within 0.8 along -N of 0.6 above P.
bool IsWallAhead(const Vec4& point, const Vec4& normal, const BhvContext& context);
// Nothing within 0.25 above the head height (1.104 up the model).
bool IsAboveHeadClear(const BhvGeneratorOutput& output, const BhvContext& context);
// 1.0 when hanging fully free (133 at 1, control bit 14 clear) and nothing within 2 ahead of the
// origin at heights -1, 0 and 0.9; else 0.0.
float FreeHangProbe(const BhvGeneratorOutput& output, const BhvContext& context);
// Variable 174: the wall below the ledge along -N as a fraction of 0.85 (1 for none).
void MeasureWallBelowLedge(bool lateral, const BhvGeneratorOutput& output, const BhvContext& context,
                           const Vec4& ledge, const Vec4& normal);
// Variable 133: 0 with a wall or floor for the legs, 1 hanging free; ledge points (key 102) only.
void SenseDangle(const hkABICustomTarget* target, const BhvContext& context, const BhvGeneratorOutput& output,
                 const Vec4& ledge, const Vec4& normal, bool lateral, bool collision);
// Before a sideways move: five rays (ten with the measure flag) on layer 29 from the head, pelvis,
// feet, hand and behind the pelvis, along the side; false at the first hit. With the measure flag
// and no slide flag, true at once. rays (when given) counts the rays cast.
bool IsBodyPathClear(const BhvGeneratorOutput& output, const BhvContext& context, bool side, bool measure,
                     bool slide, const Vec4& point, int32_t* rays = nullptr);
// A positioner's target filter: its first target is sensed and faces away from the character by
// more than 5 degrees.
bool FacingMisalignedCallBack(bool* out, hkABIRBPositionCharModifier* modifier, const BhvContext& context,
                              BhvGeneratorOutput& output);
// A candidate at least 0.2 above where the latest side leap started.
bool AboveJumpStartFilter(const PhysRigidBody* body);
// Room for the hands: the nine-ray space test from base height b to top height h.
bool TestLedgeHandRoom(const BhvContext& context, const Vec4& ledge, const Vec4& normal, float base, float top);
// Room for the body to come up to the ledge: the root ray (with control bit 7), the pelvis ray and
// the head ray, ending at the weights a0..a4 out from and along the ledge.
bool TestLedgeBodyRoom(const BhvContext& context, const BhvGeneratorOutput& output, const Vec4& origin,
                       const Vec4& ledge, const Vec4& normal, const float weights[5]);
