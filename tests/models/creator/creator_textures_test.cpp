#include "models/creator/creator_textures.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <jpeglib.h>
#include <vector>

namespace {

// A flat side x side JPEG (libjpeg, quality 100, no chroma subsampling): grey when components is 1.
std::vector<uint8_t> FlatJpeg(int width, int height, int components, uint8_t r, uint8_t g = 0, uint8_t b = 0) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &out, &size);
    cinfo.image_width = JDIMENSION(width);
    cinfo.image_height = JDIMENSION(height);
    cinfo.input_components = components;
    cinfo.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 100, TRUE);
    for (int c = 0; c < cinfo.num_components; ++c) cinfo.comp_info[c].h_samp_factor = cinfo.comp_info[c].v_samp_factor = 1;
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<uint8_t> row(size_t(width) * size_t(components));
    for (int x = 0; x < width; ++x) {
        uint8_t* p = &row[size_t(x) * size_t(components)];
        p[0] = r;
        if (components == 3) {
            p[1] = g;
            p[2] = b;
        }
    }
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    std::vector<uint8_t> bytes(out, out + size);
    jpeg_destroy_compress(&cinfo);
    std::free(out);
    return bytes;
}

// Blue, green, red, alpha of level 0's first pixel.
std::vector<int> First(const std::vector<uint8_t>& buffer) { return {buffer[0], buffer[1], buffer[2], buffer[3]}; }

// Within one step: a channel times a colour factor truncates, and the JPEG of a flat colour may be one off.
void ExpectPixel(const std::vector<int>& got, std::vector<int> want, const char* what, int tolerance = 1) {
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(got[size_t(c)], want[size_t(c)], tolerance) << what << ", channel " << c;
}

}  // namespace

TEST(CreatorTextures, LayerPixelsByTintMaskAndTwoColourBlend) {
    const int side = 16;
    const std::vector<uint8_t> white = FlatJpeg(side, side, 3, 255, 255, 255), grey = FlatJpeg(side, side, 3, 200, 100, 50);
    const std::vector<uint8_t> mask0 = FlatJpeg(side, side, 1, 0), mask255 = FlatJpeg(side, side, 1, 255),
                               mask128 = FlatJpeg(side, side, 1, 128);
    struct Case {
        const char* what;
        const std::vector<uint8_t>* colour;
        const std::vector<uint8_t>* mask;
        bool tint, twoColour;
        uint32_t c1, c2;
        std::vector<int> bgra;
    };
    const Case cases[] = {
        {"two colours, mask 0: colour 2", &white, &mask0, false, true, 0x102030, 0x405060, {0x60, 0x50, 0x40, 255}},
        {"two colours, mask 255: colour 1", &white, &mask255, false, true, 0x102030, 0x405060, {0x30, 0x20, 0x10, 255}},
        {"tint white: unchanged", &grey, nullptr, true, false, 0xFFFFFF, 0, {50, 100, 200, 255}},
        {"tint black: zero", &grey, nullptr, true, false, 0x000000, 0, {0, 0, 0, 255}},
        {"no mask, no tint: alpha 255", &grey, nullptr, false, false, 0, 0, {50, 100, 200, 255}},
        {"tint with a mask keeps the mask as alpha", &white, &mask128, true, false, 0x808080, 0, {128, 128, 128, 128}},
        {"a mask without tint keeps the pixel", &grey, &mask128, false, false, 0, 0, {50, 100, 200, 128}},
    };
    for (const Case& k : cases) {
        CreatorLayerImage image;
        image.colour = k.colour;
        image.mask = k.mask;
        image.tint = k.tint;
        image.twoColour = k.twoColour;
        image.colour1 = k.c1;
        image.colour2 = k.c2;
        std::vector<uint8_t> buffer;
        ASSERT_EQ(ComposeLayerPixels(image, side, buffer), 5) << k.what;
        ASSERT_EQ(buffer.size(), CreatorLayerBufferBytes(side));
        ExpectPixel(First(buffer), k.bgra, k.what);
        // The 1 x 1 level at the end of the chain of a flat image is the same pixel.
        const size_t last = size_t(side * side + 64 + 16 + 4) * 4;
        ExpectPixel({buffer[last], buffer[last + 1], buffer[last + 2], buffer[last + 3]}, k.bgra, k.what);
    }
}

