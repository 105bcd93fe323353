#include "models/creator/creator_textures.h"

#include "app/core/engine_locks.h"
#include "models/images/jpeg_images.h"
#include "platform/gfx/gfx_format.h"
#include "render/deferred_objects.h"
#include "render/texture_table.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

const char* const kLimbNames[12][3] = {
    {"white_03", "white_03_lighter", "white_03_darker"},
    {"asian_02_lighter", "chinese_01_lighter", "asian_01_lighter"},
    {"black_02", "black_02_lighter", "black_02_darker"},
    {"asian_01_lighter", "asian_02", "asian_02_darker"},
};
const char* const kTextureVariants[8] = {"black_02", "black_03", "chinese_01", "chinese_02",
                                         "chinese_03", "asian_01", "asian_02", "asian_03"};
const char* const kHeads[4][3] = {
    {"base_white_head", "base_white_head_light", "base_white_head_dark"},
    {"chinese_head", "chinese_head_light", "chinese_head_dark"},
    {"black_head", "black_head_light", "black_head_dark"},
    {"arabic_head", "arabian_head_light", "arabian_head_dark"},
};
const char* const kShadeSuffix[3] = {"", "_lighter", "_darker"};
const char* const kHairStyles[8] = {"crewcut", "afro", "crown", "floppy", "fringe", "mowhawk", "widowspeak", "basen"};
const char* const kBeards[6] = {nullptr, "beard_01", "beard_02", "goatie_01", "goatie_02", "mustache_02"};
const char* const kHairColours[4] = {"black", "brown", "blonde", "ginger"};
const char* const kEyeSets[3] = {"white", "black", "chinese"};
const char* const kEyeColours[3] = {"green", "brown", "blue"};

std::string Format(const char* format, const char* a, const char* b = "") {
    char path[160];
    std::snprintf(path, sizeof path, format, a, b);
    return path;
}

std::string Plain(const char* stem, int index) {
    if (index == 0) return Format("charcreate\\textures\\%s_diff.jpg", stem);
    if (index == 1) return Format("charcreate\\textures\\%s_diff_white.jpg", stem);
    return {};
}

// A channel times a colour's factor, truncated toward zero.
uint8_t Scale(uint8_t channel, float factor) { return uint8_t(float(channel) * factor); }

void Factors(uint32_t colour, float (&bgr)[3]) {
    bgr[0] = float(colour & 0xFF) * (1.0f / 255.0f);
    bgr[1] = float((colour >> 8) & 0xFF) * (1.0f / 255.0f);
    bgr[2] = float((colour >> 16) & 0xFF) * (1.0f / 255.0f);
}

}  // namespace

std::string CreatorJpegPath(int kind, int index, int sub) {
    switch (kind) {
    case 1:
    case 2:
    case 3: {
        if (index < 0 || index > 11 || sub < 0 || sub > 2) return {};
        const char* part = kind == 2 ? "arm" : "hand";
        if (index >= 4) {
            char path[160];
            std::snprintf(path, sizeof path, "charcreate\\textures\\%s_%s%s.jpg", kind == 1 ? "face" : part,
                          kTextureVariants[index - 4], kShadeSuffix[sub]);
            return path;
        }
        if (kind == 1) return Format("charcreate\\qbr2010\\jpegs\\%s.jpg", kHeads[index][sub]);
        return Format("charcreate\\qbr2010\\jpegs\\%s_%s.jpg", part, kLimbNames[index][sub]);
    }
    case 4: return Plain("vq3_bluepolo", index);
    case 5: return Plain("tq3_shirt", index);
    case 6:
        if (index >= 2 && index <= 31) {
            char path[160];
            std::snprintf(path, sizeof path, "charcreate\\textures\\tq3_waistcoatfront_%02d_diff.jpg", index - 1);
            return path;
        }
        return Plain("tq3_waistcoatfront", index);
    case 7: return Plain("tq3_waistcoatback", index);
    case 8: return Plain("tq3_trousers", index);
    case 9:
        if (index < 0 || index > 2 || sub < 0 || sub > 2) return {};
        return Format("charcreate\\textures\\eyes_%s_%s.jpg", kEyeSets[index], kEyeColours[sub]);
    case 10:
        if (index < 0 || index > 7) return {};
        return Format("charcreate\\qbr2010\\jpegs\\%s_alpha.jpg", kHairStyles[index]);
    case 11:
        if (index < 0 || index > 7 || sub < 0 || sub > 3) return {};
        return Format("charcreate\\qbr2010\\jpegs\\%s_%s.jpg", kHairStyles[index], kHairColours[sub]);
    case 12:
        if (index < 1 || index > 5) return {};
        return Format("charcreate\\qbr2010\\jpegs\\%s_alpha.jpg", kBeards[index]);
    case 13:
        if (index < 1 || index > 5 || sub < 0 || sub > 3) return {};
        return Format("charcreate\\qbr2010\\jpegs\\%s_%s.jpg", kBeards[index], kHairColours[sub]);
    case 14:
        if (index < 0 || index > 4) return {};
        {
            char path[160];
            std::snprintf(path, sizeof path, "charcreate\\textures\\Shirt_Pattern%02d.jpg", index + 1);
            return path;
        }
    case 15: return index == 0 ? "charcreate\\textures\\test_scar.jpg" : std::string();
    default: return {};
    }
}

