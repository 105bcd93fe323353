#pragma once
// Null backend: the resource objects. Every resource keeps its contents in system memory.
#include <atomic>
#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/core/sync.h"
#include "platform/gfx/gfx_device.h"

namespace gfx_null {

class NullDevice;

// Prints the reason and answers the invalid-call code.
GfxResult Invalid(const char* what);

// What another backend keeps beside a null object (its own copy of the resource); freed with the object.
struct BackendObject {
    virtual ~BackendObject() = default;
};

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

    std::unique_ptr<BackendObject> backend;

protected:
    // Called once when the public count reaches zero.
    virtual void OnPublicZero() {}
    CriticalSection* m_lock = nullptr;

private:
    uint32_t m_public = 1;
    uint32_t m_internal = 0;
    bool m_publicGone = false;
};

// Binds value in slot with an internal reference, letting go of the one on the value it held.
template <class T>
void Bind(T*& slot, T* value) {
    if (slot == value) return;
    if (value) value->InternalAdd();
    if (slot) slot->InternalRelease();
    slot = value;
}

// Allocates without value-initialising, so storage about to be filled is not zeroed first.
template <class T>
struct UninitAllocator : std::allocator<T> {
    template <class U>
    struct rebind { using other = UninitAllocator<U>; };
    UninitAllocator() = default;
    template <class U>
    UninitAllocator(const UninitAllocator<U>&) {}
    template <class U>
    void construct(U* p) { ::new (static_cast<void*>(p)) U; }
    template <class U, class... A>
    void construct(U* p, A&&... a) { ::new (static_cast<void*>(p)) U(std::forward<A>(a)...); }
};

// Pixels of one surface. Outside the rectangle `dirty` every pixel holds the pixel `fill`; a fill of the whole
// image with that same pixel rewrites `dirty` alone. The storage is made when first needed: until then the image
// is `fill` everywhere (zero from Init, or a whole-image clear's pixel), so an image cleared before it is read
// is never zero-filled. Compressed images are only ever zero or wholly dirty.
// A copy of an image whose every pixel may differ from `fill` shares the source's storage, and so does an
// assignment of one image to another: the bytes are copied only when one of the sharers is written in part
// later, so a copy that nobody reads before it is wholly written again (a target's resolve, the present's copy)
// moves no bytes. A source dirty in part is copied in that part alone.
struct Image {
    uint32_t format = 0, width = 0, height = 0, pitch = 0;
    uint8_t fill[16] = {};
    GfxRect dirty;
    // Bytes the device has written into the storage (making it, fills and copies); for tests.
    uint64_t bytesWritten = 0;

    // Shape and format; no storage yet, every pixel zero.
    void Init(uint32_t f, uint32_t w, uint32_t h);
    uint32_t BytesPerPixel() const;
    size_t Size() const;
    bool HasStorage() const { return m_bits && !m_bits->empty(); }
    // The storage is another image's as well (a copy not yet written).
    bool SharesStorage() const { return m_bits && m_bits.use_count() > 1; }
    bool IsWhole(const GfxRect& r) const;
    // The storage, made and filled with `fill` when absent. A caller writing through it says where (Written).
    uint8_t* Data();
    // The storage for a write of every byte: made without filling, the whole image marked dirty.
    uint8_t* Overwrite();
    // Marks r as holding any pixels (a compressed image: all of it).
    void Written(const GfxRect& r);
    // The storage for reading only, made and filled like Data's but left shared.
    const uint8_t* ReadData();
    // A pixel for reading: from the storage, or `fill` while there is none.
    const uint8_t* At(uint32_t x, uint32_t y) const;
    // A pixel for writing, in storage made if need be; the caller marks it Written.
    uint8_t* Pixel(uint32_t x, uint32_t y);
    // Sets the bytes first..first+count-1 of every pixel of r (within the image) to those of px.
    void FillBytes(const GfxRect& r, const uint8_t* px, uint32_t first, uint32_t count);
    void Fill(const GfxRect& r, const uint8_t* px) { FillBytes(r, px, 0, BytesPerPixel()); }
    // Becomes a copy of src, an image of the same format and shape, copying only what src holds apart from
    // its `fill` and what this image held apart from that same pixel.
    void CopyFrom(const Image& src);

private:
    // Writes the bytes without bookkeeping.
    void RawFill(const GfxRect& r, const uint8_t* px, uint32_t first, uint32_t count);
    using Bytes = std::vector<uint8_t, UninitAllocator<uint8_t>>;
    // Storage of this image's own for writing: shared storage is copied first (keep) or replaced unfilled.
    uint8_t* Own(bool keep);
    std::shared_ptr<Bytes> m_bits;
};

