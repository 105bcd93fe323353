#pragma once
// The coordinates the map takes from act files, area blocks and the editor's messages: positions, extents and
// heights in game units (centimetres). A map spans far less than the limit; a value past it, or one that is not
// finite, is a damaged record, refused by its reader before it reaches the grid, the navigation mesh or the doors.
#include <cmath>

constexpr float kZWCoordinateLimit = 1.0e6f;  // 10 km either way of the map's origin

inline bool ZWIsMapCoordinate(float v) { return std::fabs(v) <= kZWCoordinateLimit; }
