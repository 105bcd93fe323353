#pragma once
// Null backend: the device. It keeps the full current state; draws are checked and logged, not rasterised.
#include <cstring>
#include <vector>

#include "app/core/sync.h"
#include "platform/gfx/null_resources.h"

namespace gfx_null {

class NullDevice final : public GfxDevice, public RefCounted {
public:
    NullDevice(GfxSystem* system, const GfxPresentParameters& pp, const GfxCaps& caps)
        : m_system(system), m_caps(caps) {
        m_lock = &m_deviceLock;
        m_swapChain = new NullSwapChain(this, &m_deviceLock);
        MakeBackBuffer(pp);
        ResetState();
    }
    ~NullDevice() override {
        ClearBindings();
        if (m_backBuffer) m_backBuffer->PublicRelease();
        if (m_autoDepth) m_autoDepth->PublicRelease();
        m_swapChain->PublicRelease();
    }

    CriticalSection* Lock() { return &m_deviceLock; }
    void CountDefault(int delta) { m_liveDefault += delta; }

    uint32_t AddRef() override { ScopedLock l(m_deviceLock); return PublicAdd(); }
    uint32_t Release() override { return PublicRelease(); }

    GfxResult TestCooperativeLevel() override {
        ScopedLock l(m_deviceLock);
        return m_lost == 0 ? kGfxOk : (m_lost == 1 ? kGfxErrDeviceLost : kGfxErrDeviceNotReset);
    }
    GfxResult Reset(GfxPresentParameters* pp) override;
    GfxResult Present(const GfxRect* src, const GfxRect* dst, void* window, const void* dirty) override;
    GfxResult GetDeviceCaps(GfxCaps* caps) override {
        if (!caps) return Invalid("GetDeviceCaps without a record");
        *caps = m_caps;
        return kGfxOk;
    }
    GfxResult GetSwapChain(uint32_t index, GfxSwapChain** chain) override {
        ScopedLock l(m_deviceLock);
        if (!chain) return Invalid("GetSwapChain without an out pointer");
        *chain = nullptr;
        if (index != 0) return Invalid("GetSwapChain index out of range");
        m_swapChain->PublicAdd();
        *chain = m_swapChain;
        return kGfxOk;
    }
    GfxResult GetBackBuffer(uint32_t chain, uint32_t index, uint32_t, GfxSurface** surface) override {
        ScopedLock l(m_deviceLock);
        if (!surface) return Invalid("GetBackBuffer without an out pointer");
        *surface = nullptr;
        if (chain != 0 || index != 0) return Invalid("GetBackBuffer index out of range");
        m_backBuffer->PublicAdd();
        *surface = m_backBuffer;
        return kGfxOk;
    }
    GfxResult BeginScene() override {
        ScopedLock l(m_deviceLock);
        if (m_inScene) return Invalid("BeginScene inside a scene");
        m_inScene = true;
        return kGfxOk;
    }
    GfxResult EndScene() override {
        ScopedLock l(m_deviceLock);
        if (!m_inScene) return Invalid("EndScene outside a scene");
        m_inScene = false;
        return kGfxOk;
    }

    GfxResult CreateTexture(uint32_t w, uint32_t h, uint32_t levels, uint32_t usage, uint32_t format, uint32_t pool,
                            GfxTexture** out) override;
    GfxResult CreateCubeTexture(uint32_t edge, uint32_t levels, uint32_t usage, uint32_t format, uint32_t pool,
                                GfxCubeTexture** out) override;
    GfxResult CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, uint32_t pool, GfxVertexBuffer** out) override;
    GfxResult CreateIndexBuffer(uint32_t length, uint32_t usage, uint32_t format, uint32_t pool, GfxIndexBuffer** out) override;
    GfxResult CreateRenderTarget(uint32_t w, uint32_t h, uint32_t format, uint32_t ms, uint32_t quality, int32_t lockable,
                                 GfxSurface** out) override;
    GfxResult CreateDepthStencilSurface(uint32_t w, uint32_t h, uint32_t format, uint32_t ms, uint32_t quality,
                                        int32_t discard, GfxSurface** out) override;
    GfxResult CreateOffscreenPlainSurface(uint32_t w, uint32_t h, uint32_t format, uint32_t pool, GfxSurface** out) override;
    GfxResult CreateVertexDeclaration(const GfxVertexElement* elements, GfxVertexDeclaration** out) override;
    GfxResult CreateVertexShader(const uint32_t* function, GfxVertexShader** out) override {
        return CreateShader<GfxVertexShader>(function, 0, out);
    }
    GfxResult CreatePixelShader(const uint32_t* function, GfxPixelShader** out) override {
        return CreateShader<GfxPixelShader>(function, 1, out);
    }
    GfxResult CreateQuery(uint32_t type, GfxQuery** out) override;

