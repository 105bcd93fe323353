// Null backend: the device state. Every setter counts as a state change; getters hand out what was set.
//
// State comes from the thread that owns the device (gfx_device.h), so the state words are read and written
// without the device lock. The calls that bind a resource keep it: a binding changes the resource's internal
// count, which Release on any thread reads under that lock; a getter's AddRef takes the resource's own lock.
#include <algorithm>
#include <cstring>

#include "platform/gfx/null_device.h"

namespace gfx_null {

int NullDevice::SamplerSlot(uint32_t sampler) {
    if (sampler < kGfxPixelSamplers) return int(sampler);
    if (sampler >= kGfxVertexSampler0 && sampler < kGfxVertexSampler0 + kGfxVertexSamplers)
        return int(kGfxPixelSamplers + sampler - kGfxVertexSampler0);
    return -1;
}

void NullDevice::SetSurfaceBinding(NullSurface*& slot, NullSurface* s) {
    if (slot == s) return;
    if (s) s->InternalAddShared();
    if (slot) slot->InternalReleaseShared();
    slot = s;
}

template <class T>
GfxResult NullDevice::SetBound(T*& slot, T* value) {
    ScopedLock l(m_deviceLock);
    Bind(slot, value);
    m_dirty |= kDirtyShaders | kDirtyStreams;
    ++m_stateChanges;
    return kGfxOk;
}

template <class T, class Iface>
GfxResult NullDevice::GetBound(T* const& slot, Iface** out, const char* noOut) {
    if (!out) return Invalid(noOut);
    *out = slot;
    if (slot) slot->AddRef();
    return kGfxOk;
}

template <class T, size_t N>
GfxResult NullDevice::SetRegs(T (&regs)[N], uint32_t width, uint32_t reg, const T* data, uint32_t count,
                              const char* what) {
    if (!data || reg > N / width || count > N / width - reg) return Invalid(what);
    std::memcpy(&regs[reg * width], data, sizeof(T) * width * count);
    m_dirty |= (static_cast<const void*>(regs) == m_vsF || static_cast<const void*>(regs) == m_vsI ||
                static_cast<const void*>(regs) == m_vsB) ? kDirtyVsConstants : kDirtyPsConstants;
    ++m_stateChanges;
    return kGfxOk;
}

template <class T, size_t N>
GfxResult NullDevice::GetRegs(T (&regs)[N], uint32_t width, uint32_t reg, T* data, uint32_t count,
                              const char* what) {
    if (!data || reg > N / width || count > N / width - reg) return Invalid(what);
    std::memcpy(data, &regs[reg * width], sizeof(T) * width * count);
    return kGfxOk;
}

GfxResult NullDevice::SetRenderState(uint32_t state, uint32_t value) {
    if (state >= kGfxRenderStateCount) return Invalid("SetRenderState number out of range");
    m_renderStates[state] = value;
    m_dirty |= kDirtyRenderStates;
    ++m_stateChanges;
    return kGfxOk;
}

GfxResult NullDevice::GetRenderState(uint32_t state, uint32_t* value) {
    if (state >= kGfxRenderStateCount || !value) return Invalid("GetRenderState number out of range");
    *value = m_renderStates[state];
    return kGfxOk;
}

GfxResult NullDevice::SetSamplerState(uint32_t sampler, uint32_t type, uint32_t value) {
    int s = SamplerSlot(sampler);
    if (s < 0 || type == 0 || type >= kGfxSamplerStateCount) return Invalid("SetSamplerState sampler or type out of range");
    m_samplerStates[s][type] = value;
    m_dirty |= kDirtySamplers;
    ++m_stateChanges;
    return kGfxOk;
}

GfxResult NullDevice::GetSamplerState(uint32_t sampler, uint32_t type, uint32_t* value) {
    int s = SamplerSlot(sampler);
    if (s < 0 || type == 0 || type >= kGfxSamplerStateCount || !value) return Invalid("GetSamplerState out of range");
    *value = m_samplerStates[s][type];
    return kGfxOk;
}

GfxResult NullDevice::SetTexture(uint32_t sampler, GfxBaseTexture* texture) {
    ScopedLock l(m_deviceLock);
    int s = SamplerSlot(sampler);
    if (s < 0) return Invalid("SetTexture sampler out of range");
    NullTextureBase* t = AsTextureBase(texture);
    if (texture && !t) return Invalid("SetTexture with an object that is not a texture");
    if (t && t->pool == kGfxPoolSystemMem) return Invalid("SetTexture with a system-memory texture");
    Bind(m_textureBases[s], t);
    m_textures[s] = texture;
    m_dirty |= kDirtyTextures;
    ++m_stateChanges;
    return kGfxOk;
}

GfxResult NullDevice::GetTexture(uint32_t sampler, GfxBaseTexture** texture) {
    int s = SamplerSlot(sampler);
    if (s < 0 || !texture) return Invalid("GetTexture sampler out of range");
    *texture = m_textures[s];
    if (*texture) (*texture)->AddRef();
    return kGfxOk;
}

GfxResult NullDevice::SetTextureStageState(uint32_t stage, uint32_t type, uint32_t value) {
    if (stage >= kGfxTextureStages || type == 0 || type >= kGfxTextureStageStateCount)
        return Invalid("SetTextureStageState out of range");
    m_stageStates[stage][type] = value;
    m_dirty |= kDirtyStageStates;
    ++m_stateChanges;
    return kGfxOk;
}

GfxResult NullDevice::GetTextureStageState(uint32_t stage, uint32_t type, uint32_t* value) {
    if (stage >= kGfxTextureStages || type == 0 || type >= kGfxTextureStageStateCount || !value)
        return Invalid("GetTextureStageState out of range");
    *value = m_stageStates[stage][type];
    return kGfxOk;
}

GfxResult NullDevice::SetTransform(uint32_t state, const GfxMatrix* m) {
    if (state >= kGfxTransformSlots || !m) return Invalid("SetTransform out of range");
    m_transforms[state] = *m;
    m_dirty |= kDirtyTransforms;
    ++m_stateChanges;
    return kGfxOk;
}

GfxResult NullDevice::GetTransform(uint32_t state, GfxMatrix* m) {
    if (state >= kGfxTransformSlots || !m) return Invalid("GetTransform out of range");
    *m = m_transforms[state];
    return kGfxOk;
}

GfxResult NullDevice::SetViewport(const GfxViewport* v) {
    if (!v) return Invalid("SetViewport without a viewport");
    const Image& rt = m_renderTargets[0]->image;
    if (uint64_t(v->x) + v->width > rt.width || uint64_t(v->y) + v->height > rt.height)
        return Invalid("SetViewport larger than render target 0");
    m_viewport = *v;
    m_dirty |= kDirtyViewport;
    ++m_stateChanges;
    return kGfxOk;
}

GfxResult NullDevice::GetViewport(GfxViewport* v) {
    if (!v) return Invalid("GetViewport without a viewport");
    *v = m_viewport;
    return kGfxOk;
}

GfxResult NullDevice::SetScissorRect(const GfxRect* r) {
    if (!r) return Invalid("SetScissorRect without a rectangle");
    m_scissor = *r;
    m_dirty |= kDirtyViewport;
    ++m_stateChanges;
    return kGfxOk;
}

GfxResult NullDevice::GetScissorRect(GfxRect* r) {
    if (!r) return Invalid("GetScissorRect without a rectangle");
    *r = m_scissor;
    return kGfxOk;
}

GfxResult NullDevice::SetClipPlane(uint32_t index, const float* plane) {
    if (index >= kGfxMaxClipPlanes || !plane) return Invalid("SetClipPlane index out of range");
    std::memcpy(m_clipPlanes[index], plane, sizeof(float) * 4);
    m_dirty |= kDirtyClipPlanes;
    ++m_stateChanges;
    return kGfxOk;
}

GfxResult NullDevice::GetClipPlane(uint32_t index, float* plane) {
    if (index >= kGfxMaxClipPlanes || !plane) return Invalid("GetClipPlane index out of range");
    std::memcpy(plane, m_clipPlanes[index], sizeof(float) * 4);
    return kGfxOk;
}

GfxResult NullDevice::GetRenderTarget(uint32_t index, GfxSurface** surface) {
    if (index >= kGfxMaxRenderTargets || !surface) return Invalid("GetRenderTarget index out of range");
    *surface = m_renderTargets[index];
    if (!*surface) return kGfxErrNotAvailable;
    (*surface)->AddRef();
    return kGfxOk;
}

GfxResult NullDevice::SetDepthStencilSurface(GfxSurface* surface) {
    ScopedLock l(m_deviceLock);
    auto* s = static_cast<NullSurface*>(surface);
    if (s && !(s->Usage() & kGfxUsageDepthStencil)) return Invalid("SetDepthStencilSurface with a colour surface");
    SetSurfaceBinding(m_depth, s);
    m_dirty |= kDirtyTargets;
    ++m_stateChanges;
    return kGfxOk;
}

GfxResult NullDevice::GetDepthStencilSurface(GfxSurface** surface) {
    if (!surface) return Invalid("GetDepthStencilSurface without an out pointer");
    *surface = m_depth;
    if (!m_depth) return kGfxErrNotAvailable;
    m_depth->AddRef();
    return kGfxOk;
}

GfxResult NullDevice::SetVertexShader(GfxVertexShader* shader) {
    return SetBound(m_vs, static_cast<NullShader<GfxVertexShader>*>(shader));
}

GfxResult NullDevice::GetVertexShader(GfxVertexShader** shader) {
    return GetBound(m_vs, shader, "GetVertexShader without an out pointer");
}

GfxResult NullDevice::SetPixelShader(GfxPixelShader* shader) {
    return SetBound(m_ps, static_cast<NullShader<GfxPixelShader>*>(shader));
}

GfxResult NullDevice::GetPixelShader(GfxPixelShader** shader) {
    return GetBound(m_ps, shader, "GetPixelShader without an out pointer");
}

GfxResult NullDevice::SetVertexShaderConstantF(uint32_t r, const float* d, uint32_t n) {
    return SetRegs(m_vsF, 4, r, d, n, "vertex float constants out of range");
}

GfxResult NullDevice::GetVertexShaderConstantF(uint32_t r, float* d, uint32_t n) {
    return GetRegs(m_vsF, 4, r, d, n, "vertex float constants out of range");
}

GfxResult NullDevice::SetVertexShaderConstantI(uint32_t r, const int32_t* d, uint32_t n) {
    return SetRegs(m_vsI, 4, r, d, n, "vertex int constants out of range");
}

GfxResult NullDevice::GetVertexShaderConstantI(uint32_t r, int32_t* d, uint32_t n) {
    return GetRegs(m_vsI, 4, r, d, n, "vertex int constants out of range");
}

GfxResult NullDevice::SetVertexShaderConstantB(uint32_t r, const int32_t* d, uint32_t n) {
    return SetRegs(m_vsB, 1, r, d, n, "vertex bool constants out of range");
}

GfxResult NullDevice::GetVertexShaderConstantB(uint32_t r, int32_t* d, uint32_t n) {
    return GetRegs(m_vsB, 1, r, d, n, "vertex bool constants out of range");
}

GfxResult NullDevice::SetPixelShaderConstantF(uint32_t r, const float* d, uint32_t n) {
    const GfxResult result = SetRegs(m_psF, 4, r, d, n, "pixel float constants out of range");
    if (result == kGfxOk && d && m_logFrames.load(std::memory_order_relaxed)) {
        for (uint32_t i = 0; i < n; ++i) {
            GfxDrawRecord::Constant c;
            c.reg = r + i;
            for (int k = 0; k < 4; ++k) c.value[k] = d[4 * i + k];
            m_pixelConstantsSet.push_back(c);
        }
    }
    return result;
}

GfxResult NullDevice::GetPixelShaderConstantF(uint32_t r, float* d, uint32_t n) {
    return GetRegs(m_psF, 4, r, d, n, "pixel float constants out of range");
}

GfxResult NullDevice::SetPixelShaderConstantI(uint32_t r, const int32_t* d, uint32_t n) {
    return SetRegs(m_psI, 4, r, d, n, "pixel int constants out of range");
}

GfxResult NullDevice::GetPixelShaderConstantI(uint32_t r, int32_t* d, uint32_t n) {
    return GetRegs(m_psI, 4, r, d, n, "pixel int constants out of range");
}

GfxResult NullDevice::SetPixelShaderConstantB(uint32_t r, const int32_t* d, uint32_t n) {
    return SetRegs(m_psB, 1, r, d, n, "pixel bool constants out of range");
}

GfxResult NullDevice::GetPixelShaderConstantB(uint32_t r, int32_t* d, uint32_t n) {
    return GetRegs(m_psB, 1, r, d, n, "pixel bool constants out of range");
}

GfxResult NullDevice::SetVertexDeclaration(GfxVertexDeclaration* decl) {
    ScopedLock l(m_deviceLock);
    Bind(m_decl, static_cast<NullDeclaration*>(decl));
    if (decl) m_fvf = 0;
    m_dirty |= kDirtyStreams | kDirtyShaders;
    ++m_stateChanges;
    return kGfxOk;
}

GfxResult NullDevice::GetVertexDeclaration(GfxVertexDeclaration** decl) {
    return GetBound(m_decl, decl, "GetVertexDeclaration without an out pointer");
}

GfxResult NullDevice::SetFVF(uint32_t fvf) {
    ScopedLock l(m_deviceLock);
    m_fvf = fvf;
    if (fvf) Bind(m_decl, static_cast<NullDeclaration*>(nullptr));
    m_dirty |= kDirtyStreams | kDirtyShaders;
    ++m_stateChanges;
    return kGfxOk;
}

GfxResult NullDevice::GetFVF(uint32_t* fvf) {
    if (!fvf) return Invalid("GetFVF without an out pointer");
    *fvf = m_fvf;
    return kGfxOk;
}

GfxResult NullDevice::SetStreamSource(uint32_t stream, GfxVertexBuffer* buffer, uint32_t offset, uint32_t stride) {
    ScopedLock l(m_deviceLock);
    if (stream >= kGfxMaxStreams) return Invalid("SetStreamSource stream out of range");
    Bind(m_streams[stream].buffer, static_cast<NullVertexBuffer*>(buffer));
    m_streams[stream].offset = offset;
    m_streams[stream].stride = stride;
    m_dirty |= kDirtyStreams;
    ++m_stateChanges;
    return kGfxOk;
}

GfxResult NullDevice::GetStreamSource(uint32_t stream, GfxVertexBuffer** buffer, uint32_t* offset, uint32_t* stride) {
    if (stream >= kGfxMaxStreams || !buffer || !offset || !stride) return Invalid("GetStreamSource out of range");
    *buffer = m_streams[stream].buffer;
    if (*buffer) (*buffer)->AddRef();
    *offset = m_streams[stream].offset;
    *stride = m_streams[stream].stride;
    return kGfxOk;
}

GfxResult NullDevice::SetStreamSourceFreq(uint32_t stream, uint32_t setting) {
    if (stream >= kGfxMaxStreams) return Invalid("SetStreamSourceFreq stream out of range");
    if ((setting & kGfxStreamIndexedData) && (setting & kGfxStreamInstanceData)) return Invalid("SetStreamSourceFreq with both kinds");
    if ((setting & 0x3FFFFFFFu) == 0) return Invalid("SetStreamSourceFreq with a zero divider");
    m_streams[stream].freq = setting;
    m_dirty |= kDirtyStreams;
    ++m_stateChanges;
    return kGfxOk;
}

GfxResult NullDevice::GetStreamSourceFreq(uint32_t stream, uint32_t* setting) {
    if (stream >= kGfxMaxStreams || !setting) return Invalid("GetStreamSourceFreq out of range");
    *setting = m_streams[stream].freq;
    return kGfxOk;
}

GfxResult NullDevice::SetIndices(GfxIndexBuffer* buffer) {
    return SetBound(m_indices, static_cast<NullIndexBuffer*>(buffer));
}

GfxResult NullDevice::GetIndices(GfxIndexBuffer** buffer) {
    return GetBound(m_indices, buffer, "GetIndices without an out pointer");
}

void NullDevice::SetGammaRamp(uint32_t chain, uint32_t, const GfxGammaRamp* ramp) {
    if (chain == 0 && ramp) m_gamma = *ramp;
    m_dirty |= kDirtyRenderStates;
}

void NullDevice::GetGammaRamp(uint32_t chain, GfxGammaRamp* ramp) {
    if (chain == 0 && ramp) *ramp = m_gamma;
}

GfxResult NullDevice::SetRenderTarget(uint32_t index, GfxSurface* surface) {
    ScopedLock l(m_deviceLock);
    if (index >= kGfxMaxRenderTargets) return Invalid("SetRenderTarget index out of range");
    auto* s = static_cast<NullSurface*>(surface);
    if (index == 0 && !s) return Invalid("SetRenderTarget 0 cannot be null");
    if (s && !(s->Usage() & kGfxUsageRenderTarget)) return Invalid("SetRenderTarget with a surface that is not a render target");
    SetSurfaceBinding(m_renderTargets[index], s);
    if (index == 0) {
        m_viewport = {0, 0, s->image.width, s->image.height, 0.0f, 1.0f};
        m_scissor = {0, 0, int32_t(s->image.width), int32_t(s->image.height)};
    }
    m_dirty |= kDirtyTargets | kDirtyViewport;
    ++m_stateChanges;
    return kGfxOk;
}

GfxRect NullDevice::ClipRect() const {
    GfxRect r{int32_t(m_viewport.x), int32_t(m_viewport.y), int32_t(m_viewport.x + m_viewport.width),
              int32_t(m_viewport.y + m_viewport.height)};
    if (m_renderStates[kGfxRsScissorTestEnable]) {
        r.left = std::max(r.left, m_scissor.left); r.top = std::max(r.top, m_scissor.top);
        r.right = std::min(r.right, m_scissor.right); r.bottom = std::min(r.bottom, m_scissor.bottom);
    }
    return r;
}

} // namespace gfx_null
