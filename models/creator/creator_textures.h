#pragma once
// The creator's skin and clothing textures: the kit's JPEG images by kind and index, the pixel work of a layer (tint,
// two-colour mask blend, beard blend, mip chain) and the upload into the layer's DXT5 work texture, swapped into the
// creator's texture-table entry.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class VLBaseTexture;

inline constexpr int kCreatorLayers = 14;  // 0..8 and 13 are used
inline constexpr int kCreatorLayerOrder[10] = {13, 0, 1, 5, 6, 7, 8, 2, 3, 4};

inline bool IsPowerOfTwo(int32_t v) { return v > 0 && (v & (v - 1)) == 0; }

// The file of an image of the kit: kind 1 head, 2 arm, 3 hand (index variant, sub shade), 4 polo, 5 shirt,
// 6 waistcoat front, 7 waistcoat back, 8 trousers (index), 9 eyes (set, colour), 10 hair mask (style), 11 hair colour
// (style, colour), 12 beard mask (style 1..5), 13 beard colour (style, colour), 14 shirt pattern (0..4), 15 scar.
// Empty for an index outside the kind's range.
std::string CreatorJpegPath(int kind, int index, int sub);
// The layer's image at set-up, its side taken from it.
std::string CreatorLayerSetupPath(int layer);

// Bytes of a layer's pixel buffer: every level of the chain, 32-bit pixels (blue, green, red, alpha).
size_t CreatorLayerBufferBytes(int32_t side);
// Levels of a full chain from side down to 1.
int32_t CreatorMipLevels(int32_t side);
// Per channel (a + b + c + d) / 4, rounded down.
uint32_t AverageFourPixels(uint32_t a, uint32_t b, uint32_t c, uint32_t d);
// Fills levels 1.. of the buffer from level 0; returns the level count.
int32_t BuildCreatorMipChain(uint8_t* pixels, int32_t side);

struct CreatorLayerImage {
    const std::vector<uint8_t>* colour = nullptr;
    const std::vector<uint8_t>* mask = nullptr;  // none: null
    bool tint = false, twoColour = false;
    uint32_t colour1 = 0xFFFFFF, colour2 = 0xFFFFFF;  // 0xRRGGBB
};
// Composes a layer of the given side into buffer (sized here) with its chain: the level count, or 0 when an image
// is missing, damaged or not side x side (the buffer is then not to be uploaded).
int32_t ComposeLayerPixels(const CreatorLayerImage& image, int32_t side, std::vector<uint8_t>& buffer);
// The head with the beard blended over it (no beard when beardColour is null or either beard image fails): the level
// count, 0 when the head image is missing, damaged or not side x side.
int32_t ComposeHeadPixels(const std::vector<uint8_t>& head, const std::vector<uint8_t>* beardColour,
                          const std::vector<uint8_t>* beardMask, int32_t side, std::vector<uint8_t>& buffer);

// Uploads the chain into the work texture and swaps it with the texture shown by the entry of handle (made, DXT5 and
// managed, when the entry has none), under the global frame lock. work then holds the entry's previous texture.
// False, nothing swapped, when an upload failed.
bool UploadAndSwapCreatorLayer(int32_t handle, VLBaseTexture*& work, const uint8_t* pixels, int32_t side, int32_t levels);
// A DXT5 work texture of side x side with its full chain in the managed pool; null when it cannot be made.
VLBaseTexture* CreateCreatorWorkTexture(int32_t side);
