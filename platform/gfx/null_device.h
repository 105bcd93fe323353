#pragma once
// Null backend: the device. It keeps the full current state; draws are checked and logged, not rasterised.
// Creation, reset and present are in null_device.cpp, state in null_state.cpp, the operations on memory in
// null_memory.cpp and the draws in null_draw.cpp.
//
// Another backend builds on it: the null device checks every call, keeps the state and the system-memory copies,
// and the backend overrides the hooks below (the Apply* calls, Submit, the resource and query notices) to carry
// the work out on its own copies.
#include <string>
#include <vector>

#include "app/core/sync.h"
#include "platform/gfx/gfx_inspection.h"
#include "platform/gfx/null_resources.h"

namespace gfx_null {

// A checked draw as the backend carries it out.
struct DrawCall {
    uint32_t kind = 0;           // GfxDrawRecord::Kind
    uint32_t type = 0;           // primitive type
    uint32_t count = 0;          // primitives
    uint32_t vertices = 0;       // vertices (or indices) the primitives take
    uint32_t firstVertex = 0;    // lowest vertex read
    uint32_t span = 0;           // vertices from firstVertex
    uint32_t instances = 1;
    int32_t baseVertex = 0;      // indexed draws
    uint32_t startIndex = 0;     // indexed draws from the bound index buffer
    const uint8_t* upVertices = nullptr;
    uint32_t upStride = 0;
    const void* upIndices = nullptr;
    uint32_t upIndexFormat = 0;
    bool pretransformed = false; // position given in screen space
    uint32_t posOffset = 0;
};

// Dirty flags the setters raise for a backend that applies state lazily.
enum : uint32_t {
    kDirtyRenderStates = 1, kDirtySamplers = 2, kDirtyTextures = 4, kDirtyStreams = 8, kDirtyShaders = 16,
    kDirtyVsConstants = 32, kDirtyPsConstants = 64, kDirtyViewport = 128, kDirtyTargets = 256,
    kDirtyTransforms = 512, kDirtyClipPlanes = 1024, kDirtyStageStates = 2048, kDirtyAll = 0xFFFFFFFFu
};

class NullDevice : public GfxDevice, public GfxInspection, public RefCounted {
public:
    NullDevice(GfxSystem* system, const GfxPresentParameters& pp, const GfxCaps& caps);
    ~NullDevice() override;

    CriticalSection* Lock() { return &m_deviceLock; }
    void CountDefault(int delta) { m_liveDefault += delta; }

    uint32_t AddRef() override;
    uint32_t Release() override;

    GfxResult TestCooperativeLevel() override;
    GfxResult Reset(GfxPresentParameters* pp) override;
    GfxResult Present(const GfxRect* src, const GfxRect* dst, void* window, const void* dirty) override;
    GfxResult GetDeviceCaps(GfxCaps* caps) override;
    GfxResult GetSwapChain(uint32_t index, GfxSwapChain** chain) override;
    GfxResult GetBackBuffer(uint32_t chain, uint32_t index, uint32_t type, GfxSurface** surface) override;
    GfxResult BeginScene() override;
    GfxResult EndScene() override;

    GfxResult CreateTexture(uint32_t w, uint32_t h, uint32_t levels, uint32_t usage, uint32_t format, uint32_t pool,
                            GfxTexture** out) override;
    GfxResult CreateCubeTexture(uint32_t edge, uint32_t levels, uint32_t usage, uint32_t format, uint32_t pool,
                                GfxCubeTexture** out) override;
    GfxResult CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, uint32_t pool,
                                 GfxVertexBuffer** out) override;
    GfxResult CreateIndexBuffer(uint32_t length, uint32_t usage, uint32_t format, uint32_t pool,
                                GfxIndexBuffer** out) override;
    GfxResult CreateRenderTarget(uint32_t w, uint32_t h, uint32_t format, uint32_t ms, uint32_t quality,
                                 int32_t lockable, GfxSurface** out) override;
    GfxResult CreateDepthStencilSurface(uint32_t w, uint32_t h, uint32_t format, uint32_t ms, uint32_t quality,
                                        int32_t discard, GfxSurface** out) override;
    GfxResult CreateOffscreenPlainSurface(uint32_t w, uint32_t h, uint32_t format, uint32_t pool,
                                          GfxSurface** out) override;
    GfxResult CreateVertexDeclaration(const GfxVertexElement* elements, GfxVertexDeclaration** out) override;
    GfxResult CreateVertexShader(const uint32_t* function, GfxVertexShader** out) override;
    GfxResult CreatePixelShader(const uint32_t* function, GfxPixelShader** out) override;
    GfxResult CreateQuery(uint32_t type, GfxQuery** out) override;

