// A screen-sprite sequence key's payload, started with the key length the input's first four bytes give, then
// stepped past its end and drawn; no sprite ever holds a view id other than the two secondary views.
#include <cmath>

#include "frontend/hud/hud_overlay.h"
#include "frontend/hud/screen_sprites.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

int CountQuad(float, float, float, float, float, int32_t, uint32_t, float, float, float, float, uint32_t) { return 1; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    float length = 0.0f;
    std::memcpy(&length, data, 4);
    ScreenSpriteTable table{};
    ResetScreenSprites(table);
    StartScreenSpriteKey(table, data + 4, uint32_t(size - 4), length);
    for (const ScreenSprite& s : table.sprites)
        if (s.viewId != -1 && (s.viewId < 0 || s.viewId >= kSecondaryViews)) std::abort();
    g_SecondaryViews[0].texture = g_SecondaryViews[1].texture = 1;
    HudDrawer().quad = CountQuad;
    for (int i = 0; i < 90; ++i) UpdateScreenSprites(table, 1.0f);
    DrawScreenSprites(table);
    ResetHudDrawer();
    return 0;
}

void FuzzWriteSeeds(FuzzSeeds& seeds) {
    ByteWriter w;
    w.F32(2.0f);
    for (float f : {0.1f, 0.1f, 0.6f, 0.6f, 0.2f, 0.2f, 0.3f, 0.3f}) w.F32(f);
    w.I32(0);
    w.I32(1);
    w.F32(0.0f);
    w.F32(1.0f);
    seeds.Add("linear", w.Bytes());
    ByteWriter e;
    e.F32(0.5f);
    for (float f : {0.0f, 0.0f, 1.2f, 0.5f, 0.1f, 0.1f, 0.5f, 0.5f}) e.F32(f);
    e.I32(1);
    e.I32(0);
    e.F32(1.0f);
    e.F32(0.0f);
    seeds.Add("eased", e.Bytes());
}
