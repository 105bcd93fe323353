#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/gfx/gfx_device.h"
#include "platform/gfx/gfx_format.h"
#include "platform/gfx/null_resources.h"
#include "tests/support/null_device_support.h"

namespace {

class NullDeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(CreateNullDevice(64, 32, kGfxFmtA8R8G8B8, kGfxCreateMultithreaded, &system, &device), kGfxOk);
    }
    void TearDown() override { ReleaseNullDevice(system, device); }
    GfxSystem* system = nullptr;
    GfxDevice* device = nullptr;
};

TEST(GfxFormat, SizesAndPitchesFollowTheFormatRules) {
    struct Case { uint32_t format, w, h, levels; uint32_t pitch; size_t size; };
    const Case cases[] = {
        {kGfxFmtA8R8G8B8, 256, 256, 1, 1024, 262144},
        {kGfxFmtR5G6B5, 3, 5, 1, 6, 30},
        {kGfxFmtA8R8G8B8, 5, 3, 3, 20, 60 + 8 + 4},         // 5x3, 2x1, 1x1
        {kGfxFmtDXT1, 1, 1, 1, 8, 8},                       // one partial block
        {kGfxFmtDXT1, 6, 10, 1, 16, 48},                    // 2 x 3 blocks
        {kGfxFmtDXT5, 16, 16, 0, 64, 256 + 64 + 16 + 16 + 16}, // full chain 16,8,4,2,1
        {kGfxFmtDXT3, 8, 4, 1, 32, 32},
        {kGfxFmtA32B32G32R32F, 2, 2, 1, 32, 64},
        {kGfxFmtINTZ, 10, 10, 1, 40, 400},
        {kGfxFmtDF16, 10, 10, 1, 20, 200},
    };
    for (const Case& c : cases) {
        uint32_t levels = c.levels ? c.levels : GfxFullMipCount(c.w, c.h);
        EXPECT_EQ(GfxFormatPitch(c.format, c.w), c.pitch) << c.format;
        EXPECT_EQ(GfxTextureSize(c.format, c.w, c.h, levels), c.size) << c.format << " " << c.w << "x" << c.h;
    }
    EXPECT_EQ(GfxFullMipCount(640, 1), 10u);
    EXPECT_EQ(GfxFormatPitch(12345, 4), 0u);
}

TEST(GfxFormat, DxtBlocksRoundTripWithinSmallError) {
    uint8_t rgba[64];
    for (int i = 0; i < 16; ++i) {
        rgba[4 * i] = uint8_t(20 + 12 * i); // a gradient along one colour line, as in photographs
        rgba[4 * i + 1] = uint8_t(200 - 6 * i);
        rgba[4 * i + 2] = 40;
        rgba[4 * i + 3] = uint8_t(i * 17);
    }
    for (uint32_t f : {kGfxFmtDXT1, kGfxFmtDXT3, kGfxFmtDXT5}) {
        uint8_t block[16], out[64], in[64];
        std::memcpy(in, rgba, 64);
        if (f == kGfxFmtDXT1) {
            for (int i = 0; i < 16; ++i) in[4 * i + 3] = 255;
            in[3] = 0; // one transparent texel selects the three-colour mode
        }
        GfxEncodeDxtBlock(f, in, block);
        GfxDecodeDxtBlock(f, block, out);
        for (int i = 0; i < 16; ++i) {
            if (f == kGfxFmtDXT1 && in[4 * i + 3] == 0) {
                EXPECT_EQ(out[4 * i + 3], 0);
                continue;
            }
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(out[4 * i + k], rgba[4 * i + k], f == kGfxFmtDXT1 ? 48 : 32) << f; // a 180-wide ramp in 4 or 3 steps
            if (f != kGfxFmtDXT1) {
                EXPECT_NEAR(out[4 * i + 3], rgba[4 * i + 3], 20) << f;
            }
        }
    }
}

TEST_F(NullDeviceTest, TextureContentsRoundTripThroughLocks) {
    GfxTexture* tex = nullptr;
    ASSERT_EQ(device->CreateTexture(8, 4, 0, 0, kGfxFmtA8R8G8B8, kGfxPoolManaged, &tex), kGfxOk);
    EXPECT_EQ(tex->GetLevelCount(), 4u);
    GfxLockedRect lr;
    ASSERT_EQ(tex->LockRect(1, &lr, nullptr, 0), kGfxOk);
    EXPECT_EQ(lr.pitch, 16);
    EXPECT_EQ(tex->LockRect(1, &lr, nullptr, 0), kGfxErrInvalidCall);
    std::memset(lr.bits, 0xAB, 16 * 2);
    ASSERT_EQ(tex->UnlockRect(1), kGfxOk);
    EXPECT_EQ(tex->UnlockRect(1), kGfxErrInvalidCall);
    GfxRect r{2, 1, 4, 2};
    ASSERT_EQ(tex->LockRect(1, &lr, &r, kGfxLockReadOnly), kGfxOk);
    EXPECT_EQ(static_cast<uint8_t*>(lr.bits)[0], 0xAB);
    tex->UnlockRect(1);
    GfxRect outside{0, 0, 5, 1};
    EXPECT_EQ(tex->LockRect(1, &lr, &outside, 0), kGfxErrInvalidCall);
    GfxSurfaceDesc d;
    ASSERT_EQ(tex->GetLevelDesc(2, &d), kGfxOk);
    EXPECT_EQ(d.width, 2u);
    EXPECT_EQ(d.height, 1u);
    EXPECT_EQ(d.pool, kGfxPoolManaged);
    EXPECT_EQ(tex->GetType(), kGfxRtypeTexture);
    tex->Release();

    GfxIndexBuffer* ib = nullptr;
    ASSERT_EQ(device->CreateIndexBuffer(12, 0, kGfxFmtIndex32, kGfxPoolManaged, &ib), kGfxOk);
    void* p = nullptr;
    EXPECT_EQ(ib->Lock(8, 8, &p, 0), kGfxErrInvalidCall);
    ASSERT_EQ(ib->Lock(4, 0, &p, kGfxLockDiscard), kGfxOk);
    ib->Unlock();
    ib->Release();
}

