#pragma once
// The graphics device layer: one device interface, backends behind it (the null backend keeps every resource and
// state in system memory). Objects are reference counted: AddRef and Release return the new count, and the last
// Release frees the object. The device's own bindings keep an object alive without counting in its public count.
// All creation, locking and reference calls may come from any thread; drawing and state come from the thread
// that owns the device.
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "platform/gfx/gfx_types.h"

class GfxDevice;
class GfxInspection;

class GfxUnknown {
public:
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;

protected:
    virtual ~GfxUnknown() = default;
};

class GfxResource : public GfxUnknown {
public:
    virtual uint32_t GetType() = 0;
    // Managed resources: make sure the device copy is current (the null backend has nothing to do).
    virtual void PreLoad() = 0;
    virtual GfxDevice* GetDevice() = 0;
};

// A surface: a level of a texture, a cube face level, a render target, a depth surface, an offscreen plain
// surface or a back buffer. References on a texture's surface are references on the texture.
class GfxSurface : public GfxResource {
public:
    virtual GfxResult GetDesc(GfxSurfaceDesc* desc) = 0;
    // Whole surface when rect is null. Fails with invalid call when already locked, when the surface is not
    // lockable (default pool without dynamic usage, depth, render targets made not lockable) or when a DXT rect
    // is not block aligned.
    virtual GfxResult LockRect(GfxLockedRect* locked, const GfxRect* rect, uint32_t flags) = 0;
    virtual GfxResult UnlockRect() = 0;
};

class GfxBaseTexture : public GfxResource {
public:
    virtual uint32_t GetLevelCount() = 0;
};

class GfxTexture : public GfxBaseTexture {
public:
    virtual GfxResult GetLevelDesc(uint32_t level, GfxSurfaceDesc* desc) = 0;
    virtual GfxResult GetSurfaceLevel(uint32_t level, GfxSurface** surface) = 0;
    virtual GfxResult LockRect(uint32_t level, GfxLockedRect* locked, const GfxRect* rect, uint32_t flags) = 0;
    virtual GfxResult UnlockRect(uint32_t level) = 0;
};

class GfxCubeTexture : public GfxBaseTexture {
public:
    virtual GfxResult GetLevelDesc(uint32_t level, GfxSurfaceDesc* desc) = 0;
    virtual GfxResult GetCubeMapSurface(uint32_t face, uint32_t level, GfxSurface** surface) = 0;
    virtual GfxResult LockRect(uint32_t face, uint32_t level, GfxLockedRect* locked, const GfxRect* rect,
                               uint32_t flags) = 0;
    virtual GfxResult UnlockRect(uint32_t face, uint32_t level) = 0;
};

// Vertex and index buffers. Lock with size 0 locks from offset to the end.
class GfxVertexBuffer : public GfxResource {
public:
    virtual GfxResult Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags) = 0;
    virtual GfxResult Unlock() = 0;
    virtual GfxResult GetDesc(GfxBufferDesc* desc) = 0;
};

class GfxIndexBuffer : public GfxResource {
public:
    virtual GfxResult Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags) = 0;
    virtual GfxResult Unlock() = 0;
    virtual GfxResult GetDesc(GfxBufferDesc* desc) = 0;
};

class GfxVertexDeclaration : public GfxUnknown {
public:
    // Copies the elements including the end element; count in/out: capacity, then the number written.
    virtual GfxResult GetDeclaration(GfxVertexElement* elements, uint32_t* count) = 0;
};

// Device shaders hold a copy of the compiled blob (see shader_compiler.h).
class GfxVertexShader : public GfxUnknown {
public:
    // With data null, size receives the byte size of the function.
    virtual GfxResult GetFunction(void* data, uint32_t* size) = 0;
};

class GfxPixelShader : public GfxUnknown {
public:
    virtual GfxResult GetFunction(void* data, uint32_t* size) = 0;
};

// Event and occlusion queries. GetData gives kGfxOk with the data, kGfxFalse while the answer is not there yet.
// An answer is there once a Present followed the end marker, or at once when asked with kGfxGetDataFlush.
// An occlusion result is a 32-bit pixel count.
class GfxQuery : public GfxUnknown {
public:
    virtual uint32_t GetType() = 0;
    virtual uint32_t GetDataSize() = 0;
    virtual GfxResult Issue(uint32_t flags) = 0;
    virtual GfxResult GetData(void* data, uint32_t size, uint32_t flags) = 0;
};

class GfxSwapChain : public GfxUnknown {
public:
    // Rectangles, window override and dirty region must be null; flags 0.
    virtual GfxResult Present(const GfxRect* src, const GfxRect* dst, void* window, const void* dirty,
                              uint32_t flags) = 0;
    virtual GfxResult GetBackBuffer(uint32_t index, uint32_t type, GfxSurface** surface) = 0;
    virtual GfxResult GetPresentParameters(GfxPresentParameters* pp) = 0;
};

