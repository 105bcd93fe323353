#pragma once
// Numbers the hkABI nodes share: behaviour graph properties, the alignment tolerance and the line-of-sight margin.
#include <cstdint>

constexpr float kAlignTolerance = 0.004363323f;  // a quarter degree
constexpr float kLineOfSightMargin = 0.25f;
constexpr int32_t kPropertyEdgeEnd = 111;
constexpr int32_t kPropertyMoving = 105;
constexpr int32_t kPropertyRequired106 = 106;
