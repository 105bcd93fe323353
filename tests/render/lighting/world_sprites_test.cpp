// World sprites with their own colours (the water's droplets) drawn as one list with the real shaders.
#include "tests/render/lighting/lighting_fixture.h"

#include <cstring>

#include "render/render_state_cache.h"
#include "render/shader/screen_quads.h"

namespace {

class WorldSpriteDraws : public LightingTest {};

// Two quads of their own colours go out in one triangle list through the vertex-colour shader, under the ribbons'
// blend with no depth writes, their vertices as given (so each keeps its colour). Without that shader the caller
// is told, and nothing is drawn, so it can draw its strips one by one.
TEST_F(WorldSpriteDraws, QuadsOfTheirOwnColoursGoOutAsOneListInTheRibbonsStates) {
    ASSERT_EQ(KLShaderBuilder::Initialise(), 1);
    ASSERT_NE(Sprite3DShader, nullptr);
    ASSERT_NE(Sprite3DShader->VertexShader(), nullptr) << "sprite3D builds from the fragments";
    ColouredRibbonVertex tris[12];
    for (int q = 0; q < 2; ++q) {
        const uint32_t colour = q ? 0x40FF8000u : 0x80102030u;
        const float x = float(100 + 50 * q);
        const ColouredRibbonVertex a{x, -10, -10, colour, 0, 0}, b{x, 10, -10, colour, 1, 0},
            c{x, -10, 10, colour, 0, 1}, d{x, 10, 10, colour, 1, 1};
        const ColouredRibbonVertex quad[6] = {a, b, c, c, b, d};
        std::memcpy(&tris[6 * q], quad, sizeof quad);
    }
    MainDevice.device->Present(nullptr, nullptr, nullptr, nullptr);
    BeginDebugRibbons(0, 0xFFFFFFFFu, 1, 0, 0.0f);
    ASSERT_EQ(DrawColouredRibbonTriangles(0, tris, 12), 1);
    EndDebugRibbons();
    const std::vector<GfxDrawRecord>& log = Inspection()->GetFrameLog();
    ASSERT_EQ(log.size(), 1u);
    const GfxDrawRecord& d = log[0];
    EXPECT_EQ(d.primitiveType, kGfxPtTriangleList);
    EXPECT_EQ(d.primitiveCount, 4u);
    EXPECT_EQ(d.pixelShader, Sprite3DShader->PixelShader()) << "the colour from the vertices, not a constant";
    EXPECT_NE(d.pixelShader, Sprite3DMaterialColourShader->PixelShader());
    EXPECT_EQ(d.alphaBlendEnable, 1u);
    EXPECT_EQ(d.srcBlend, kGfxBlendSrcAlpha);
    EXPECT_EQ(d.destBlend, kGfxBlendInvSrcAlpha);
    EXPECT_EQ(d.zWriteEnable, 0u);
    EXPECT_EQ(d.cullMode, kGfxCullNone);
    ASSERT_EQ(d.upVertices.size(), sizeof tris);
    EXPECT_EQ(std::memcmp(d.upVertices.data(), tris, sizeof tris), 0);

    KLCompiledShader* kept = Sprite3DShader;
    Sprite3DShader = nullptr;
    MainDevice.device->Present(nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(DrawColouredRibbonTriangles(0, tris, 12), 0);
    EXPECT_TRUE(Inspection()->GetFrameLog().empty());
    Sprite3DShader = kept;
}

}  // namespace
