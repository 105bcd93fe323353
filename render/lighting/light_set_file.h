#pragma once
// The light-set file: the light set's 61552-byte image, read in either byte order and written unchanged. The light
// editor's file is "test.klf".
#include <cstdint>

inline constexpr const char* kLightSetFileName = "test.klf";

// Loads an image of size bytes; it may be byte-swapped in place. 1 when loaded. 0 with a console message, and the
// light set unchanged, for a wrong version, a record size of 0, or sizes (the claimed total, the header, the records)
// that run past the image.
int LoadLightSet(void* image, uint32_t size);
// Reads the light editor's file (or the given one) whole through the file layer and loads it; 0 when it is missing
// or refused.
int LoadLightSetFile(const char* fileName = kLightSetFileName);
// Writes the image with its fixed header words to the light editor's file (or the given one); records from
// firstOffRecord on are written switched off (the region lights the world publishes belong to no file). 0 when it
// cannot be written.
int SaveLightSet(const char* fileName = kLightSetFileName, int32_t firstOffRecord = 256);
