#pragma once
// Deferred device objects: textures, cube textures, vertex and index buffers that any thread may create, lock and
// fill. Each keeps a system-memory copy and waits in its queue until the main thread's flush makes the device
// object. Releasing the last reference is deferred through the same queue, so device objects are only ever
// created and released on the main thread (render-target, depth-stencil and parameter-made cube textures are made
// at once on the creating thread). Reference counts are plain: one record is not referenced and released from
// two threads at once.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/gfx/gfx.h"

enum VLState : uint32_t { kVLPending = 0, kVLCreated = 1, kVLDead = 2 };

// Common base of the two deferred texture kinds (what the texture table and the bind path hold).
class VLBaseTexture : public GfxUnknown {
public:
    virtual int32_t QueryInterface(uint32_t iid, void** out);
    // 3 texture, 5 cube texture.
    virtual uint32_t GetType() = 0;
    // The device object, null while pending.
    virtual GfxBaseTexture* GetDeviceBaseTexture() = 0;
    virtual uint32_t GetState() const = 0;
    // Set when the device could not make the texture from its image file: the record stays pending for good.
    virtual bool CreationFailed() const = 0;

protected:
    ~VLBaseTexture() override = default;
};

class VLTexture final : public VLBaseTexture {
public:
    uint32_t AddRef() override;
    uint32_t Release() override;
    uint32_t GetType() override { return kGfxRtypeTexture; }
    GfxBaseTexture* GetDeviceBaseTexture() override { return m_texture; }
    uint32_t GetState() const override { return m_state; }
    bool CreationFailed() const override { return m_failed; }

    // While pending, level L of the system-memory copy with that level's pitch; once created, the device level.
    GfxResult LockRect(uint32_t level, GfxLockedRect* locked, uint32_t flags);
    GfxResult UnlockRect(uint32_t level);
    GfxResult GetLevelDesc(GfxSurfaceDesc* desc);
    // Makes the device texture at once when it does not exist yet; null surface and a failure when it cannot.
    GfxResult GetSurfaceLevel(uint32_t level, GfxSurface** surface);

    GfxTexture* GetDeviceTexture() const { return m_texture; }
    uint32_t GetWidth() const { return m_width; }
    uint32_t GetHeight() const { return m_height; }
    uint32_t GetLevels() const { return m_levels; }
    uint32_t GetUsage() const { return m_usage; }
    uint32_t GetFormat() const { return m_format; }
    uint32_t GetPool() const { return m_pool; }
    uint32_t GetBitsPerPixel() const { return m_bits; }
    size_t GetCopySize() const { return m_copySize; }
    bool HasCopy() const { return m_copy != nullptr; }
    bool IsFromFile() const { return m_fromFile != 0; }
    int32_t GetRefCount() const { return m_refs; }

    // The queue's processing step (main thread): 1 finished, 0 stays queued.
    int32_t Process();

private:
    friend GfxResult VLCreateTexture(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, VLTexture**);
    friend GfxResult VLCreateTextureFromFileInMemory(uint32_t, const void*, VLTexture**);
    friend struct VLQueueAccess;
    VLTexture() = default;
    ~VLTexture() override;
    size_t LevelOffset(uint32_t level) const;

    GfxTexture* m_texture = nullptr;
    uint32_t m_width = 0, m_height = 0, m_levels = 0, m_usage = 0, m_format = 0, m_pool = 0;
    uint32_t m_state = kVLPending;
    uint32_t m_locked = 0;
    int32_t m_refs = 1;
    uint32_t m_bits = 0;
    uint8_t* m_copy = nullptr;
    size_t m_copySize = 0;
    uint8_t m_fromFile = 0;
    bool m_failed = false;
};

class VLCubeTexture final : public VLBaseTexture {
public:
    uint32_t AddRef() override;
    uint32_t Release() override;
    uint32_t GetType() override { return kGfxRtypeCubeTexture; }
    GfxBaseTexture* GetDeviceBaseTexture() override { return m_texture; }
    uint32_t GetState() const override { return m_state; }
    bool CreationFailed() const override { return m_failed; }