TEST_F(NullDeviceTest, InvalidCreationsAndLocksAnswerInvalidCall) {
    GfxTexture* tex = nullptr;
    EXPECT_EQ(device->CreateTexture(0, 4, 1, 0, kGfxFmtA8R8G8B8, kGfxPoolManaged, &tex), kGfxErrInvalidCall);
    EXPECT_EQ(device->CreateTexture(4, 4, 1, kGfxUsageRenderTarget, kGfxFmtA8R8G8B8, kGfxPoolManaged, &tex), kGfxErrInvalidCall);
    EXPECT_EQ(device->CreateTexture(4, 4, 1, 0, kGfxFmtINTZ, kGfxPoolDefault, &tex), kGfxErrInvalidCall);
    EXPECT_EQ(device->CreateTexture(4, 4, 9, 0, kGfxFmtA8R8G8B8, kGfxPoolManaged, &tex), kGfxErrInvalidCall);
    EXPECT_EQ(tex, nullptr);
    ASSERT_EQ(device->CreateTexture(4, 4, 1, kGfxUsageRenderTarget, kGfxFmtA8R8G8B8, kGfxPoolDefault, &tex), kGfxOk);
    GfxLockedRect lr;
    EXPECT_EQ(tex->LockRect(0, &lr, nullptr, 0), kGfxErrInvalidCall);
    tex->Release();
    GfxTexture* dxt = nullptr;
    ASSERT_EQ(device->CreateTexture(8, 8, 1, 0, kGfxFmtDXT5, kGfxPoolManaged, &dxt), kGfxOk);
    GfxRect unaligned{2, 0, 6, 4};
    EXPECT_EQ(dxt->LockRect(0, &lr, &unaligned, 0), kGfxErrInvalidCall);
    dxt->Release();
    EXPECT_EQ(device->SetRenderState(kGfxRenderStateCount, 1), kGfxErrInvalidCall);
    EXPECT_EQ(device->SetSamplerState(16, kGfxSampMinFilter, 1), kGfxErrInvalidCall);
    EXPECT_EQ(device->SetSamplerState(0, 14, 1), kGfxErrInvalidCall);
    EXPECT_EQ(device->SetPixelShaderConstantF(223, nullptr, 2), kGfxErrInvalidCall);
    EXPECT_EQ(device->SetRenderTarget(0, nullptr), kGfxErrInvalidCall);
}

