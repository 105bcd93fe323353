#include "render/model_instance_arrays.h"

#include <cstddef>
#include <new>

#include "app/core/console.h"

int AllocModelInstanceArrays(KLModelInstanceArrays& arrays, int32_t n) {
    arrays = KLModelInstanceArrays();
    if (n < 0) return 0;
    uint32_t* flags = new (std::nothrow) uint32_t[size_t(n) + 1]();
    auto* entries = new (std::nothrow) uint8_t[size_t(n) + 1][16]();
    if (!flags || !entries) {
        delete[] flags;
        delete[] entries;
        ConsolePrint("AllocModelInstanceArrays: no memory for %d instances\n", n);
        return 0;
    }
    arrays.flags = flags + 1;
    arrays.entries = entries + 1;
    return 1;
}

void FreeModelInstanceArrays(KLModelInstanceArrays& arrays) {
    if (arrays.flags) delete[] (arrays.flags - 1);
    if (arrays.entries) delete[] (arrays.entries - 1);
    arrays = KLModelInstanceArrays();
}
