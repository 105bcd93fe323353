#include "render/render_target.h"

#include <cstdio>

#include "app/core/console.h"
#include "app/startup.h"
#include "render/texture_table.h"

KLRenderTargetBase* CurrentRenderTarget = nullptr;

namespace {

// The full-screen quad's declaration, made on the main device at its first use.
GfxVertexDeclaration* g_fullScreenQuadDeclaration = nullptr;

void DefaultFatal(const char* text) { FatalError(text); }

void ReleaseSurface(GfxSurface*& s) {
    if (s) s->Release();
    s = nullptr;
}

void Fatal(const char* text) {
    ConsolePrint("%s\n", text);
    RenderTargetFatalHook(text);
}

// The targets begun and not yet ended (the outermost begin adds, the outermost end removes).
constexpr uint32_t kBegunCapacity = 32;
KLRenderTargetBase* g_begun[kBegunCapacity] = {};
uint32_t g_begunCount = 0;

void NoteBegun(KLRenderTargetBase* t) {
    for (uint32_t i = 0; i < g_begunCount; ++i)
        if (g_begun[i] == t) return;
    if (g_begunCount < kBegunCapacity) g_begun[g_begunCount++] = t;
}

void NoteEnded(KLRenderTargetBase* t) {
    for (uint32_t i = 0; i < g_begunCount; ++i)
        if (g_begun[i] == t) {
            g_begun[i] = g_begun[--g_begunCount];
            g_begun[g_begunCount] = nullptr;
            return;
        }
}

GfxBaseTexture* DeviceTextureOf(const KLTextureObjectBase* t) {
    VLBaseTexture* v = t ? t->GetTexture() : nullptr;
    return v ? v->GetDeviceBaseTexture() : nullptr;
}

// The texture is bound on one of the device's pixel or vertex sampler stages.
bool BoundForReading(GfxDevice* device, GfxBaseTexture* texture) {
    for (uint32_t i = 0; i < kGfxPixelSamplers + kGfxVertexSamplers; ++i) {
        const uint32_t sampler = i < kGfxPixelSamplers ? i : kGfxVertexSampler0 + (i - kGfxPixelSamplers);
        GfxBaseTexture* bound = nullptr;
        if (device->GetTexture(sampler, &bound) != kGfxOk) continue;
        if (bound) bound->Release();
        if (bound == texture) return true;
    }
    return false;
}

uint8_t ClearChannel(float x) {
    if (x >= 1.0f) return 255;
    if (x <= 0.0f) return 0;
    return uint8_t(x * 255.0f + 0.5f);
}

}  // namespace

void (*RenderTargetFatalHook)(const char* text) = DefaultFatal;

uint32_t PackClearColour(const float rgba[4]) {
    return (uint32_t(ClearChannel(rgba[3])) << 24) | (uint32_t(ClearChannel(rgba[0])) << 16) |
           (uint32_t(ClearChannel(rgba[1])) << 8) | uint32_t(ClearChannel(rgba[2]));
}

KLRenderSurfacePool& RenderSurfacePool() {
    static KLRenderSurfacePool* pool = new KLRenderSurfacePool;
    return *pool;
}

KLTexturePoolManager& TexturePoolManager() {
    static KLTexturePoolManager* pool = new KLTexturePoolManager;
    return *pool;
}

// ---- render targets

KLRenderTargetBase::KLRenderTargetBase() = default;

KLRenderTargetBase::KLRenderTargetBase(const KLRenderTargetBase& other) : KLDeviceUser(other) { *this = other; }

KLRenderTargetBase& KLRenderTargetBase::operator=(const KLRenderTargetBase& other) {
    if (this == &other) return *this;
    KLDeviceUser::operator=(other);
    for (int i = 0; i < 4; ++i) {
        m_colour[i] = other.m_colour[i];
        m_faces[i] = other.m_faces[i];
        if (other.m_surfaces[i]) other.m_surfaces[i]->AddRef();
        ReleaseSurface(m_surfaces[i]);
        m_surfaces[i] = other.m_surfaces[i];
    }
    m_ownDepthTexture = other.m_ownDepthTexture;
    m_depthTexture = other.m_depthTexture == &other.m_ownDepthTexture ? &m_ownDepthTexture : other.m_depthTexture;
    m_ownDepthFormat = other.m_ownDepthFormat;
    if (other.m_depthSurface) other.m_depthSurface->AddRef();
    ReleaseSurface(m_depthSurface);
    m_depthSurface = other.m_depthSurface;
    m_word2 = other.m_word2;
    m_textureSlots = other.m_textureSlots;
    m_readWhileDrawn = other.m_readWhileDrawn;
    return *this;
}

