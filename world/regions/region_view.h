#pragma once
// The view the world is seen from, as far as the map knows it: the camera object fills the seam with
// the view the frame draws; the act's start view places the free camera. The regions the game wants
// follow the view.
#include <cstdint>

#include "app/core/maths.h"

class ZWMap;

struct ZWViewPoint {
    Vec3 eye, target, up;
};

// The camera object's view; null while there is none. 1 with a view, 0 while the camera has none yet.
extern int (*g_ZWViewSource)(ZWMap& map, ZWViewPoint& out);

// 1 when the "Cam:" words of "zwStartup.txt" give the start view.
int ZWHasStartupCamera();
// The act's start view: the "Cam:" words of "zwStartup.txt" when they were given (position and
// direction), else the current area's first camera record (its position, looking along side x up of
// its two vectors, its second vector up). 0 without either. source, when given, gets words naming the view used.
int ZWGetStartView(ZWMap& map, ZWViewPoint& out, const char** source = nullptr);

// The regions wanted from an eye point: the region under it and the regions seen from it through
// its doors (open ones, and closed ones nearby); every region of the current area when the eye lies
// in none. The count written, at most max.
int ZWCollectRegionsSeenFrom(ZWMap& map, const Vec3& eye, int32_t* out, int max);
