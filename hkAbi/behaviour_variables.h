#pragma once
// Behaviour variables with a fixed meaning for the game's nodes, by index (the variable numbered
// index + 1 in a graph's variable id map).
#include <cstdint>

constexpr int32_t kBhvVarStickX = 62;           // float: the movement input along the camera forward
constexpr int32_t kBhvVarStickY = 63;           // float: the movement input along the camera right
constexpr int32_t kBhvVarControlBits = 64;      // unsigned
constexpr int32_t kBhvVarLatchedBits = 65;      // unsigned
constexpr int32_t kBhvVarAuxBits = 66;          // unsigned
constexpr int32_t kBhvVarLatchedAuxBits = 67;   // unsigned
constexpr int32_t kBhvVarRequiredBits = 68;     // unsigned: bits the control predicates require
constexpr int32_t kBhvVarCameraX = 69;          // float, then y and z: the camera forward
constexpr int32_t kBhvVarCurrentState = 86;     // the current behaviour state number
constexpr int32_t kBhvVarSecondTarget = 95;     // float, then y and z
constexpr int32_t kBhvVarFirstTarget = 98;      // float, then y and z
constexpr int32_t kBhvVarController = 175;      // pointer: the character controller
constexpr int32_t kBhvTargetVectorsBit = 23;    // set once both target vectors are stored
