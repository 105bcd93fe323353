#pragma once
// The JPEG decoder's wide inner loops: the accurate integer inverse DCT of one block and the YCbCr-to-RGB
// conversion of one output row. Both give exactly the values of the plain integer formulas, SSE2 or not.
#include <cstdint>

// Per quantisation table: for each coefficient the largest magnitude whose dequantised value keeps every sum of
// the SSE2 transform inside 16-bit lanes; blocks beyond it take the exact 64-bit path.
void JpegQuantLimits(const uint16_t* quant, int16_t* limits);

// One block of quantised coefficients (natural order) with its table, to 8x8 samples with the +128 level shift.
void JpegInverseDct(const int16_t* coefficients, const uint16_t* quant, const int16_t* limits, uint8_t* out,
                    int32_t outStride);

// The same transform in 64-bit arithmetic: the reference for any coefficients.
void JpegInverseDctExact(const int16_t* coefficients, const uint16_t* quant, uint8_t* out, int32_t outStride);

// Converts whole groups of 16 pixels of one row to R, G, B, 0 (4 bytes a pixel), chroma taken at x or, with
// halfChroma, at x / 2; returns the pixels done (the rest, fewer than 16, is the caller's).
int32_t JpegYccToRgbx(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, int32_t width, bool halfChroma,
                      uint8_t* out);
