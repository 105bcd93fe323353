#pragma once
// The lighting code's global list of 32-bit values and its lookup.
#include <cstdint>

// The lighting code points it at its storage.
struct KLLightValueList {
    const uint32_t* values = nullptr;
    int32_t count = 0;
};
extern KLLightValueList LightValueList;
// Position of the value in the list; 0 when it is absent (and for a value at position 0).
int32_t FindInLightList(uint32_t value);