KLRenderTarget& KLRenderTarget::operator=(const KLRenderTarget& other) {
    KLRenderTargetBase::operator=(other);
    m_extra = other.m_extra;
    m_nesting = 0;
    return *this;
}

KLRenderTargetBase::~KLRenderTargetBase() {
    NoteEnded(this);
    ReleaseDeviceObjects(0);
    if (CurrentRenderTarget == this) CurrentRenderTarget = nullptr;
}

int32_t KLRenderTargetBase::ReleaseDeviceObjects(int32_t) {
    for (GfxSurface*& s : m_surfaces) ReleaseSurface(s);
    m_textureSlots = 0;
    ReleaseSurface(m_depthSurface);
    return 1;
}

void KLRenderTargetBase::SetColourTexture(uint32_t slot, KLTextureObjectBase* texture, uint32_t face) {
    if (slot >= 4) return;
    if (texture && !texture->HasFormat()) return;
    m_colour[slot] = texture;
    m_faces[slot] = face;
}

void KLRenderTargetBase::SetDepthTexture(const KLTextureObjectBase& texture) {
    ReleaseSurface(m_depthSurface);
    static_cast<KLTextureObjectBase&>(m_ownDepthTexture) = texture;
    m_depthTexture = &m_ownDepthTexture;
    m_ownDepthFormat = 0;
}

void KLRenderTargetBase::UseOwnDepthSurface(uint32_t format) {
    if (m_ownDepthFormat == 0) ReleaseSurface(m_depthSurface);
    m_depthTexture = nullptr;
    m_ownDepthTexture = KLTextureObject();
    m_ownDepthFormat = format;
}

GfxResult KLRenderTargetBase::Begin(const KLClearRecord& clear) {
    ++m_nesting;
    CurrentRenderTarget = this;
    if (m_nesting > 1) {
        // An inner begin binds and clears nothing; but when a pass in between bound a target of its own, the device
        // draws there, so this target's surfaces are bound again (no clear).
        if (!IsBoundOnDevice()) return Bind(KLBindRecord{});
        return kGfxOk;
    }
    NoteBegun(this);
    KLBindRecord bind;
    bind.clear = clear;
    return Bind(bind, true);
}

bool KLRenderTargetBase::SlotBoundOnDevice(uint32_t slot) const {
    GfxDevice* device = MainDevice.device;
    GfxSurface* bound = nullptr;
    if (!device || !m_surfaces[slot] || device->GetRenderTarget(slot, &bound) != kGfxOk) return false;
    if (bound) bound->Release();
    return bound == m_surfaces[slot];
}

bool KLRenderTargetBase::IsBoundOnDevice() const {
    GfxDevice* device = MainDevice.device;
    if (!device || !m_colour[0] || !m_surfaces[0]) return true;  // nothing of its own to bind
    GfxSurface* bound = nullptr;
    if (device->GetRenderTarget(0, &bound) != kGfxOk) return true;
    const bool same = bound == m_surfaces[0];
    if (bound) bound->Release();
    return same;
}

