#pragma once
// Where a shooter aims at a character: the body point the last sighting reached (the target list's visiblePart,
// the sight test's code) or, for any other value, the default aim point of the upper body.
#include <cstdint>

#include "app/core/maths.h"

class CActor;

// visiblePart 2 the head, 3 and 5 the left and right upper arm, 4 and 6 the left and right thigh (the order the
// sight test probes them in); anything else, or a bone the character lacks, the default aim point: the head
// lowered 25 units. A target without a character gives its position. An aim that is not a shot (the graph's aim
// variables) passes counted false, so the level's aim counts stay the shots'.
Vec3 AimPointOf(const CActor& target, int32_t visiblePart, bool counted = true);
// The bone a visiblePart value names on the target's character, -1 for the default aim point.
int32_t AimBoneOf(const CActor& target, int32_t visiblePart);

// Aims taken this level at one of the five bones and at the default point (the level-end line).
struct AimBoneCounts {
    int32_t bones, defaults;
};
extern AimBoneCounts g_AimBoneCounts;