std::string CreatorLayerSetupPath(int layer) {
    switch (layer) {
    case 0: return CreatorJpegPath(3, 0, 0);
    case 1: return CreatorJpegPath(2, 0, 0);
    case 2: return CreatorJpegPath(1, 0, 0);
    case 3: return CreatorJpegPath(9, 0, 0);
    case 4: return CreatorJpegPath(11, 0, 0);
    case 5: return CreatorJpegPath(5, 0, 0);
    case 6: return CreatorJpegPath(6, 0, 0);
    case 7: return CreatorJpegPath(7, 0, 0);
    case 8: return CreatorJpegPath(8, 0, 0);
    case 13: return CreatorJpegPath(15, 0, 0);
    default: return {};
    }
}

size_t CreatorLayerBufferBytes(int32_t side) { return side > 0 ? size_t(side) * size_t(side) * 16 / 3 : 0; }

int32_t CreatorMipLevels(int32_t side) {
    int32_t levels = 0;
    for (int32_t s = side; s >= 1; s /= 2) ++levels;
    return levels;
}

uint32_t AverageFourPixels(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const uint32_t sum = ((a >> shift) & 0xFF) + ((b >> shift) & 0xFF) + ((c >> shift) & 0xFF) + ((d >> shift) & 0xFF);
        out |= (sum / 4) << shift;
    }
    return out;
}

int32_t BuildCreatorMipChain(uint8_t* pixels, int32_t side) {
    if (!pixels || !IsPowerOfTwo(side)) return 0;
    uint8_t* above = pixels;
    int32_t levels = 1;
    for (int32_t s = side; s > 1; s /= 2, ++levels) {
        uint8_t* level = above + size_t(s) * size_t(s) * 4;
        const int32_t half = s / 2;
        for (int32_t y = 0; y < half; ++y)
            for (int32_t x = 0; x < half; ++x) {
                uint32_t p[4];
                std::memcpy(&p[0], above + (size_t(2 * y) * size_t(s) + size_t(2 * x)) * 4, 4);
                std::memcpy(&p[1], above + (size_t(2 * y) * size_t(s) + size_t(2 * x + 1)) * 4, 4);
                std::memcpy(&p[2], above + (size_t(2 * y + 1) * size_t(s) + size_t(2 * x)) * 4, 4);
                std::memcpy(&p[3], above + (size_t(2 * y + 1) * size_t(s) + size_t(2 * x + 1)) * 4, 4);
                const uint32_t avg = AverageFourPixels(p[0], p[1], p[2], p[3]);
                std::memcpy(level + (size_t(y) * size_t(half) + size_t(x)) * 4, &avg, 4);
            }
        above = level;
    }
    return levels;
}

int32_t ComposeLayerPixels(const CreatorLayerImage& image, int32_t side, std::vector<uint8_t>& buffer) {
    if (!image.colour || !IsPowerOfTwo(side)) return 0;
    buffer.assign(CreatorLayerBufferBytes(side), 0);
    // The decoders refuse an image that is not side x side, so no level is read or written past the buffer.
    if (!DecodeJpegColour(image.colour->data(), image.colour->size(), buffer.data(), side)) return 0;
    const size_t pixels = size_t(side) * size_t(side);
    float c1[3], c2[3];
    Factors(image.colour1, c1);
    Factors(image.colour2, c2);
    uint8_t* p = buffer.data();
    if (image.mask) {
        if (!DecodeJpegAlpha(image.mask->data(), image.mask->size(), buffer.data(), side)) return 0;
        if (image.twoColour || image.tint)
            for (size_t i = 0; i < pixels; ++i, p += 4) {
                const float m = float(p[3]) * (1.0f / 255.0f);
                for (int c = 0; c < 3; ++c)
                    p[c] = Scale(p[c], image.twoColour ? (1.0f - m) * c2[c] + m * c1[c] : c1[c]);
                if (image.twoColour) p[3] = 255;
            }
    } else {
        for (size_t i = 0; i < pixels; ++i, p += 4) {
            if (image.tint)
                for (int c = 0; c < 3; ++c) p[c] = Scale(p[c], c1[c]);
            p[3] = 255;
        }
    }
    return BuildCreatorMipChain(buffer.data(), side);
}

