#pragma once
// Growth of the map's record arrays that keep their count and capacity apart from the data.
#include <cstdint>

#include "app/core/engine_array.h"

constexpr int kRecordArrayGranule = 256;
constexpr int kIndexSlotGranule = 4096;

// Grows (data, capacity) to hold wantedCount records of recordSize bytes, the capacity rounded
// up to a multiple of 256. Old records are copied; the rest is zero. 1 on success (also when the
// capacity already suffices); 0 on a bad argument or a failed allocation, reported, with the
// array left exactly as it was.
int GrowRecordArray(void*& data, int wantedCount, int32_t& capacity, uint32_t recordSize);

// Sets the count of a slot array of 32-bit words to n (top 4 bits of the count word kept) and
// grows its storage in steps of 4096 slots. Returns the first added slot when the count grew,
// else null; on a failed growth the array is left as it was and null is returned.
uint32_t* AppendIndexSlots(KLTCompactArray& slots, int n);
