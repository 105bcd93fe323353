#pragma once
// The soundtrack name of a "Video Texture" key's video on a content item ("%s%x" of the video name
// and the content uid), bounded by the 32-byte name field.
#include <cstdint>

struct ZWSequenceKey;

void MakeSoundtrackName(const ZWSequenceKey* key, uint32_t contentUid, char out[32]);
