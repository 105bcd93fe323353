#pragma once
// A device that passes every call to another device and logs the state it is given: each draw with the state
// calls since the previous one, and of those the calls that only set what the device already held (a redundant
// call sets no value that differs from the last value set).
#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

#include "platform/gfx/gfx_device.h"

class RecordingDevice final : public GfxDevice {
public:
    struct Draw {
        uint32_t primitiveCount;
        uint32_t stateCalls;      // state calls since the previous draw
        uint32_t redundantCalls;  // of those, the calls that changed nothing
        const void* vertexShader;
        const void* pixelShader;
        // The device's states at the draw.
        uint32_t cullMode = 0, zWrite = 0, srcBlend = 0, destBlend = 0, alphaBlend = 0;
    };

    explicit RecordingDevice(GfxDevice* inner) : m_inner(inner) {}

    // Forgets the draws and the counts, not what the device holds.
    void ClearLog() {
        draws.clear();
        clears.clear();
        m_calls = m_redundant = 0;
        totalCalls = totalRedundant = 0;
    }
    // Forgets what the device holds as well: every next call counts as a change.
    void ForgetValues() { m_values.clear(); }

    std::vector<Draw> draws;
    std::vector<uint32_t> clears;  // the flags of each clear
    uint32_t totalCalls = 0, totalRedundant = 0;

    uint32_t AddRef() override { return 1; }
    uint32_t Release() override { return 1; }

#define FORWARD(name, params, args) \
    GfxResult name params override { return m_inner->name args; }
    FORWARD(TestCooperativeLevel, (), ())
    FORWARD(Reset, (GfxPresentParameters * pp), (pp))
    FORWARD(GetDeviceCaps, (GfxCaps * caps), (caps))
    FORWARD(GetSwapChain, (uint32_t i, GfxSwapChain** c), (i, c))
    FORWARD(GetBackBuffer, (uint32_t c, uint32_t i, uint32_t t, GfxSurface** s), (c, i, t, s))
    FORWARD(BeginScene, (), ())
    FORWARD(EndScene, (), ())
    FORWARD(CreateTexture, (uint32_t w, uint32_t h, uint32_t l, uint32_t u, uint32_t f, uint32_t p, GfxTexture** t),
            (w, h, l, u, f, p, t))
    FORWARD(CreateCubeTexture, (uint32_t e, uint32_t l, uint32_t u, uint32_t f, uint32_t p, GfxCubeTexture** t),
            (e, l, u, f, p, t))
    FORWARD(CreateVertexBuffer, (uint32_t l, uint32_t u, uint32_t f, uint32_t p, GfxVertexBuffer** b), (l, u, f, p, b))
    FORWARD(CreateIndexBuffer, (uint32_t l, uint32_t u, uint32_t f, uint32_t p, GfxIndexBuffer** b), (l, u, f, p, b))
    FORWARD(CreateRenderTarget, (uint32_t w, uint32_t h, uint32_t f, uint32_t m, uint32_t q, int32_t l, GfxSurface** s),
            (w, h, f, m, q, l, s))
    FORWARD(CreateDepthStencilSurface,
            (uint32_t w, uint32_t h, uint32_t f, uint32_t m, uint32_t q, int32_t d, GfxSurface** s), (w, h, f, m, q, d, s))
    FORWARD(CreateOffscreenPlainSurface, (uint32_t w, uint32_t h, uint32_t f, uint32_t p, GfxSurface** s), (w, h, f, p, s))
    FORWARD(CreateVertexDeclaration, (const GfxVertexElement* e, GfxVertexDeclaration** d), (e, d))
    FORWARD(CreateVertexShader, (const uint32_t* f, GfxVertexShader** s), (f, s))
    FORWARD(CreatePixelShader, (const uint32_t* f, GfxPixelShader** s), (f, s))
    FORWARD(CreateQuery, (uint32_t t, GfxQuery** q), (t, q))
    FORWARD(StretchRect, (GfxSurface* s, const GfxRect* sr, GfxSurface* d, const GfxRect* dr, uint32_t f), (s, sr, d, dr, f))
    FORWARD(GetRenderTargetData, (GfxSurface* r, GfxSurface* d), (r, d))
    FORWARD(ColorFill, (GfxSurface* s, const GfxRect* r, uint32_t c), (s, r, c))
    FORWARD(UpdateSurface, (GfxSurface* s, const GfxRect* r, GfxSurface* d, const int32_t* p), (s, r, d, p))
    FORWARD(UpdateTexture, (GfxBaseTexture* s, GfxBaseTexture* d), (s, d))
    FORWARD(GetRenderState, (uint32_t s, uint32_t* v), (s, v))
    FORWARD(GetSamplerState, (uint32_t s, uint32_t t, uint32_t* v), (s, t, v))
    FORWARD(GetTexture, (uint32_t s, GfxBaseTexture** t), (s, t))
    FORWARD(GetTextureStageState, (uint32_t s, uint32_t t, uint32_t* v), (s, t, v))
    FORWARD(GetTransform, (uint32_t s, GfxMatrix* m), (s, m))
    FORWARD(GetViewport, (GfxViewport * v), (v))
    FORWARD(GetScissorRect, (GfxRect * r), (r))
    FORWARD(GetClipPlane, (uint32_t i, float* p), (i, p))
    FORWARD(GetRenderTarget, (uint32_t i, GfxSurface** s), (i, s))
    FORWARD(GetDepthStencilSurface, (GfxSurface * *s), (s))
    FORWARD(GetVertexShader, (GfxVertexShader * *s), (s))
    FORWARD(GetPixelShader, (GfxPixelShader * *s), (s))
    FORWARD(GetVertexShaderConstantF, (uint32_t r, float* d, uint32_t n), (r, d, n))
    FORWARD(GetVertexShaderConstantI, (uint32_t r, int32_t* d, uint32_t n), (r, d, n))
    FORWARD(GetVertexShaderConstantB, (uint32_t r, int32_t* d, uint32_t n), (r, d, n))
    FORWARD(GetPixelShaderConstantF, (uint32_t r, float* d, uint32_t n), (r, d, n))
    FORWARD(GetPixelShaderConstantI, (uint32_t r, int32_t* d, uint32_t n), (r, d, n))
    FORWARD(GetPixelShaderConstantB, (uint32_t r, int32_t* d, uint32_t n), (r, d, n))
    FORWARD(GetVertexDeclaration, (GfxVertexDeclaration * *d), (d))
    FORWARD(GetFVF, (uint32_t * f), (f))
    FORWARD(GetStreamSource, (uint32_t s, GfxVertexBuffer** b, uint32_t* o, uint32_t* st), (s, b, o, st))
    FORWARD(GetStreamSourceFreq, (uint32_t s, uint32_t* v), (s, v))
    FORWARD(GetIndices, (GfxIndexBuffer * *b), (b))
    FORWARD(DrawPrimitive, (uint32_t t, uint32_t s, uint32_t n), (t, s, n))
    FORWARD(DrawPrimitiveUP, (uint32_t t, uint32_t n, const void* v, uint32_t s), (t, n, v, s))
    FORWARD(DrawIndexedPrimitiveUP,
            (uint32_t t, uint32_t m, uint32_t nv, uint32_t n, const void* i, uint32_t f, const void* v, uint32_t s),
            (t, m, nv, n, i, f, v, s))
    FORWARD(GetFrontBufferData, (uint32_t c, GfxSurface* d), (c, d))
#undef FORWARD
    GfxResult Present(const GfxRect* s, const GfxRect* d, void* w, const void* r) override {
        return m_inner->Present(s, d, w, r);
    }
    void SetGammaRamp(uint32_t c, uint32_t f, const GfxGammaRamp* r) override { m_inner->SetGammaRamp(c, f, r); }
    void GetGammaRamp(uint32_t c, GfxGammaRamp* r) override { m_inner->GetGammaRamp(c, r); }
    GfxInspection* GetInspection() override { return m_inner->GetInspection(); }
    GfxResult Clear(uint32_t n, const GfxRect* r, uint32_t f, uint32_t c, float z, uint32_t s) override {
        clears.push_back(f);
        return m_inner->Clear(n, r, f, c, z, s);
    }