GfxSurface* KLRenderTargetBase::TextureLevelFor(uint32_t slot) const {
    GfxDevice* device = MainDevice.device;
    KLTextureObjectBase* t = m_colour[slot];
    GfxCaps caps;
    if (!device || !t || device->GetDeviceCaps(&caps) != kGfxOk || !caps.drawIntoTextures) return nullptr;
    const KLTextureDescription& d = t->GetDescription();
    GfxBaseTexture* texture = DeviceTextureOf(t);
    if (d.multiSample || (m_readWhileDrawn & (1u << slot)) || !texture || BoundForReading(device, texture)) return nullptr;
    // Another begun target drawing for this texture on a pooled surface keeps it there: both draw into one surface.
    for (uint32_t i = 0; i < g_begunCount; ++i) {
        const KLRenderTargetBase* other = g_begun[i];
        if (other == this) continue;
        for (uint32_t j = 0; j < 4; ++j)
            if (other->m_surfaces[j] && !(other->m_textureSlots & (1u << j)) && DeviceTextureOf(other->m_colour[j]) == texture)
                return nullptr;
    }
    GfxSurface* level = nullptr;
    if (t->GetSurface(m_faces[slot], &level) != kGfxOk || !level) return nullptr;
    GfxSurfaceDesc sd;
    level->GetDesc(&sd);
    if (sd.width != d.width || sd.height != d.height || sd.format != d.format || sd.multiSampleType != 0 ||
        !(sd.usage & kGfxUsageRenderTarget)) {
        level->Release();
        return nullptr;
    }
    return level;
}

void KLRenderTargetBase::MoveSlotToSurface(uint32_t slot) {
    GfxDevice* device = MainDevice.device;
    const uint32_t bit = 1u << slot;
    if (!device || !(m_textureSlots & bit) || !m_colour[slot] || !m_surfaces[slot]) return;
    const KLTextureDescription& d = m_colour[slot]->GetDescription();
    GfxSurface* pooled = nullptr;
    // Without a pooled surface the slot keeps drawing into the texture.
    if (RenderSurfacePool().AcquireSurface(d.width, slot, d.height, d.format, 0, &pooled) != kGfxOk || !pooled) return;
    GfxSurface* level = m_surfaces[slot];
    device->StretchRect(level, nullptr, pooled, nullptr, kGfxTexfNone);
    GfxSurface* bound = nullptr;
    if (device->GetRenderTarget(slot, &bound) == kGfxOk && bound == level) {
        // Binding a target resets the viewport and scissor; the pass keeps its own.
        GfxViewport viewport;
        GfxRect scissor;
        const bool haveViewport = device->GetViewport(&viewport) == kGfxOk;
        const bool haveScissor = device->GetScissorRect(&scissor) == kGfxOk;
        device->SetRenderTarget(slot, pooled);
        if (haveViewport) device->SetViewport(&viewport);
        if (haveScissor) device->SetScissorRect(&scissor);
    }
    if (bound) bound->Release();
    ReleaseSurface(m_surfaces[slot]);
    m_surfaces[slot] = pooled;
    m_textureSlots &= ~bit;
}

GfxSurface* KLRenderTargetBase::SurfaceOfBegunTarget(uint32_t slot, const KLTextureDescription& d) const {
    for (uint32_t i = 0; i < g_begunCount; ++i) {
        const KLRenderTargetBase* other = g_begun[i];
        const KLTextureObjectBase* t = other->m_colour[slot];
        if (other == this || other->m_nesting == 0 || !t || !other->m_surfaces[slot]) continue;
        const KLTextureDescription& od = t->GetDescription();
        if (od.width == d.width && od.height == d.height && od.format == d.format && od.multiSample == d.multiSample) {
            other->m_surfaces[slot]->AddRef();
            return other->m_surfaces[slot];
        }
    }
    return nullptr;
}

void NoteTextureRead(GfxBaseTexture* texture) {
    if (!texture) return;
    // Only a texture the device draws into now is a read while drawn: a begun target bound again later while the
    // texture is still bound for reading moves then (PrepareColourSlot).
    bool drawnNow = false;
    for (uint32_t i = 0; i < g_begunCount && !drawnNow; ++i) {
        const KLRenderTargetBase* t = g_begun[i];
        if (t->m_nesting == 0) continue;
        for (uint32_t slot = 0; slot < 4 && !drawnNow; ++slot)
            drawnNow = (t->m_textureSlots & (1u << slot)) && DeviceTextureOf(t->m_colour[slot]) == texture &&
                       t->SlotBoundOnDevice(slot);
    }
    if (drawnNow) MoveTargetsOfTexture(texture);
}

