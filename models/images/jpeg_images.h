#pragma once
// JPEG files held in memory: read a file into a slot, then decode its size, its grey channel into the alpha bytes of
// a square B, G, R, A pixel buffer, or its colour into the blue, green and red bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

struct JpegImageSlot {
    std::vector<uint8_t> bytes;  // empty: no image
};

// 1 with the whole file in the slot; 0 for a missing or empty file, the slot unchanged.
int32_t ReadFileToSlot(const char* path, JpegImageSlot& slot);
// The header's width, height and component count; on failure all three are 0 and the result is false.
bool DecodeJpegInfo(const void* data, size_t size, int32_t& width, int32_t& height, int32_t& components);
// A grey image of side x side pixels into the alpha bytes; 1 on success. On any failure (wrong size or component
// count, damaged data) nothing of the buffer is written and the result is 0.
int32_t DecodeJpegAlpha(const void* data, size_t size, uint8_t* pixels, int32_t side);
// A colour image of side x side pixels into the blue, green and red bytes; 1 on success, 0 as above.
int32_t DecodeJpegColour(const void* data, size_t size, uint8_t* pixels, int32_t side);