    GfxResult Clear(uint32_t count, const GfxRect* rects, uint32_t flags, uint32_t color, float z,
                    uint32_t stencil) override;
    GfxResult StretchRect(GfxSurface* src, const GfxRect* srcRect, GfxSurface* dst, const GfxRect* dstRect,
                          uint32_t filter) override;
    GfxResult GetRenderTargetData(GfxSurface* rt, GfxSurface* dst) override;
    GfxResult ColorFill(GfxSurface* surface, const GfxRect* rect, uint32_t color) override;
    GfxResult UpdateSurface(GfxSurface* src, const GfxRect* srcRect, GfxSurface* dst, const int32_t* dstPoint) override;
    GfxResult UpdateTexture(GfxBaseTexture* src, GfxBaseTexture* dst) override;

    GfxResult SetRenderState(uint32_t state, uint32_t value) override;
    GfxResult GetRenderState(uint32_t state, uint32_t* value) override;
    GfxResult SetSamplerState(uint32_t sampler, uint32_t type, uint32_t value) override;
    GfxResult GetSamplerState(uint32_t sampler, uint32_t type, uint32_t* value) override;
    GfxResult SetTexture(uint32_t sampler, GfxBaseTexture* texture) override;
    GfxResult GetTexture(uint32_t sampler, GfxBaseTexture** texture) override;
    GfxResult SetTextureStageState(uint32_t stage, uint32_t type, uint32_t value) override;
    GfxResult GetTextureStageState(uint32_t stage, uint32_t type, uint32_t* value) override;
    GfxResult SetTransform(uint32_t state, const GfxMatrix* m) override;
    GfxResult GetTransform(uint32_t state, GfxMatrix* m) override;
    GfxResult SetViewport(const GfxViewport* v) override;
    GfxResult GetViewport(GfxViewport* v) override;
    GfxResult SetScissorRect(const GfxRect* r) override;
    GfxResult GetScissorRect(GfxRect* r) override;
    GfxResult SetClipPlane(uint32_t index, const float* plane) override;
    GfxResult GetClipPlane(uint32_t index, float* plane) override;
    GfxResult SetRenderTarget(uint32_t index, GfxSurface* surface) override;
    GfxResult GetRenderTarget(uint32_t index, GfxSurface** surface) override;
    GfxResult SetDepthStencilSurface(GfxSurface* surface) override;
    GfxResult GetDepthStencilSurface(GfxSurface** surface) override;
    GfxResult SetVertexShader(GfxVertexShader* shader) override;
    GfxResult GetVertexShader(GfxVertexShader** shader) override;
    GfxResult SetPixelShader(GfxPixelShader* shader) override;
    GfxResult GetPixelShader(GfxPixelShader** shader) override;
    GfxResult SetVertexShaderConstantF(uint32_t reg, const float* data, uint32_t count) override;
    GfxResult GetVertexShaderConstantF(uint32_t reg, float* data, uint32_t count) override;
    GfxResult SetVertexShaderConstantI(uint32_t reg, const int32_t* data, uint32_t count) override;
    GfxResult GetVertexShaderConstantI(uint32_t reg, int32_t* data, uint32_t count) override;
    GfxResult SetVertexShaderConstantB(uint32_t reg, const int32_t* data, uint32_t count) override;
    GfxResult GetVertexShaderConstantB(uint32_t reg, int32_t* data, uint32_t count) override;
    GfxResult SetPixelShaderConstantF(uint32_t reg, const float* data, uint32_t count) override;
    GfxResult GetPixelShaderConstantF(uint32_t reg, float* data, uint32_t count) override;
    GfxResult SetPixelShaderConstantI(uint32_t reg, const int32_t* data, uint32_t count) override;
    GfxResult GetPixelShaderConstantI(uint32_t reg, int32_t* data, uint32_t count) override;
    GfxResult SetPixelShaderConstantB(uint32_t reg, const int32_t* data, uint32_t count) override;
    GfxResult GetPixelShaderConstantB(uint32_t reg, int32_t* data, uint32_t count) override;
    GfxResult SetVertexDeclaration(GfxVertexDeclaration* decl) override;
    GfxResult GetVertexDeclaration(GfxVertexDeclaration** decl) override;
    GfxResult SetFVF(uint32_t fvf) override;
    GfxResult GetFVF(uint32_t* fvf) override;
    GfxResult SetStreamSource(uint32_t stream, GfxVertexBuffer* buffer, uint32_t offset, uint32_t stride) override;
    GfxResult GetStreamSource(uint32_t stream, GfxVertexBuffer** buffer, uint32_t* offset, uint32_t* stride) override;
    GfxResult SetStreamSourceFreq(uint32_t stream, uint32_t setting) override;
    GfxResult GetStreamSourceFreq(uint32_t stream, uint32_t* setting) override;
    GfxResult SetIndices(GfxIndexBuffer* buffer) override;
    GfxResult GetIndices(GfxIndexBuffer** buffer) override;
    void SetGammaRamp(uint32_t chain, uint32_t flags, const GfxGammaRamp* ramp) override;
    void GetGammaRamp(uint32_t chain, GfxGammaRamp* ramp) override;

