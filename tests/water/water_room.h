#pragma once
// The box room the water tests build their regions from: x0..x1 by y0..y1, its water space 300 cm above its floor.
#include "water/water_construction.h"

inline WaterRegionShape Room(float x0, float x1, float y0, float y1, float floor = 0.0f) {
    return {{{x0, x1, y0, y1, floor, floor + 300.0f, 0}}, {}, {}, {}};
}