    // State: logged, then passed on.
#define LOGGED(name, params, args, kind, first, data, count, width) \
    GfxResult name params override {                               \
        Note(kind, first, data, count, width);                      \
        return m_inner->name args;                                  \
    }
    LOGGED(SetRenderState, (uint32_t s, uint32_t v), (s, v), kRender, s, &v, 1, 4)
    LOGGED(SetSamplerState, (uint32_t s, uint32_t t, uint32_t v), (s, t, v), kSampler, s << 8 | t, &v, 1, 4)
    LOGGED(SetTexture, (uint32_t s, GfxBaseTexture* t), (s, t), kTexture, s, &t, 1, sizeof t)
    LOGGED(SetTextureStageState, (uint32_t s, uint32_t t, uint32_t v), (s, t, v), kStage, s << 8 | t, &v, 1, 4)
    LOGGED(SetTransform, (uint32_t s, const GfxMatrix* m), (s, m), kTransform, s, m, 1, sizeof *m)
    LOGGED(SetViewport, (const GfxViewport* v), (v), kViewport, 0, v, 1, sizeof *v)
    LOGGED(SetScissorRect, (const GfxRect* r), (r), kScissor, 0, r, 1, sizeof *r)
    LOGGED(SetClipPlane, (uint32_t i, const float* p), (i, p), kClip, i, p, 1, 16)
    LOGGED(SetRenderTarget, (uint32_t i, GfxSurface* s), (i, s), kTarget, i, &s, 1, sizeof s)
    LOGGED(SetDepthStencilSurface, (GfxSurface * s), (s), kDepth, 0, &s, 1, sizeof s)
    LOGGED(SetVertexShaderConstantF, (uint32_t r, const float* d, uint32_t n), (r, d, n), kVertexF, r, d, n, 16)
    LOGGED(SetVertexShaderConstantI, (uint32_t r, const int32_t* d, uint32_t n), (r, d, n), kVertexI, r, d, n, 16)
    LOGGED(SetVertexShaderConstantB, (uint32_t r, const int32_t* d, uint32_t n), (r, d, n), kVertexB, r, d, n, 4)
    LOGGED(SetPixelShaderConstantF, (uint32_t r, const float* d, uint32_t n), (r, d, n), kPixelF, r, d, n, 16)
    LOGGED(SetPixelShaderConstantI, (uint32_t r, const int32_t* d, uint32_t n), (r, d, n), kPixelI, r, d, n, 16)
    LOGGED(SetPixelShaderConstantB, (uint32_t r, const int32_t* d, uint32_t n), (r, d, n), kPixelB, r, d, n, 4)
    LOGGED(SetVertexDeclaration, (GfxVertexDeclaration * d), (d), kDeclaration, 0, &d, 1, sizeof d)
    LOGGED(SetFVF, (uint32_t f), (f), kFvf, 0, &f, 1, 4)
    LOGGED(SetStreamSourceFreq, (uint32_t s, uint32_t v), (s, v), kStreamFreq, s, &v, 1, 4)
    LOGGED(SetIndices, (GfxIndexBuffer * b), (b), kIndices, 0, &b, 1, sizeof b)
#undef LOGGED
    GfxResult SetVertexShader(GfxVertexShader* s) override {
        Note(kVertexShader, 0, &s, 1, sizeof s);
        m_vs = s;
        return m_inner->SetVertexShader(s);
    }
    GfxResult SetPixelShader(GfxPixelShader* s) override {
        Note(kPixelShader, 0, &s, 1, sizeof s);
        m_ps = s;
        return m_inner->SetPixelShader(s);
    }
    GfxResult SetStreamSource(uint32_t s, GfxVertexBuffer* b, uint32_t o, uint32_t st) override {
        const struct { GfxVertexBuffer* b; uint32_t o, st; } v = {b, o, st};
        Note(kStream, s, &v, 1, sizeof v);
        return m_inner->SetStreamSource(s, b, o, st);
    }