    GfxResult DrawPrimitive(uint32_t type, uint32_t start, uint32_t count) override;
    GfxResult DrawIndexedPrimitive(uint32_t type, int32_t base, uint32_t minIndex, uint32_t numVertices,
                                   uint32_t startIndex, uint32_t count) override;
    GfxResult DrawPrimitiveUP(uint32_t type, uint32_t count, const void* vertices, uint32_t stride) override;
    GfxResult DrawIndexedPrimitiveUP(uint32_t type, uint32_t minIndex, uint32_t numVertices, uint32_t count,
                                     const void* indices, uint32_t indexFormat, const void* vertices,
                                     uint32_t stride) override;

    GfxResult GetFrontBufferData(uint32_t chain, GfxSurface* dst) override;
    GfxInspection* GetInspection() override;
    void LogFramesOnceInspected() override;

    // Inspection.
    uint32_t GetPresentCount() override;
    const std::vector<GfxDrawRecord>& GetFrameLog() override;
    uint32_t GetFrameStateChanges() override;
    GfxResult ReadPresentedImage(std::vector<uint8_t>* rgba, uint32_t* w, uint32_t* h) override;
    void TestSetLost(int32_t state) override;
    void TestSetClipTransform(const char* vertexConstant) override;

    // Used by the objects.
    virtual void BeginOcclusion(NullQuery* q);
    virtual void EndOcclusion(NullQuery* q);
    virtual void Forget(NullQuery* q);
    virtual void Issued(NullQuery* q);
    bool Lost() const { return m_lost != 0; }
    // Called before pixels of a surface are written: while the back buffer still holds the presented image,
    // that image is kept aside first. When the write covers the whole surface the pixels move instead of being
    // copied, and the back buffer takes the spare storage it is about to overwrite.
    void KeepPresented(NullSurface* surface, bool wholeSurface);
    NullSurface* BackBuffer() { return m_backBuffer; }
    const GfxPresentParameters& PresentParameters() const { return m_pp; }
    GfxSystem* m_system;