    GfxResult Clear(uint32_t count, const GfxRect* rects, uint32_t flags, uint32_t color, float z, uint32_t stencil) override;
    GfxResult StretchRect(GfxSurface* src, const GfxRect* srcRect, GfxSurface* dst, const GfxRect* dstRect,
                          uint32_t filter) override;
    GfxResult GetRenderTargetData(GfxSurface* rt, GfxSurface* dst) override;
    GfxResult ColorFill(GfxSurface* surface, const GfxRect* rect, uint32_t color) override;
    GfxResult UpdateSurface(GfxSurface* src, const GfxRect* srcRect, GfxSurface* dst, const int32_t* dstPoint) override;
    GfxResult UpdateTexture(GfxBaseTexture* src, GfxBaseTexture* dst) override;

    GfxResult SetRenderState(uint32_t state, uint32_t value) override {
        ScopedLock l(m_deviceLock);
        if (state >= kGfxRenderStateCount) return Invalid("SetRenderState number out of range");
        m_renderStates[state] = value;
        ++m_stateChanges;
        return kGfxOk;
    }
    GfxResult GetRenderState(uint32_t state, uint32_t* value) override {
        ScopedLock l(m_deviceLock);
        if (state >= kGfxRenderStateCount || !value) return Invalid("GetRenderState number out of range");
        *value = m_renderStates[state];
        return kGfxOk;
    }
    static int SamplerSlot(uint32_t sampler) {
        if (sampler < kGfxPixelSamplers) return int(sampler);
        if (sampler >= kGfxVertexSampler0 && sampler < kGfxVertexSampler0 + kGfxVertexSamplers)
            return int(kGfxPixelSamplers + sampler - kGfxVertexSampler0);
        return -1;
    }
    GfxResult SetSamplerState(uint32_t sampler, uint32_t type, uint32_t value) override {
        ScopedLock l(m_deviceLock);
        int s = SamplerSlot(sampler);
        if (s < 0 || type == 0 || type >= kGfxSamplerStateCount) return Invalid("SetSamplerState sampler or type out of range");
        m_samplerStates[s][type] = value;
        ++m_stateChanges;
        return kGfxOk;
    }
    GfxResult GetSamplerState(uint32_t sampler, uint32_t type, uint32_t* value) override {
        ScopedLock l(m_deviceLock);
        int s = SamplerSlot(sampler);
        if (s < 0 || type == 0 || type >= kGfxSamplerStateCount || !value) return Invalid("GetSamplerState out of range");
        *value = m_samplerStates[s][type];
        return kGfxOk;
    }
    GfxResult SetTexture(uint32_t sampler, GfxBaseTexture* texture) override {
        ScopedLock l(m_deviceLock);
        int s = SamplerSlot(sampler);
        if (s < 0) return Invalid("SetTexture sampler out of range");
        NullTextureBase* t = AsTextureBase(texture);
        if (texture && !t) return Invalid("SetTexture with an object that is not a texture");
        if (t && t->pool == kGfxPoolSystemMem) return Invalid("SetTexture with a system-memory texture");
        Bind(m_textureBases[s], t);
        m_textures[s] = texture;
        ++m_stateChanges;
        return kGfxOk;
    }
    GfxResult GetTexture(uint32_t sampler, GfxBaseTexture** texture) override {
        ScopedLock l(m_deviceLock);
        int s = SamplerSlot(sampler);
        if (s < 0 || !texture) return Invalid("GetTexture sampler out of range");
        *texture = m_textures[s];
        if (*texture) (*texture)->AddRef();
        return kGfxOk;
    }
    GfxResult SetTextureStageState(uint32_t stage, uint32_t type, uint32_t value) override {
        ScopedLock l(m_deviceLock);
        if (stage >= kGfxTextureStages || type == 0 || type >= kGfxTextureStageStateCount)
            return Invalid("SetTextureStageState out of range");
        m_stageStates[stage][type] = value;
        ++m_stateChanges;
        return kGfxOk;
    }
    GfxResult GetTextureStageState(uint32_t stage, uint32_t type, uint32_t* value) override {
        ScopedLock l(m_deviceLock);
        if (stage >= kGfxTextureStages || type == 0 || type >= kGfxTextureStageStateCount || !value)
            return Invalid("GetTextureStageState out of range");
        *value = m_stageStates[stage][type];
        return kGfxOk;
    }
    GfxResult SetTransform(uint32_t state, const GfxMatrix* m) override {
        ScopedLock l(m_deviceLock);
        if (state >= kGfxTransformSlots || !m) return Invalid("SetTransform out of range");
        m_transforms[state] = *m;
        ++m_stateChanges;
        return kGfxOk;
    }
    GfxResult GetTransform(uint32_t state, GfxMatrix* m) override {
        ScopedLock l(m_deviceLock);
        if (state >= kGfxTransformSlots || !m) return Invalid("GetTransform out of range");
        *m = m_transforms[state];
        return kGfxOk;
    }
    GfxResult SetViewport(const GfxViewport* v) override {
        ScopedLock l(m_deviceLock);
        if (!v) return Invalid("SetViewport without a viewport");
        const Image& rt = m_renderTargets[0]->image;
        if (uint64_t(v->x) + v->width > rt.width || uint64_t(v->y) + v->height > rt.height)
            return Invalid("SetViewport larger than render target 0");
        m_viewport = *v;
        ++m_stateChanges;
        return kGfxOk;
    }
    GfxResult GetViewport(GfxViewport* v) override {
        ScopedLock l(m_deviceLock);
        if (!v) return Invalid("GetViewport without a viewport");
        *v = m_viewport;
        return kGfxOk;
    }
    GfxResult SetScissorRect(const GfxRect* r) override {
        ScopedLock l(m_deviceLock);
        if (!r) return Invalid("SetScissorRect without a rectangle");
        m_scissor = *r;
        ++m_stateChanges;
        return kGfxOk;
    }
    GfxResult GetScissorRect(GfxRect* r) override {
        ScopedLock l(m_deviceLock);
        if (!r) return Invalid("GetScissorRect without a rectangle");
        *r = m_scissor;
        return kGfxOk;
    }
    GfxResult SetClipPlane(uint32_t index, const float* plane) override {
        ScopedLock l(m_deviceLock);
        if (index >= kGfxMaxClipPlanes || !plane) return Invalid("SetClipPlane index out of range");
        std::memcpy(m_clipPlanes[index], plane, sizeof(float) * 4);
        ++m_stateChanges;
        return kGfxOk;
    }
    GfxResult GetClipPlane(uint32_t index, float* plane) override {
        ScopedLock l(m_deviceLock);
        if (index >= kGfxMaxClipPlanes || !plane) return Invalid("GetClipPlane index out of range");
        std::memcpy(plane, m_clipPlanes[index], sizeof(float) * 4);
        return kGfxOk;
    }
    GfxResult SetRenderTarget(uint32_t index, GfxSurface* surface) override;
    GfxResult GetRenderTarget(uint32_t index, GfxSurface** surface) override {
        ScopedLock l(m_deviceLock);
        if (index >= kGfxMaxRenderTargets || !surface) return Invalid("GetRenderTarget index out of range");
        *surface = m_renderTargets[index];
        if (!*surface) return kGfxErrNotAvailable;
        (*surface)->AddRef();
        return kGfxOk;
    }
    GfxResult SetDepthStencilSurface(GfxSurface* surface) override {
        ScopedLock l(m_deviceLock);
        auto* s = static_cast<NullSurface*>(surface);
        if (s && !(s->Usage() & kGfxUsageDepthStencil)) return Invalid("SetDepthStencilSurface with a colour surface");
        SetSurfaceBinding(m_depth, s);
        ++m_stateChanges;
        return kGfxOk;
    }
    GfxResult GetDepthStencilSurface(GfxSurface** surface) override {
        ScopedLock l(m_deviceLock);
        if (!surface) return Invalid("GetDepthStencilSurface without an out pointer");
        *surface = m_depth;
        if (!m_depth) return kGfxErrNotAvailable;
        m_depth->AddRef();
        return kGfxOk;
    }
    GfxResult SetVertexShader(GfxVertexShader* shader) override {
        return SetBound(m_vs, static_cast<NullShader<GfxVertexShader>*>(shader));
    }
    GfxResult GetVertexShader(GfxVertexShader** shader) override {
        return GetBound(m_vs, shader, "GetVertexShader without an out pointer");
    }
    GfxResult SetPixelShader(GfxPixelShader* shader) override {
        return SetBound(m_ps, static_cast<NullShader<GfxPixelShader>*>(shader));
    }
    GfxResult GetPixelShader(GfxPixelShader** shader) override {
        return GetBound(m_ps, shader, "GetPixelShader without an out pointer");
    }