TEST_F(NullDeviceTest, StateIsRecordedAndReadBack) {
    EXPECT_EQ(device->SetRenderState(kGfxRsColorWriteEnable1, 0), kGfxOk);
    EXPECT_EQ(device->SetSamplerState(kGfxVertexSampler0 + 1, kGfxSampAddressU, kGfxAddressClamp), kGfxOk);
    float c[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(device->SetVertexShaderConstantF(254, c, 2), kGfxOk);
    uint32_t v = 9;
    device->GetRenderState(kGfxRsColorWriteEnable1, &v);
    EXPECT_EQ(v, 0u);
    device->GetRenderState(kGfxRsColorWriteEnable2, &v);
    EXPECT_EQ(v, 15u);
    device->GetSamplerState(kGfxVertexSampler0 + 1, kGfxSampAddressU, &v);
    EXPECT_EQ(v, kGfxAddressClamp);
    float back[8] = {};
    device->GetVertexShaderConstantF(254, back, 2);
    EXPECT_EQ(back[7], 8.0f);
    GfxTexture* tex = nullptr;
    device->CreateTexture(4, 4, 1, 0, kGfxFmtA8R8G8B8, kGfxPoolManaged, &tex);
    device->SetTexture(kGfxVertexSampler0, tex);
    EXPECT_EQ(tex->Release(), 0u); // the binding keeps the object alive without counting
    GfxBaseTexture* bound = nullptr;
    device->GetTexture(kGfxVertexSampler0, &bound);
    EXPECT_EQ(bound, tex);
    if (bound) bound->Release();  // GetTexture hands out a counted reference
    device->SetTexture(kGfxVertexSampler0, nullptr);
}

TEST_F(NullDeviceTest, DrawsAreCheckedAgainstBoundStateAndLogged) {
    const GfxVertexElement decl[] = {{0, 0, kGfxDeclFloat4, 0, kGfxUsagePositionT, 0}, {0, 16, kGfxDeclFloat2, 0, kGfxUsageTexCoord, 0}, kGfxDeclEnd};
    GfxVertexDeclaration* d = nullptr;
    ASSERT_EQ(device->CreateVertexDeclaration(decl, &d), kGfxOk);
    float quad[4][6] = {{0, 0, 0, 1, 0, 0}, {10, 0, 0, 1, 1, 0}, {0, 5, 0, 1, 0, 1}, {10, 5, 0, 1, 1, 1}};
    EXPECT_EQ(device->DrawPrimitiveUP(kGfxPtTriangleStrip, 2, quad, 24), kGfxErrInvalidCall); // no declaration
    device->SetVertexDeclaration(d);
    GfxQuery* q = nullptr;
    ASSERT_EQ(device->CreateQuery(kGfxQueryOcclusion, &q), kGfxOk);
    q->Issue(kGfxIssueBegin);
    EXPECT_EQ(device->DrawPrimitiveUP(kGfxPtTriangleStrip, 2, quad, 24), kGfxOk);
    q->Issue(kGfxIssueEnd);
    uint32_t pixels = 0;
    EXPECT_EQ(q->GetData(&pixels, 4, 0), kGfxFalse);
    EXPECT_EQ(q->GetData(&pixels, 4, kGfxGetDataFlush), kGfxOk);
    EXPECT_EQ(pixels, 50u);

    GfxVertexBuffer* vb = nullptr;
    device->CreateVertexBuffer(4 * 24, kGfxUsageDynamic | kGfxUsageWriteOnly, 0, kGfxPoolDefault, &vb);
    GfxIndexBuffer* ib = nullptr;
    device->CreateIndexBuffer(6 * 2, 0, kGfxFmtIndex16, kGfxPoolManaged, &ib);
    void* p;
    ib->Lock(0, 0, &p, 0);
    const uint16_t idx[6] = {0, 1, 2, 2, 1, 4};
    std::memcpy(p, idx, sizeof(idx));
    ib->Unlock();
    device->SetStreamSource(0, vb, 0, 24);
    device->SetIndices(ib);
    EXPECT_EQ(device->DrawIndexedPrimitive(kGfxPtTriangleList, 0, 0, 4, 0, 2), kGfxErrInvalidCall); // index 4 outside
    EXPECT_EQ(device->DrawIndexedPrimitive(kGfxPtTriangleList, 0, 0, 5, 0, 2), kGfxErrInvalidCall); // past the buffer
    EXPECT_EQ(device->DrawIndexedPrimitive(kGfxPtTriangleList, 0, 0, 3, 0, 1), kGfxOk);
    EXPECT_EQ(device->DrawPrimitive(kGfxPtTriangleStrip, 1, 2), kGfxErrInvalidCall);
    EXPECT_EQ(device->DrawIndexedPrimitive(kGfxPtTriangleList, 0, 0, 3, 0, 3), kGfxErrInvalidCall);
    const auto& log = device->GetInspection()->GetFrameLog();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1].kind, uint32_t(GfxDrawRecord::kDrawIndexed));
    EXPECT_EQ(log[1].stateChangesBefore, 2u);
    device->Present(nullptr, nullptr, nullptr, nullptr);
    EXPECT_TRUE(device->GetInspection()->GetFrameLog().empty());
    device->SetStreamSource(0, nullptr, 0, 0);
    device->SetIndices(nullptr);
    vb->Release();
    ib->Release();
    q->Release();
    d->Release();
}

// The running game's device keeps no draw records until something inspects it: the draws are still checked
// and an occlusion query still counts their pixels; from the first look on, every draw is recorded again.
TEST_F(NullDeviceTest, AFrameLogKeptOnlyOnceInspectedStillChecksDrawsAndCountsQueries) {
    const GfxVertexElement decl[] = {{0, 0, kGfxDeclFloat4, 0, kGfxUsagePositionT, 0}, kGfxDeclEnd};
    GfxVertexDeclaration* d = nullptr;
    ASSERT_EQ(device->CreateVertexDeclaration(decl, &d), kGfxOk);
    float quad[4][4] = {{0, 0, 0, 1}, {10, 0, 0, 1}, {0, 5, 0, 1}, {10, 5, 0, 1}};
    const float constant[4] = {1, 2, 3, 4};
    device->LogFramesOnceInspected();
    EXPECT_EQ(device->DrawPrimitiveUP(kGfxPtTriangleStrip, 2, quad, 16), kGfxErrInvalidCall);  // no declaration
    device->SetVertexDeclaration(d);
    GfxQuery* q = nullptr;
    ASSERT_EQ(device->CreateQuery(kGfxQueryOcclusion, &q), kGfxOk);
    q->Issue(kGfxIssueBegin);
    device->SetPixelShaderConstantF(3, constant, 1);
    EXPECT_EQ(device->DrawPrimitiveUP(kGfxPtTriangleStrip, 2, quad, 16), kGfxOk);
    q->Issue(kGfxIssueEnd);
    uint32_t pixels = 0;
    EXPECT_EQ(q->GetData(&pixels, 4, kGfxGetDataFlush), kGfxOk);
    EXPECT_EQ(pixels, 50u);
    EXPECT_EQ(device->DrawPrimitiveUP(kGfxPtTriangleStrip, 2, quad, 16), kGfxOk);  // no query, no record
    float back[4] = {};
    device->GetPixelShaderConstantF(3, back, 1);
    EXPECT_EQ(back[2], 3.0f);  // the register holds the value whatever the log
    GfxInspection* inspection = device->GetInspection();
    EXPECT_TRUE(inspection->GetFrameLog().empty());
    device->SetPixelShaderConstantF(3, constant, 1);
    EXPECT_EQ(device->DrawPrimitiveUP(kGfxPtTriangleStrip, 2, quad, 16), kGfxOk);
    const std::vector<GfxDrawRecord>& log = inspection->GetFrameLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].pixels, 50u);
    ASSERT_EQ(log[0].pixelConstants.size(), 1u);
    EXPECT_EQ(log[0].pixelConstants[0].reg, 3u);
    EXPECT_EQ(log[0].upVertices.size(), sizeof(quad));
    device->SetVertexDeclaration(nullptr);
    q->Release();
    d->Release();
}

