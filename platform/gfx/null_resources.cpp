// Null backend: reference counting, images, surfaces, textures, buffers, declarations, shaders, queries and the
// swap chain.
#include "platform/gfx/null_resources.h"

#include <algorithm>
#include <cstring>

#include "app/core/console.h"
#include "platform/gfx/gfx_format.h"
#include "platform/gfx/null_device.h"

namespace gfx_null {

GfxResult Invalid(const char* what) {
    ConsolePrint("gfx: invalid call: %s\n", what);
    return kGfxErrInvalidCall;
}

// The object is deleted after the lock is left: the device's own lock is a member of the device.
uint32_t RefCounted::PublicRelease() {
    uint32_t n;
    bool gone = false;
    {
        ScopedLock lock(*m_lock);
        if (m_public == 0) return 0;
        n = --m_public;
        if (n == 0) {
            if (!m_publicGone) { m_publicGone = true; OnPublicZero(); }
            gone = m_internal == 0;
        }
    }
    if (gone) delete this;
    return n;
}

void RefCounted::InternalRelease() {
    bool gone;
    {
        ScopedLock lock(*m_lock);
        if (m_internal == 0) return;
        gone = --m_internal == 0 && m_public == 0;
    }
    if (gone) delete this;
}

// Surfaces.

uint32_t NullSurface::AddRef() {
    ScopedLock l(*m_lock);
    return m_container ? m_container->PublicAdd() : PublicAdd();
}

uint32_t NullSurface::Release() { return m_container ? m_container->PublicRelease() : PublicRelease(); }
uint32_t NullSurface::GetType() { return kGfxRtypeSurface; }
void NullSurface::PreLoad() {}

GfxResult NullSurface::GetDesc(GfxSurfaceDesc* d) {
    if (!d) return Invalid("GetDesc without a description");
    d->format = image.format; d->type = kGfxRtypeSurface; d->usage = m_usage; d->pool = m_pool;
    d->multiSampleType = multiSample; d->multiSampleQuality = 0; d->width = image.width; d->height = image.height;
    return kGfxOk;
}

GfxResult NullSurface::UnlockRect() {
    ScopedLock l(*m_lock);
    if (!m_locked) return Invalid("UnlockRect on a surface that is not locked");
    m_locked = false;
    if (m_lockedForWrite) m_device->SurfaceWritten(this);
    return kGfxOk;
}

void NullSurface::InternalAddShared() {
    if (m_container) m_container->InternalAdd();
    else InternalAdd();
}

void NullSurface::InternalReleaseShared() {
    if (m_container) m_container->InternalRelease();
    else InternalRelease();
}

GfxResult NullSurface::LockRect(GfxLockedRect* locked, const GfxRect* rect, uint32_t flags) {
    ScopedLock l(*m_lock);
    if (!locked) return Invalid("LockRect without a locked-rect record");
    if (!m_lockable) return Invalid("LockRect on a surface that cannot be locked");
    if (m_locked) return Invalid("LockRect on a surface already locked");
    GfxRect r{0, 0, int32_t(image.width), int32_t(image.height)};
    if (rect) {
        r = *rect;
        if (r.left < 0 || r.top < 0 || r.right > int32_t(image.width) || r.bottom > int32_t(image.height) ||
            r.left >= r.right || r.top >= r.bottom)
            return Invalid("LockRect rectangle outside the surface");
    }
    size_t offset;
    if (GfxIsCompressedFormat(image.format)) {
        if ((r.left & 3) || (r.top & 3)) return Invalid("LockRect rectangle not aligned to DXT blocks");
        offset = size_t(r.top / 4) * image.pitch + size_t(r.left / 4) * GfxGetFormatInfo(image.format).blockBytes;
    } else {
        offset = size_t(r.top) * image.pitch + size_t(r.left) * (GfxGetFormatInfo(image.format).bitsPerPixel / 8);
    }
    if (!(flags & kGfxLockReadOnly)) m_device->KeepPresented(this, false);
    m_device->SurfaceReading(this);
    locked->pitch = int32_t(image.pitch);
    // A discarding lock of the whole image hands out storage as it is: the caller writes every pixel.
    const bool discard = (flags & kGfxLockDiscard) && image.IsWhole(r);
    // A lock for reading leaves storage shared with a copy as it is.
    uint8_t* bits = discard                       ? image.Overwrite()
                    : (flags & kGfxLockReadOnly) ? const_cast<uint8_t*>(image.ReadData())
                                                 : image.Data();
    locked->bits = bits + offset;
    if (!(flags & kGfxLockReadOnly)) image.Written(r);
    m_locked = true;
    m_lockedForWrite = !(flags & kGfxLockReadOnly);
    return kGfxOk;
}

// Textures and cube textures: surfaces per face and level.

NullTextureBase::~NullTextureBase() {
    for (NullSurface* s : surfaces) delete s;
}

NullSurface* NullTextureBase::Surface(uint32_t face, uint32_t level) {
    if (face >= faces || level >= levels) return nullptr;
    return surfaces[face * levels + level];
}

GfxResult NullTextureBase::LevelDesc(uint32_t level, GfxSurfaceDesc* d) {
    NullSurface* s = Surface(0, level);
    if (!s || !d) return Invalid("GetLevelDesc level out of range");
    s->GetDesc(d);
    d->type = kGfxRtypeSurface;
    return kGfxOk;
}

GfxResult NullTextureBase::SurfaceRef(uint32_t face, uint32_t level, GfxSurface** out, const char* noOut,
                                      const char* outOfRange) {
    ScopedLock l(*m_lock);
    if (!out) return Invalid(noOut);
    *out = nullptr;
    NullSurface* s = Surface(face, level);
    if (!s) return Invalid(outOfRange);
    PublicAdd();
    *out = s;
    return kGfxOk;
}

GfxResult NullTextureBase::LockSurface(uint32_t face, uint32_t level, GfxLockedRect* locked, const GfxRect* rect,
                                       uint32_t flags, const char* outOfRange) {
    NullSurface* s = Surface(face, level);
    return s ? s->LockRect(locked, rect, flags) : Invalid(outOfRange);
}

GfxResult NullTextureBase::UnlockSurface(uint32_t face, uint32_t level, const char* outOfRange) {
    NullSurface* s = Surface(face, level);
    return s ? s->UnlockRect() : Invalid(outOfRange);
}

void NullTextureBase::Build(uint32_t w, uint32_t h) {
    bool lockable = (pool != kGfxPoolDefault || (usage & kGfxUsageDynamic)) &&
                    !(usage & (kGfxUsageRenderTarget | kGfxUsageDepthStencil));
    for (uint32_t f = 0; f < faces; ++f)
        for (uint32_t l = 0; l < levels; ++l) {
            auto* s = new NullSurface(m_device, m_lock, this, usage, pool, lockable);
            s->image.Init(format, GfxMipSize(w, l), GfxMipSize(h, l));
            surfaces.push_back(s);
        }
}

template <class Iface, uint32_t kType>
uint32_t NullTextureOf<Iface, kType>::AddRef() {
    ScopedLock l(*m_lock);
    return PublicAdd();
}

template <class Iface, uint32_t kType>
uint32_t NullTextureOf<Iface, kType>::Release() { return PublicRelease(); }
template <class Iface, uint32_t kType>
uint32_t NullTextureOf<Iface, kType>::GetType() { return kType; }
template <class Iface, uint32_t kType>
void NullTextureOf<Iface, kType>::PreLoad() {}
template <class Iface, uint32_t kType>
GfxDevice* NullTextureOf<Iface, kType>::GetDevice() { return DeviceIface(m_device); }
template <class Iface, uint32_t kType>
uint32_t NullTextureOf<Iface, kType>::GetLevelCount() { return levels; }
template <class Iface, uint32_t kType>
GfxResult NullTextureOf<Iface, kType>::GetLevelDesc(uint32_t level, GfxSurfaceDesc* d) { return LevelDesc(level, d); }

template class NullTextureOf<GfxTexture, kGfxRtypeTexture>;
template class NullTextureOf<GfxCubeTexture, kGfxRtypeCubeTexture>;

GfxResult NullTexture::GetSurfaceLevel(uint32_t level, GfxSurface** out) {
    return SurfaceRef(0, level, out, "GetSurfaceLevel without an out pointer", "GetSurfaceLevel level out of range");
}

GfxResult NullTexture::LockRect(uint32_t level, GfxLockedRect* locked, const GfxRect* rect, uint32_t flags) {
    return LockSurface(0, level, locked, rect, flags, "LockRect level out of range");
}

GfxResult NullTexture::UnlockRect(uint32_t level) { return UnlockSurface(0, level, "UnlockRect level out of range"); }

GfxResult NullCubeTexture::GetCubeMapSurface(uint32_t face, uint32_t level, GfxSurface** out) {
    return SurfaceRef(face, level, out, "GetCubeMapSurface without an out pointer",
                      "GetCubeMapSurface face or level out of range");
}

GfxResult NullCubeTexture::LockRect(uint32_t face, uint32_t level, GfxLockedRect* locked, const GfxRect* rect,
                                    uint32_t flags) {
    return LockSurface(face, level, locked, rect, flags, "LockRect face or level out of range");
}

GfxResult NullCubeTexture::UnlockRect(uint32_t face, uint32_t level) {
    return UnlockSurface(face, level, "UnlockRect face or level out of range");
}


NullTextureBase* AsTextureBase(GfxBaseTexture* t) {
    if (!t) return nullptr;
    if (t->GetType() == kGfxRtypeTexture) return static_cast<NullTexture*>(t);
    if (t->GetType() == kGfxRtypeCubeTexture) return static_cast<NullCubeTexture*>(t);
    return nullptr;
}

// Buffers.

GfxResult NullBuffer::DoLock(uint32_t offset, uint32_t size, void** data) {
    ScopedLock l(*m_lock);
    if (!data) return Invalid("Lock without an out pointer");
    *data = nullptr;
    if (locked) return Invalid("Lock on a buffer already locked");
    if (offset > bytes.size() || size > bytes.size() - offset) return Invalid("Lock range outside the buffer");
    *data = bytes.data() + offset;
    locked = true;
    lockOffset = offset;
    lockSize = size;
    return kGfxOk;
}

GfxResult NullBuffer::DoUnlock() {
    ScopedLock l(*m_lock);
    if (!locked) return Invalid("Unlock on a buffer that is not locked");
    locked = false;
    m_device->BufferWritten(this, lockOffset, lockSize);
    return kGfxOk;
}

template <class Iface, uint32_t kType>
uint32_t NullBufferOf<Iface, kType>::AddRef() {
    ScopedLock l(*m_lock);
    return PublicAdd();
}

template <class Iface, uint32_t kType>
uint32_t NullBufferOf<Iface, kType>::Release() { return PublicRelease(); }
template <class Iface, uint32_t kType>
uint32_t NullBufferOf<Iface, kType>::GetType() { return kType; }
template <class Iface, uint32_t kType>
void NullBufferOf<Iface, kType>::PreLoad() {}
template <class Iface, uint32_t kType>
GfxDevice* NullBufferOf<Iface, kType>::GetDevice() { return DeviceIface(m_device); }

template <class Iface, uint32_t kType>
GfxResult NullBufferOf<Iface, kType>::Lock(uint32_t offset, uint32_t size, void** data, uint32_t) {
    return DoLock(offset, size ? size : uint32_t(bytes.size()) - std::min<uint32_t>(offset, uint32_t(bytes.size())), data);
}

template <class Iface, uint32_t kType>
GfxResult NullBufferOf<Iface, kType>::Unlock() { return DoUnlock(); }

template class NullBufferOf<GfxVertexBuffer, kGfxRtypeVertexBuffer>;
template class NullBufferOf<GfxIndexBuffer, kGfxRtypeIndexBuffer>;

GfxResult NullVertexBuffer::GetDesc(GfxBufferDesc* d) {
    if (!d) return Invalid("GetDesc without a description");
    *d = {kGfxFmtVertexData, kGfxRtypeVertexBuffer, usage, pool, uint32_t(bytes.size()), format};
    return kGfxOk;
}

GfxResult NullIndexBuffer::GetDesc(GfxBufferDesc* d) {
    if (!d) return Invalid("GetDesc without a description");
    *d = {format, kGfxRtypeIndexBuffer, usage, pool, uint32_t(bytes.size()), 0};
    return kGfxOk;
}

// Declarations and shaders.

uint32_t NullDeclaration::AddRef() {
    ScopedLock l(*m_lock);
    return PublicAdd();
}

uint32_t NullDeclaration::Release() { return PublicRelease(); }

GfxResult NullDeclaration::GetDeclaration(GfxVertexElement* out, uint32_t* count) {
    if (!count) return Invalid("GetDeclaration without a count");
    uint32_t n = uint32_t(elements.size()) + 1;
    if (out) {
        if (*count < n) return Invalid("GetDeclaration buffer too small");
        std::copy(elements.begin(), elements.end(), out);
        out[n - 1] = kGfxDeclEnd;
    }
    *count = n;
    return kGfxOk;
}

template <class Iface>
uint32_t NullShader<Iface>::AddRef() {
    ScopedLock l(*m_lock);
    return PublicAdd();
}

template <class Iface>
uint32_t NullShader<Iface>::Release() { return PublicRelease(); }

template <class Iface>
GfxResult NullShader<Iface>::GetFunction(void* data, uint32_t* size) {
    if (!size) return Invalid("GetFunction without a size");
    if (data) {
        if (*size < code.size()) return Invalid("GetFunction buffer too small");
        std::memcpy(data, code.data(), code.size());
    }
    *size = uint32_t(code.size());
    return kGfxOk;
}

template class NullShader<GfxVertexShader>;
template class NullShader<GfxPixelShader>;

GfxDevice* NullSurface::GetDevice() { return m_device; }
GfxDevice* DeviceIface(NullDevice* dev) { return dev; }

void NullSurface::OnPublicZero() { if (countsForReset) m_device->CountDefault(-1); }
void NullTextureBase::OnPublicZero() { if (countsForReset) m_device->CountDefault(-1); }
void NullBuffer::OnPublicZero() { if (countsForReset) m_device->CountDefault(-1); }
void NullQuery::OnPublicZero() {
    m_device->Forget(this);
    if (countsForReset) m_device->CountDefault(-1);
}

// Queries.

uint32_t NullQuery::AddRef() {
    ScopedLock l(*m_lock);
    return PublicAdd();
}

uint32_t NullQuery::Release() { return PublicRelease(); }
uint32_t NullQuery::GetType() { return type; }
uint32_t NullQuery::GetDataSize() { return 4; }

GfxResult NullQuery::Issue(uint32_t flags) {
    ScopedLock l(*m_lock);
    if (type == kGfxQueryEvent) {
        if (flags != kGfxIssueEnd) return Invalid("Issue on an event query takes only the end marker");
        state = kIssued;
        m_device->Issued(this);
        return kGfxOk;
    }
    if (flags == kGfxIssueBegin) {
        pixels = 0;
        state = kBuilding;
        m_device->BeginOcclusion(this);
        return kGfxOk;
    }
    if (flags == kGfxIssueEnd) {
        if (state != kBuilding) { pixels = 0; }
        m_device->EndOcclusion(this);
        state = kIssued;
        m_device->Issued(this);
        return kGfxOk;
    }
    return Invalid("Issue with unknown flags");
}

GfxResult NullQuery::GetData(void* data, uint32_t size, uint32_t flags) {
    ScopedLock l(*m_lock);
    if (m_device->Lost()) return kGfxErrDeviceLost;
    if (data && size < 4) return Invalid("GetData buffer too small");
    if (state == kFresh) {
        if (type == kGfxQueryOcclusion) return Invalid("GetData on an occlusion query never issued");
        if (data) std::memset(data, 0, 4);
        return kGfxOk;
    }
    if (state == kBuilding) return Invalid("GetData on an occlusion query between begin and end");
    uint32_t v = 0;
    if (!m_device->QueryAnswer(this, (flags & kGfxGetDataFlush) != 0, &v)) return kGfxFalse;
    if (data) std::memcpy(data, &v, 4);
    return kGfxOk;
}

// The swap chain.

uint32_t NullSwapChain::AddRef() {
    ScopedLock l(*m_lock);
    return PublicAdd();
}

uint32_t NullSwapChain::Release() { return PublicRelease(); }

GfxResult NullSwapChain::Present(const GfxRect* src, const GfxRect* dst, void* window, const void* dirty, uint32_t flags) {
    if (flags != 0) return Invalid("Present flags must be 0");
    return m_device->Present(src, dst, window, dirty);
}

GfxResult NullSwapChain::GetBackBuffer(uint32_t index, uint32_t type, GfxSurface** surface) {
    return m_device->GetBackBuffer(0, index, type, surface);
}

GfxResult NullSwapChain::GetPresentParameters(GfxPresentParameters* pp) {
    if (!pp) return Invalid("GetPresentParameters without a record");
    ScopedLock l(*m_device->Lock());
    *pp = m_device->PresentParameters();
    return kGfxOk;
}

} // namespace gfx_null

void GfxNameShader(GfxPixelShader* shader, const char* name) {
    if (auto* s = dynamic_cast<gfx_null::NullShader<GfxPixelShader>*>(shader)) s->name = name ? name : "";
}
