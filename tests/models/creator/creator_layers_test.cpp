// Layer commands of a creator on the null device: the composed chain reaches the layer's texture-table entry.
#include "models/creator/character_creator.h"

#include "anim/anim_file_writer.h"
#include "app/core/byte_io.h"
#include "platform/gfx/texture_loader.h"
#include "tests/render/render_device_fixture.h"

#include <jpeglib.h>

namespace {

std::vector<uint8_t> FlatColourJpeg(int side, uint8_t r, uint8_t g, uint8_t b) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &out, &size);
    cinfo.image_width = cinfo.image_height = JDIMENSION(side);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 100, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<uint8_t> row(size_t(side) * 3);
    for (int x = 0; x < side; ++x) {
        row[size_t(x) * 3] = r;
        row[size_t(x) * 3 + 1] = g;
        row[size_t(x) * 3 + 2] = b;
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

// Level 0's first texel of the texture an entry shows, as A8R8G8B8.
uint32_t EntryTexel(GfxDevice* device, int32_t handle) {
    KLTextureEntry* e = KLTextureManager::GetEntry(handle);
    auto* t = e ? dynamic_cast<VLTexture*>(e->texture) : nullptr;
    GfxSurface* level0 = nullptr;
    GfxSurface* plain = nullptr;
    uint32_t v = 0xDEADu;
    if (t && t->GetSurfaceLevel(0, &level0) == kGfxOk &&
        device->CreateOffscreenPlainSurface(t->GetWidth(), t->GetHeight(), kGfxFmtA8R8G8B8, kGfxPoolSystemMem, &plain) == kGfxOk &&
        D3DXLoadSurfaceFromSurface(plain, nullptr, nullptr, level0, nullptr, nullptr, kGfxDefault, 0) == kGfxOk) {
        GfxLockedRect rect;
        if (plain->LockRect(&rect, nullptr, 0) == kGfxOk) {
            std::memcpy(&v, rect.bits, 4);
            plain->UnlockRect();
        }
    }
    if (plain) plain->Release();
    if (level0) level0->Release();
    return v;
}

bool Near(uint32_t argb, uint32_t want) {
    for (int shift = 0; shift < 24; shift += 8)
        if (std::abs(int((argb >> shift) & 0xFF) - int((want >> shift) & 0xFF)) > 8) return false;
    return true;
}

using CreatorLayers = RenderDeviceTest;

}  // namespace

TEST_F(CreatorLayers, ComposedLayersReachTheirEntryAndARefusedImageKeepsTheShownTexture) {
    WriteFile("charcreate/textures/tq3_shirt_diff.jpg", FlatColourJpeg(16, 200, 0, 0));
    WriteFile("charcreate/textures/vq3_bluepolo_diff_white.jpg", FlatColourJpeg(16, 255, 255, 255));
    CharacterCreator c(1, 0, nullptr);
    c.Post(26);
    c.Post(9);
    c.Update();
    const int32_t shirt = c.LayerHandle(5);
    ASSERT_GT(shirt, 0);
    ASSERT_EQ(c.LayersSwapped(), 1);
    VLBaseTexture* shown = KLTextureManager::GetEntry(shirt)->texture;
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(Near(EntryTexel(m_device, shirt), 0xFFC80000u)) << std::hex << EntryTexel(m_device, shirt);
    EXPECT_NE(c.Assets().workTexture[5], shown);  // the work texture is the other one of the pair

    // Body type 2 tints the white polo image with the shirt colour.
    CreatorChoices choices = c.GetChoices();
    choices.bodyType = 2;
    choices.shirtColour = 0x00FF00;
    c.SetChoices(choices);
    c.Post(17);
    c.Update();
    EXPECT_EQ(c.LayersSwapped(), 2);
    EXPECT_TRUE(Near(EntryTexel(m_device, shirt), 0xFF00FF00u)) << std::hex << EntryTexel(m_device, shirt);
    shown = KLTextureManager::GetEntry(shirt)->texture;

    // An image of another side than the layer's is refused: nothing is uploaded or swapped.
    WriteFile("charcreate/textures/tq3_shirt_diff.jpg", FlatColourJpeg(32, 0, 0, 200));
    choices.bodyType = 0;
    c.SetChoices(choices);
    c.Post(9);
    c.Update();
    EXPECT_EQ(c.LayersSwapped(), 2);
    EXPECT_EQ(KLTextureManager::GetEntry(shirt)->texture, shown);
    EXPECT_TRUE(Near(EntryTexel(m_device, shirt), 0xFF00FF00u));
}

// A preset named guard_v2 takes the skeleton and the hand and arm images named after guard; going back to the
// morphable head composes the arm and hand of the head index and shade again.
TEST_F(CreatorLayers, APresetHeadTakesTheSkeletonAndLimbImagesOfItsBaseName) {
    WriteFile("charcreate/qbr2010/jpegs/hand_white_03.jpg", FlatColourJpeg(16, 10, 10, 10));
    WriteFile("charcreate/qbr2010/jpegs/arm_white_03.jpg", FlatColourJpeg(16, 10, 10, 10));
    WriteFile("charcreate/presetheads/bodytextures/guard_hand.jpg", FlatColourJpeg(16, 0, 0, 250));
    WriteFile("charcreate/presetheads/bodytextures/guard_arm.jpg", FlatColourJpeg(16, 0, 250, 0));
    WriteFile("charcreate/presetheads/bodytextures/guard_v2_hand.jpg", FlatColourJpeg(16, 250, 0, 0));
    KinCoreSkeleton guard;
    ASSERT_TRUE(BuildSkeletonFromSources({{"Bip01", -1, MakeVec3(0, 0, 0), QuaternionIdentity()},
                                          {"Bip01 Head", 0, MakeVec3(0, 0, 10), QuaternionIdentity()}},
                                         guard));
    ByteWriter csf;
    WriteSkeletonFile(guard, 1, csf);
    WriteFile("charcreate/presetheads/guard.csf", csf.Bytes());

    CharacterCreator c(1, 0, nullptr);
    CreatorChoices choices;
    EXPECT_FALSE(SetCreatorPresetNames(choices, "..\\guard", ""));
    EXPECT_FALSE(SetCreatorPresetNames(choices, "guard", "../hair"));
    ASSERT_TRUE(SetCreatorPresetNames(choices, "guard_v2", ""));
    c.SetChoices(choices);
    c.Post(26);
    c.Post(28);
    c.Update();
    ASSERT_NE(c.PresetSkeleton(), nullptr);
    EXPECT_EQ(c.PresetSkeleton()->boneCount, 2);
    EXPECT_EQ(c.LayersSwapped(), 2);
    EXPECT_TRUE(Near(EntryTexel(m_device, c.LayerHandle(0)), 0xFF0000FAu)) << std::hex << EntryTexel(m_device, c.LayerHandle(0));
    EXPECT_TRUE(Near(EntryTexel(m_device, c.LayerHandle(1)), 0xFF00FA00u)) << std::hex << EntryTexel(m_device, c.LayerHandle(1));
    EXPECT_FALSE(c.PresetMode());  // the preset's models are not shown, so the head stays the morphable one

    c.Post(27);
    c.Update();
    EXPECT_EQ(c.LayersSwapped(), 4);
    EXPECT_TRUE(Near(EntryTexel(m_device, c.LayerHandle(0)), 0xFF0A0A0Au));
    EXPECT_TRUE(Near(EntryTexel(m_device, c.LayerHandle(1)), 0xFF0A0A0Au));
}