// The device. Failing calls return kGfxErrInvalidCall and print the reason through ConsolePrint.
class GfxDevice : public GfxUnknown {
public:
    // This device's number in the order the process made its devices (from 1). A cache of one device's objects
    // is keyed by it: a later device can take a freed one's address.
    uint64_t Serial() const { return m_serial; }

    // Cooperative level: kGfxOk, kGfxErrDeviceLost (wait), kGfxErrDeviceNotReset (Reset may run now).
    virtual GfxResult TestCooperativeLevel() = 0;
    // Fails with invalid call while default-pool resources made by the caller are still referenced (the device
    // stays not-reset), with device lost while the device cannot be reset yet.
    virtual GfxResult Reset(GfxPresentParameters* pp) = 0;
    virtual GfxResult Present(const GfxRect* src, const GfxRect* dst, void* window, const void* dirty) = 0;
    virtual GfxResult GetDeviceCaps(GfxCaps* caps) = 0;
    virtual GfxResult GetSwapChain(uint32_t index, GfxSwapChain** chain) = 0;
    virtual GfxResult GetBackBuffer(uint32_t chain, uint32_t index, uint32_t type, GfxSurface** surface) = 0;
    virtual GfxResult BeginScene() = 0;
    virtual GfxResult EndScene() = 0;

