#pragma once
// Steps the climbing nodes share: where a generator stands in the world, the state test, and holding what a
// sensor sensed.
#include <cstdint>
#include <initializer_list>

#include "app/core/maths.h"

struct BhvContext;
class BhvGeneratorOutput;
class hkABISenseBaseModifier;

// The world translation of the generator's model frame (w 0).
Vec4 GeneratorWorldOrigin(const BhvContext& c, const BhvGeneratorOutput& o);
// Whether the character is in any of the global behaviour states.
bool InAnyState(const BhvContext& c, std::initializer_list<int32_t> states);
// Holds the sensor's target and has it report the target as sensed from now on.
void HoldSensedTarget(hkABISenseBaseModifier* sensor);