    template <class T, size_t N>
    GfxResult SetRegs(T (&regs)[N], uint32_t width, uint32_t reg, const T* data, uint32_t count, const char* what) {
        ScopedLock l(m_deviceLock);
        if (!data || reg > N / width || count > N / width - reg) return Invalid(what);
        std::memcpy(&regs[reg * width], data, sizeof(T) * width * count);
        ++m_stateChanges;
        return kGfxOk;
    }
    template <class T, size_t N>
    GfxResult GetRegs(T (&regs)[N], uint32_t width, uint32_t reg, T* data, uint32_t count, const char* what) {
        ScopedLock l(m_deviceLock);
        if (!data || reg > N / width || count > N / width - reg) return Invalid(what);
        std::memcpy(data, &regs[reg * width], sizeof(T) * width * count);
        return kGfxOk;
    }
    GfxResult SetVertexShaderConstantF(uint32_t r, const float* d, uint32_t n) override { return SetRegs(m_vsF, 4, r, d, n, "vertex float constants out of range"); }
    GfxResult GetVertexShaderConstantF(uint32_t r, float* d, uint32_t n) override { return GetRegs(m_vsF, 4, r, d, n, "vertex float constants out of range"); }
    GfxResult SetVertexShaderConstantI(uint32_t r, const int32_t* d, uint32_t n) override { return SetRegs(m_vsI, 4, r, d, n, "vertex int constants out of range"); }
    GfxResult GetVertexShaderConstantI(uint32_t r, int32_t* d, uint32_t n) override { return GetRegs(m_vsI, 4, r, d, n, "vertex int constants out of range"); }
    GfxResult SetVertexShaderConstantB(uint32_t r, const int32_t* d, uint32_t n) override { return SetRegs(m_vsB, 1, r, d, n, "vertex bool constants out of range"); }
    GfxResult GetVertexShaderConstantB(uint32_t r, int32_t* d, uint32_t n) override { return GetRegs(m_vsB, 1, r, d, n, "vertex bool constants out of range"); }
    GfxResult SetPixelShaderConstantF(uint32_t r, const float* d, uint32_t n) override { return SetRegs(m_psF, 4, r, d, n, "pixel float constants out of range"); }
    GfxResult GetPixelShaderConstantF(uint32_t r, float* d, uint32_t n) override { return GetRegs(m_psF, 4, r, d, n, "pixel float constants out of range"); }
    GfxResult SetPixelShaderConstantI(uint32_t r, const int32_t* d, uint32_t n) override { return SetRegs(m_psI, 4, r, d, n, "pixel int constants out of range"); }
    GfxResult GetPixelShaderConstantI(uint32_t r, int32_t* d, uint32_t n) override { return GetRegs(m_psI, 4, r, d, n, "pixel int constants out of range"); }
    GfxResult SetPixelShaderConstantB(uint32_t r, const int32_t* d, uint32_t n) override { return SetRegs(m_psB, 1, r, d, n, "pixel bool constants out of range"); }
    GfxResult GetPixelShaderConstantB(uint32_t r, int32_t* d, uint32_t n) override { return GetRegs(m_psB, 1, r, d, n, "pixel bool constants out of range"); }