TEST_F(NullDeviceTest, ClearStretchAndReadBackProduceExpectedPixels) {
    GfxSurface* rt = nullptr;
    ASSERT_EQ(device->CreateRenderTarget(4, 4, kGfxFmtA8R8G8B8, 0, 0, 0, &rt), kGfxOk);
    GfxSurface* bb = nullptr;
    device->GetRenderTarget(0, &bb);
    device->SetRenderTarget(0, rt);
    ASSERT_EQ(device->Clear(0, nullptr, kGfxClearTarget, 0xFF0000FF, 1.0f, 0), kGfxOk);
    device->SetRenderState(kGfxRsScissorTestEnable, 1);
    GfxRect sc{0, 0, 2, 4};
    device->SetScissorRect(&sc);
    device->Clear(0, nullptr, kGfxClearTarget, 0xFFFF0000, 1.0f, 0);
    device->SetRenderState(kGfxRsScissorTestEnable, 0);
    // Left half red, right half blue; stretched onto the 64 x 32 back buffer.
    ASSERT_EQ(device->StretchRect(rt, nullptr, bb, nullptr, kGfxTexfPoint), kGfxOk);
    GfxSurface* sys = nullptr;
    ASSERT_EQ(device->CreateOffscreenPlainSurface(4, 4, kGfxFmtA8R8G8B8, kGfxPoolSystemMem, &sys), kGfxOk);
    ASSERT_EQ(device->GetRenderTargetData(rt, sys), kGfxOk);
    GfxLockedRect lr;
    ASSERT_EQ(sys->LockRect(&lr, nullptr, kGfxLockReadOnly), kGfxOk);
    const uint32_t* px = static_cast<const uint32_t*>(lr.bits);
    EXPECT_EQ(px[0], 0xFFFF0000u);
    EXPECT_EQ(px[3], 0xFF0000FFu);
    sys->UnlockRect();
    EXPECT_EQ(device->GetRenderTargetData(sys, rt), kGfxErrInvalidCall);
    EXPECT_EQ(device->StretchRect(rt, nullptr, sys, nullptr, kGfxTexfPoint), kGfxErrInvalidCall);
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), kGfxOk);
    std::vector<uint8_t> img;
    uint32_t w = 0, h = 0;
    ASSERT_EQ(device->GetInspection()->ReadPresentedImage(&img, &w, &h), kGfxOk);
    ASSERT_EQ(w, 64u);
    EXPECT_EQ(img[0], 255); // red at the left
    EXPECT_EQ(img[2], 0);
    EXPECT_EQ(img[(5 * 64 + 63) * 4 + 2], 255); // blue at the right
    EXPECT_EQ(device->GetInspection()->GetPresentCount(), 1u);
    device->SetRenderTarget(0, bb);
    bb->Release();
    sys->Release();
    rt->Release();
}