void MoveTargetsOfTexture(GfxBaseTexture* texture) {
    for (uint32_t i = 0; i < g_begunCount; ++i) {
        KLRenderTargetBase* t = g_begun[i];
        if (!t->m_textureSlots || t->m_nesting == 0) continue;
        for (uint32_t slot = 0; slot < 4; ++slot)
            if ((t->m_textureSlots & (1u << slot)) && DeviceTextureOf(t->m_colour[slot]) == texture) {
                // What the pass drew or cleared before the read is in the texture already; from its next begin on
                // the slot draws into a surface of its own from the start.
                t->m_readWhileDrawn |= 1u << slot;
                t->MoveSlotToSurface(slot);
            }
    }
}

void KLRenderTargetBase::PrepareColourSlot(uint32_t slot, bool choose) {
    KLTextureObjectBase* t = m_colour[slot];
    const uint32_t bit = 1u << slot;
    if (!t) {
        ReleaseSurface(m_surfaces[slot]);
        m_textureSlots &= ~bit;
        return;
    }
    if (choose) {
        if (GfxSurface* level = TextureLevelFor(slot)) {
            ReleaseSurface(m_surfaces[slot]);
            m_surfaces[slot] = level;
            m_textureSlots |= bit;
            return;
        }
        if (m_textureSlots & bit) ReleaseSurface(m_surfaces[slot]);
        m_textureSlots &= ~bit;
    } else if (m_nesting > 0) {
        if ((m_textureSlots & bit) && m_surfaces[slot]) {
            // Binds its texture's level again, unless a pass that drew elsewhere left the texture bound for reading:
            // then what follows draws on a surface of its own.
            GfxDevice* device = MainDevice.device;
            GfxBaseTexture* texture = DeviceTextureOf(t);
            if (device && texture && BoundForReading(device, texture)) MoveTargetsOfTexture(texture);
            if (m_surfaces[slot]) return;
        }
    } else {
        // Bound while not begun: what it draws goes nowhere at an end, into the surface a begun target of the same
        // shape draws into (as the pool shares one surface per slot and shape), or else a pooled surface.
        ReleaseSurface(m_surfaces[slot]);
        m_textureSlots &= ~bit;
        if (GfxSurface* shared = SurfaceOfBegunTarget(slot, t->GetDescription())) {
            m_surfaces[slot] = shared;
            return;
        }
    }
    const KLTextureDescription& d = t->GetDescription();
    if (m_surfaces[slot]) {
        GfxSurfaceDesc sd;
        m_surfaces[slot]->GetDesc(&sd);
        if (sd.width == d.width && sd.height == d.height && sd.format == d.format && sd.multiSampleType == d.multiSample)
            return;
        ReleaseSurface(m_surfaces[slot]);
    }
    GfxResult r = RenderSurfacePool().AcquireSurface(d.width, slot, d.height, d.format, d.multiSample, &m_surfaces[slot]);
    if (r != kGfxOk) {
        char text[160];
        snprintf(text, sizeof text,
                 "Fatal error: CreateRenderTarget() Failed (%08x). Resolution or quality settings set too high?",
                 uint32_t(r));
        Fatal(text);
    }
}

void KLRenderTargetBase::PrepareDepthSurface() {
    if (!m_depthTexture && m_ownDepthFormat == 0) {
        ReleaseSurface(m_depthSurface);
        return;
    }
    if (m_depthSurface) {
        GfxSurfaceDesc sd;
        m_depthSurface->GetDesc(&sd);
        if (m_depthTexture) {
            const KLTextureDescription& d = m_depthTexture->GetDescription();
            if (!(sd.format == d.format && sd.width == d.width && sd.height == d.height && sd.multiSampleType == 0))
                ReleaseSurface(m_depthSurface);
        } else {
            m_ownDepthFormat = kGfxFmtD24S8;
            if (sd.format != kGfxFmtD24S8) ReleaseSurface(m_depthSurface);
        }
    }
    if (m_depthSurface) return;
    if (m_depthTexture) {
        VLBaseTexture* t = m_depthTexture->GetTexture();
        if (t && t->GetDeviceBaseTexture()) m_depthTexture->GetSurface(0, &m_depthSurface);
        return;
    }
    GfxDevice* device = MainDevice.device;
    if (!device || !m_colour[0]) return;
    const KLTextureDescription& d = m_colour[0]->GetDescription();
    GfxResult r = device->CreateDepthStencilSurface(d.width, d.height, kGfxFmtD24S8, 0, 0, 0, &m_depthSurface);
    if (r != kGfxOk) {
        m_depthSurface = nullptr;
        char text[200];
        snprintf(text, sizeof text,
                 "Fatal error: CreateDepthStencilSurface() Failed (%08x). Resolution or quality settings set too high? %s",
                 uint32_t(r), r == kGfxErrInvalidCall ? "Video card drivers out of date?" : "");
        Fatal(text);
    }
}

