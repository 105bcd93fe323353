#pragma once
// Writers of ".dxv" videos and of the video index "dxv.dat". Pictures are made of solid 4 x 4 blocks, so a
// frame's blocks are exact without a compressor: each block is one colour in DXT1 (colour pair, indices 0) or
// DXT5 (alpha pair and colour pair, indices 0).
//
// ".dxv", little-endian: version, first-frame offset, frame count, frames per second, format (1 DXT1, else
// DXT5), width, height, frame size, one word kept with the video; the header fills 2048 bytes; then the
// frames, each rows of (width + 3) / 4 blocks from top to bottom.
// "dxv.dat": entry count, then {HashFileName(name + ".dxv"), offset, size} per video, then the videos.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

constexpr uint32_t kDxvWriterHeaderBytes = 2048;

struct DxvVideoDesc {
    uint32_t width = 64, height = 64;
    uint32_t frames = 24, fps = 24;
    uint32_t format = 1;     // 1 DXT1, 5 DXT5
    uint32_t version = 2;
    uint32_t frameSize = 0;  // 0: exactly the frame's blocks
};

// The colour (0xAARRGGBB) of block (bx, by) in frame f.
using DxvBlockColour = uint32_t (*)(uint32_t frame, uint32_t bx, uint32_t by, const void* user);

std::vector<uint8_t> BuildDxvVideo(const DxvVideoDesc& desc, DxvBlockColour colour, const void* user);
// One colour everywhere (user points at the 0xAARRGGBB value).
uint32_t DxvSolidColour(uint32_t frame, uint32_t bx, uint32_t by, const void* user);
// Bars that move one block per frame; block (0, 0) carries the frame number (DxvBlockFrame reads it back).
uint32_t DxvPatternColour(uint32_t frame, uint32_t bx, uint32_t by, const void* user);
// The moving bars in one colour (user points at the 0xAARRGGBB value) over a dark grey, without the frame block.
uint32_t DxvTintedPatternColour(uint32_t frame, uint32_t bx, uint32_t by, const void* user);
// The frame number a pattern block (0, 0) carries; -1 when the block is no such block.
int32_t DxvBlockFrame(const uint8_t* block, uint32_t format);
// One block of a solid colour.
void DxvSolidBlock(uint32_t argb, uint32_t format, uint8_t* out);

// The index with the videos after it, sorted by nothing (the game sorts the entries by hash).
std::vector<uint8_t> BuildDxvIndex(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& videos);