class NullSurface final : public GfxSurface, public RefCounted {
public:
    NullSurface(NullDevice* dev, CriticalSection* lock, RefCounted* container, uint32_t usage, uint32_t pool,
                bool lockable)
        : m_device(dev), m_container(container), m_usage(usage), m_pool(pool), m_lockable(lockable) { m_lock = lock; }

    uint32_t AddRef() override;
    uint32_t Release() override;
    uint32_t GetType() override;
    void PreLoad() override;
    GfxDevice* GetDevice() override;
    GfxResult GetDesc(GfxSurfaceDesc* d) override;
    GfxResult LockRect(GfxLockedRect* locked, const GfxRect* rect, uint32_t flags) override;
    GfxResult UnlockRect() override;
    // Internal references on a texture's surface hold the texture.
    void InternalAddShared();
    void InternalReleaseShared();

    uint32_t Usage() const { return m_usage; }
    uint32_t Pool() const { return m_pool; }
    bool Locked() const { return m_locked; }
    bool Lockable() const { return m_lockable; }
    NullDevice* Device() const { return m_device; }
    // The texture the surface is a level of; null for a surface of its own.
    RefCounted* Container() const { return m_container; }

    Image image;
    uint32_t multiSample = 0;
    bool countsForReset = false;

protected:
    void OnPublicZero() override;

private:
    NullDevice* m_device;
    RefCounted* m_container;
    uint32_t m_usage, m_pool;
    bool m_lockable;
    bool m_locked = false;
    bool m_lockedForWrite = false;
};

// The device as its interface; defined where NullDevice is complete.
GfxDevice* DeviceIface(NullDevice* dev);

class NullTextureBase : public RefCounted {
public:
    NullTextureBase(NullDevice* dev, CriticalSection* lock) : m_device(dev) { m_lock = lock; }
    ~NullTextureBase() override;
    // Null for a face or level out of range.
    NullSurface* Surface(uint32_t face, uint32_t level);
    void Build(uint32_t edgeW, uint32_t edgeH);
    GfxResult LevelDesc(uint32_t level, GfxSurfaceDesc* d);
    // A public reference on surface (face, level); a reference on the surface is one on the texture.
    GfxResult SurfaceRef(uint32_t face, uint32_t level, GfxSurface** out, const char* noOut, const char* outOfRange);
    GfxResult LockSurface(uint32_t face, uint32_t level, GfxLockedRect* locked, const GfxRect* rect, uint32_t flags,
                          const char* outOfRange);
    GfxResult UnlockSurface(uint32_t face, uint32_t level, const char* outOfRange);

    NullDevice* m_device;
    uint32_t width = 0, height = 0, levels = 0, usage = 0, format = 0, pool = 0, faces = 1;
    bool countsForReset = false;
    std::vector<NullSurface*> surfaces;

protected:
    void OnPublicZero() override;
};

// The calls a texture and a cube texture answer alike; made for those two (null_resources.cpp).
template <class Iface, uint32_t kType>
class NullTextureOf : public Iface, public NullTextureBase {
public:
    using NullTextureBase::NullTextureBase;
    uint32_t AddRef() override;
    uint32_t Release() override;
    uint32_t GetType() override;
    void PreLoad() override;
    GfxDevice* GetDevice() override;
    uint32_t GetLevelCount() override;
    GfxResult GetLevelDesc(uint32_t level, GfxSurfaceDesc* d) override;
};

