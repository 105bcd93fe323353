#pragma once
// The steps of the cover modifiers (sensing in four modes, the entry trigger, the surface clamp) and the
// choices they make, apart for tests: the entry classification and the animation choice.
#include <cstdint>

#include "app/core/maths.h"
#include "character/behaviour_utils.h"
#include "character/character_cover.h"

// Behaviour events of the cover entry by entry kind 0..3, and of leaving cover.
constexpr int32_t kCoverEntryEvents[4] = {155, 153, 154, 156};
constexpr int32_t kEventCoverDetach = 161;
constexpr int32_t kEventCoverDetachKind1 = 72;

// The entry kind of the initial result for a character facing forward with its right axis right (world,
// physics units); high cover near a free end is snapped to it (flag 0x80). Writes entryKind.
void ClassifyCoverEntry(hkABISurfaceClampFindSurfaceModifer& m, CoverResult& initial, const Vec4& forward,
                        const Vec4& right);

// The animation a transition chooses (file name, its duration in seconds, the band of an entry: 0 near,
// 1 middle, 2 far). Entry by kind and distance, cover to cover by distance, corner by side.
struct CoverAnimationChoice {
    const char* file = nullptr;
    float duration = 0.0f;
    int32_t band = -1;
};
CoverAnimationChoice ChooseCoverEntryAnimation(int32_t kind, float distance, bool low, bool sprinting);
CoverAnimationChoice ChooseCoverToCoverAnimation(float distance, bool low);
CoverAnimationChoice ChooseCoverCornerAnimation(int32_t side, bool low);

// Start-up: the cover modifiers' steps.
void InstallCoverModifiers();