// Clears fill exactly their rectangles (clipped to the viewport), whatever the pixel's size and bytes.
TEST_F(NullDeviceTest, ClearsFillTheirRectanglesInEveryPixelSize) {
    const uint32_t formats[] = {kGfxFmtA8R8G8B8, kGfxFmtR5G6B5, kGfxFmtL8, kGfxFmtA32B32G32R32F};
    const uint32_t w = 13, h = 7;
    const GfxRect rects[2] = {{1, 1, 4, 3}, {9, 2, 20, 9}};  // the second runs past the surface
    GfxSurface* bb = nullptr;
    device->GetRenderTarget(0, &bb);
    for (uint32_t format : formats) {
        GfxSurface* rt = nullptr;
        ASSERT_EQ(device->CreateRenderTarget(w, h, format, 0, 0, 0, &rt), kGfxOk) << format;
        device->SetRenderTarget(0, rt);
        ASSERT_EQ(device->Clear(0, nullptr, kGfxClearTarget, 0xFF336699u, 1.0f, 0), kGfxOk);
        ASSERT_EQ(device->Clear(2, rects, kGfxClearTarget, 0x80E01020u, 1.0f, 0), kGfxOk);
        GfxViewport v{0, 5, w, 2, 0.0f, 1.0f};
        device->SetViewport(&v);
        ASSERT_EQ(device->Clear(0, nullptr, kGfxClearTarget, 0x00000000u, 1.0f, 0), kGfxOk);
        GfxSurface* sys = nullptr;
        ASSERT_EQ(device->CreateOffscreenPlainSurface(w, h, format, kGfxPoolSystemMem, &sys), kGfxOk);
        ASSERT_EQ(device->GetRenderTargetData(rt, sys), kGfxOk);
        const uint32_t bpp = GfxGetFormatInfo(format).bitsPerPixel / 8;
        uint8_t base[16], second[16], zero[16];
        float c[4];
        GfxColorToFloats(0xFF336699u, c);
        GfxEncodePixel(format, c, base);
        GfxColorToFloats(0x80E01020u, c);
        GfxEncodePixel(format, c, second);
        GfxColorToFloats(0x00000000u, c);
        GfxEncodePixel(format, c, zero);
        GfxLockedRect lr;
        ASSERT_EQ(sys->LockRect(&lr, nullptr, kGfxLockReadOnly), kGfxOk);
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                auto in = [&](const GfxRect& r) {
                    return int32_t(x) >= r.left && int32_t(x) < r.right && int32_t(y) >= r.top && int32_t(y) < r.bottom;
                };
                const uint8_t* want = y >= 5 ? zero : (in(rects[0]) || in(rects[1]) ? second : base);
                const uint8_t* got = static_cast<const uint8_t*>(lr.bits) + size_t(y) * lr.pitch + size_t(x) * bpp;
                EXPECT_EQ(std::memcmp(got, want, bpp), 0) << "format " << format << " at " << x << "," << y;
            }
        sys->UnlockRect();
        sys->Release();
        device->SetRenderTarget(0, bb);
        rt->Release();
    }
    bb->Release();
}

// An image's storage is made when it is first read, holding what whole clears left: a target cleared before its
// first read is never zero-filled. A whole clear rewrites only what was written since the image held its pixel.
TEST_F(NullDeviceTest, ClearsWriteOnlyWhatWasWrittenSinceAndNoStorageBeforeTheFirstRead) {
    constexpr uint32_t w = 32, h = 16, size = w * h * 4;
    const uint32_t blue = 0xFF0000FFu, red = 0xFFFF0000u;
    GfxSurface* bb = nullptr;
    device->GetRenderTarget(0, &bb);
    GfxSurface* rt = nullptr;
    ASSERT_EQ(device->CreateRenderTarget(w, h, kGfxFmtA8R8G8B8, 0, 0, 1, &rt), kGfxOk);
    const gfx_null::Image& image = static_cast<gfx_null::NullSurface*>(rt)->image;
    device->SetRenderTarget(0, rt);
    auto clear = [&](uint32_t colour) {
        EXPECT_EQ(device->Clear(0, nullptr, kGfxClearTarget, colour, 1.0f, 0), kGfxOk);
        return image.bytesWritten;
    };
    auto expectEvery = [&](uint32_t colour, const char* when) {
        GfxLockedRect lr;
        ASSERT_EQ(rt->LockRect(&lr, nullptr, kGfxLockReadOnly), kGfxOk);
        uint32_t wrong = 0;
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                uint32_t v;
                std::memcpy(&v, static_cast<const uint8_t*>(lr.bits) + size_t(y) * lr.pitch + x * 4, 4);
                wrong += v != colour;
            }
        rt->UnlockRect();
        EXPECT_EQ(wrong, 0u) << when;
    };
    EXPECT_EQ(clear(blue), 0u);
    EXPECT_FALSE(image.HasStorage()) << "a whole clear makes no storage";
    expectEvery(blue, "at the first read");
    EXPECT_EQ(image.bytesWritten, size) << "the storage is written once, with the clear's pixel";
    EXPECT_EQ(clear(blue), size) << "nothing written since the last clear to blue";
    GfxLockedRect lr;
    const GfxRect part{4, 2, 12, 6};
    ASSERT_EQ(rt->LockRect(&lr, &part, 0), kGfxOk);
    for (int y = 0; y < 4; ++y) std::memset(static_cast<uint8_t*>(lr.bits) + y * lr.pitch, 0, 8 * 4);
    rt->UnlockRect();
    EXPECT_EQ(clear(blue), size + 8 * 4 * 4) << "the locked rectangle alone";
    expectEvery(blue, "after the locked rectangle was cleared");
    EXPECT_EQ(clear(red), 2 * size + 8 * 4 * 4) << "another colour rewrites the whole image";
    expectEvery(red, "after the clear to red");
    GfxSurface* fresh = nullptr;
    ASSERT_EQ(device->CreateRenderTarget(w, h, kGfxFmtA8R8G8B8, 0, 0, 1, &fresh), kGfxOk);
    ASSERT_EQ(fresh->LockRect(&lr, nullptr, kGfxLockDiscard), kGfxOk);
    fresh->UnlockRect();
    EXPECT_EQ(static_cast<gfx_null::NullSurface*>(fresh)->image.bytesWritten, 0u)
        << "a discarding lock of the whole image fills nothing";
    fresh->Release();
    device->SetRenderTarget(0, bb);
    bb->Release();
    rt->Release();
}

