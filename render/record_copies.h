#pragma once
// Whole copies of the renderer's fixed-size records of 32, 39 and 25 words.
#include <cstdint>

void CopyRecord32(uint32_t* to, const uint32_t* from);
void CopyRecord39(uint32_t* to, const uint32_t* from);
void CopyRecord25(uint32_t* to, const uint32_t* from);
