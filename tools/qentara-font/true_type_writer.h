#pragma once
// A small TrueType font made by code, for the font tests and the fuzz seeds: characters 33 to 126 are rectangles
// of their own widths (glyph 1 + c - 33), with a kerning pair "A" "V" of -80 units; 1000 units to the em, ascent
// 800, descent 200.
#include <cstdint>
#include <vector>

std::vector<uint8_t> WriteRectangleTrueTypeFont();