// A whole copy shares the source's pixels and moves no bytes; whichever sharer is written next, in part, wholly
// or through a lock, the other keeps what it held.
TEST_F(NullDeviceTest, AWholeCopyMovesNoBytesAndEachSharerKeepsItsPixelsWhenTheOtherIsWritten) {
    constexpr uint32_t w = 16, h = 8;
    const uint32_t red = 0xFFFF0000u;
    const GfxRect corner{0, 0, 4, 4};
    enum Write { kSourcePart, kSourceWhole, kSourceLock, kCopyPart, kCopyWhole };
    const struct Case {
        const char* name;
        Write write;
    } cases[] = {{"source cleared in part", kSourcePart}, {"source cleared wholly", kSourceWhole},
                 {"source locked and written", kSourceLock}, {"copy filled in part", kCopyPart},
                 {"copy cleared wholly", kCopyWhole}};
    auto pattern = [](uint32_t x, uint32_t y) { return 0xFF000000u | x << 16 | y << 8 | (x ^ y); };
    auto read = [&](GfxSurface* s, uint32_t x, uint32_t y) {
        GfxLockedRect lr;
        EXPECT_EQ(s->LockRect(&lr, nullptr, kGfxLockReadOnly), kGfxOk);
        uint32_t v;
        std::memcpy(&v, static_cast<const uint8_t*>(lr.bits) + size_t(y) * lr.pitch + x * 4, 4);
        s->UnlockRect();
        return v;
    };
    GfxSurface* bb = nullptr;
    device->GetRenderTarget(0, &bb);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GfxSurface *src = nullptr, *dst = nullptr;
        ASSERT_EQ(device->CreateRenderTarget(w, h, kGfxFmtA8R8G8B8, 0, 0, 1, &src), kGfxOk);
        ASSERT_EQ(device->CreateRenderTarget(w, h, kGfxFmtA8R8G8B8, 0, 0, 1, &dst), kGfxOk);
        const gfx_null::Image& si = static_cast<gfx_null::NullSurface*>(src)->image;
        const gfx_null::Image& di = static_cast<gfx_null::NullSurface*>(dst)->image;
        GfxLockedRect lr;
        ASSERT_EQ(src->LockRect(&lr, nullptr, 0), kGfxOk);
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                const uint32_t v = pattern(x, y);
                std::memcpy(static_cast<uint8_t*>(lr.bits) + size_t(y) * lr.pitch + x * 4, &v, 4);
            }
        src->UnlockRect();
        const uint64_t srcBytes = si.bytesWritten, dstBytes = di.bytesWritten;
        ASSERT_EQ(device->StretchRect(src, nullptr, dst, nullptr, kGfxTexfNone), kGfxOk);
        EXPECT_EQ(di.bytesWritten, dstBytes) << "the copy moves no bytes";
        EXPECT_TRUE(di.SharesStorage());
        EXPECT_EQ(read(dst, 5, 3), pattern(5, 3)) << "a read of the copy leaves the pixels shared";
        EXPECT_TRUE(di.SharesStorage());
        const bool sourceWritten = c.write == kSourcePart || c.write == kSourceWhole || c.write == kSourceLock;
        switch (c.write) {
        case kSourcePart:
        case kSourceWhole:
        case kCopyWhole:
            device->SetRenderTarget(0, c.write == kCopyWhole ? dst : src);
            ASSERT_EQ(device->Clear(c.write == kSourcePart ? 1 : 0, c.write == kSourcePart ? &corner : nullptr,
                                    kGfxClearTarget, red, 1.0f, 0),
                      kGfxOk);
            break;
        case kSourceLock:
            ASSERT_EQ(src->LockRect(&lr, &corner, 0), kGfxOk);
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 4; ++x) std::memcpy(static_cast<uint8_t*>(lr.bits) + y * lr.pitch + x * 4, &red, 4);
            src->UnlockRect();
            break;
        case kCopyPart:
            ASSERT_EQ(device->ColorFill(dst, &corner, red), kGfxOk);
            break;
        }
        const bool whole = c.write == kSourceWhole || c.write == kCopyWhole;
        if (whole) {
            EXPECT_EQ((sourceWritten ? si : di).bytesWritten, sourceWritten ? srcBytes : dstBytes)
                << "a whole clear of a sharer leaves the bytes to the other";
        }
        GfxSurface* written = sourceWritten ? src : dst;
        GfxSurface* kept = sourceWritten ? dst : src;
        EXPECT_EQ(read(written, 1, 1), red);
        EXPECT_EQ(read(written, 9, 6), whole ? red : pattern(9, 6));
        EXPECT_EQ(read(kept, 1, 1), pattern(1, 1)) << "the other sharer keeps its pixels";
        EXPECT_EQ(read(kept, 9, 6), pattern(9, 6));
        device->SetRenderTarget(0, bb);
        src->Release();
        dst->Release();
    }
    bb->Release();
}

