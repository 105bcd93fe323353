#pragma once
// Render targets: up to four colour textures and a depth source. On a device that draws into textures
// (GfxCaps::drawIntoTextures) a slot draws straight into its texture's own level; otherwise, or when the texture
// is multisampled or is read while the target draws (bound on a sampler stage at the begin, bound or resolved into
// while begun), the slot draws into a pooled device surface of the texture's shape, copied into the texture when
// the outermost End runs. The two pools share surfaces and render textures of equal shape between users.
#include <cstdint>

#include "render/texture_object.h"

enum KLClearFlags : uint32_t { kClearColour = 1, kClearDepth = 2 };
struct KLClearRecord {
    uint32_t flags = 0;
    float colour[4] = {0, 0, 0, 0};  // r, g, b, a
    float depth = 1.0f;
    uint8_t stencil = 0;
};
enum KLBindFlags : uint32_t { kBindNoDepth = 1 };
struct KLBindRecord {
    uint32_t flags = 0;
    KLClearRecord clear;
};
enum KLEndFlags : uint32_t { kEndNoResolve = 8 };

// The packed 0xAARRGGBB colour of a clear (each channel clamped to 0..1, x * 255 + 0.5 truncated).
uint32_t PackClearColour(const float rgba[4]);

class KLRenderTargetBase : public KLDeviceUser {
public:
    KLRenderTargetBase();
    KLRenderTargetBase(const KLRenderTargetBase& other);
    KLRenderTargetBase& operator=(const KLRenderTargetBase& other);
    ~KLRenderTargetBase() override;

    int32_t ReleaseDeviceObjects(int32_t reason) override;
    void CreateDeviceObjects() override {}
    void ShareDeviceObjects(KLDeviceUser*) override {}

    // Slots 0..3; an object without a format is not attached.
    void SetColourTexture(uint32_t slot, KLTextureObjectBase* texture, uint32_t face);
    void SetDepthTexture(const KLTextureObjectBase& texture);
    // 0 for none; an own depth surface is D24S8 the size of colour slot 0.
    void UseOwnDepthSurface(uint32_t format);
    // Drops the depth texture; a non-zero value binds an own D24S8 depth-stencil surface instead, 0 none.
    void DetachTexture(uint32_t value) { UseOwnDepthSurface(value ? kGfxFmtD24S8 : 0); }

    // The outermost begin binds (with the clear); an inner one binds again, without a clear, only when another
    // target's surface is on the device.
    GfxResult Begin(const KLClearRecord& clear);
    GfxResult Bind(const KLBindRecord& bind);
    // Colour slot 0's surface is the device's render target 0 (or the target has nothing of its own to bind).
    bool IsBoundOnDevice() const;
    // The slot's surface is the device's render target of that slot now.
    bool SlotBoundOnDevice(uint32_t slot) const;
    void End(uint32_t flags);
    void ResolveSurfaces(KLTextureObjectBase* const textures[4], KLTextureObjectBase** depthTexture);
    void DrawFullScreenQuad(const KLClearRecord& clear);

    uint32_t GetNesting() const { return m_nesting; }
    GfxSurface* GetColourSurface(uint32_t slot) const { return slot < 4 ? m_surfaces[slot] : nullptr; }
    GfxSurface* GetDepthSurface() const { return m_depthSurface; }
    KLTextureObjectBase* GetColourTexture(uint32_t slot) const { return slot < 4 ? m_colour[slot] : nullptr; }
    KLTextureObjectBase* GetDepthTexture() const { return m_depthTexture; }

protected:
    // choose: the outermost bind, which decides between the texture's own level and a pooled surface.
    void PrepareColourSlot(uint32_t slot, bool choose);
    GfxResult Bind(const KLBindRecord& bind, bool outermost);
    void PrepareDepthSurface();
    void CopySurfaces(KLTextureObjectBase* const textures[4]);
    // The texture's own level for a slot that may draw straight into it, or null.
    GfxSurface* TextureLevelFor(uint32_t slot) const;
    // Moves a slot that draws into its texture onto a pooled surface holding what it drew so far (bound in its
    // place when on the device), so that the texture keeps that until the outermost end.
    void MoveSlotToSurface(uint32_t slot);
    // The surface (one reference) slot `slot` of a begun target of that shape draws into, or null.
    GfxSurface* SurfaceOfBegunTarget(uint32_t slot, const KLTextureDescription& d) const;
    friend void NoteTextureRead(GfxBaseTexture* texture);
    friend void MoveTargetsOfTexture(GfxBaseTexture* texture);