    GfxResult SetVertexDeclaration(GfxVertexDeclaration* decl) override {
        ScopedLock l(m_deviceLock);
        Bind(m_decl, static_cast<NullDeclaration*>(decl));
        if (decl) m_fvf = 0;
        ++m_stateChanges;
        return kGfxOk;
    }
    GfxResult GetVertexDeclaration(GfxVertexDeclaration** decl) override {
        return GetBound(m_decl, decl, "GetVertexDeclaration without an out pointer");
    }
    GfxResult SetFVF(uint32_t fvf) override {
        ScopedLock l(m_deviceLock);
        m_fvf = fvf;
        if (fvf) Bind(m_decl, static_cast<NullDeclaration*>(nullptr));
        ++m_stateChanges;
        return kGfxOk;
    }
    GfxResult GetFVF(uint32_t* fvf) override {
        if (!fvf) return Invalid("GetFVF without an out pointer");
        *fvf = m_fvf;
        return kGfxOk;
    }
    GfxResult SetStreamSource(uint32_t stream, GfxVertexBuffer* buffer, uint32_t offset, uint32_t stride) override {
        ScopedLock l(m_deviceLock);
        if (stream >= kGfxMaxStreams) return Invalid("SetStreamSource stream out of range");
        Bind(m_streams[stream].buffer, static_cast<NullVertexBuffer*>(buffer));
        m_streams[stream].offset = offset;
        m_streams[stream].stride = stride;
        ++m_stateChanges;
        return kGfxOk;
    }
    GfxResult GetStreamSource(uint32_t stream, GfxVertexBuffer** buffer, uint32_t* offset, uint32_t* stride) override {
        ScopedLock l(m_deviceLock);
        if (stream >= kGfxMaxStreams || !buffer || !offset || !stride) return Invalid("GetStreamSource out of range");
        *buffer = m_streams[stream].buffer;
        if (*buffer) (*buffer)->AddRef();
        *offset = m_streams[stream].offset;
        *stride = m_streams[stream].stride;
        return kGfxOk;
    }
    GfxResult SetStreamSourceFreq(uint32_t stream, uint32_t setting) override {
        ScopedLock l(m_deviceLock);
        if (stream >= kGfxMaxStreams) return Invalid("SetStreamSourceFreq stream out of range");
        if ((setting & kGfxStreamIndexedData) && (setting & kGfxStreamInstanceData)) return Invalid("SetStreamSourceFreq with both kinds");
        if ((setting & 0x3FFFFFFFu) == 0) return Invalid("SetStreamSourceFreq with a zero divider");
        m_streams[stream].freq = setting;
        ++m_stateChanges;
        return kGfxOk;
    }
    GfxResult GetStreamSourceFreq(uint32_t stream, uint32_t* setting) override {
        ScopedLock l(m_deviceLock);
        if (stream >= kGfxMaxStreams || !setting) return Invalid("GetStreamSourceFreq out of range");
        *setting = m_streams[stream].freq;
        return kGfxOk;
    }
    GfxResult SetIndices(GfxIndexBuffer* buffer) override {
        return SetBound(m_indices, static_cast<NullIndexBuffer*>(buffer));
    }
    GfxResult GetIndices(GfxIndexBuffer** buffer) override {
        return GetBound(m_indices, buffer, "GetIndices without an out pointer");
    }
    void SetGammaRamp(uint32_t chain, uint32_t, const GfxGammaRamp* ramp) override {
        ScopedLock l(m_deviceLock);
        if (chain == 0 && ramp) m_gamma = *ramp;
    }
    void GetGammaRamp(uint32_t chain, GfxGammaRamp* ramp) override {
        ScopedLock l(m_deviceLock);
        if (chain == 0 && ramp) *ramp = m_gamma;
    }

