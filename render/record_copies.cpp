#include "render/record_copies.h"

#include <cstring>

void CopyRecord32(uint32_t* to, const uint32_t* from) { std::memcpy(to, from, 32 * sizeof(uint32_t)); }
void CopyRecord39(uint32_t* to, const uint32_t* from) { std::memcpy(to, from, 39 * sizeof(uint32_t)); }
void CopyRecord25(uint32_t* to, const uint32_t* from) { std::memcpy(to, from, 25 * sizeof(uint32_t)); }
