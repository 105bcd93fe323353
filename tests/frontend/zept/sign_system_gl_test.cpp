// The sign movie drawn into a sign slot on the OpenGL backend (EGL surfaceless; skipped where no context can be
// made): the data build's "flash\SignText" lays a sign's text out, and the slot texture on the sign's model holds
// the movie's panel with the text afterwards (QENTARA_FRAME_DUMP names a binary PPM of the slot to look at).
#include "../flash/flash_gl_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "frontend/flash/flash_renderer.h"
#include "frontend/zept/sign_system.h"
#include "render/deferred_objects.h"
#include "render/device_user.h"
#include "render/renderer_init.h"
#include "render/shader/shader_builder.h"
#include "render/shader/vertex_format.h"
#include "render/texture_table.h"
#include "tests/render/read_texture.h"
#include "tools/qentara-movie/movie_builder.h"

using namespace flash_test;

namespace {

std::map<int32_t, int32_t> g_modelTexture;

class SignSlotGl : public FlashGlFixture {
protected:
    void SetUp() override {
        FlashGlFixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        saved = g_SignSystemServices;
        g_SignSystemServices.signText = [](int32_t) { return "PUMP ROOM"; };
        g_SignSystemServices.partTexture = [](int32_t m) { return g_modelTexture[m]; };
        g_SignSystemServices.setPartTexture = [](int32_t m, int32_t t) { g_modelTexture[m] = t; };
    }
    void TearDown() override {
        ReleaseSignMovie();
        g_SignSystemServices = saved;
        FlashGlFixture::TearDown();
    }
    // The slot texture's pixels (A8R8G8B8); empty when they cannot be read.
    static std::vector<uint32_t> ReadTexture(KLTextureObject& texture) {
        return ReadTexturePixels(texture, kSignTextureSize, kSignTextureSize);
    }
    SignSystemServices saved{};
};

TEST_F(SignSlotGl, TheSignMovieDrawsTheTextPanelIntoTheSlotTexture) {
    std::string error;
    ASSERT_TRUE(WriteDataMovie("SignText", 1, error)) << error;

    QenSignSystem signs;
    signs.CreateResources();
    const int32_t slotTexture = signs.Slot(0).texture;
    ASSERT_NE(slotTexture, 0) << Joined();
    FlushDeferredQueues(0, kVLNoBudget);  // the textures reach the device, as each game frame does
    g_modelTexture[7] = 77;
    const SignItem sign{7, 0x800000, {100, 0, 0, 0}};
    GfxDevice* device = MainDevice.device;
    device->BeginScene();
    signs.Update(&sign, 1, {0, 0, 0, 0});
    device->EndScene();
    EXPECT_EQ(signs.DrawCount(), 1) << Joined();
    EXPECT_EQ(g_modelTexture[7], slotTexture);
    KLTextureObject* texture = nullptr;
    for (int32_t i = 0; i < kSignSlots && !texture; ++i)
        if (SignSlotTextureObject(i) && SignSlotTextureObject(i)->GetTextureHandle() == slotTexture)
            texture = SignSlotTextureObject(i);
    ASSERT_NE(texture, nullptr);
    const std::vector<uint32_t> pixels = ReadTexture(*texture);
    ASSERT_EQ(pixels.size(), size_t(kSignTextureSize) * kSignTextureSize);
    // The panel's enamel (24, 40, 56) fills the lower part; the band (210, 200, 150) the top 70 rows (rows may
    // come bottom-up).
    auto rgb = [&](int32_t x, int32_t y) { return pixels[size_t(y) * kSignTextureSize + size_t(x)] & 0xFFFFFFu; };
    int32_t enamel = 0, band = 0, light = 0;
    for (int32_t y = 0; y < kSignTextureSize; y += 2)
        for (int32_t x = 0; x < kSignTextureSize; x += 2) {
            const uint32_t c = rgb(x, y);
            enamel += c == 0x182838u;
            band += c == 0xD2C896u;
            light += (c >> 16) > 200 && ((c >> 8) & 0xFF) > 200 && (c & 0xFF) > 190 && c != 0xD2C896u;
        }
    if (const char* dump = std::getenv("QENTARA_FRAME_DUMP")) {
        if (FILE* out = std::fopen(dump, "wb")) {
            std::fprintf(out, "P6\n%d %d\n255\n", kSignTextureSize, kSignTextureSize);
            for (uint32_t p : pixels) {
                const uint8_t c[3] = {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p)};
                std::fwrite(c, 1, 3, out);
            }
            std::fclose(out);
        }
    }
    EXPECT_GT(enamel, 180 * 180 / 2) << "the panel is drawn into the slot";
    EXPECT_GT(band, 180 * 25) << "with its band";
    // "PUMP ROOM" in the light text colour: glyph coverage, far less than the text field's area.
    EXPECT_GT(light, 150) << "the sign's text is laid out on the panel";
    EXPECT_LT(light, 180 * 30);
}

}  // namespace
