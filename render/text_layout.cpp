#include "render/text_layout.h"

#include <cstdint>
#include <cstdlib>

int32_t AlignTextOffset(int32_t width, int32_t base, int32_t kind, int32_t item, int32_t count) {
    int64_t step = width / 4, half = count / 2;
    int64_t offset = base;
    switch (kind) {
    case 1: offset = base - item * step; break;
    case 2: offset = base - std::llabs(half - item) * step; break;
    case 3: offset = base - (int64_t(count) - item - 1) * step; break;
    case 4: offset = base - (half - std::llabs(half - item)) * step; break;
    default: break;
    }
    if (offset < 0) return 0;
    return offset > INT32_MAX ? INT32_MAX : int32_t(offset);
}