GfxResult KLRenderTargetBase::Bind(const KLBindRecord& bind) { return Bind(bind, false); }

GfxResult KLRenderTargetBase::Bind(const KLBindRecord& bind, bool outermost) {
    GfxDevice* device = MainDevice.device;
    if (!m_colour[0] || !device) return kGfxOk;
    for (uint32_t i = 0; i < 4; ++i) {
        PrepareColourSlot(i, outermost);
        if (i == 0 && !m_surfaces[0]) return kGfxErrInvalidCall;
        GfxResult r = device->SetRenderTarget(i, m_surfaces[i]);
        if (r != kGfxOk) return r;
    }
    uint32_t clearFlags = bind.clear.flags;
    if (bind.flags & kBindNoDepth) {
        device->SetDepthStencilSurface(nullptr);
        clearFlags &= ~kClearDepth;
    } else {
        PrepareDepthSurface();
        GfxResult r = device->SetDepthStencilSurface(m_depthSurface);
        if (r != kGfxOk) return r;
        if (!m_depthSurface) clearFlags &= ~kClearDepth;
    }
    uint32_t deviceFlags = 0;
    if (clearFlags & kClearColour) deviceFlags |= kGfxClearTarget;
    if (clearFlags & kClearDepth) deviceFlags |= kGfxClearZBuffer | kGfxClearStencil;
    if (!deviceFlags) return kGfxOk;
    return device->Clear(0, nullptr, deviceFlags, PackClearColour(bind.clear.colour), bind.clear.depth,
                         bind.clear.stencil);
}

void KLRenderTargetBase::CopySurfaces(KLTextureObjectBase* const textures[4]) {
    GfxDevice* device = MainDevice.device;
    if (!device) return;
    for (uint32_t i = 0; i < 4; ++i) {
        if (!textures[i] || !m_surfaces[i]) continue;
        GfxSurface* dst = nullptr;
        if (textures[i]->GetSurface(m_faces[i], &dst) != kGfxOk || !dst) continue;
        if (dst == m_surfaces[i]) {
            // The slot draws into this texture: it holds what was drawn; while begun, the rest goes elsewhere.
            dst->Release();
            if (m_nesting > 0) MoveSlotToSurface(i);
            continue;
        }
        device->StretchRect(m_surfaces[i], nullptr, dst, nullptr, kGfxTexfNone);
        dst->Release();
    }
}

void KLRenderTargetBase::End(uint32_t flags) {
    if (m_nesting == 0) return;
    if (--m_nesting != 0) return;
    NoteEnded(this);
    CurrentRenderTarget = nullptr;
    for (uint32_t stage = 0; stage < kTextureBindStages; ++stage) KLTextureManager::BindMain(stage, 0);
    if (!(flags & kEndNoResolve)) CopySurfaces(m_colour);
}

void KLRenderTargetBase::ResolveSurfaces(KLTextureObjectBase* const textures[4], KLTextureObjectBase** depthTexture) {
    if (textures) CopySurfaces(textures);
    if (depthTexture) *depthTexture = m_depthTexture;
}

