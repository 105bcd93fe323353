#pragma once
// The control fixture act's file bytes (empty when it cannot be built).
#include <cstdint>
#include <vector>

std::vector<uint8_t> MakeControlActFile();
