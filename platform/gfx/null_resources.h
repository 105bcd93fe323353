#pragma once
// Null backend: the resource objects. Every resource keeps its contents in system memory.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "app/core/console.h"
#include "app/core/sync.h"
#include "platform/gfx/gfx_device.h"
#include "platform/gfx/gfx_format.h"

namespace gfx_null {

class NullDevice;

// Prints the reason and answers the invalid-call code.
GfxResult Invalid(const char* what);

// Reference counting shared by every object: the public count (AddRef/Release) and the device's own
// bindings. The object is freed when both are zero.
class RefCounted {
public:
    virtual ~RefCounted() = default;
    uint32_t PublicAdd() { return ++m_public; }
    uint32_t PublicRelease();
    void InternalAdd() { ++m_internal; }
    void InternalRelease();
    uint32_t PublicCount() const { return m_public; }

protected:
    // Called once when the public count reaches zero.
    virtual void OnPublicZero() {}
    CriticalSection* m_lock = nullptr;

private:
    uint32_t m_public = 1;
    uint32_t m_internal = 0;
    bool m_publicGone = false;
};

template <class T>
void Bind(T*& slot, T* value) {
    if (slot == value) return;
    if (value) value->InternalAdd();
    if (slot) slot->InternalRelease();
    slot = value;
}

// Pixels of one surface.
struct Image {
    uint32_t format = 0, width = 0, height = 0, pitch = 0;
    std::vector<uint8_t> bits;
    void Init(uint32_t f, uint32_t w, uint32_t h) {
        format = f; width = w; height = h;
        pitch = GfxFormatPitch(f, w);
        bits.assign(GfxSurfaceSize(f, w, h), 0);
    }
    uint8_t* Pixel(uint32_t x, uint32_t y) { return bits.data() + size_t(y) * pitch + size_t(x) * (GfxGetFormatInfo(format).bitsPerPixel / 8); }
};

class NullSurface;
class NullTextureBase;


class NullSurface final : public GfxSurface, public RefCounted {
public:
    NullSurface(NullDevice* dev, CriticalSection* lock, RefCounted* container, GfxResource* containerIface,
                uint32_t usage, uint32_t pool, bool lockable)
        : m_device(dev), m_container(container), m_containerIface(containerIface), m_usage(usage), m_pool(pool),
          m_lockable(lockable) { m_lock = lock; }

    uint32_t AddRef() override { ScopedLock l(*m_lock); return m_container ? m_container->PublicAdd() : PublicAdd(); }
    uint32_t Release() override { return m_container ? m_container->PublicRelease() : PublicRelease(); }
    uint32_t GetType() override { return kGfxRtypeSurface; }
    void PreLoad() override {}
    GfxDevice* GetDevice() override;
    GfxResult GetDesc(GfxSurfaceDesc* d) override {
        if (!d) return Invalid("GetDesc without a description");
        d->format = image.format; d->type = kGfxRtypeSurface; d->usage = m_usage; d->pool = m_pool;
        d->multiSampleType = multiSample; d->multiSampleQuality = 0; d->width = image.width; d->height = image.height;
        return kGfxOk;
    }
    GfxResult LockRect(GfxLockedRect* locked, const GfxRect* rect, uint32_t flags) override;
    GfxResult UnlockRect() override {
        ScopedLock l(*m_lock);
        if (!m_locked) return Invalid("UnlockRect on a surface that is not locked");
        m_locked = false;
        return kGfxOk;
    }
    // Internal references on a texture's surface hold the texture.
    void InternalAddShared() { if (m_container) m_container->InternalAdd(); else InternalAdd(); }
    void InternalReleaseShared() { if (m_container) m_container->InternalRelease(); else InternalRelease(); }

    uint32_t Usage() const { return m_usage; }
    uint32_t Pool() const { return m_pool; }
    bool Locked() const { return m_locked; }
    NullDevice* Device() const { return m_device; }