    GfxResult DrawPrimitive(uint32_t type, uint32_t start, uint32_t count) override;
    GfxResult DrawIndexedPrimitive(uint32_t type, int32_t base, uint32_t minIndex, uint32_t numVertices,
                                   uint32_t startIndex, uint32_t count) override;
    GfxResult DrawPrimitiveUP(uint32_t type, uint32_t count, const void* vertices, uint32_t stride) override;
    GfxResult DrawIndexedPrimitiveUP(uint32_t type, uint32_t minIndex, uint32_t numVertices, uint32_t count,
                                     const void* indices, uint32_t indexFormat, const void* vertices,
                                     uint32_t stride) override;

    uint32_t GetPresentCount() override { ScopedLock l(m_deviceLock); return m_presents; }
    const std::vector<GfxDrawRecord>& GetFrameLog() override { return m_log; }
    uint32_t GetFrameStateChanges() override { ScopedLock l(m_deviceLock); return m_frameStateChanges + m_stateChanges; }
    GfxResult ReadPresentedImage(std::vector<uint8_t>* rgba, uint32_t* w, uint32_t* h) override {
        ScopedLock l(m_deviceLock);
        if (!rgba || !w || !h) return Invalid("ReadPresentedImage without out pointers");
        if (m_presents == 0) return kGfxErrNotAvailable;
        const Image& im = m_presented;
        rgba->resize(size_t(im.width) * im.height * 4);
        uint32_t bpp = GfxGetFormatInfo(im.format).bitsPerPixel / 8;
        for (uint32_t y = 0; y < im.height; ++y)
            for (uint32_t x = 0; x < im.width; ++x) {
                float c[4];
                GfxDecodePixel(im.format, im.bits.data() + size_t(y) * im.pitch + size_t(x) * bpp, c);
                uint8_t* o = &(*rgba)[(size_t(y) * im.width + x) * 4];
                for (int k = 0; k < 3; ++k) o[k] = uint8_t(std::clamp(c[k], 0.0f, 1.0f) * 255.0f + 0.5f);
                o[3] = 255;
            }
        *w = im.width;
        *h = im.height;
        return kGfxOk;
    }
    void TestSetLost(int32_t state) override {
        ScopedLock l(m_deviceLock);
        m_lost = state < 0 ? 0 : (state > 2 ? 2 : state);
    }

