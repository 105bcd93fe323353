#pragma once
// Per-instance flag words and 16-byte entries for n model instances, each addressed from its second element so
// that index -1 is the sentinel's.
#include <cstdint>

struct KLModelInstanceArrays {
    uint32_t* flags = nullptr;
    uint8_t (*entries)[16] = nullptr;
};
// 1, or 0 when n is negative or the memory is not there; FreeModelInstanceArrays gives it back.
int AllocModelInstanceArrays(KLModelInstanceArrays& arrays, int32_t n);
void FreeModelInstanceArrays(KLModelInstanceArrays& arrays);
