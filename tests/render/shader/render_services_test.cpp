#include <gtest/gtest.h>

#include "../render_device_fixture.h"
#include "render/shader/shader_key.h"
#include "render/render_state_cache.h"
#include "render/engine_render.h"
#include "render/shader/custom_entry.h"
#include "render/shader/draw_states.h"
#include "render/shader/instance_lists.h"
#include "render/shader/model_hooks.h"
#include "render/shader/texture_shader_override.h"

namespace {

class RenderServicesTest : public RenderDeviceTest {
protected:
    void SetUp() override {
        RenderDeviceTest::SetUp();
        ResetRenderStateCache();
        ReflectionInstanceList = {};
        TrackedInstanceList = {};
        TextureShaderOverrideTable = {};
        RenderServiceHooks = {};
        BoundStream0 = {};
    }
    void TearDown() override {
        RenderServiceHooks = {};
        TextureShaderOverrideTable = {};
        RenderDeviceTest::TearDown();
    }
    uint32_t State(uint32_t s) {
        uint32_t v = 0;
        m_device->GetRenderState(s, &v);
        return v;
    }
};

TEST_F(RenderServicesTest, StencilConfigurationsSetTheirStatesThroughTheCache) {
    // state numbers: enable 52, fail 53, depth fail 54, pass 55, function 56, reference 57, masks 58, 59
    const struct { const char* name; int (*set)(); uint32_t func, ref, pass, fail; } cases[] = {
        {"test equal", SetStencilTestEqualStates, 3, 128, 3, 1},
        {"mark", SetStencilMarkStates, 8, 128, 3, 1},
        {"reset", SetStencilResetStates, 6, 0, 3, 3},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.set(), 1) << c.name;
        EXPECT_EQ(State(52), 1u) << c.name;
        EXPECT_EQ(State(56), c.func) << c.name;
        EXPECT_EQ(State(57), c.ref) << c.name;
        EXPECT_EQ(State(55), c.pass) << c.name;
        EXPECT_EQ(State(53), c.fail) << c.name;
        EXPECT_EQ(GetRenderStateCache(56), c.func) << c.name;
    }
    EXPECT_EQ(State(58), 0xFFFFFFFFu);
    // Write-always keeps reference and fail states as they were.
    EXPECT_EQ(SetStencilWriteAlwaysStates(), 1);
    EXPECT_EQ(State(56), 8u);
    EXPECT_EQ(State(55), 1u);
    EXPECT_EQ(State(57), 0u);
    EXPECT_EQ(State(53), 3u);
}

TEST_F(RenderServicesTest, StencilClearsAndOpaqueStatesAreRecordedOnTheNullDevice) {
    GfxSurface* depth = nullptr;
    ASSERT_EQ(m_device->CreateDepthStencilSurface(64, 64, kGfxFmtD24S8, 0, 0, 0, &depth), kGfxOk);
    ASSERT_EQ(m_device->SetDepthStencilSurface(depth), kGfxOk);
    EXPECT_EQ(ClearStencilTo128(), kGfxOk);
    EXPECT_EQ(ClearStencilToZero(), kGfxOk);
    m_device->SetDepthStencilSurface(nullptr);
    depth->Release();
    EXPECT_EQ(SetOpaqueDrawStates(), 1);
    EXPECT_EQ(State(kGfxRsCullMode), kGfxCullCW);
    EXPECT_EQ(State(kGfxRsZWriteEnable), 1u);
    EXPECT_EQ(GetRenderStateCache(kGfxRsAlphaBlendEnable), 1u);
}

TEST_F(RenderServicesTest, StreamZeroBinderRecordsTheBoundBuffer) {
    VLVertexBuffer* vb = nullptr;
    ASSERT_EQ(VLCreateVertexBuffer(256, kGfxUsageWriteOnly, 0, kGfxPoolManaged, &vb), kGfxOk);
    FlushDeferredQueues(0, kVLNoBudget);
    ASSERT_NE(vb->GetDeviceBuffer(), nullptr);
    CurrentDrawSetup = 7;
    EXPECT_EQ(SetVertexStream0(vb, 28), 1);
    EXPECT_EQ(BoundStream0.buffer, vb);
    EXPECT_EQ(BoundStream0.current, vb);
    EXPECT_EQ(BoundStream0.stride, 28u);
    EXPECT_EQ(CurrentDrawSetup, 0u);
    GfxVertexBuffer* bound = nullptr;
    uint32_t offset = 1, stride = 0;
    m_device->GetStreamSource(0, &bound, &offset, &stride);
    EXPECT_EQ(bound, vb->GetDeviceBuffer());
    EXPECT_EQ(stride, 28u);
    EXPECT_EQ(offset, 0u);
    if (bound) bound->Release();
    EXPECT_EQ(SetVertexStream0(nullptr, 0), 1);
    m_device->GetStreamSource(0, &bound, &offset, &stride);
    EXPECT_EQ(bound, nullptr);
    vb->Release();
}

uint32_t g_cleared = 0;
void ClearShadowExcluded(uint32_t handle) { g_cleared = handle; }

