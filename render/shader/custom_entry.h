#pragma once
// The custom transparent entry: drawn by the lighting subsystem through the model hooks while its switch is on,
// with the opaque draw states and the current projection. Main thread.
#include <cstdint>

#include "app/core/maths.h"

struct CustomEntryRecord {
    int32_t enabled = 0;   // the custom-entry switch
    int32_t drawing = 0;   // raised while the lighting subsystem draws the entry
    int32_t drawn = 0;     // entries drawn
    float focalScale = 0.0f;  // 1 / tan(field of view / 2)
    const Matrix4* projection = nullptr;  // the current projection while drawing
};
extern CustomEntryRecord CustomEntry;
// Forgets the custom projection.
void ResetCustomEntryProjection();
// Draws the entry through the lighting subsystem's hook when the switch is on; returns 1.
int DrawCustomTransparentEntry(int32_t entryId);