    // Backend hooks, called with the device lock held. The null backend works on the system-memory copies.
    // A surface's pixels were written through a lock, UpdateSurface or UpdateTexture.
    virtual void SurfaceWritten(NullSurface*) {}
    // A lock is about to hand out the surface's pixels.
    virtual void SurfaceReading(NullSurface*) {}
    // Bytes offset..offset+size of a buffer were written through a lock.
    virtual void BufferWritten(NullBuffer*, uint32_t, uint32_t) {}
    // 1 with the answer in *value when the query has one (flush: asked with kGfxGetDataFlush).
    virtual bool QueryAnswer(NullQuery* q, bool flush, uint32_t* value);

protected:
    // The checked operations, carried out. Regions are already clipped to their surfaces.
    virtual void ApplyClear(uint32_t count, const GfxRect* rects, uint32_t flags, uint32_t color, float z,
                            uint32_t stencil);
    virtual void ApplyStretch(NullSurface* src, const GfxRect& sr, NullSurface* dst, const GfxRect& dr, uint32_t filter);
    virtual void ApplyDepthCopy(NullSurface* src, NullSurface* dst);
    virtual GfxResult ApplyReadTarget(NullSurface* rt, NullSurface* dst);
    virtual void ApplyColorFill(NullSurface* s, const GfxRect& r, uint32_t color);
    // A checked draw; the null backend counts its pixels and logs it.
    virtual GfxResult Submit(const DrawCall& call);
    // The bookkeeping of a present: queries answered, the frame log started again.
    void FinishPresent();

    void MakeBackBuffer(const GfxPresentParameters& pp);
    void ResetState();
    void ClearBindings();
    // The slot of a pixel sampler 0..15 or a vertex sampler 257..260; -1 for any other number.
    static int SamplerSlot(uint32_t sampler);
    // Binds value in slot as a state change.
    template <class T>
    GfxResult SetBound(T*& slot, T* value);
    // Hands out what slot holds (null when nothing is bound) with a public reference.
    template <class T, class Iface>
    GfxResult GetBound(T* const& slot, Iface** out, const char* noOut);
    // Constant registers: count registers of width values from reg.
    template <class T, size_t N>
    GfxResult SetRegs(T (&regs)[N], uint32_t width, uint32_t reg, const T* data, uint32_t count, const char* what);
    template <class T, size_t N>
    GfxResult GetRegs(T (&regs)[N], uint32_t width, uint32_t reg, T* data, uint32_t count, const char* what);
    void SetSurfaceBinding(NullSurface*& slot, NullSurface* s);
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
    GfxResult Draw(DrawCall& call);
    GfxRect ClipRect() const;
    // The last presented image: the back buffer's own pixels until they are next written.
    const Image& PresentedImage() const;
    uint32_t CountPixels(const uint8_t* posData, uint32_t stride, uint32_t posOffset, uint32_t first, uint32_t span,
                         bool pretransformed);
    // Screen-position draws keep the depth they wrote as rectangles of one depth each (their first vertex's z), so
    // that occlusion counts of small screen-position probes pass the depth test against them; other draws leave no
    // depth, and a depth clear forgets it all.
    struct DepthRect {
        const void* surface;
        GfxRect rect;
        float z;
    };
    std::vector<DepthRect> m_depthRects;
    uint32_t DepthTestedPixels(const uint8_t* posData, uint32_t stride, uint32_t posOffset, uint32_t first, uint32_t span,
                               uint32_t pixels);
    // Puts a draw's triangles through the cull state: counts into rec's triangle fields.
    void CullTriangles(const DrawCall& call, GfxDrawRecord& rec);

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
    // Whether draws are recorded into m_log (and pixel constants gathered for them); off until inspected once
    // LogFramesOnceInspected was called. Set from the inspecting thread, read under the device lock.
    std::atomic<bool> m_logFrames{true};
    std::vector<GfxDrawRecord::Constant> m_pixelConstantsSet;  // since the last draw
    std::string m_clipTransform;      // TestSetClipTransform's constant, "" none
    uint32_t m_stateChanges = 0;      // since the last draw
    uint32_t m_frameStateChanges = 0; // earlier in this frame
    uint32_t m_presents = 0;
    bool m_presentedInBackBuffer = false;
    Image m_presented;
    std::vector<NullQuery*> m_building, m_issued;
    uint32_t m_dirty = kDirtyAll;
};

} // namespace gfx_null
