#pragma once
// A graphics device that forwards every call to another and keeps a log of its draws with the render targets and
// the blend, depth and colour-write states they ran under, so that a frame drawn on a backend without inspection
// (OpenGL) can be compared draw by draw with the null backend's frame log.
#include <cstdint>
#include <vector>

#include "platform/gfx/gfx_device.h"

struct RecordedDraw {
    uint32_t kind = 0;  // GfxDrawRecord::Kind
    uint32_t primitiveType = 0, primitiveCount = 0;
    const void* targets[4] = {};
    uint32_t alphaBlendEnable = 0, srcBlend = 0, destBlend = 0, blendOp = 0, zEnable = 0, zWriteEnable = 0;
};

class DrawLogDevice final : public GfxDevice {
public:
    explicit DrawLogDevice(GfxDevice* inner) : m_inner(inner) {
        for (uint32_t s : {kGfxRsAlphaBlendEnable, kGfxRsSrcBlend, kGfxRsDestBlend, kGfxRsBlendOp, kGfxRsZEnable,
                           kGfxRsZWriteEnable}) {
            uint32_t v = 0;
            if (inner->GetRenderState(s, &v) == kGfxOk) m_states[s] = v;
        }
    }
    std::vector<RecordedDraw> draws;

    uint32_t AddRef() override { return 1; }
    uint32_t Release() override { return 1; }
    GfxResult SetRenderState(uint32_t state, uint32_t value) override {
        if (state < kGfxRenderStateCount) m_states[state] = value;
        return m_inner->SetRenderState(state, value);
    }
    GfxResult SetRenderTarget(uint32_t index, GfxSurface* surface) override {
        const GfxResult r = m_inner->SetRenderTarget(index, surface);
        if (r == kGfxOk && index < 4) m_targets[index] = surface;
        return r;
    }
    GfxResult DrawPrimitive(uint32_t type, uint32_t start, uint32_t count) override {
        Record(0, type, count);
        return m_inner->DrawPrimitive(type, start, count);
    }
    GfxResult DrawIndexedPrimitive(uint32_t type, int32_t base, uint32_t minIndex, uint32_t vertices, uint32_t start,
                                   uint32_t count) override {
        Record(1, type, count);
        return m_inner->DrawIndexedPrimitive(type, base, minIndex, vertices, start, count);
    }
    GfxResult DrawPrimitiveUP(uint32_t type, uint32_t count, const void* v, uint32_t stride) override {
        Record(2, type, count);
        return m_inner->DrawPrimitiveUP(type, count, v, stride);
    }
    GfxResult DrawIndexedPrimitiveUP(uint32_t type, uint32_t minIndex, uint32_t vertices, uint32_t count,
                                     const void* indices, uint32_t format, const void* v, uint32_t stride) override {
        Record(3, type, count);
        return m_inner->DrawIndexedPrimitiveUP(type, minIndex, vertices, count, indices, format, v, stride);
    }
    GfxInspection* GetInspection() override { return m_inner->GetInspection(); }