void KLRenderTargetBase::DrawFullScreenQuad(const KLClearRecord& clear) {
    GfxDevice* device = MainDevice.device;
    if (!device || !m_colour[0]) return;
    const KLTextureDescription& d = m_colour[0]->GetDescription();
    const float w = float(d.width ? d.width : 1), h = float(d.height ? d.height : 1);
    const float quad[4][6] = {
        {-1 - 1 / w, 1 + 1 / h, 0, 1, 0, 0},
        {1 - 1 / w, 1 + 1 / h, 0, 1, 1, 0},
        {-1 - 1 / w, -1 + 1 / h, 0, 1, 0, 1},
        {1 - 1 / w, -1 + 1 / h, 0, 1, 1, 1},
    };
    GfxVertexDeclaration*& declaration = g_fullScreenQuadDeclaration;
    if (!declaration) {
        // Clip-space positions, for the caller's vertex shader.
        const GfxVertexElement elements[] = {{0, 0, kGfxDeclFloat4, kGfxDeclMethodDefault, kGfxUsagePosition, 0},
                                             {0, 16, kGfxDeclFloat2, kGfxDeclMethodDefault, kGfxUsageTexCoord, 0},
                                             kGfxDeclEnd};
        device->CreateVertexDeclaration(elements, &declaration);
    }
    Begin(clear);
    device->SetRenderState(kGfxRsZEnable, 0);
    if (declaration) device->SetVertexDeclaration(declaration);
    device->DrawPrimitiveUP(kGfxPtTriangleStrip, 2, quad, sizeof quad[0]);
    End(0);
    device->SetRenderState(kGfxRsZEnable, 1);
}

void ReleaseFullScreenQuadDeclaration() {
    if (g_fullScreenQuadDeclaration) g_fullScreenQuadDeclaration->Release();
    g_fullScreenQuadDeclaration = nullptr;
}

// ---- pools

GfxResult KLRenderSurfacePool::AcquireSurface(uint32_t width, uint32_t key, uint32_t height, uint32_t format,
                                              uint32_t multiSample, GfxSurface** surface) {
    if (!surface) return kGfxErrInvalidCall;
    for (uint32_t i = 0; i < m_count; ++i) {
        const GfxSurfaceDesc& d = m_descs[i];
        if (m_keys[i] == key && d.format == format && d.multiSampleType == multiSample && d.width == width &&
            d.height == height) {
            m_surfaces[i]->AddRef();
            if (*surface) (*surface)->Release();
            *surface = m_surfaces[i];
            return kGfxOk;
        }
    }
    if (m_count >= kCapacity) return kGfxErrCode14;
    GfxDevice* device = MainDevice.device;
    if (!device) return kGfxErrInvalidCall;
    GfxSurface* made = nullptr;
    GfxResult r = device->CreateRenderTarget(width, height, format, multiSample, 0, 0, &made);
    if (r != kGfxOk || !made) return r != kGfxOk ? r : kGfxErrInvalidCall;
    GfxSurfaceDesc& d = m_descs[m_count];
    d = GfxSurfaceDesc();
    d.format = format;
    d.multiSampleType = multiSample;
    d.width = width;
    d.height = height;
    m_keys[m_count] = key;
    m_surfaces[m_count++] = made;
    made->AddRef();
    if (*surface) (*surface)->Release();
    *surface = made;
    return kGfxOk;
}

int32_t KLRenderSurfacePool::ReleaseDeviceObjects(int32_t) {
    for (uint32_t i = 0; i < m_count; ++i) ReleaseSurface(m_surfaces[i]);
    m_count = 0;
    return 1;
}

GfxResult KLTexturePoolManager::AcquireTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                                               uint32_t format, uint32_t key, VLTexture** texture) {
    if (!texture) return kGfxErrInvalidCall;
    for (uint32_t i = 0; i < m_count; ++i) {
        const Record& r = m_records[i];
        if (r.format == format && r.usage == usage && r.levels == levels && r.width == width && r.height == height &&
            r.key == key && r.reserved == 0) {
            m_textures[i]->AddRef();
            if (*texture) (*texture)->Release();
            *texture = m_textures[i];
            return kGfxOk;
        }
    }
    if (m_count >= kCapacity) return kGfxErrCode14;
    VLTexture* made = nullptr;
    VLCreateTexture(width, height, levels, usage, format, kGfxPoolDefault, &made);
    if (!made) return kGfxErrCode487;
    m_textures[m_count] = made;
    m_records[m_count++] = Record{width, height, levels, usage, format, 0, key};
    made->AddRef();
    if (*texture) (*texture)->Release();
    *texture = made;
    return kGfxOk;
}

int32_t KLTexturePoolManager::ReleaseDeviceObjects(int32_t) {
    for (uint32_t i = 0; i < m_count; ++i) {
        if (m_textures[i]) m_textures[i]->Release();
        m_textures[i] = nullptr;
    }
    m_count = 0;
    return 1;
}