    // Resources. Levels 0 means a full chain. Render-target and depth-stencil textures need the default pool.
    virtual GfxResult CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                                    uint32_t format, uint32_t pool, GfxTexture** texture) = 0;
    virtual GfxResult CreateCubeTexture(uint32_t edge, uint32_t levels, uint32_t usage, uint32_t format,
                                        uint32_t pool, GfxCubeTexture** texture) = 0;
    virtual GfxResult CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, uint32_t pool,
                                         GfxVertexBuffer** buffer) = 0;
    virtual GfxResult CreateIndexBuffer(uint32_t length, uint32_t usage, uint32_t format, uint32_t pool,
                                        GfxIndexBuffer** buffer) = 0;
    virtual GfxResult CreateRenderTarget(uint32_t width, uint32_t height, uint32_t format, uint32_t multiSample,
                                         uint32_t quality, int32_t lockable, GfxSurface** surface) = 0;
    virtual GfxResult CreateDepthStencilSurface(uint32_t width, uint32_t height, uint32_t format,
                                                uint32_t multiSample, uint32_t quality, int32_t discard,
                                                GfxSurface** surface) = 0;
    virtual GfxResult CreateOffscreenPlainSurface(uint32_t width, uint32_t height, uint32_t format, uint32_t pool,
                                                  GfxSurface** surface) = 0;
    // Elements end with kGfxDeclEnd; at most kGfxMaxDeclElements before it.
    virtual GfxResult CreateVertexDeclaration(const GfxVertexElement* elements, GfxVertexDeclaration** decl) = 0;
    // function: a blob from D3DXCompileShader of the matching stage; size is read from its header.
    virtual GfxResult CreateVertexShader(const uint32_t* function, GfxVertexShader** shader) = 0;
    virtual GfxResult CreatePixelShader(const uint32_t* function, GfxPixelShader** shader) = 0;
    virtual GfxResult CreateQuery(uint32_t type, GfxQuery** query) = 0;

    // Operations on memory. Rects null mean whole surfaces.
    virtual GfxResult Clear(uint32_t rectCount, const GfxRect* rects, uint32_t flags, uint32_t color, float z,
                            uint32_t stencil) = 0;
    // Between uncompressed formats, destination a render target; depth surfaces only whole and of equal shape.
    virtual GfxResult StretchRect(GfxSurface* src, const GfxRect* srcRect, GfxSurface* dst, const GfxRect* dstRect,
                                  uint32_t filter) = 0;
    // Render target (default pool) into a system-memory surface of the same size and format.
    virtual GfxResult GetRenderTargetData(GfxSurface* renderTarget, GfxSurface* dst) = 0;
    virtual GfxResult ColorFill(GfxSurface* surface, const GfxRect* rect, uint32_t color) = 0;
    // System-memory source, default-pool destination, same format.
    virtual GfxResult UpdateSurface(GfxSurface* src, const GfxRect* srcRect, GfxSurface* dst,
                                    const int32_t* dstPoint) = 0;
    virtual GfxResult UpdateTexture(GfxBaseTexture* src, GfxBaseTexture* dst) = 0;

    // State. Every setter counts as a state change in the frame log.
    virtual GfxResult SetRenderState(uint32_t state, uint32_t value) = 0;
    virtual GfxResult GetRenderState(uint32_t state, uint32_t* value) = 0;
    // Samplers 0..15 and 257..260.
    virtual GfxResult SetSamplerState(uint32_t sampler, uint32_t type, uint32_t value) = 0;
    virtual GfxResult GetSamplerState(uint32_t sampler, uint32_t type, uint32_t* value) = 0;
    virtual GfxResult SetTexture(uint32_t sampler, GfxBaseTexture* texture) = 0;
    virtual GfxResult GetTexture(uint32_t sampler, GfxBaseTexture** texture) = 0;
    virtual GfxResult SetTextureStageState(uint32_t stage, uint32_t type, uint32_t value) = 0;
    virtual GfxResult GetTextureStageState(uint32_t stage, uint32_t type, uint32_t* value) = 0;
    virtual GfxResult SetTransform(uint32_t state, const GfxMatrix* matrix) = 0;
    virtual GfxResult GetTransform(uint32_t state, GfxMatrix* matrix) = 0;
    virtual GfxResult SetViewport(const GfxViewport* viewport) = 0;
    virtual GfxResult GetViewport(GfxViewport* viewport) = 0;
    virtual GfxResult SetScissorRect(const GfxRect* rect) = 0;
    virtual GfxResult GetScissorRect(GfxRect* rect) = 0;
    virtual GfxResult SetClipPlane(uint32_t index, const float* plane) = 0;
    virtual GfxResult GetClipPlane(uint32_t index, float* plane) = 0;
    // Setting render target 0 also sets the viewport to its size; target 0 cannot be null.
    virtual GfxResult SetRenderTarget(uint32_t index, GfxSurface* surface) = 0;
    virtual GfxResult GetRenderTarget(uint32_t index, GfxSurface** surface) = 0;
    virtual GfxResult SetDepthStencilSurface(GfxSurface* surface) = 0;
    virtual GfxResult GetDepthStencilSurface(GfxSurface** surface) = 0;
    virtual GfxResult SetVertexShader(GfxVertexShader* shader) = 0;
    virtual GfxResult GetVertexShader(GfxVertexShader** shader) = 0;
    virtual GfxResult SetPixelShader(GfxPixelShader* shader) = 0;
    virtual GfxResult GetPixelShader(GfxPixelShader** shader) = 0;
    // Constant registers: float4 (256 vertex, 224 pixel), int4 (16), bool (16).
    virtual GfxResult SetVertexShaderConstantF(uint32_t reg, const float* data, uint32_t count) = 0;
    virtual GfxResult GetVertexShaderConstantF(uint32_t reg, float* data, uint32_t count) = 0;
    virtual GfxResult SetVertexShaderConstantI(uint32_t reg, const int32_t* data, uint32_t count) = 0;
    virtual GfxResult GetVertexShaderConstantI(uint32_t reg, int32_t* data, uint32_t count) = 0;
    virtual GfxResult SetVertexShaderConstantB(uint32_t reg, const int32_t* data, uint32_t count) = 0;
    virtual GfxResult GetVertexShaderConstantB(uint32_t reg, int32_t* data, uint32_t count) = 0;
    virtual GfxResult SetPixelShaderConstantF(uint32_t reg, const float* data, uint32_t count) = 0;
    virtual GfxResult GetPixelShaderConstantF(uint32_t reg, float* data, uint32_t count) = 0;
    virtual GfxResult SetPixelShaderConstantI(uint32_t reg, const int32_t* data, uint32_t count) = 0;
    virtual GfxResult GetPixelShaderConstantI(uint32_t reg, int32_t* data, uint32_t count) = 0;
    virtual GfxResult SetPixelShaderConstantB(uint32_t reg, const int32_t* data, uint32_t count) = 0;
    virtual GfxResult GetPixelShaderConstantB(uint32_t reg, int32_t* data, uint32_t count) = 0;
    virtual GfxResult SetVertexDeclaration(GfxVertexDeclaration* decl) = 0;
    virtual GfxResult GetVertexDeclaration(GfxVertexDeclaration** decl) = 0;
    virtual GfxResult SetFVF(uint32_t fvf) = 0;
    virtual GfxResult GetFVF(uint32_t* fvf) = 0;
    virtual GfxResult SetStreamSource(uint32_t stream, GfxVertexBuffer* buffer, uint32_t offset, uint32_t stride) = 0;
    virtual GfxResult GetStreamSource(uint32_t stream, GfxVertexBuffer** buffer, uint32_t* offset,
                                      uint32_t* stride) = 0;
    virtual GfxResult SetStreamSourceFreq(uint32_t stream, uint32_t setting) = 0;
    virtual GfxResult GetStreamSourceFreq(uint32_t stream, uint32_t* setting) = 0;
    virtual GfxResult SetIndices(GfxIndexBuffer* buffer) = 0;
    virtual GfxResult GetIndices(GfxIndexBuffer** buffer) = 0;
    virtual void SetGammaRamp(uint32_t chain, uint32_t flags, const GfxGammaRamp* ramp) = 0;
    virtual void GetGammaRamp(uint32_t chain, GfxGammaRamp* ramp) = 0;

    // Draws, checked against the bound declaration (or FVF), streams and indices; recorded in the frame log.
    virtual GfxResult DrawPrimitive(uint32_t type, uint32_t startVertex, uint32_t primitiveCount) = 0;
    virtual GfxResult DrawIndexedPrimitive(uint32_t type, int32_t baseVertex, uint32_t minIndex,
                                           uint32_t numVertices, uint32_t startIndex, uint32_t primitiveCount) = 0;
    // User-pointer draws leave stream 0 and the indices unbound afterwards.
    virtual GfxResult DrawPrimitiveUP(uint32_t type, uint32_t primitiveCount, const void* vertices,
                                      uint32_t stride) = 0;
    virtual GfxResult DrawIndexedPrimitiveUP(uint32_t type, uint32_t minIndex, uint32_t numVertices,
                                             uint32_t primitiveCount, const void* indices, uint32_t indexFormat,
                                             const void* vertices, uint32_t stride) = 0;

    // The last presented image into a system-memory A8R8G8B8 surface of the back buffer's size (screenshots);
    // kGfxErrNotAvailable before the first present.
    virtual GfxResult GetFrontBufferData(uint32_t chain, GfxSurface* dst) = 0;

    // What a test may see of the backend (gfx_inspection.h); null on a backend that offers none.
    virtual GfxInspection* GetInspection() { return nullptr; }
    // The running game's device: its draw records (the inspection's frame log and the pixel constants they carry)
    // are kept only from the first GetInspection on, since in play nobody reads them. A backend that keeps none
    // ignores it.
    virtual void LogFramesOnceInspected() {}