    GfxCubeTexture* GetDeviceCubeTexture() const { return m_texture; }
    uint32_t GetEdge() const { return m_edge; }
    uint32_t GetLevels() const { return m_levels; }
    uint32_t GetFormat() const { return m_format; }
    int32_t GetRefCount() const { return m_refs; }
    int32_t Process();

private:
    friend GfxResult VLCreateCubeTexture(uint32_t, uint32_t, uint32_t, VLCubeTexture**);
    friend GfxResult VLCreateCubeTextureFromFileInMemory(const void*, uint32_t, VLCubeTexture**);
    friend struct VLQueueAccess;
    VLCubeTexture() = default;
    ~VLCubeTexture() override;
    void FreeFaces();

    GfxCubeTexture* m_texture = nullptr;
    uint32_t m_edge = 0, m_levels = 0, m_usage = 0, m_format = 0, m_pool = 0;
    uint32_t m_state = kVLPending;
    uint32_t m_locked = 0;
    int32_t m_refs = 1;
    uint32_t m_bits = 0;
    uint8_t* m_faces[kGfxCubeFaces] = {};
    size_t m_fileSize = 0;
    uint32_t m_fromFile = 0;
    bool m_failed = false;
};

enum VLQueueKind : uint32_t { kVLQueueTextures = 0, kVLQueueVertexBuffers = 1, kVLQueueIndexBuffers = 2,
                              kVLQueueCubeTextures = 3 };

// The life both buffer kinds share: a system-memory copy of `length` bytes until the flush makes the device
// buffer, which then takes the copy's bytes. `m_format` is the vertex format (FVF) of a vertex buffer and the
// index format of an index buffer.
template <class DeviceBuffer, uint32_t Kind>
class VLDeferredBuffer {
public:
    uint32_t AddRef();
    uint32_t Release();
    GfxResult Unlock();
    GfxResult GetDesc(GfxBufferDesc* desc);
    DeviceBuffer* GetDeviceBuffer() const { return m_buffer; }
    uint32_t GetState() const { return m_state; }
    uint32_t GetLength() const { return m_length; }
    int32_t Process();

protected:
    VLDeferredBuffer() = default;
    ~VLDeferredBuffer();
    // While pending the whole copy; once created `size` bytes of the device buffer (0 for all).
    GfxResult LockRange(uint32_t size, void** data, uint32_t flags);
    template <class Derived>
    static GfxResult Make(uint32_t length, uint32_t usage, uint32_t format, uint32_t pool, Derived** out);

    uint32_t m_length = 0, m_usage = 0, m_format = 0, m_pool = 0;
    uint32_t m_state = kVLPending;
    uint32_t m_locked = 0;
    int32_t m_refs = 1;
    DeviceBuffer* m_buffer = nullptr;
    uint8_t* m_copy = nullptr;
};

class VLVertexBuffer final : public VLDeferredBuffer<GfxVertexBuffer, kVLQueueVertexBuffers> {
public:
    GfxResult Lock(void** data, uint32_t flags) { return LockRange(0, data, flags); }

private:
    friend GfxResult VLCreateVertexBuffer(uint32_t, uint32_t, uint32_t, uint32_t, VLVertexBuffer**);
    friend VLDeferredBuffer;
    friend struct VLQueueAccess;
    VLVertexBuffer() = default;
    ~VLVertexBuffer() = default;
};

class VLIndexBuffer final : public VLDeferredBuffer<GfxIndexBuffer, kVLQueueIndexBuffers> {
public:
    GfxResult Lock(void** data, uint32_t size, uint32_t flags) { return LockRange(size, data, flags); }

private:
    friend GfxResult VLCreateIndexBuffer(uint32_t, uint32_t, uint32_t, uint32_t, VLIndexBuffer**);
    friend VLDeferredBuffer;
    friend struct VLQueueAccess;
    VLIndexBuffer() = default;
    ~VLIndexBuffer() = default;
};

