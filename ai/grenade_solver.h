#pragma once
// The throw planner of the grenade throwers: the arcs of a projectile of a given speed under gravity, the slowest
// throw speed (in steps of 100 units/s from 600) with an arc through an aim point, and the throw from a start point
// to a target that clears the ceilings of the map's rectangles at the arc's apex. Game units (up is -z).
#include <cstdint>

#include "app/core/maths.h"

// Launch directions (unit vectors) and flight times of a projectile of the speed from start through target under
// the gravity, in a frame whose z points up: 0, 1 or 2 arcs (first the smaller time).
int SolveBallisticLaunch(const Vec3& target, const Vec3& start, const Vec3& gravity, float speed, Vec3& firstDir,
                         Vec3& secondDir, float& firstTime, float& secondTime);

struct GrenadeAim {
    Vec4 velocity[2];  // the flat arc, then the steep one (both the one arc when there is one)
    float time[2];
    float apexTime;
    float speed;       // units/s
    int32_t tries;     // speeds tried
};
// The slowest speed from 600 units/s up, below the cap, with an arc from start through aim: the number of arcs (1
// or 2), 0 when a point is not finite or no speed up to the cap reaches the aim.
constexpr float kGrenadeMaxThrowSpeed = 6000.0f;
int SolveGrenadeAim(const Vec3& aim, const Vec3& start, GrenadeAim& out);

// The ceiling over a point: true with the height of the ceiling (the top) of the map rectangle found there (game
// units, up is -z).
using GrenadeRectAt = bool (*)(const Vec3& point, float& base, void* user);

struct GrenadeThrow {
    Vec4 aim;       // the aim point the arc passes (the target, raised while the arcs hit ceilings)
    Vec4 velocity;  // w = 0
    float time;
    int32_t index;  // 0 the flat arc, 1 the steep one
};
// A throw from start toward target: the steep arc first (unless flat only); an arc is kept when its apex lies 225
// clear of the bases of the rectangles at the apex, the start and the target. While none is kept the aim point
// moves 25 units (to at most 800 from the target); false then, or when the start or the target has no rectangle,
// or a point is not finite. The map's rectangles answer through rectAt (the live map's when null).
bool SolveGrenadeThrow(const Vec3& start, const Vec3& target, GrenadeThrow& out, bool flatOnly,
                       GrenadeRectAt rectAt = nullptr, void* user = nullptr);