    // Used by the objects.
    void BeginOcclusion(NullQuery* q) {
        if (std::find(m_building.begin(), m_building.end(), q) == m_building.end()) m_building.push_back(q);
    }
    void EndOcclusion(NullQuery* q) { m_building.erase(std::remove(m_building.begin(), m_building.end(), q), m_building.end()); }
    void Forget(NullQuery* q) {
        EndOcclusion(q);
        m_issued.erase(std::remove(m_issued.begin(), m_issued.end(), q), m_issued.end());
    }
    void Issued(NullQuery* q) {
        if (std::find(m_issued.begin(), m_issued.end(), q) == m_issued.end()) m_issued.push_back(q);
    }
    bool Lost() const { return m_lost != 0; }
    NullSurface* BackBuffer() { return m_backBuffer; }
    const GfxPresentParameters& PresentParameters() const { return m_pp; }
    GfxSystem* m_system;

private:
    void MakeBackBuffer(const GfxPresentParameters& pp);
    void ResetState();
    void ClearBindings();
    // Binds value in slot as a state change.
    template <class T>
    GfxResult SetBound(T*& slot, T* value) {
        ScopedLock l(m_deviceLock);
        Bind(slot, value);
        ++m_stateChanges;
        return kGfxOk;
    }
    // Hands out what slot holds (null when nothing is bound) with a public reference.
    template <class T, class Iface>
    GfxResult GetBound(T* const& slot, Iface** out, const char* noOut) {
        ScopedLock l(m_deviceLock);
        if (!out) return Invalid(noOut);
        *out = slot;
        if (slot) slot->AddRef();
        return kGfxOk;
    }
    void SetSurfaceBinding(NullSurface*& slot, NullSurface* s) {
        if (slot == s) return;
        if (s) s->InternalAddShared();
        if (slot) slot->InternalReleaseShared();
        slot = s;
    }
    template <class Iface>
    GfxResult CreateShader(const uint32_t* function, uint32_t stage, Iface** out);
    // Checks the description, then makes the texture, counted for Reset when in the default pool.
    template <class T, class Iface>
    GfxResult NewTexture(uint32_t w, uint32_t h, uint32_t levels, uint32_t usage, uint32_t format, uint32_t pool,
                         uint32_t faces, Iface** out);
    // A zeroed buffer of the checked length; dynamic buffers cannot be managed.
    template <class T, class Iface>
    GfxResult NewBuffer(uint32_t length, uint32_t usage, uint32_t format, uint32_t pool, Iface** out);
    GfxResult CheckNewTexture(uint32_t w, uint32_t h, uint32_t& levels, uint32_t usage, uint32_t format, uint32_t pool);
    GfxResult Draw(uint32_t kind, uint32_t type, uint32_t count, uint32_t firstVertex, uint32_t vertexSpan,
                   const std::vector<uint32_t>* indexList, int32_t base, const uint8_t* upVertices, uint32_t upStride);
    GfxRect ClipRect() const;
    uint32_t CountPixels(const uint8_t* posData, uint32_t stride, uint32_t posOffset, uint32_t first, uint32_t span, bool pretransformed);

