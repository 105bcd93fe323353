// The water's views lit as the main view is: each its own g-buffer and light pass into its texture, with the
// lights of its own layers.
#include <gtest/gtest.h>

#include "render/lighting/omni_lights.h"
#include "render/scene_targets.h"
#include "tests/render/lighting/lighting_fixture.h"
#include "water/water_visuals.h"

namespace {

class WaterViewLighting : public LightingTest {};

// Above the water the reflection takes the lights of layer 4, under it those of layer 2; the pass mask is the
// main view's again afterwards.
TEST_F(WaterViewLighting, TheReflectionLightsItsOwnGBufferWithTheLightsOfItsLayer) {
    BeginSceneTarget();
    EndSceneTarget();
    ASSERT_TRUE(DeferredLightingOn());
    Omni(1, {400, 0, 0, 1}, 150).viewMask = 0x4;
    Omni(2, {400, 40, 0, 1}, 150).viewMask = 0x2;
    Omni(3, {400, -40, 0, 1}, 150).viewMask = 0x1;
    QenWaterVisuals visuals;
    visuals.flags |= kWaterVisualsInitialised;
    visuals.reflectionLevel = 50.0f;
    struct Case {
        bool under;
        int light;
    } cases[] = {{false, 1}, {true, 2}};
    uint32_t frames = 0;
    for (const Case& c : cases) {
        visuals.flags = c.under ? (visuals.flags | kWaterVisualsUnderwater) : (visuals.flags & ~kWaterVisualsUnderwater);
        LightPassMask = 0xFFFFFFE7u;
        visuals.RenderViews();
        ++frames;
        EXPECT_EQ(visuals.reflection.litFrames, frames) << c.under;
        const ViewLightState& state = visuals.reflection.deferred.LightState();
        ASSERT_EQ(state.lightCount, 1) << c.under;
        EXPECT_EQ(state.records[0].light, &g_LightSet.records[c.light]) << c.under;
        EXPECT_EQ(LightPassMask, 0xFFFFFFE7u) << "the main view's mask is left as it was";
    }
    EXPECT_EQ(visuals.reflection.deferred.OutputTexture().GetTexture(), visuals.reflection.texture.GetTexture())
        << "the light pass writes the view's own image";
    visuals.DestroyMeshes();
}

}  // namespace
