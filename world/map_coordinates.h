#pragma once
// The coordinates the map takes from act files, area blocks and the editor's messages: positions, extents and
// heights in game units (centimetres). A map spans far less than the limit; a value past it, or one that is not
// finite, is a damaged record, refused by its reader before it reaches the grid, the navigation mesh or the doors.
#include <cmath>

constexpr float kZWCoordinateLimit = 1.0e6f;  // 10 km either way of the map's origin

inline bool ZWIsMapCoordinate(float v) { return std::fabs(v) <= kZWCoordinateLimit; }

// The map's "no place" value: the door leaves of an edge without a span stand there (the doors' kNoSpan). A content
// position may hold it; nothing else does.
constexpr float kZWNowhere = 1.0e23f;
inline bool ZWIsContentCoordinate(float v) { return ZWIsMapCoordinate(v) || v == kZWNowhere; }
