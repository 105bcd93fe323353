#pragma once
// Content kinds the world's streaming knows about an item.
#include <cstdint>

// Kinds 1, 3 and 4 stand in the way of what moves past them.
bool IsKindBlocking(int32_t kind);