    Image image;
    uint32_t multiSample = 0;
    bool countsForReset = false;

protected:
    void OnPublicZero() override;

private:
    NullDevice* m_device;
    RefCounted* m_container;
    GfxResource* m_containerIface;
    uint32_t m_usage, m_pool;
    bool m_lockable;
    bool m_locked = false;
};

// The device as its interface; defined where NullDevice is complete.
GfxDevice* DeviceIface(NullDevice* dev);

class NullTextureBase : public RefCounted {
public:
    NullTextureBase(NullDevice* dev, CriticalSection* lock) : m_device(dev) { m_lock = lock; }
    ~NullTextureBase() override { for (NullSurface* s : surfaces) delete s; }
    NullSurface* Surface(uint32_t face, uint32_t level) {
        if (face >= faces || level >= levels) return nullptr;
        return surfaces[face * levels + level];
    }
    void Build(GfxResource* iface, uint32_t edgeW, uint32_t edgeH);
    GfxResult LevelDesc(uint32_t level, GfxSurfaceDesc* d, uint32_t type) {
        NullSurface* s = Surface(0, level);
        if (!s || !d) return Invalid("GetLevelDesc level out of range");
        s->GetDesc(d);
        d->type = kGfxRtypeSurface;
        (void)type;
        return kGfxOk;
    }
    // A public reference on surface (face, level); a reference on the surface is one on the texture.
    GfxResult SurfaceRef(uint32_t face, uint32_t level, GfxSurface** out, const char* noOut, const char* outOfRange) {
        ScopedLock l(*m_lock);
        if (!out) return Invalid(noOut);
        *out = nullptr;
        NullSurface* s = Surface(face, level);
        if (!s) return Invalid(outOfRange);
        PublicAdd();
        *out = s;
        return kGfxOk;
    }
    GfxResult LockSurface(uint32_t face, uint32_t level, GfxLockedRect* locked, const GfxRect* rect, uint32_t flags,
                          const char* outOfRange) {
        NullSurface* s = Surface(face, level);
        return s ? s->LockRect(locked, rect, flags) : Invalid(outOfRange);
    }
    GfxResult UnlockSurface(uint32_t face, uint32_t level, const char* outOfRange) {
        NullSurface* s = Surface(face, level);
        return s ? s->UnlockRect() : Invalid(outOfRange);
    }
    NullDevice* m_device;
    uint32_t width = 0, height = 0, levels = 0, usage = 0, format = 0, pool = 0, faces = 1;
    bool countsForReset = false;
    std::vector<NullSurface*> surfaces;

protected:
    void OnPublicZero() override;
};

// The calls a texture and a cube texture answer alike.
template <class Iface, uint32_t kType>
class NullTextureOf : public Iface, public NullTextureBase {
public:
    using NullTextureBase::NullTextureBase;
    uint32_t AddRef() override { ScopedLock l(*m_lock); return PublicAdd(); }
    uint32_t Release() override { return PublicRelease(); }
    uint32_t GetType() override { return kType; }
    void PreLoad() override {}
    GfxDevice* GetDevice() override { return DeviceIface(m_device); }
    uint32_t GetLevelCount() override { return levels; }
    GfxResult GetLevelDesc(uint32_t level, GfxSurfaceDesc* d) override { return LevelDesc(level, d, kType); }
};

class NullTexture final : public NullTextureOf<GfxTexture, kGfxRtypeTexture> {
public:
    using NullTextureOf::NullTextureOf;
    GfxResult GetSurfaceLevel(uint32_t level, GfxSurface** out) override {
        return SurfaceRef(0, level, out, "GetSurfaceLevel without an out pointer", "GetSurfaceLevel level out of range");
    }
    GfxResult LockRect(uint32_t level, GfxLockedRect* locked, const GfxRect* rect, uint32_t flags) override {
        return LockSurface(0, level, locked, rect, flags, "LockRect level out of range");
    }
    GfxResult UnlockRect(uint32_t level) override { return UnlockSurface(0, level, "UnlockRect level out of range"); }
};

class NullCubeTexture final : public NullTextureOf<GfxCubeTexture, kGfxRtypeCubeTexture> {
public:
    using NullTextureOf::NullTextureOf;
    GfxResult GetCubeMapSurface(uint32_t face, uint32_t level, GfxSurface** out) override {
        return SurfaceRef(face, level, out, "GetCubeMapSurface without an out pointer",
                          "GetCubeMapSurface face or level out of range");
    }
    GfxResult LockRect(uint32_t face, uint32_t level, GfxLockedRect* locked, const GfxRect* rect, uint32_t flags) override {
        return LockSurface(face, level, locked, rect, flags, "LockRect face or level out of range");
    }
    GfxResult UnlockRect(uint32_t face, uint32_t level) override {
        return UnlockSurface(face, level, "UnlockRect face or level out of range");
    }
};

NullTextureBase* AsTextureBase(GfxBaseTexture* t);

class NullBuffer : public RefCounted {
public:
    NullBuffer(NullDevice* dev, CriticalSection* lock) : m_device(dev) { m_lock = lock; }
    GfxResult DoLock(uint32_t offset, uint32_t size, void** data) {
        ScopedLock l(*m_lock);
        if (!data) return Invalid("Lock without an out pointer");
        *data = nullptr;
        if (locked) return Invalid("Lock on a buffer already locked");
        if (offset > bytes.size() || size > bytes.size() - offset) return Invalid("Lock range outside the buffer");
        *data = bytes.data() + offset;
        locked = true;
        return kGfxOk;
    }
    GfxResult DoUnlock() {
        ScopedLock l(*m_lock);
        if (!locked) return Invalid("Unlock on a buffer that is not locked");
        locked = false;
        return kGfxOk;
    }
    NullDevice* m_device;
    std::vector<uint8_t> bytes;
    uint32_t usage = 0, format = 0, pool = 0;
    bool locked = false;
    bool countsForReset = false;

protected:
    void OnPublicZero() override;
};

// The calls a vertex buffer and an index buffer answer alike.
template <class Iface, uint32_t kType>
class NullBufferOf : public Iface, public NullBuffer {
public:
    using NullBuffer::NullBuffer;
    uint32_t AddRef() override { ScopedLock l(*m_lock); return PublicAdd(); }
    uint32_t Release() override { return PublicRelease(); }
    uint32_t GetType() override { return kType; }
    void PreLoad() override {}
    GfxDevice* GetDevice() override { return DeviceIface(m_device); }
    GfxResult Lock(uint32_t offset, uint32_t size, void** data, uint32_t) override {
        return DoLock(offset, size ? size : uint32_t(bytes.size()) - std::min<uint32_t>(offset, uint32_t(bytes.size())), data);
    }
    GfxResult Unlock() override { return DoUnlock(); }
};

class NullVertexBuffer final : public NullBufferOf<GfxVertexBuffer, kGfxRtypeVertexBuffer> {
public:
    using NullBufferOf::NullBufferOf;
    GfxResult GetDesc(GfxBufferDesc* d) override {
        if (!d) return Invalid("GetDesc without a description");
        *d = {kGfxFmtVertexData, kGfxRtypeVertexBuffer, usage, pool, uint32_t(bytes.size()), format};
        return kGfxOk;
    }
};

class NullIndexBuffer final : public NullBufferOf<GfxIndexBuffer, kGfxRtypeIndexBuffer> {
public:
    using NullBufferOf::NullBufferOf;
    GfxResult GetDesc(GfxBufferDesc* d) override {
        if (!d) return Invalid("GetDesc without a description");
        *d = {format, kGfxRtypeIndexBuffer, usage, pool, uint32_t(bytes.size()), 0};
        return kGfxOk;
    }
};

class NullDeclaration final : public GfxVertexDeclaration, public RefCounted {
public:
    explicit NullDeclaration(CriticalSection* lock) { m_lock = lock; }
    uint32_t AddRef() override { ScopedLock l(*m_lock); return PublicAdd(); }
    uint32_t Release() override { return PublicRelease(); }
    GfxResult GetDeclaration(GfxVertexElement* out, uint32_t* count) override {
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
    std::vector<GfxVertexElement> elements;
};

template <class Iface>
class NullShader final : public Iface, public RefCounted {
public:
    explicit NullShader(CriticalSection* lock) { m_lock = lock; }
    uint32_t AddRef() override { ScopedLock l(*m_lock); return PublicAdd(); }
    uint32_t Release() override { return PublicRelease(); }
    GfxResult GetFunction(void* data, uint32_t* size) override {
        if (!size) return Invalid("GetFunction without a size");
        if (data) {
            if (*size < code.size()) return Invalid("GetFunction buffer too small");
            std::memcpy(data, code.data(), code.size());
        }
        *size = uint32_t(code.size());
        return kGfxOk;
    }
    std::vector<uint8_t> code;
};

class NullQuery final : public GfxQuery, public RefCounted {
public:
    NullQuery(NullDevice* dev, CriticalSection* lock, uint32_t type) : m_device(dev), type(type) { m_lock = lock; }
    uint32_t AddRef() override { ScopedLock l(*m_lock); return PublicAdd(); }
    uint32_t Release() override { return PublicRelease(); }
    uint32_t GetType() override { return type; }
    uint32_t GetDataSize() override { return 4; }
    GfxResult Issue(uint32_t flags) override;
    GfxResult GetData(void* data, uint32_t size, uint32_t flags) override;

    enum State { kFresh, kBuilding, kIssued, kDone };
    NullDevice* m_device;
    uint32_t type;
    State state = kFresh;
    uint32_t pixels = 0;
    bool countsForReset = true;

protected:
    void OnPublicZero() override;
};

class NullSwapChain final : public GfxSwapChain, public RefCounted {
public:
    NullSwapChain(NullDevice* dev, CriticalSection* lock) : m_device(dev) { m_lock = lock; }
    uint32_t AddRef() override { ScopedLock l(*m_lock); return PublicAdd(); }
    uint32_t Release() override { return PublicRelease(); }
    GfxResult Present(const GfxRect* src, const GfxRect* dst, void* window, const void* dirty, uint32_t flags) override;
    GfxResult GetBackBuffer(uint32_t index, uint32_t type, GfxSurface** surface) override;
    GfxResult GetPresentParameters(GfxPresentParameters* pp) override;
    NullDevice* m_device;
};

struct Stream {
    NullVertexBuffer* buffer = nullptr;
    uint32_t offset = 0, stride = 0, freq = 1;
};

} // namespace gfx_null
