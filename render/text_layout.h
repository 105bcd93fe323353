#pragma once
// Layout of the overlay text.
#include <cstdint>

// Overlay text offset of item among count by alignment kind 1..4; never negative.
int32_t AlignTextOffset(int32_t width, int32_t base, int32_t kind, int32_t item, int32_t count);