    CriticalSection m_deviceLock;
    GfxCaps m_caps;
    GfxPresentParameters m_pp;
    NullSwapChain* m_swapChain = nullptr;
    NullSurface* m_backBuffer = nullptr;
    NullSurface* m_autoDepth = nullptr;
    int32_t m_liveDefault = 0;
    int32_t m_lost = 0;
    bool m_inScene = false;

    uint32_t m_renderStates[kGfxRenderStateCount] = {};
    uint32_t m_samplerStates[kGfxPixelSamplers + kGfxVertexSamplers][kGfxSamplerStateCount] = {};
    GfxBaseTexture* m_textures[kGfxPixelSamplers + kGfxVertexSamplers] = {};
    NullTextureBase* m_textureBases[kGfxPixelSamplers + kGfxVertexSamplers] = {};
    uint32_t m_stageStates[kGfxTextureStages][kGfxTextureStageStateCount] = {};
    GfxMatrix m_transforms[kGfxTransformSlots];
    GfxViewport m_viewport;
    GfxRect m_scissor;
    float m_clipPlanes[kGfxMaxClipPlanes][4] = {};
    NullSurface* m_renderTargets[kGfxMaxRenderTargets] = {};
    NullSurface* m_depth = nullptr;
    NullShader<GfxVertexShader>* m_vs = nullptr;
    NullShader<GfxPixelShader>* m_ps = nullptr;
    float m_vsF[kGfxVsFloatRegs * 4] = {};
    float m_psF[kGfxPsFloatRegs * 4] = {};
    int32_t m_vsI[kGfxIntRegs * 4] = {}, m_psI[kGfxIntRegs * 4] = {};
    int32_t m_vsB[kGfxBoolRegs] = {}, m_psB[kGfxBoolRegs] = {};
    NullDeclaration* m_decl = nullptr;
    uint32_t m_fvf = 0;
    Stream m_streams[kGfxMaxStreams];
    NullIndexBuffer* m_indices = nullptr;
    GfxGammaRamp m_gamma;

    std::vector<GfxDrawRecord> m_log;
    uint32_t m_stateChanges = 0;      // since the last draw
    uint32_t m_frameStateChanges = 0; // earlier in this frame
    uint32_t m_presents = 0;
    Image m_presented;
    std::vector<NullQuery*> m_building, m_issued;
};

} // namespace gfx_null