    KLTextureObjectBase* m_colour[4] = {};
    uint32_t m_faces[4] = {};
    uint32_t m_word0 = 0;
    KLTextureObjectBase* m_depthTexture = nullptr;
    KLTextureObject m_ownDepthTexture;
    uint32_t m_word1 = 0;
    GfxSurface* m_surfaces[4] = {};
    uint32_t m_ownDepthFormat = 0;
    GfxSurface* m_depthSurface = nullptr;
    uint32_t m_word2 = 0;
    uint32_t m_nesting = 0;
    uint32_t m_textureSlots = 0;  // bit per slot whose surface is its texture's own level
    uint32_t m_readWhileDrawn = 0;  // bit per slot whose texture a pass bound while the slot drew into it
};

// A texture is bound for reading: when the device draws into it now, every begun target drawing straight into it
// moves onto a pooled surface (the read sees what was drawn so far; the target's end copies the rest in) and keeps
// a surface at its later begins. A read while another target is bound moves nothing; a begun target bound again
// while its texture is still bound for reading moves then. A pass that reads its target's texture binds it before
// the begin, so that the read sees the texture as it was.
void NoteTextureRead(GfxBaseTexture* texture);
// Moves every begun target drawing straight into the texture onto a pooled surface, as a read while drawn does.
void MoveTargetsOfTexture(GfxBaseTexture* texture);

class KLRenderTarget : public KLRenderTargetBase {
public:
    KLRenderTarget() = default;
    KLRenderTarget(const KLRenderTarget&) = default;
    KLRenderTarget& operator=(const KLRenderTarget& other);

    uint32_t m_extra = 0;
};

// The declaration DrawFullScreenQuad keeps on the main device goes with the device's other objects.
void ReleaseFullScreenQuadDeclaration();

// The target most recently begun; null after the outermost end.
extern KLRenderTargetBase* CurrentRenderTarget;

// Reports a failed surface creation; FatalError unless a test replaces it.
extern void (*RenderTargetFatalHook)(const char* text);

class KLRenderSurfacePool : public KLDeviceUser {
public:
    static constexpr uint32_t kCapacity = 64;
    // Hands over a pooled surface of that shape and key (reference added, the caller's previous one released);
    // 0, 14 when the pool is full, or the device's failure.
    GfxResult AcquireSurface(uint32_t width, uint32_t key, uint32_t height, uint32_t format, uint32_t multiSample,
                             GfxSurface** surface);
    int32_t ReleaseDeviceObjects(int32_t reason) override;
    void CreateDeviceObjects() override {}
    void ShareDeviceObjects(KLDeviceUser*) override {}
    uint32_t GetCount() const { return m_count; }

private:
    GfxSurfaceDesc m_descs[kCapacity] = {};
    uint32_t m_keys[kCapacity] = {};
    GfxSurface* m_surfaces[kCapacity] = {};
    uint32_t m_count = 0;
};

class KLTexturePoolManager : public KLDeviceUser {
public:
    static constexpr uint32_t kCapacity = 128;
    // Hands over a pooled deferred texture (reference added, the caller's previous one released); 0, 14 when the
    // pool is full, 487 when the allocation failed.
    GfxResult AcquireTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, uint32_t format,
                             uint32_t key, VLTexture** texture);
    int32_t ReleaseDeviceObjects(int32_t reason) override;
    void CreateDeviceObjects() override {}
    void ShareDeviceObjects(KLDeviceUser*) override {}
    uint32_t GetCount() const { return m_count; }

private:
    struct Record {
        uint32_t width, height, levels, usage, format, reserved, key;
    };
    VLTexture* m_textures[kCapacity] = {};
    Record m_records[kCapacity] = {};
    uint32_t m_count = 0;
};

KLRenderSurfacePool& RenderSurfacePool();
KLTexturePoolManager& TexturePoolManager();

// A colour texture (textures[0]), a depth texture (textures[1]) and a render target used together, with the
// target whose textures were last taken over and the near and far values it was made with.
struct KLDualTextureTarget {
    KLTextureObject textures[2];
    KLRenderTarget target;
    KLRenderTargetBase* lastSource = nullptr;
    uint32_t word0 = 0;
    float nearValue = 10.0f;
    uint32_t word1 = 0;
    float farValue = 200000.0f;
};