class NullTexture final : public NullTextureOf<GfxTexture, kGfxRtypeTexture> {
public:
    using NullTextureOf::NullTextureOf;
    GfxResult GetSurfaceLevel(uint32_t level, GfxSurface** out) override;
    GfxResult LockRect(uint32_t level, GfxLockedRect* locked, const GfxRect* rect, uint32_t flags) override;
    GfxResult UnlockRect(uint32_t level) override;
};

class NullCubeTexture final : public NullTextureOf<GfxCubeTexture, kGfxRtypeCubeTexture> {
public:
    using NullTextureOf::NullTextureOf;
    GfxResult GetCubeMapSurface(uint32_t face, uint32_t level, GfxSurface** out) override;
    GfxResult LockRect(uint32_t face, uint32_t level, GfxLockedRect* locked, const GfxRect* rect,
                       uint32_t flags) override;
    GfxResult UnlockRect(uint32_t face, uint32_t level) override;
};

// The null object behind a texture interface; null for anything else.
NullTextureBase* AsTextureBase(GfxBaseTexture* t);

class NullBuffer : public RefCounted {
public:
    NullBuffer(NullDevice* dev, CriticalSection* lock) : m_device(dev) { m_lock = lock; }
    GfxResult DoLock(uint32_t offset, uint32_t size, void** data);
    GfxResult DoUnlock();

    NullDevice* m_device;
    std::vector<uint8_t> bytes;
    uint32_t usage = 0, format = 0, pool = 0;
    bool locked = false;
    uint32_t lockOffset = 0, lockSize = 0;
    bool countsForReset = false;

protected:
    void OnPublicZero() override;
};

// The calls a vertex buffer and an index buffer answer alike; made for those two (null_resources.cpp).
template <class Iface, uint32_t kType>
class NullBufferOf : public Iface, public NullBuffer {
public:
    using NullBuffer::NullBuffer;
    uint32_t AddRef() override;
    uint32_t Release() override;
    uint32_t GetType() override;
    void PreLoad() override;
    GfxDevice* GetDevice() override;
    GfxResult Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags) override;
    GfxResult Unlock() override;
};

class NullVertexBuffer final : public NullBufferOf<GfxVertexBuffer, kGfxRtypeVertexBuffer> {
public:
    using NullBufferOf::NullBufferOf;
    GfxResult GetDesc(GfxBufferDesc* d) override;
};

class NullIndexBuffer final : public NullBufferOf<GfxIndexBuffer, kGfxRtypeIndexBuffer> {
public:
    using NullBufferOf::NullBufferOf;
    GfxResult GetDesc(GfxBufferDesc* d) override;
};

class NullDeclaration final : public GfxVertexDeclaration, public RefCounted {
public:
    explicit NullDeclaration(CriticalSection* lock) { m_lock = lock; }
    uint32_t AddRef() override;
    uint32_t Release() override;
    GfxResult GetDeclaration(GfxVertexElement* out, uint32_t* count) override;
    std::vector<GfxVertexElement> elements;
};

// A vertex or a pixel shader; made for those two (null_resources.cpp).
template <class Iface>
class NullShader final : public Iface, public RefCounted {
public:
    explicit NullShader(CriticalSection* lock) { m_lock = lock; }
    uint32_t AddRef() override;
    uint32_t Release() override;
    GfxResult GetFunction(void* data, uint32_t* size) override;
    std::vector<uint8_t> code;
    // The first float register of the inspection's clip-transform constant, for the name it was found by
    // (-1 the shader lacks it).
    std::string clipName;
    int32_t clipRegister = -1;
    bool clipLooked = false;
    std::string name;  // the developer's label (GfxNameShader), empty when none
};

class NullQuery final : public GfxQuery, public RefCounted {
public:
    NullQuery(NullDevice* dev, CriticalSection* lock, uint32_t type) : m_device(dev), type(type) { m_lock = lock; }
    uint32_t AddRef() override;
    uint32_t Release() override;
    uint32_t GetType() override;
    uint32_t GetDataSize() override;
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
    uint32_t AddRef() override;
    uint32_t Release() override;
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
