#pragma once
// Graph names and numbers the climbing code shares.
#include <cstdint>

constexpr const char* kClimb = "BehaviorGraph31";
constexpr uint32_t kClimbLayer = 21;
constexpr const char* kClimbPistol = "BehaviorGraph32";
constexpr float kFree = 100000.0f;  // an axis offset that leaves the axis free
constexpr const char* kMain = "Qenta_Main_Graph";