    GfxResult DrawIndexedPrimitive(uint32_t t, int32_t b, uint32_t m, uint32_t nv, uint32_t s, uint32_t n) override {
        Draw d{n, m_calls, m_redundant, m_vs, m_ps};
        m_inner->GetRenderState(kGfxRsCullMode, &d.cullMode);
        m_inner->GetRenderState(kGfxRsZWriteEnable, &d.zWrite);
        m_inner->GetRenderState(kGfxRsSrcBlend, &d.srcBlend);
        m_inner->GetRenderState(kGfxRsDestBlend, &d.destBlend);
        m_inner->GetRenderState(kGfxRsAlphaBlendEnable, &d.alphaBlend);
        draws.push_back(d);
        m_calls = m_redundant = 0;
        return m_inner->DrawIndexedPrimitive(t, b, m, nv, s, n);
    }

private:
    enum Kind : uint64_t { kRender = 1, kSampler, kTexture, kStage, kTransform, kViewport, kScissor, kClip, kTarget,
                           kDepth, kVertexShader, kPixelShader, kVertexF, kVertexI, kVertexB, kPixelF, kPixelI,
                           kPixelB, kDeclaration, kFvf, kStream, kStreamFreq, kIndices };

    // `count` items of `width` bytes from index `first`: redundant when every item equals the one last set.
    void Note(Kind kind, uint32_t first, const void* data, uint32_t count, size_t width) {
        ++m_calls;
        ++totalCalls;
        bool changes = count == 0 || !data;
        const uint8_t* bytes = static_cast<const uint8_t*>(data);
        for (uint32_t i = 0; i < count && bytes; ++i) {
            std::vector<uint8_t>& slot = m_values[kind << 32 | (first + i)];
            if (slot.size() == width && std::memcmp(slot.data(), bytes + i * width, width) == 0) continue;
            slot.assign(bytes + i * width, bytes + (i + 1) * width);
            changes = true;
        }
        if (!changes) {
            ++m_redundant;
            ++totalRedundant;
        }
    }

    GfxDevice* m_inner;
    std::map<uint64_t, std::vector<uint8_t>> m_values;
    uint32_t m_calls = 0, m_redundant = 0;
    const void* m_vs = nullptr;
    const void* m_ps = nullptr;
};