TEST(CreatorTextures, TheBeardBlendsByTwoHundredFiftySixthsOverAHeadOfTheLayersSide) {
    const int side = 32;  // not 1024: the beard follows the head layer's side
    const std::vector<uint8_t> head = FlatJpeg(side, side, 3, 100, 100, 100), beard = FlatJpeg(side, side, 3, 255, 255, 255),
                               full = FlatJpeg(side, side, 1, 255), none = FlatJpeg(side, side, 1, 0);
    std::vector<uint8_t> buffer;
    ASSERT_EQ(ComposeHeadPixels(head, &beard, &full, side, buffer), 6);
    ExpectPixel(First(buffer), {254, 254, 254, 255}, "beard alpha 255 on white", 0);
    ASSERT_EQ(ComposeHeadPixels(head, &beard, &none, side, buffer), 6);
    ExpectPixel(First(buffer), {99, 99, 99, 255}, "beard alpha 0: (100 x 255) / 256", 0);
    ASSERT_EQ(ComposeHeadPixels(head, nullptr, nullptr, side, buffer), 6);
    ExpectPixel(First(buffer), {100, 100, 100, 255}, "no beard");
    // A beard of another size is left out; a head of another size is refused.
    const std::vector<uint8_t> smallBeard = FlatJpeg(16, 16, 3, 0, 0, 0);
    ASSERT_EQ(ComposeHeadPixels(head, &smallBeard, &full, side, buffer), 6);
    ExpectPixel(First(buffer), {100, 100, 100, 255}, "beard of the wrong size");
    EXPECT_EQ(ComposeHeadPixels(head, nullptr, nullptr, 64, buffer), 0);
}

TEST(CreatorTextures, ImagesOfTheWrongSizeOrDamagedAreRefused) {
    const std::vector<uint8_t> wide = FlatJpeg(32, 16, 3, 1, 2, 3), square = FlatJpeg(16, 16, 3, 1, 2, 3);
    std::vector<uint8_t> damaged(square.begin(), square.begin() + long(square.size() / 2)), empty;
    const std::vector<uint8_t> smallMask = FlatJpeg(8, 8, 1, 255);
    struct Case {
        const char* what;
        const std::vector<uint8_t>* colour;
        const std::vector<uint8_t>* mask;
        int32_t side;
    };
    for (const Case& k : {Case{"not square", &wide, nullptr, 16}, Case{"other side", &square, nullptr, 32},
                          Case{"damaged", &damaged, nullptr, 16}, Case{"missing", &empty, nullptr, 16},
                          Case{"mask of another side", &square, &smallMask, 16}, Case{"side not a power of two", &square, nullptr, 12}}) {
        CreatorLayerImage image;
        image.colour = k.colour;
        image.mask = k.mask;
        std::vector<uint8_t> buffer;
        EXPECT_EQ(ComposeLayerPixels(image, k.side, buffer), 0) << k.what;
    }
    VLBaseTexture* noWorkTexture = nullptr;
    EXPECT_FALSE(UploadAndSwapCreatorLayer(1, noWorkTexture, square.data(), 16, 5));
}

TEST(CreatorTextures, MipAveragesRoundDownAndTheKitsFileNames) {
    EXPECT_EQ(AverageFourPixels(0x01010101, 0x01010101, 0x01010101, 0x02020202), 0x01010101u);
    EXPECT_EQ(AverageFourPixels(0xFF000003, 0xFF000000, 0xFF000000, 0xFF000000), 0xFF000000u);
    EXPECT_EQ(CreatorMipLevels(1024), 11);
    EXPECT_EQ(CreatorLayerBufferBytes(1024), 5592405u);
    struct Case {
        int kind, index, sub;
        const char* path;
    };
    const Case cases[] = {
        {2, 3, 0, "charcreate\\qbr2010\\jpegs\\arm_asian_01_lighter.jpg"},
        {2, 1, 2, "charcreate\\qbr2010\\jpegs\\arm_asian_01_lighter.jpg"},
        {3, 0, 1, "charcreate\\qbr2010\\jpegs\\hand_white_03_lighter.jpg"},
        {1, 3, 1, "charcreate\\qbr2010\\jpegs\\arabian_head_light.jpg"},
        {1, 5, 2, "charcreate\\textures\\face_black_03_darker.jpg"},
        {3, 11, 0, "charcreate\\textures\\hand_asian_03.jpg"},
        {4, 2, 0, ""},
        {6, 31, 0, "charcreate\\textures\\tq3_waistcoatfront_30_diff.jpg"},
        {9, 1, 2, "charcreate\\textures\\eyes_black_blue.jpg"},
        {11, 1, 3, "charcreate\\qbr2010\\jpegs\\afro_ginger.jpg"},
        {12, 3, 0, "charcreate\\qbr2010\\jpegs\\goatie_01_alpha.jpg"},
        {13, 5, 2, "charcreate\\qbr2010\\jpegs\\mustache_02_blonde.jpg"},
        {13, 0, 0, ""},
        {14, 4, 0, "charcreate\\textures\\Shirt_Pattern05.jpg"},
        {1, 12, 0, ""},
    };
    for (const Case& k : cases) EXPECT_EQ(CreatorJpegPath(k.kind, k.index, k.sub), k.path) << k.kind << " " << k.index << " " << k.sub;
}