protected:
    GfxDevice() : m_serial(NextSerial()) {}

private:
    static uint64_t NextSerial() {
        static std::atomic<uint64_t> made{0};
        return ++made;
    }
    uint64_t m_serial;
};

// Adapter enumeration and device creation (one per process).
class GfxSystem : public GfxUnknown {
public:
    virtual uint32_t GetAdapterCount() = 0;
    virtual GfxResult GetAdapterIdentifier(uint32_t adapter, uint32_t flags, GfxAdapterIdentifier* id) = 0;
    virtual uint32_t GetAdapterModeCount(uint32_t adapter, uint32_t format) = 0;
    virtual GfxResult EnumAdapterModes(uint32_t adapter, uint32_t format, uint32_t mode, GfxDisplayMode* out) = 0;
    virtual GfxResult GetAdapterDisplayMode(uint32_t adapter, GfxDisplayMode* mode) = 0;
    // kGfxOk when a resource of that type (kGfxRtypeTexture, kGfxRtypeSurface...) and usage can have the format.
    virtual GfxResult CheckDeviceFormat(uint32_t adapter, uint32_t deviceType, uint32_t adapterFormat,
                                        uint32_t usage, uint32_t resourceType, uint32_t format) = 0;
    virtual GfxResult GetDeviceCaps(uint32_t adapter, uint32_t deviceType, GfxCaps* caps) = 0;
    virtual GfxResult CreateDevice(uint32_t adapter, uint32_t deviceType, void* focusWindow, uint32_t flags,
                                   GfxPresentParameters* pp, GfxDevice** device) = 0;
};

// The null backend: keeps everything in system memory and draws nothing.
GfxSystem* GfxCreateNullSystem();

// The backends the render device setting chooses between.
constexpr uint32_t kGfxBackendOpenGL = 0, kGfxBackendNull = 1;
// The OpenGL 4.5 core backend: a context on window (an SDL window made for OpenGL), or, without such a window, an
// EGL context on Mesa's surfaceless platform drawing into framebuffer objects. Null, with the reason printed,
// when no context can be made. Its devices answer null to GetInspection.
GfxSystem* GfxCreateGlSystem(void* window);
// The system of a backend; when the OpenGL one cannot start, says so once and gives the null backend.
GfxSystem* GfxCreateSystem(uint32_t backend, void* window);
// The render device list's name of a backend: the GL renderer's (a context is made once to ask) or "No output".
// 1, or 0 when the OpenGL backend cannot run here (out gets "OpenGL (not available)").
int GfxBackendName(uint32_t backend, char* out, uint32_t size);
// A developer's label for a pixel shader (its maker's name for it, e.g. the fragments it is built from), printed by
// the OpenGL device's draw, pass and frame-event measures next to the shader's number. No effect on drawing; a
// shader of another device is left as it is.
void GfxNameShader(GfxPixelShader* shader, const char* name);
