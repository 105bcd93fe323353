#include "render/render_target.h"
#include "render_device_fixture.h"

namespace {

KLTextureDescription RenderTexture(uint32_t w, uint32_t h, uint32_t format = kGfxFmtA8R8G8B8) {
    KLTextureDescription d;
    d.width = w; d.height = h; d.format = format; d.levels = 1; d.source = kTexSourceParameters;
    return d;
}

// Texel (0, 0) of a render texture, read back through a system-memory surface.
uint32_t FirstTexel(GfxDevice* device, KLTextureObjectBase& texture) {
    GfxSurface* src = nullptr;
    GfxSurface* dst = nullptr;
    if (texture.GetSurface(0, &src) != kGfxOk) return 0xDEADu;
    const KLTextureDescription& d = texture.GetDescription();
    device->CreateOffscreenPlainSurface(d.width, d.height, d.format, kGfxPoolSystemMem, &dst);
    device->GetRenderTargetData(src, dst);
    GfxLockedRect rect;
    dst->LockRect(&rect, nullptr, 0);
    uint32_t v;
    memcpy(&v, rect.bits, 4);
    dst->UnlockRect();
    dst->Release();
    src->Release();
    return v;
}

}  // namespace

using RenderTargets = RenderDeviceTest;

TEST_F(RenderTargets, NestedBeginBindsOnceAndTheOutermostEndResolves) {
    KLTextureObject texture(RenderTexture(16, 16));
    KLRenderTarget target;
    target.SetColourTexture(0, &texture, 0);
    KLClearRecord clear;
    clear.flags = kClearColour;
    clear.colour[0] = 1.0f; clear.colour[3] = 1.0f;
    ASSERT_EQ(target.Begin(clear), kGfxOk);
    EXPECT_EQ(CurrentRenderTarget, &target);
    const uint32_t afterBind = m_device->GetInspection()->GetFrameStateChanges();
    clear.colour[0] = 0.0f; clear.colour[2] = 1.0f;  // the inner begin must not clear to blue
    target.Begin(clear);
    target.End(0);
    EXPECT_EQ(m_device->GetInspection()->GetFrameStateChanges(), afterBind);
    EXPECT_EQ(FirstTexel(m_device, texture), 0u) << "nothing resolved before the outermost end";
    target.End(0);
    EXPECT_EQ(CurrentRenderTarget, nullptr);
    EXPECT_EQ(FirstTexel(m_device, texture), 0xFFFF0000u);
    RenderSurfacePool().ReleaseDeviceObjects(1);
}

// A pass in between binds a target of its own: the scene's inner begin binds the scene's surface again (no clear),
// so the pass after it draws into the scene, not into the other target.
TEST_F(RenderTargets, AnInnerBeginAfterAnotherTargetBindsItsSurfaceAgainWithoutAClear) {
    KLTextureObject sceneTexture(RenderTexture(16, 16)), otherTexture(RenderTexture(8, 8));
    KLRenderTarget scene, other;
    scene.SetColourTexture(0, &sceneTexture, 0);
    other.SetColourTexture(0, &otherTexture, 0);
    KLClearRecord red;
    red.flags = kClearColour;
    red.colour[0] = 1.0f, red.colour[3] = 1.0f;
    ASSERT_EQ(scene.Begin(red), kGfxOk);  // the frame's own begin
    ASSERT_TRUE(scene.IsBoundOnDevice());
    KLClearRecord keep;
    scene.End(0);
    scene.Begin(keep);  // a pass that ends the scene for a capture and begins it again: nesting back at 1
    scene.Begin(keep);  // and one more level
    other.Begin(keep);
    other.End(0);
    EXPECT_FALSE(scene.IsBoundOnDevice());
    KLClearRecord blue;
    blue.flags = kClearColour;
    blue.colour[2] = 1.0f, blue.colour[3] = 1.0f;
    scene.Begin(blue);
    EXPECT_TRUE(scene.IsBoundOnDevice()) << "the inner begin binds the scene again";
    EXPECT_EQ(scene.GetNesting(), 3u);
    for (int i = 0; i < 3; ++i) scene.End(0);
    EXPECT_EQ(FirstTexel(m_device, sceneTexture), 0xFFFF0000u) << "the inner begin cleared nothing";
    RenderSurfacePool().ReleaseDeviceObjects(1);
}

TEST_F(RenderTargets, EmptySlotZeroBindsNothingAndFormatlessTexturesAreNotAttached) {
    KLTextureObject empty;
    KLRenderTarget target;
    target.SetColourTexture(0, &empty, 0);
    EXPECT_EQ(target.GetColourTexture(0), nullptr);
    const uint32_t before = m_device->GetInspection()->GetFrameStateChanges();
    KLBindRecord bind;
    bind.clear.flags = kClearColour;
    EXPECT_EQ(target.Bind(bind), kGfxOk);
    EXPECT_EQ(m_device->GetInspection()->GetFrameStateChanges(), before);
}

TEST(RenderTargetColour, ClearColourIsClampedAndRounded) {
    const float c[4] = {1.5f, 0.5f, -1.0f, 1.0f};
    EXPECT_EQ(PackClearColour(c), 0xFFFF8000u);
}

TEST_F(RenderTargets, TargetsOfOneShapeShareThePooledSurface) {
    KLTextureObject a(RenderTexture(32, 32)), b(RenderTexture(32, 32));
    KLRenderTarget ta, tb;
    ta.SetColourTexture(0, &a, 0);
    tb.SetColourTexture(0, &b, 0);
    KLClearRecord clear;
    ta.Begin(clear);
    ta.End(kEndNoResolve);
    tb.Begin(clear);
    tb.End(kEndNoResolve);
    EXPECT_EQ(ta.GetColourSurface(0), tb.GetColourSurface(0));
    EXPECT_EQ(RenderSurfacePool().GetCount(), 1u);
    ta.ReleaseDeviceObjects(1);
    tb.ReleaseDeviceObjects(1);
    RenderSurfacePool().ReleaseDeviceObjects(1);
}

TEST_F(RenderTargets, DepthDescriptionUsesTheAdaptersDepthFormat) {
    KLTextureObject depth(RenderTexture(16, 16, kGfxFmtD24S8));
    EXPECT_EQ(depth.GetDescription().format, MainDevice.depthTextureFormat);
    ASSERT_NE(depth.GetTexture(), nullptr);
    EXPECT_EQ(static_cast<VLTexture*>(depth.GetTexture())->GetUsage(), kGfxUsageDepthStencil);
}

TEST_F(RenderTargets, TexturePoolHandsOutOneTexturePerShapeAndKey) {
    VLTexture* a = nullptr;
    VLTexture* b = nullptr;
    VLTexture* c = nullptr;
    TexturePoolManager().AcquireTexture(8, 8, 1, kGfxUsageRenderTarget, kGfxFmtA8R8G8B8, 1, &a);
    TexturePoolManager().AcquireTexture(8, 8, 1, kGfxUsageRenderTarget, kGfxFmtA8R8G8B8, 1, &b);
    TexturePoolManager().AcquireTexture(8, 8, 1, kGfxUsageRenderTarget, kGfxFmtA8R8G8B8, 2, &c);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    a->Release();
    b->Release();
    c->Release();
    TexturePoolManager().ReleaseDeviceObjects(1);
}