TEST_F(RenderServicesTest, ReflectionInstancesAreListedOnceAndRefusedPast64) {
    RenderServiceHooks.clearShadowExcluded = ClearShadowExcluded;
    EXPECT_EQ(AddReflectionInstance(100, 1), 1);
    EXPECT_EQ(g_cleared, 100u);
    EXPECT_EQ(AddReflectionInstance(200, 2), 2);
    EXPECT_EQ(AddReflectionInstance(100, 3), 0);  // already listed: its index
    for (uint32_t i = 2; i < 64; ++i) EXPECT_EQ(AddReflectionInstance(1000 + i, 4), int32_t(i + 1));
    EXPECT_EQ(AddReflectionInstance(5000, 4), 64);
    EXPECT_EQ(ReflectionInstanceList.count, 64);

    RemoveReflectionInstancesOfArea(4);
    EXPECT_EQ(ReflectionInstanceList.count, 2);
    EXPECT_EQ(AddReflectionInstance(300 | (1u << 28), 5), 3);
    RemoveReflectionInstance(300);  // bit 28 ignored
    RemoveReflectionInstance(100);
    ASSERT_EQ(ReflectionInstanceList.count, 1);
    EXPECT_EQ(ReflectionInstanceList.entries[0].instanceHandle, 200u);
}

TEST_F(RenderServicesTest, TrackedInstanceRemovalMovesTheLastIntoTheGap) {
    TrackedInstanceList.count = 4;
    const uint32_t handles[] = {1, 2, 3, 4};
    for (int i = 0; i < 4; ++i) TrackedInstanceList.handles[i] = handles[i];
    EXPECT_EQ(RemoveTrackedInstance(2), 1);
    EXPECT_EQ(TrackedInstanceList.count, 3);
    EXPECT_EQ(TrackedInstanceList.handles[1], 4u);
    EXPECT_EQ(RemoveTrackedInstance(99), 1);
    EXPECT_EQ(TrackedInstanceList.count, 3);
}

TEST_F(RenderServicesTest, TextureShaderOverrideAddsFeatureAndParameterForItsTexture) {
    int32_t handle = KLTextureManager::RegisterTexture(nullptr);
    if (handle <= 0) GTEST_SKIP() << "no texture entry";
    KLTextureEntry* entry = KLTextureManager::GetEntry(handle);
    ASSERT_NE(entry, nullptr);
    entry->key = 0xABCD;
    TextureShaderOverrideTable.featureId = 12;
    TextureShaderOverrideTable.paramSlot = 5;
    TextureShaderOverrideTable.values[2] = 77;
    EXPECT_EQ(AddTextureShaderOverride(9, 2, 0, 1, 1.0f), 0);  // texture id 0: nothing
    EXPECT_EQ(AddTextureShaderOverride(9, 2, 0xABCD, 1, 1.0f), 1);
    EXPECT_EQ(AddTextureShaderOverride(9, 40, 0x1234, 1, 1.0f), 1);  // a value slot past the table
    ShaderKey key;
    EXPECT_EQ(ApplyTextureShaderOverride(9, &key, 0), 0);
    EXPECT_EQ(ApplyTextureShaderOverride(8, &key, handle), 0);
    EXPECT_FALSE(key.HasFeature(12));
    EXPECT_EQ(ApplyTextureShaderOverride(9, &key, handle), 1);
    EXPECT_TRUE(key.HasFeature(12));
    EXPECT_EQ(key.GetParam(5), 77);
    entry->key = 0x1234;
    ShaderKey other;
    EXPECT_EQ(ApplyTextureShaderOverride(9, &other, handle), 0);
    EXPECT_EQ(other.featureCount, 0);
    for (int i = TextureShaderOverrideTable.count; i < kTextureShaderOverrideCapacity; ++i)
        ASSERT_EQ(AddTextureShaderOverride(1, 0, 5, 1, 1.0f), 1);
    EXPECT_EQ(AddTextureShaderOverride(1, 0, 5, 1, 1.0f), 0);
    UpdateTextureShaderOverride(9, nullptr, 0x1234);
    EXPECT_EQ(TextureShaderOverrideTable.entries[0].textureId, 0x1234u);
}

int32_t g_drawnEntry = -1;
void DrawEntry(int32_t id) { g_drawnEntry = id; }

TEST_F(RenderServicesTest, CustomTransparentEntryDrawsOnlyWhileSwitchedOn) {
    RenderServiceHooks.drawCustomEntry = DrawEntry;
    CustomEntry = {};
    g_drawnEntry = -1;
    EXPECT_EQ(DrawCustomTransparentEntry(3), 1);
    EXPECT_EQ(g_drawnEntry, -1);
    CustomEntry.enabled = 1;
    EXPECT_EQ(DrawCustomTransparentEntry(3), 1);
    EXPECT_EQ(g_drawnEntry, 3);
    EXPECT_EQ(CustomEntry.drawn, 1);
    EXPECT_EQ(CustomEntry.drawing, 0);
    EXPECT_EQ(State(kGfxRsCullMode), kGfxCullCCW);
    EXPECT_NE(CustomEntry.projection, nullptr);
    ResetCustomEntryProjection();
    EXPECT_EQ(CustomEntry.projection, nullptr);
    CustomEntry = {};
    void* block = DriverAllocCallback(64);
    EXPECT_NE(block, nullptr);
    free(block);
}

}  // namespace