// The presented image is what Present saw, while the back buffer is drawn again, wholly or in part; the back
// buffer keeps its pixels outside a partial write.
TEST_F(NullDeviceTest, PresentedImageStaysAsPresentedWhileTheBackBufferIsRedrawn) {
    const uint32_t red = 0xFFFF0000u, blue = 0xFF0000FFu;
    GfxInspection* inspect = device->GetInspection();
    ASSERT_NE(inspect, nullptr);
    GfxSurface* bb = nullptr;
    device->GetRenderTarget(0, &bb);
    GfxSurface* blueTarget = nullptr;
    ASSERT_EQ(device->CreateRenderTarget(64, 32, kGfxFmtA8R8G8B8, 0, 0, 0, &blueTarget), kGfxOk);
    device->SetRenderTarget(0, blueTarget);
    device->Clear(0, nullptr, kGfxClearTarget, blue, 1.0f, 0);
    device->SetRenderTarget(0, bb);
    const GfxRect corner{0, 0, 8, 8};
    struct Case {
        const char* name;
        bool whole;
    };
    const Case cases[] = {{"whole clear", true},   {"clear of a rectangle", false}, {"whole copy", true},
                          {"copy of a rectangle", false}, {"colour fill", false}};
    auto pixel = [&](uint32_t x, uint32_t y) {
        std::vector<uint8_t> img;
        uint32_t w = 0, h = 0;
        EXPECT_EQ(inspect->ReadPresentedImage(&img, &w, &h), kGfxOk);
        const uint8_t* p = &img[(size_t(y) * w + x) * 4];
        return 0xFF000000u | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    };
    for (const Case& c : cases) {
        ASSERT_EQ(device->Clear(0, nullptr, kGfxClearTarget, red, 1.0f, 0), kGfxOk);
        ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), kGfxOk);
        switch (&c - cases) {
        case 0: device->Clear(0, nullptr, kGfxClearTarget, blue, 1.0f, 0); break;
        case 1: device->Clear(1, &corner, kGfxClearTarget, blue, 1.0f, 0); break;
        case 2: device->StretchRect(blueTarget, nullptr, bb, nullptr, kGfxTexfNone); break;
        case 3: device->StretchRect(blueTarget, &corner, bb, &corner, kGfxTexfNone); break;
        default: device->ColorFill(bb, &corner, blue); break;
        }
        EXPECT_EQ(pixel(0, 0), red) << c.name;
        EXPECT_EQ(pixel(63, 31), red) << c.name;
        ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), kGfxOk);
        EXPECT_EQ(pixel(0, 0), blue) << c.name;
        EXPECT_EQ(pixel(63, 31), c.whole ? blue : red) << c.name;
    }
    bb->Release();
    blueTarget->Release();
    GfxPresentParameters pp;
    pp.backBufferWidth = 16;
    pp.backBufferHeight = 8;
    ASSERT_EQ(device->Reset(&pp), kGfxOk);
    EXPECT_EQ(pixel(0, 0), blue) << "a reset keeps the last presented image";
}

TEST_F(NullDeviceTest, ResetNeedsDefaultPoolResourcesReleasedAndRestoresTheDevice) {
    GfxTexture* rtTex = nullptr;
    ASSERT_EQ(device->CreateTexture(16, 16, 1, kGfxUsageRenderTarget, kGfxFmtA8R8G8B8, kGfxPoolDefault, &rtTex), kGfxOk);
    GfxTexture* managed = nullptr;
    device->CreateTexture(16, 16, 1, 0, kGfxFmtA8R8G8B8, kGfxPoolManaged, &managed);
    EXPECT_EQ(rtTex->AddRef(), 2u);
    GfxSurface* level = nullptr;
    rtTex->GetSurfaceLevel(0, &level);
    EXPECT_EQ(level->AddRef(), 4u); // surface references count on the texture
    level->Release();
    device->SetTexture(0, rtTex);

    device->GetInspection()->TestSetLost(1);
    EXPECT_EQ(device->TestCooperativeLevel(), kGfxErrDeviceLost);
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), kGfxErrDeviceLost);
    GfxPresentParameters pp;
    pp.backBufferWidth = 32;
    pp.backBufferHeight = 16;
    EXPECT_EQ(device->Reset(&pp), kGfxErrDeviceLost);
    device->GetInspection()->TestSetLost(2);
    EXPECT_EQ(device->TestCooperativeLevel(), kGfxErrDeviceNotReset);
    EXPECT_EQ(device->Reset(&pp), kGfxErrInvalidCall); // still referenced
    EXPECT_EQ(level->Release(), 2u);
    EXPECT_EQ(rtTex->Release(), 1u);
    EXPECT_EQ(rtTex->Release(), 0u);
    ASSERT_EQ(device->Reset(&pp), kGfxOk);
    EXPECT_EQ(device->TestCooperativeLevel(), kGfxOk);
    GfxBaseTexture* bound = reinterpret_cast<GfxBaseTexture*>(1);
    device->GetTexture(0, &bound);
    EXPECT_EQ(bound, nullptr);
    GfxSurface* bb = nullptr;
    device->GetBackBuffer(0, 0, 0, &bb);
    GfxSurfaceDesc d;
    bb->GetDesc(&d);
    EXPECT_EQ(d.width, 32u);
    bb->Release();
    ASSERT_EQ(device->CreateTexture(16, 16, 1, kGfxUsageRenderTarget, kGfxFmtA8R8G8B8, kGfxPoolDefault, &rtTex), kGfxOk);
    rtTex->Release();
    managed->Release(); // managed resources survive a reset
}

