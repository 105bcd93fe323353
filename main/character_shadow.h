#pragma once
// The player character's directional shadow: one light camera made at start-up that follows her from above, her
// models (and what she holds) re-listed as its casters every frame after the updates.
#include "app/core/maths.h"

struct KLDSM_ShadowNode;

// 1 on success.
int InstallCharacterShadow();

// Places the shadow view from the player actor's box (centre, half extents) and the values of "qenta.dir0" (d0) and
// "qenta.dir1" (d1): target the centre, eye the centre plus d0's x, y, z; radius r = max(half.x, half.y) * d1.x + d1.y;
// perspective with the angle atan(r / d0.z) + d0.w degrees, in radians and with its sign; orthographic r x r when
// d1.w is not 0.
void PlacePlayerShadowView(KLDSM_ShadowNode& node, const Vec3& centre, const Vec3& half, const float d0[4],
                           const float d1[4]);
