#pragma once
// The demo's asset pieces: each a packfile of one asset with its texture, filed under the asset packfile name of
// its first geometry variant ("packFiles2\xx\<hash>.pcpack").
#include <cstdint>
#include <string>
#include <vector>

#include "world/streaming/region_packfiles.h"

struct DemoPackPiece {
    const char* asset;    // the asset's name in the act's asset group
    int kind;             // its asset kind
    const char* texture;  // the texture entry's name
};
// wall, floor, ceiling, frame and trim.
const std::vector<DemoPackPiece>& DemoPackPieces();

// A 32-bit uncompressed TGA of width x height pixels (0xAARRGGBB, top row first).
std::vector<uint8_t> MakeTga(int width, int height, const std::vector<uint32_t>& pixels);

// The source of one piece's packfile: one asset of mesh type 0 with one part, and its texture.
ZWPackSource DemoPieceSource(const DemoPackPiece& piece);

// The packfile's name in the packs for a piece ("packFiles2\xx\<hash>.pcpack").
std::string DemoPieceFileName(const DemoPackPiece& piece);
