// Null backend: reference counting, locks, queries and the swap chain.
#include "platform/gfx/null_resources.h"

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


GfxResult NullSurface::LockRect(GfxLockedRect* locked, const GfxRect* rect, uint32_t) {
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
    locked->pitch = int32_t(image.pitch);
    locked->bits = image.bits.data() + offset;
    m_locked = true;
    return kGfxOk;
}

// Textures and cube textures: surfaces per face and level.

void NullTextureBase::Build(GfxResource* iface, uint32_t w, uint32_t h) {
    bool lockable = (pool != kGfxPoolDefault || (usage & kGfxUsageDynamic)) &&
                    !(usage & (kGfxUsageRenderTarget | kGfxUsageDepthStencil));
    for (uint32_t f = 0; f < faces; ++f)
        for (uint32_t l = 0; l < levels; ++l) {
            auto* s = new NullSurface(m_device, m_lock, this, iface, usage, pool, lockable);
            s->image.Init(format, GfxMipSize(w, l), GfxMipSize(h, l));
            surfaces.push_back(s);
        }
}


NullTextureBase* AsTextureBase(GfxBaseTexture* t) {
    if (!t) return nullptr;
    if (t->GetType() == kGfxRtypeTexture) return static_cast<NullTexture*>(t);
    if (t->GetType() == kGfxRtypeCubeTexture) return static_cast<NullCubeTexture*>(t);
    return nullptr;
}

GfxDevice* NullSurface::GetDevice() { return m_device; }
GfxDevice* DeviceIface(NullDevice* dev) { return dev; }

void NullSurface::OnPublicZero() { if (countsForReset) m_device->CountDefault(-1); }
void NullTextureBase::OnPublicZero() { if (countsForReset) m_device->CountDefault(-1); }
void NullBuffer::OnPublicZero() { if (countsForReset) m_device->CountDefault(-1); }
void NullQuery::OnPublicZero() {
    m_device->Forget(this);
    if (countsForReset) m_device->CountDefault(-1);
}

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
    if (state == kIssued && (flags & kGfxGetDataFlush)) state = kDone;
    if (state != kDone) return kGfxFalse;
    if (data) {
        uint32_t v = type == kGfxQueryOcclusion ? pixels : 1;
        std::memcpy(data, &v, 4);
    }
    return kGfxOk;
}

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
