#pragma once
// The pool shape definitions come from: movies hold many of them (every font glyph is one), so they
// live in zero-filled blocks of 653 cells instead of on the general heap. One critical section guards
// the chain of blocks; allocation and release take it.
#include <cstddef>
#include <cstdint>

namespace vantalib {

inline constexpr int32_t kShapePoolCells = 653;  // 21 occupancy words less the 19 bits never free

// Room for one object of at most objectSize bytes (zeroed), or null when no block can be had.
void* AllocateShapeCell(size_t objectSize);
// Gives a cell back; a block whose last cell goes is unlinked and freed.
void ReleaseShapeCell(void* object);

struct ShapePoolStats {
    int32_t blocks = 0;
    int32_t usedCells = 0;
};
ShapePoolStats GetShapePoolStats();

}  // namespace vantalib