    // Everything else goes to the device as it is.
    GfxResult TestCooperativeLevel() override { return m_inner->TestCooperativeLevel(); }
    GfxResult Reset(GfxPresentParameters* pp) override { return m_inner->Reset(pp); }
    GfxResult Present(const GfxRect* src, const GfxRect* dst, void* window, const void* dirty) override { return m_inner->Present(src, dst, window, dirty); }
    GfxResult GetDeviceCaps(GfxCaps* caps) override { return m_inner->GetDeviceCaps(caps); }
    GfxResult GetSwapChain(uint32_t index, GfxSwapChain** chain) override { return m_inner->GetSwapChain(index, chain); }
    GfxResult GetBackBuffer(uint32_t chain, uint32_t index, uint32_t type, GfxSurface** surface) override { return m_inner->GetBackBuffer(chain, index, type, surface); }
    GfxResult BeginScene() override { return m_inner->BeginScene(); }
    GfxResult EndScene() override { return m_inner->EndScene(); }
    GfxResult CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, uint32_t format, uint32_t pool, GfxTexture** texture) override { return m_inner->CreateTexture(width, height, levels, usage, format, pool, texture); }
    GfxResult CreateCubeTexture(uint32_t edge, uint32_t levels, uint32_t usage, uint32_t format, uint32_t pool, GfxCubeTexture** texture) override { return m_inner->CreateCubeTexture(edge, levels, usage, format, pool, texture); }
    GfxResult CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, uint32_t pool, GfxVertexBuffer** buffer) override { return m_inner->CreateVertexBuffer(length, usage, fvf, pool, buffer); }
    GfxResult CreateIndexBuffer(uint32_t length, uint32_t usage, uint32_t format, uint32_t pool, GfxIndexBuffer** buffer) override { return m_inner->CreateIndexBuffer(length, usage, format, pool, buffer); }
    GfxResult CreateRenderTarget(uint32_t width, uint32_t height, uint32_t format, uint32_t multiSample, uint32_t quality, int32_t lockable, GfxSurface** surface) override { return m_inner->CreateRenderTarget(width, height, format, multiSample, quality, lockable, surface); }
    GfxResult CreateDepthStencilSurface(uint32_t width, uint32_t height, uint32_t format, uint32_t multiSample, uint32_t quality, int32_t discard, GfxSurface** surface) override { return m_inner->CreateDepthStencilSurface(width, height, format, multiSample, quality, discard, surface); }
    GfxResult CreateOffscreenPlainSurface(uint32_t width, uint32_t height, uint32_t format, uint32_t pool, GfxSurface** surface) override { return m_inner->CreateOffscreenPlainSurface(width, height, format, pool, surface); }
    GfxResult CreateVertexDeclaration(const GfxVertexElement* elements, GfxVertexDeclaration** decl) override { return m_inner->CreateVertexDeclaration(elements, decl); }
    GfxResult CreateVertexShader(const uint32_t* function, GfxVertexShader** shader) override { return m_inner->CreateVertexShader(function, shader); }
    GfxResult CreatePixelShader(const uint32_t* function, GfxPixelShader** shader) override { return m_inner->CreatePixelShader(function, shader); }
    GfxResult CreateQuery(uint32_t type, GfxQuery** query) override { return m_inner->CreateQuery(type, query); }
    GfxResult Clear(uint32_t rectCount, const GfxRect* rects, uint32_t flags, uint32_t color, float z, uint32_t stencil) override { return m_inner->Clear(rectCount, rects, flags, color, z, stencil); }
    GfxResult StretchRect(GfxSurface* src, const GfxRect* srcRect, GfxSurface* dst, const GfxRect* dstRect, uint32_t filter) override { return m_inner->StretchRect(src, srcRect, dst, dstRect, filter); }
    GfxResult GetRenderTargetData(GfxSurface* renderTarget, GfxSurface* dst) override { return m_inner->GetRenderTargetData(renderTarget, dst); }
    GfxResult ColorFill(GfxSurface* surface, const GfxRect* rect, uint32_t color) override { return m_inner->ColorFill(surface, rect, color); }
    GfxResult UpdateSurface(GfxSurface* src, const GfxRect* srcRect, GfxSurface* dst, const int32_t* dstPoint) override { return m_inner->UpdateSurface(src, srcRect, dst, dstPoint); }
    GfxResult UpdateTexture(GfxBaseTexture* src, GfxBaseTexture* dst) override { return m_inner->UpdateTexture(src, dst); }
    GfxResult GetRenderState(uint32_t state, uint32_t* value) override { return m_inner->GetRenderState(state, value); }
    GfxResult SetSamplerState(uint32_t sampler, uint32_t type, uint32_t value) override { return m_inner->SetSamplerState(sampler, type, value); }
    GfxResult GetSamplerState(uint32_t sampler, uint32_t type, uint32_t* value) override { return m_inner->GetSamplerState(sampler, type, value); }
    GfxResult SetTexture(uint32_t sampler, GfxBaseTexture* texture) override { return m_inner->SetTexture(sampler, texture); }
    GfxResult GetTexture(uint32_t sampler, GfxBaseTexture** texture) override { return m_inner->GetTexture(sampler, texture); }
    GfxResult SetTextureStageState(uint32_t stage, uint32_t type, uint32_t value) override { return m_inner->SetTextureStageState(stage, type, value); }
    GfxResult GetTextureStageState(uint32_t stage, uint32_t type, uint32_t* value) override { return m_inner->GetTextureStageState(stage, type, value); }
    GfxResult SetTransform(uint32_t state, const GfxMatrix* matrix) override { return m_inner->SetTransform(state, matrix); }
    GfxResult GetTransform(uint32_t state, GfxMatrix* matrix) override { return m_inner->GetTransform(state, matrix); }
    GfxResult SetViewport(const GfxViewport* viewport) override { return m_inner->SetViewport(viewport); }
    GfxResult GetViewport(GfxViewport* viewport) override { return m_inner->GetViewport(viewport); }
    GfxResult SetScissorRect(const GfxRect* rect) override { return m_inner->SetScissorRect(rect); }
    GfxResult GetScissorRect(GfxRect* rect) override { return m_inner->GetScissorRect(rect); }
    GfxResult SetClipPlane(uint32_t index, const float* plane) override { return m_inner->SetClipPlane(index, plane); }
    GfxResult GetClipPlane(uint32_t index, float* plane) override { return m_inner->GetClipPlane(index, plane); }
    GfxResult GetRenderTarget(uint32_t index, GfxSurface** surface) override { return m_inner->GetRenderTarget(index, surface); }
    GfxResult SetDepthStencilSurface(GfxSurface* surface) override { return m_inner->SetDepthStencilSurface(surface); }
    GfxResult GetDepthStencilSurface(GfxSurface** surface) override { return m_inner->GetDepthStencilSurface(surface); }
    GfxResult SetVertexShader(GfxVertexShader* shader) override { return m_inner->SetVertexShader(shader); }
    GfxResult GetVertexShader(GfxVertexShader** shader) override { return m_inner->GetVertexShader(shader); }
    GfxResult SetPixelShader(GfxPixelShader* shader) override { return m_inner->SetPixelShader(shader); }
    GfxResult GetPixelShader(GfxPixelShader** shader) override { return m_inner->GetPixelShader(shader); }
    GfxResult SetVertexShaderConstantF(uint32_t reg, const float* data, uint32_t count) override { return m_inner->SetVertexShaderConstantF(reg, data, count); }
    GfxResult GetVertexShaderConstantF(uint32_t reg, float* data, uint32_t count) override { return m_inner->GetVertexShaderConstantF(reg, data, count); }
    GfxResult SetVertexShaderConstantI(uint32_t reg, const int32_t* data, uint32_t count) override { return m_inner->SetVertexShaderConstantI(reg, data, count); }
    GfxResult GetVertexShaderConstantI(uint32_t reg, int32_t* data, uint32_t count) override { return m_inner->GetVertexShaderConstantI(reg, data, count); }
    GfxResult SetVertexShaderConstantB(uint32_t reg, const int32_t* data, uint32_t count) override { return m_inner->SetVertexShaderConstantB(reg, data, count); }
    GfxResult GetVertexShaderConstantB(uint32_t reg, int32_t* data, uint32_t count) override { return m_inner->GetVertexShaderConstantB(reg, data, count); }
    GfxResult SetPixelShaderConstantF(uint32_t reg, const float* data, uint32_t count) override { return m_inner->SetPixelShaderConstantF(reg, data, count); }
    GfxResult GetPixelShaderConstantF(uint32_t reg, float* data, uint32_t count) override { return m_inner->GetPixelShaderConstantF(reg, data, count); }
    GfxResult SetPixelShaderConstantI(uint32_t reg, const int32_t* data, uint32_t count) override { return m_inner->SetPixelShaderConstantI(reg, data, count); }
    GfxResult GetPixelShaderConstantI(uint32_t reg, int32_t* data, uint32_t count) override { return m_inner->GetPixelShaderConstantI(reg, data, count); }
    GfxResult SetPixelShaderConstantB(uint32_t reg, const int32_t* data, uint32_t count) override { return m_inner->SetPixelShaderConstantB(reg, data, count); }
    GfxResult GetPixelShaderConstantB(uint32_t reg, int32_t* data, uint32_t count) override { return m_inner->GetPixelShaderConstantB(reg, data, count); }
    GfxResult SetVertexDeclaration(GfxVertexDeclaration* decl) override { return m_inner->SetVertexDeclaration(decl); }
    GfxResult GetVertexDeclaration(GfxVertexDeclaration** decl) override { return m_inner->GetVertexDeclaration(decl); }
    GfxResult SetFVF(uint32_t fvf) override { return m_inner->SetFVF(fvf); }
    GfxResult GetFVF(uint32_t* fvf) override { return m_inner->GetFVF(fvf); }
    GfxResult SetStreamSource(uint32_t stream, GfxVertexBuffer* buffer, uint32_t offset, uint32_t stride) override { return m_inner->SetStreamSource(stream, buffer, offset, stride); }
    GfxResult GetStreamSource(uint32_t stream, GfxVertexBuffer** buffer, uint32_t* offset, uint32_t* stride) override { return m_inner->GetStreamSource(stream, buffer, offset, stride); }
    GfxResult SetStreamSourceFreq(uint32_t stream, uint32_t setting) override { return m_inner->SetStreamSourceFreq(stream, setting); }
    GfxResult GetStreamSourceFreq(uint32_t stream, uint32_t* setting) override { return m_inner->GetStreamSourceFreq(stream, setting); }
    GfxResult SetIndices(GfxIndexBuffer* buffer) override { return m_inner->SetIndices(buffer); }
    GfxResult GetIndices(GfxIndexBuffer** buffer) override { return m_inner->GetIndices(buffer); }
    void SetGammaRamp(uint32_t chain, uint32_t flags, const GfxGammaRamp* ramp) override { return m_inner->SetGammaRamp(chain, flags, ramp); }
    void GetGammaRamp(uint32_t chain, GfxGammaRamp* ramp) override { return m_inner->GetGammaRamp(chain, ramp); }
    GfxResult GetFrontBufferData(uint32_t chain, GfxSurface* dst) override { return m_inner->GetFrontBufferData(chain, dst); }

private:
    void Record(uint32_t kind, uint32_t type, uint32_t count) {
        RecordedDraw d;
        d.kind = kind, d.primitiveType = type, d.primitiveCount = count;
        for (int i = 0; i < 4; ++i) d.targets[i] = m_targets[i];
        d.alphaBlendEnable = m_states[kGfxRsAlphaBlendEnable], d.srcBlend = m_states[kGfxRsSrcBlend];
        d.destBlend = m_states[kGfxRsDestBlend], d.blendOp = m_states[kGfxRsBlendOp];
        d.zEnable = m_states[kGfxRsZEnable], d.zWriteEnable = m_states[kGfxRsZWriteEnable];
        draws.push_back(d);
    }
    GfxDevice* m_inner;
    uint32_t m_states[kGfxRenderStateCount] = {};
    const void* m_targets[4] = {};
};