int32_t ComposeHeadPixels(const std::vector<uint8_t>& head, const std::vector<uint8_t>* beardColour,
                          const std::vector<uint8_t>* beardMask, int32_t side, std::vector<uint8_t>& buffer) {
    if (!IsPowerOfTwo(side)) return 0;
    buffer.assign(CreatorLayerBufferBytes(side), 0);
    if (!DecodeJpegColour(head.data(), head.size(), buffer.data(), side)) return 0;
    const size_t pixels = size_t(side) * size_t(side);
    // The beard is sized and blended from the head layer's side.
    std::vector<uint8_t> beard;
    bool withBeard = false;
    if (beardColour && beardMask) {
        beard.assign(pixels * 4, 0);
        withBeard = DecodeJpegColour(beardColour->data(), beardColour->size(), beard.data(), side) &&
                    DecodeJpegAlpha(beardMask->data(), beardMask->size(), beard.data(), side);
    }
    uint8_t* h = buffer.data();
    for (size_t i = 0; i < pixels; ++i, h += 4) {
        if (withBeard) {
            const uint8_t* b = beard.data() + i * 4;
            const uint32_t a = b[3];
            for (int c = 0; c < 3; ++c) h[c] = uint8_t((uint32_t(b[c]) * a + uint32_t(h[c]) * (255 - a)) / 256);
        }
        h[3] = 255;
    }
    return BuildCreatorMipChain(buffer.data(), side);
}

VLBaseTexture* CreateCreatorWorkTexture(int32_t side) {
    if (!IsPowerOfTwo(side)) return nullptr;
    VLTexture* t = nullptr;
    ScopedLock frame(GlobalFrameLock);
    if (VLCreateTexture(uint32_t(side), uint32_t(side), uint32_t(CreatorMipLevels(side)), 0, kGfxFmtDXT5,
                        kGfxPoolManaged, &t) != kGfxOk)
        return nullptr;
    return t;
}

namespace {

// One level of 32-bit blue, green, red, alpha pixels as DXT5 blocks, rows of blocks one after another. A level
// smaller than a block repeats its edge texels.
void CompressLevelDxt5(const uint8_t* bgra, int32_t side, std::vector<uint8_t>& blocks) {
    const int32_t across = (side + 3) / 4;
    blocks.resize(size_t(across) * size_t(across) * 16);
    uint8_t rgba[64];
    for (int32_t by = 0; by < across; ++by)
        for (int32_t bx = 0; bx < across; ++bx) {
            for (int32_t t = 0; t < 16; ++t) {
                const int32_t x = std::min(bx * 4 + t % 4, side - 1), y = std::min(by * 4 + t / 4, side - 1);
                const uint8_t* p = bgra + (size_t(y) * size_t(side) + size_t(x)) * 4;
                rgba[t * 4] = p[2];
                rgba[t * 4 + 1] = p[1];
                rgba[t * 4 + 2] = p[0];
                rgba[t * 4 + 3] = p[3];
            }
            GfxEncodeDxtBlock(kGfxFmtDXT5, rgba, blocks.data() + (size_t(by) * size_t(across) + size_t(bx)) * 16);
        }
}

}  // namespace

bool UploadAndSwapCreatorLayer(int32_t handle, VLBaseTexture*& work, const uint8_t* pixels, int32_t side, int32_t levels) {
    auto* texture = dynamic_cast<VLTexture*>(work);
    if (!texture || !pixels || handle <= 0 || levels <= 0 || levels > CreatorMipLevels(side)) return false;
    if (texture->GetFormat() != kGfxFmtDXT5 || texture->GetWidth() != uint32_t(side) || texture->GetLevels() < uint32_t(levels))
        return false;
    // The compression runs before the frame lock is taken; under it only the blocks are copied.
    std::vector<std::vector<uint8_t>> compressed(static_cast<size_t>(levels));
    const uint8_t* level = pixels;
    for (int32_t l = 0, s = side; l < levels; ++l, s /= 2) {
        CompressLevelDxt5(level, s, compressed[size_t(l)]);
        level += size_t(s) * size_t(s) * 4;
    }
    ScopedLock frame(GlobalFrameLock);
    KLTextureEntry* entry = KLTextureManager::GetEntry(handle);
    if (!entry) return false;
    for (int32_t l = 0, s = side; l < levels; ++l, s /= 2) {
        GfxLockedRect locked;
        if (texture->LockRect(uint32_t(l), &locked, 0) != kGfxOk || !locked.bits) return false;
        const int32_t across = (s + 3) / 4;
        const size_t row = size_t(across) * 16;
        for (int32_t by = 0; by < across; ++by)
            std::memcpy(static_cast<uint8_t*>(locked.bits) + size_t(by) * size_t(locked.pitch),
                        compressed[size_t(l)].data() + size_t(by) * row, row);
        texture->UnlockRect(uint32_t(l));
    }
    if (!entry->texture) entry->texture = CreateCreatorWorkTexture(side);
    VLBaseTexture* shown = entry->texture;
    entry->texture = work;
    work = shown;
    return true;
}