TEST_F(NullDeviceTest, CapabilitiesReportDepthTexturesAndIdentity) {
    for (uint32_t f : {kGfxFmtINTZ, kGfxFmtRAWZ, kGfxFmtDF24, kGfxFmtDF16})
        EXPECT_EQ(system->CheckDeviceFormat(0, kGfxDevTypeHal, kGfxFmtX8R8G8B8, kGfxUsageDepthStencil, kGfxRtypeTexture, f), kGfxOk);
    EXPECT_EQ(system->CheckDeviceFormat(0, kGfxDevTypeHal, kGfxFmtX8R8G8B8, kGfxUsageRenderTarget, kGfxRtypeTexture, kGfxFmtA2R10G10B10), kGfxOk);
    EXPECT_NE(system->CheckDeviceFormat(0, kGfxDevTypeHal, kGfxFmtX8R8G8B8, kGfxUsageRenderTarget, kGfxRtypeTexture, kGfxFmtDXT1), kGfxOk);
    GfxAdapterIdentifier a, b;
    system->GetAdapterIdentifier(0, 0, &a);
    system->GetAdapterIdentifier(0, 0, &b);
    EXPECT_EQ(std::memcmp(a.deviceIdentifier, b.deviceIdentifier, 16), 0);
    EXPECT_EQ(system->GetAdapterIdentifier(1, 0, &a), kGfxErrInvalidCall);
    EXPECT_GT(system->GetAdapterModeCount(0, kGfxFmtX8R8G8B8), 0u);
}

TEST_F(NullDeviceTest, ResourcesAreMadeSafelyFromSeveralThreads) {
    std::vector<std::thread> threads;
    for (int k = 0; k < 4; ++k)
        threads.emplace_back([this] {
            for (int i = 0; i < 200; ++i) {
                GfxTexture* t = nullptr;
                if (device->CreateTexture(8, 8, 1, 0, kGfxFmtA8R8G8B8, kGfxPoolManaged, &t) != kGfxOk) continue;
                GfxLockedRect lr;
                if (t->LockRect(0, &lr, nullptr, 0) == kGfxOk) { std::memset(lr.bits, i, 8 * 32); t->UnlockRect(0); }
                device->SetTexture(uint32_t(i % 8), t);
                t->Release();
            }
        });
    for (auto& th : threads) th.join();
    for (uint32_t s = 0; s < 8; ++s) EXPECT_EQ(device->SetTexture(s, nullptr), kGfxOk);
}

// As the game uses it: loader threads make, fill and release textures while the owning thread sets state, binds
// what they hand over, reads it back and lets go of it. The state reads back as set on the owner; a loader's
// release meets the owner's binding count under the device lock (a race there shows under ThreadSanitizer).
TEST_F(NullDeviceTest, TheOwnerSetsStateWhileLoadersMakeAndReleaseTextures) {
    std::mutex handOver;
    std::vector<GfxTexture*> made;
    std::atomic<int> loadersLeft{3};
    std::vector<std::thread> loaders;
    for (int k = 0; k < 3; ++k)
        loaders.emplace_back([&, k] {
            for (int i = 0; i < 150; ++i) {
                GfxTexture* t = nullptr;
                if (device->CreateTexture(8, 8, 1, 0, kGfxFmtA8R8G8B8, kGfxPoolManaged, &t) != kGfxOk) continue;
                GfxLockedRect lr;
                if (t->LockRect(0, &lr, nullptr, 0) == kGfxOk) {
                    std::memset(lr.bits, k + i, 8 * 32);
                    t->UnlockRect(0);
                }
                t->AddRef();  // one reference handed over, one let go of here after the owner may have bound it
                {
                    std::lock_guard<std::mutex> g(handOver);
                    made.push_back(t);
                }
                std::this_thread::yield();
                t->Release();
            }
            loadersLeft.fetch_sub(1);
        });
    int bound = 0, mismatches = 0;
    for (uint32_t round = 0; loadersLeft.load() > 0 || !made.empty(); ++round) {
        GfxTexture* next = nullptr;
        {
            std::lock_guard<std::mutex> g(handOver);
            if (!made.empty()) next = made.back(), made.pop_back();
        }
        const uint32_t sampler = round % 8;
        device->SetRenderState(kGfxRsAlphaRef, round & 255);
        device->SetSamplerState(sampler, kGfxSampAddressU, 1 + round % 3);
        float c[4] = {float(round), 0, 0, 1};
        device->SetPixelShaderConstantF(round % 32, c, 1);
        if (next) {
            device->SetTexture(sampler, next);
            ++bound;
            next->Release();  // the binding alone keeps it now
        }
        uint32_t v = 0;
        device->GetRenderState(kGfxRsAlphaRef, &v);
        mismatches += v != (round & 255) ? 1 : 0;
        device->GetSamplerState(sampler, kGfxSampAddressU, &v);
        mismatches += v != 1 + round % 3 ? 1 : 0;
        GfxBaseTexture* back = nullptr;
        device->GetTexture(sampler, &back);
        if (next) mismatches += back != next ? 1 : 0;
        if (back) back->Release();
        if (round % 5 == 4) device->SetTexture(sampler, nullptr);
    }
    for (auto& th : loaders) th.join();
    for (uint32_t s = 0; s < 8; ++s) EXPECT_EQ(device->SetTexture(s, nullptr), kGfxOk);
    EXPECT_EQ(mismatches, 0);
    EXPECT_EQ(bound, 450);
}

} // namespace
