#pragma once
// DDS files: a "DDS " magic, a 124-byte header with its 32-byte pixel format, then the surfaces tightly packed,
// face by face (+x, -x, +y, -y, +z, -z for a cube map), each face with its mip chain from the largest level.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct GfxDdsImage {
    uint32_t width = 0, height = 0, levels = 0, faces = 0, format = 0;
    // Byte offset into the file of each surface, face-major: surface (face, level) is at face * levels + level.
    std::vector<size_t> offsets;
};

// Reads the header and checks that every surface lies within the bytes. False with the reason in *error.
bool GfxReadDds(const uint8_t* data, size_t size, GfxDdsImage* image, std::string* error);
bool GfxIsDds(const uint8_t* data, size_t size);
// surfaces: face-major, each tightly packed in the format's size rules. Empty for a format a DDS cannot name.
std::vector<uint8_t> GfxWriteDds(uint32_t format, uint32_t width, uint32_t height, uint32_t levels, uint32_t faces,
                                 const std::vector<std::vector<uint8_t>>& surfaces);