// The device's in-memory image loader. The platform's image functions plug in here at start-up; while a hook is
// null, textures from image files cannot be made (creation reports it).
struct VLImageInfo {
    uint32_t width = 0, height = 0, levels = 0, format = 0;
    uint32_t type = kGfxRtypeTexture;  // kGfxRtypeCubeTexture for a cube image
};
// The graphics stand-in's image loader, the hooks' defaults.
GfxResult VLStandInImageInfo(const void* data, uint32_t size, VLImageInfo* info);
GfxResult VLStandInCreateTexture(GfxDevice* device, const void* data, uint32_t size, GfxTexture** out);
GfxResult VLStandInCreateCubeTexture(GfxDevice* device, const void* data, uint32_t size, GfxCubeTexture** out);
struct VLImageLoaderHooks {
    GfxResult (*getInfo)(const void* data, uint32_t size, VLImageInfo* info) = VLStandInImageInfo;
    GfxResult (*createTexture)(GfxDevice* device, const void* data, uint32_t size, GfxTexture** out) =
        VLStandInCreateTexture;
    GfxResult (*createCubeTexture)(GfxDevice* device, const void* data, uint32_t size, GfxCubeTexture** out) =
        VLStandInCreateCubeTexture;
};
extern VLImageLoaderHooks VLImageLoader;

// Bits per pixel of the formats deferred textures may have; 0 (with a message) for any other.
uint32_t GetFormatBitsPerPixel(uint32_t format);

// Creation: any thread. Results are device codes; the out pointer is null on failure.
GfxResult VLCreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, uint32_t format,
                          uint32_t pool, VLTexture** out);
GfxResult VLCreateManagedTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t format, VLTexture** out);
// An image file in memory (any format the device's image loader reads); its description is read at once.
GfxResult VLCreateTextureFromFileInMemory(uint32_t size, const void* data, VLTexture** out);
GfxResult VLCreateCubeTexture(uint32_t format, uint32_t edge, uint32_t levels, VLCubeTexture** out);
GfxResult VLCreateCubeTextureFromFileInMemory(const void* data, uint32_t size, VLCubeTexture** out);
GfxResult VLCreateIndexBuffer(uint32_t length, uint32_t usage, uint32_t format, uint32_t pool, VLIndexBuffer** out);
GfxResult VLCreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, uint32_t pool, VLVertexBuffer** out);

// Flushes: main thread. startTick is a ReadPerformanceCounterLow value; budgetMs of kVLNoBudget means no limit.
// Each returns the entries left in its queue.
constexpr uint32_t kVLNoBudget = 0xFFFFFFFFu;
int32_t FlushTextureQueue(uint32_t startTick, uint32_t budgetMs);
int32_t FlushVertexBufferQueue(uint32_t startTick, uint32_t budgetMs);
int32_t FlushIndexBufferQueue(uint32_t startTick, uint32_t budgetMs);
int32_t FlushCubeTextureQueue(uint32_t startTick, uint32_t budgetMs);
// The four in the frame's order with one budget each.
void FlushDeferredQueues(uint32_t startTick, uint32_t budgetMs);

// The overlay text's pending vertex buffers, in order: each is put on the vertex-buffer queue unless it is
// already there and loses one reference (plain decrement); the list is then empty.
void FlushPendingTextBuffers(std::vector<VLVertexBuffer*>& pending);

// The last flush's counters of one queue, the entries waiting, and the records alive (made and not yet freed).
struct VLQueueStats {
    uint32_t created = 0, released = 0;
    uint32_t queued = 0;
    uint32_t pending = 0;  // queued records whose device object is not made yet
    int32_t liveRecords = 0;
};
VLQueueStats GetVLQueueStats(uint32_t kind);
