#include "render/deferred_objects.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <type_traits>
#include <vector>

#include "app/core/console.h"
#include "app/core/sync.h"
#include "app/core/thread.h"
#include "platform/gfx/gfx.h"
#include "render/device_user.h"

VLImageLoaderHooks VLImageLoader;

GfxResult VLStandInImageInfo(const void* data, uint32_t size, VLImageInfo* info) {
    GfxImageInfo gi;
    GfxResult r = D3DXGetImageInfoFromFileInMemory(data, size, &gi);
    if (r != kGfxOk) return r;
    info->width = gi.width;
    info->height = gi.height;
    info->levels = gi.mipLevels;
    info->format = gi.format;
    info->type = gi.resourceType;
    return kGfxOk;
}

GfxResult VLStandInCreateTexture(GfxDevice* device, const void* data, uint32_t size, GfxTexture** out) {
    return D3DXCreateTextureFromFileInMemory(device, data, size, out);
}

GfxResult VLStandInCreateCubeTexture(GfxDevice* device, const void* data, uint32_t size, GfxCubeTexture** out) {
    return D3DXCreateCubeTextureFromFileInMemory(device, data, size, out);
}

// Frees a record that reached the dead state (the destructors are private: only the flushes free records).
struct VLQueueAccess {
    template <class T> static T* New() { return new (std::nothrow) T; }
    template <class T> static void Free(T* record) { delete record; }
};

namespace {

// The queues start at their planned capacities and grow beyond them rather than refuse an object.
struct DeferredQueues {
    CriticalSection queueLock;
    CriticalSection vertexLockLock, indexLockLock, textureLockLock;
    CriticalSection flushLock;
    std::vector<VLTexture*> textures;
    std::vector<VLVertexBuffer*> vertexBuffers;
    std::vector<VLIndexBuffer*> indexBuffers;
    std::vector<VLCubeTexture*> cubeTextures;
    uint32_t created[4] = {}, released[4] = {};
    std::atomic<int32_t> live[4] = {};
    DeferredQueues() {
        textures.reserve(4096);
        cubeTextures.reserve(4096);
        indexBuffers.reserve(4096);
        vertexBuffers.reserve(16384);
    }
};

DeferredQueues& Queues() {
    static DeferredQueues* q = new DeferredQueues;
    return *q;
}

template <class T>
void Enqueue(std::vector<T*>& queue, T* record) {
    ScopedLock lock(Queues().queueLock);
    if (std::find(queue.begin(), queue.end(), record) == queue.end()) queue.push_back(record);
}

GfxDevice* Device() { return MainDevice.device; }

bool IsTargetUsage(uint32_t usage) { return (usage & (kGfxUsageRenderTarget | kGfxUsageDepthStencil)) != 0; }

uint32_t MipEdge(uint32_t edge, uint32_t level) { return GfxMipSize(edge, level); }

// Copies rows of one level between two memory layouts.
void CopyRows(uint8_t* dst, uint32_t dstPitch, const uint8_t* src, uint32_t srcPitch, uint32_t rowBytes, uint32_t rows) {
    for (uint32_t y = 0; y < rows; ++y) memcpy(dst + size_t(y) * dstPitch, src + size_t(y) * srcPitch, rowBytes);
}

// A new record for an image file in memory, with the file's description and a copy of its bytes.
template <class T>
GfxResult NewFromImageFile(const char* caller, const void* data, uint32_t size, VLImageInfo* info, uint8_t** copy,
                           T** out) {
    if (!out) return kGfxErrInvalidCall;
    *out = nullptr;
    *copy = nullptr;
    if (!data || size == 0) return kGfxErrInvalidCall;
    GfxResult r = VLImageLoader.getInfo ? VLImageLoader.getInfo(data, size, info) : kGfxErrNotAvailable;
    if (r != kGfxOk) {
        ConsolePrint("%s: the image cannot be read (%08x)\n", caller, uint32_t(r));
        return r == kGfxErrNotAvailable ? r : kGfxErrInvalidData;
    }
    T* record = VLQueueAccess::New<T>();
    uint8_t* bytes = new (std::nothrow) uint8_t[size];
    if (!record || !bytes) {
        VLQueueAccess::Free(record);
        delete[] bytes;
        return kGfxErrOutOfVideoMemory;
    }
    memcpy(bytes, data, size);
    *copy = bytes;
    *out = record;
    return kGfxOk;
}

// Ends a pending record's step once the make step is past: with references left, the device object just made is
// loaded when managed and counted as created; with none, the record dies unmade. 0 (stays queued) while locked.
template <class Object>
int32_t SettlePending(uint32_t kind, int32_t refs, uint32_t locked, uint32_t pool, Object* object, uint32_t& state) {
    if (refs > 0) {
        if (pool == kGfxPoolManaged) object->PreLoad();
        ++Queues().created[kind];
        state = kVLCreated;
        return 1;
    }
    if (locked) return 0;
    state = kVLDead;
    return 1;
}

// Kills a created record whose references have all gone, releasing its device object (`what` names the record in
// the message about references held outside). 0 (stays queued) while locked.
template <class Object>
int32_t ReleaseCreated(uint32_t kind, const char* what, uint32_t locked, Object*& object, uint32_t& state) {
    if (locked) return 0;
    if (object) {
        uint32_t left = object->Release();
        if (left) ConsolePrint("%s: released with %u outside references left\n", what, left);
        object = nullptr;
        ++Queues().released[kind];
    }
    state = kVLDead;
    return 1;
}

template <class T>
int32_t FlushQueue(uint32_t kind, std::vector<T*>& queue, uint32_t startTick, uint32_t budgetMs) {
    DeferredQueues& q = Queues();
    q.created[kind] = q.released[kind] = 0;
    {
        ScopedLock lock(q.queueLock);
        if (queue.empty()) return 0;
    }
    if (!q.flushLock.TryEnter()) {
        ScopedLock lock(q.queueLock);
        return int32_t(queue.size());
    }
    std::vector<T*> local;
    {
        ScopedLock lock(q.queueLock);
        local.swap(queue);
    }
    const uint64_t ticksPerMs = std::max<uint64_t>(1, ReadPerformanceFrequency() / 1000);
    size_t i = 0;
    for (; i < local.size(); ++i) {
        if (budgetMs != kVLNoBudget) {
            uint32_t elapsed = uint32_t(ReadPerformanceCounterLow() - startTick) / uint32_t(ticksPerMs);
            if (elapsed >= budgetMs) break;
        }
        T* record = local[i];
        if (!record->Process()) break;
        if (record->GetState() == kVLDead) {
            VLQueueAccess::Free(record);
            --q.live[kind];
        }
    }
    int32_t left;
    {
        ScopedLock lock(q.queueLock);
        queue.insert(queue.end(), local.begin() + ptrdiff_t(i), local.end());
        left = int32_t(queue.size());
    }
    q.flushLock.Leave();
    return left;
}

}  // namespace

uint32_t GetFormatBitsPerPixel(uint32_t format) {
    switch (format) {
    case kGfxFmtA8R8G8B8: case kGfxFmtX8R8G8B8: case kGfxFmtA2R10G10B10: case kGfxFmtD24S8: case kGfxFmtR32F:
    case kGfxFmtDF24: case kGfxFmtINTZ: case kGfxFmtRAWZ:
        return 32;
    case kGfxFmtR5G6B5: case kGfxFmtA4R4G4B4: case kGfxFmtA1R5G5B5: case kGfxFmtDF16: case kGfxFmtV8U8:
        return 16;
    case kGfxFmtG32R32F: return 64;
    case kGfxFmtA32B32G32R32F: return 128;
    case kGfxFmtDXT5: case kGfxFmtDXT3: return 8;
    case kGfxFmtDXT1: return 4;
    default:
        ConsolePrint("GetFormatBitsPerPixel: format %u is not a deferred texture format\n", format);
        return 0;
    }
}

int32_t VLBaseTexture::QueryInterface(uint32_t, void**) { return 0; }

// ---- textures

VLTexture::~VLTexture() {
    delete[] m_copy;
    if (m_texture) m_texture->Release();
}

uint32_t VLTexture::AddRef() { return uint32_t(++m_refs); }

uint32_t VLTexture::Release() {
    Enqueue(Queues().textures, this);
    return uint32_t(--m_refs);
}

size_t VLTexture::LevelOffset(uint32_t level) const {
    size_t offset = 0;
    for (uint32_t l = 0; l < level; ++l) offset += GfxSurfaceSize(m_format, MipEdge(m_width, l), MipEdge(m_height, l));
    return offset;
}

GfxResult VLTexture::LockRect(uint32_t level, GfxLockedRect* locked, uint32_t flags) {
    ScopedLock lock(Queues().textureLockLock);
    if (!locked || m_locked || m_state == kVLDead) return kGfxErrInvalidCall;
    if (m_state == kVLPending) {
        if (!m_copy || m_fromFile || level >= m_levels) return kGfxErrInvalidCall;
        size_t offset = LevelOffset(level);
        if (offset + GfxSurfaceSize(m_format, MipEdge(m_width, level), MipEdge(m_height, level)) > m_copySize)
            return kGfxErrInvalidCall;
        locked->bits = m_copy + offset;
        locked->pitch = int32_t(GfxFormatPitch(m_format, MipEdge(m_width, level)));
    } else {
        if (!m_texture) return kGfxErrInvalidCall;
        GfxResult r = m_texture->LockRect(level, locked, nullptr, flags);
        if (r != kGfxOk) return r;
    }
    m_locked = 1;
    return kGfxOk;
}

GfxResult VLTexture::UnlockRect(uint32_t level) {
    ScopedLock lock(Queues().textureLockLock);
    if (!m_locked || m_state == kVLDead) return kGfxErrInvalidCall;
    if (m_state == kVLCreated && m_texture) {
        GfxResult r = m_texture->UnlockRect(level);
        if (r != kGfxOk) return r;
    }
    m_locked = 0;
    return kGfxOk;
}

GfxResult VLTexture::GetLevelDesc(GfxSurfaceDesc* desc) {
    if (!desc || m_state == kVLDead) return kGfxErrInvalidCall;
    if (m_state == kVLCreated && m_texture) return m_texture->GetLevelDesc(0, desc);
    desc->format = m_format;
    desc->type = kGfxRtypeTexture;
    desc->usage = m_usage;
    desc->pool = m_pool;
    desc->width = m_width;
    desc->height = m_height;
    return kGfxOk;
}

GfxResult VLTexture::GetSurfaceLevel(uint32_t level, GfxSurface** surface) {
    if (!surface) return kGfxErrInvalidCall;
    *surface = nullptr;
    if (!m_texture && m_state == kVLPending) Process();
    if (!m_texture) return kGfxErrInvalidCall;
    return m_texture->GetSurfaceLevel(level, surface);
}

// Under the lock the fills take, as the buffers' step.
int32_t VLTexture::Process() {
    ScopedLock lock(Queues().textureLockLock);
    GfxDevice* device = Device();
    if (m_state == kVLPending) {
        if (m_texture) return 0;
        if (m_refs > 0) {
            if (m_locked || !device) return 0;
            if (m_fromFile) {
                GfxResult r = VLImageLoader.createTexture
                                  ? VLImageLoader.createTexture(device, m_copy, uint32_t(m_copySize), &m_texture)
                                  : kGfxErrNotAvailable;
                if (r != kGfxOk || !m_texture) {
                    // The image cannot become a texture: it stays pending and black, and the queue moves on.
                    ConsolePrint("VLTexture: the device could not make a texture from its image (%08x)\n", uint32_t(r));
                    m_texture = nullptr;
                    m_failed = true;
                    delete[] m_copy;
                    m_copy = nullptr;
                    return 1;
                }
            } else {
                if (device->CreateTexture(m_width, m_height, m_levels, m_usage, m_format, m_pool, &m_texture) != kGfxOk)
                    return 0;
                if (!IsTargetUsage(m_usage) && m_copy) {
                    // Every level the copy holds, so mip levels filled before creation reach the device.
                    size_t offset = 0;
                    for (uint32_t l = 0; l < m_levels; ++l) {
                        uint32_t w = MipEdge(m_width, l), h = MipEdge(m_height, l);
                        size_t bytes = GfxSurfaceSize(m_format, w, h);
                        if (offset + bytes > m_copySize) break;
                        GfxLockedRect rect;
                        if (m_texture->LockRect(l, &rect, nullptr, 0) != kGfxOk) {
                            m_texture->Release();
                            m_texture = nullptr;
                            return 0;
                        }
                        uint32_t pitch = GfxFormatPitch(m_format, w);
                        CopyRows(static_cast<uint8_t*>(rect.bits), uint32_t(rect.pitch), m_copy + offset, pitch, pitch,
                                 GfxFormatRows(m_format, h));
                        m_texture->UnlockRect(l);
                        offset += bytes;
                    }
                }
            }
        }
        if (!SettlePending(kVLQueueTextures, m_refs, m_locked, m_pool, m_texture, m_state)) return 0;
        delete[] m_copy;
        m_copy = nullptr;
        return 1;
    }
    if (m_state == kVLCreated) {
        if (m_refs > 0) return 1;
        return ReleaseCreated(kVLQueueTextures, "VLTexture", m_locked, m_texture, m_state);
    }
    return 1;
}

GfxResult VLCreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, uint32_t format,
                          uint32_t pool, VLTexture** out) {
    if (!out) return kGfxErrInvalidCall;
    *out = nullptr;
    if (width == 0 || height == 0) return kGfxErrInvalidCall;
    VLTexture* t = new (std::nothrow) VLTexture;
    if (!t) return kGfxErrOutOfVideoMemory;
    t->m_width = width;
    t->m_height = height;
    t->m_levels = levels ? levels : GfxFullMipCount(width, height);
    t->m_usage = usage;
    t->m_format = format;
    t->m_pool = pool;
    t->m_bits = GetFormatBitsPerPixel(format);
    ++Queues().live[kVLQueueTextures];
    if (IsTargetUsage(usage)) {
        if (t->Process()) {
            *out = t;
            return kGfxOk;
        }
    } else {
        size_t size = 0;
        for (uint32_t l = 0; l < t->m_levels; ++l) size += GfxSurfaceSize(format, MipEdge(width, l), MipEdge(height, l));
        t->m_copy = new (std::nothrow) uint8_t[size]();
        if (!t->m_copy) {
            delete t;
            --Queues().live[kVLQueueTextures];
            return kGfxErrOutOfVideoMemory;
        }
        t->m_copySize = size;
    }
    Enqueue(Queues().textures, t);
    *out = t;
    return kGfxOk;
}

GfxResult VLCreateManagedTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t format, VLTexture** out) {
    return VLCreateTexture(width, height, levels, 0, format, kGfxPoolManaged, out);
}

GfxResult VLCreateTextureFromFileInMemory(uint32_t size, const void* data, VLTexture** out) {
    VLImageInfo info;
    uint8_t* copy = nullptr;
    GfxResult r = NewFromImageFile("VLCreateTextureFromFileInMemory", data, size, &info, &copy, out);
    if (r != kGfxOk) return r;
    VLTexture* t = *out;
    t->m_width = info.width;
    t->m_height = info.height;
    t->m_levels = info.levels;
    t->m_format = info.format;
    t->m_pool = kGfxPoolManaged;
    t->m_copy = copy;
    t->m_copySize = size;
    t->m_fromFile = 1;
    ++Queues().live[kVLQueueTextures];
    Enqueue(Queues().textures, t);
    *out = t;
    return kGfxOk;
}

// ---- cube textures

VLCubeTexture::~VLCubeTexture() {
    FreeFaces();
    if (m_texture) m_texture->Release();
}

void VLCubeTexture::FreeFaces() {
    for (uint8_t*& face : m_faces) {
        delete[] face;
        face = nullptr;
    }
}

uint32_t VLCubeTexture::AddRef() { return uint32_t(++m_refs); }

uint32_t VLCubeTexture::Release() {
    Enqueue(Queues().cubeTextures, this);
    return uint32_t(--m_refs);
}

int32_t VLCubeTexture::Process() {
    GfxDevice* device = Device();
    if (m_state == kVLPending) {
        if (m_texture) return 0;
        if (m_refs > 0) {
            if (m_locked || !device) return 0;
            if (m_fromFile) {
                GfxResult r = VLImageLoader.createCubeTexture
                                  ? VLImageLoader.createCubeTexture(device, m_faces[0], uint32_t(m_fileSize), &m_texture)
                                  : kGfxErrNotAvailable;
                if (r != kGfxOk || !m_texture) {
                    ConsolePrint("VLCubeTexture: the device could not make a cube texture from its image (%08x)\n",
                                 uint32_t(r));
                    m_texture = nullptr;
                    m_failed = true;
                    FreeFaces();
                    return 1;
                }
            } else {
                if (device->CreateCubeTexture(m_edge, m_levels, m_usage, m_format, m_pool, &m_texture) != kGfxOk)
                    return 0;
                if (!IsTargetUsage(m_usage)) {
                    uint32_t pitch = GfxFormatPitch(m_format, m_edge);
                    for (uint32_t f = 0; f < kGfxCubeFaces; ++f) {
                        if (!m_faces[f]) continue;
                        GfxLockedRect rect;
                        if (m_texture->LockRect(f, 0, &rect, nullptr, 0) != kGfxOk) continue;
                        CopyRows(static_cast<uint8_t*>(rect.bits), uint32_t(rect.pitch), m_faces[f], pitch, pitch,
                                 GfxFormatRows(m_format, m_edge));
                        m_texture->UnlockRect(f, 0);
                    }
                }
            }
        }
        if (!SettlePending(kVLQueueCubeTextures, m_refs, m_locked, m_pool, m_texture, m_state)) return 0;
        FreeFaces();
        return 1;
    }
    if (m_state == kVLCreated) {
        if (m_refs > 0) return m_texture ? 1 : 0;
        return ReleaseCreated(kVLQueueCubeTextures, "VLCubeTexture", m_locked, m_texture, m_state);
    }
    return 1;
}

GfxResult VLCreateCubeTexture(uint32_t format, uint32_t edge, uint32_t levels, VLCubeTexture** out) {
    if (!out) return kGfxErrInvalidCall;
    *out = nullptr;
    if (edge == 0) return kGfxErrInvalidCall;
    VLCubeTexture* t = new (std::nothrow) VLCubeTexture;
    if (!t) return kGfxErrOutOfVideoMemory;
    t->m_edge = edge;
    t->m_levels = levels;
    t->m_usage = kGfxUsageRenderTarget;
    t->m_format = format;
    t->m_pool = kGfxPoolDefault;
    t->m_bits = GetFormatBitsPerPixel(format);
    ++Queues().live[kVLQueueCubeTextures];
    if (!t->Process()) Enqueue(Queues().cubeTextures, t);
    *out = t;
    return kGfxOk;
}

GfxResult VLCreateCubeTextureFromFileInMemory(const void* data, uint32_t size, VLCubeTexture** out) {
    VLImageInfo info;
    uint8_t* copy = nullptr;
    GfxResult r = NewFromImageFile("VLCreateCubeTextureFromFileInMemory", data, size, &info, &copy, out);
    if (r != kGfxOk) return r;
    VLCubeTexture* t = *out;
    t->m_edge = info.width;
    t->m_levels = info.levels;
    t->m_format = info.format;
    t->m_pool = kGfxPoolManaged;
    t->m_faces[0] = copy;
    t->m_fileSize = size;
    t->m_fromFile = 1;
    ++Queues().live[kVLQueueCubeTextures];
    Enqueue(Queues().cubeTextures, t);
    *out = t;
    return kGfxOk;
}

// ---- buffers: the same life as a texture, with one copy of `length` bytes.

namespace {

template <uint32_t Kind>
using BufferRecord = std::conditional_t<Kind == kVLQueueVertexBuffers, VLVertexBuffer, VLIndexBuffer>;

template <uint32_t Kind>
std::vector<BufferRecord<Kind>*>& BufferQueue() {
    if constexpr (Kind == kVLQueueVertexBuffers) return Queues().vertexBuffers;
    else return Queues().indexBuffers;
}

template <uint32_t Kind>
CriticalSection& BufferLockLock() {
    if constexpr (Kind == kVLQueueVertexBuffers) return Queues().vertexLockLock;
    else return Queues().indexLockLock;
}

}  // namespace

template <class DeviceBuffer, uint32_t Kind>
VLDeferredBuffer<DeviceBuffer, Kind>::~VLDeferredBuffer() {
    delete[] m_copy;
    if (m_buffer) m_buffer->Release();
}

template <class DeviceBuffer, uint32_t Kind>
uint32_t VLDeferredBuffer<DeviceBuffer, Kind>::AddRef() {
    return uint32_t(++m_refs);
}

template <class DeviceBuffer, uint32_t Kind>
uint32_t VLDeferredBuffer<DeviceBuffer, Kind>::Release() {
    Enqueue(BufferQueue<Kind>(), static_cast<BufferRecord<Kind>*>(this));
    return uint32_t(--m_refs);
}

template <class DeviceBuffer, uint32_t Kind>
GfxResult VLDeferredBuffer<DeviceBuffer, Kind>::LockRange(uint32_t size, void** data, uint32_t flags) {
    ScopedLock lock(BufferLockLock<Kind>());
    if (!data || m_locked || m_state == kVLDead) return kGfxErrInvalidCall;
    if (m_state == kVLPending) {
        if (!m_copy) return kGfxErrInvalidCall;
        *data = m_copy;
    } else {
        if (!m_buffer) return kGfxErrInvalidCall;
        GfxResult r = m_buffer->Lock(0, size, data, flags);
        if (r != kGfxOk) return r;
    }
    m_locked = 1;
    return kGfxOk;
}

template <class DeviceBuffer, uint32_t Kind>
GfxResult VLDeferredBuffer<DeviceBuffer, Kind>::Unlock() {
    ScopedLock lock(BufferLockLock<Kind>());
    if (!m_locked || m_state == kVLDead) return kGfxErrInvalidCall;
    if (m_state == kVLCreated && m_buffer) {
        GfxResult r = m_buffer->Unlock();
        if (r != kGfxOk) return r;
    }
    m_locked = 0;
    return kGfxOk;
}

template <class DeviceBuffer, uint32_t Kind>
GfxResult VLDeferredBuffer<DeviceBuffer, Kind>::GetDesc(GfxBufferDesc* desc) {
    if (!desc) return kGfxErrInvalidCall;
    const bool vertex = Kind == kVLQueueVertexBuffers;
    desc->format = vertex ? kGfxFmtVertexData : m_format;
    desc->type = vertex ? kGfxRtypeVertexBuffer : kGfxRtypeIndexBuffer;
    desc->usage = m_usage;
    desc->pool = m_pool;
    desc->size = m_length;
    desc->fvf = vertex ? m_format : 0;
    return kGfxOk;
}

// Under the lock the fills take: a worker that locks a pending buffer is handed the copy, so the copy may not move
// into the device buffer and go away (nor the state change under the worker's unlock) while it is being filled.
template <class DeviceBuffer, uint32_t Kind>
int32_t VLDeferredBuffer<DeviceBuffer, Kind>::Process() {
    ScopedLock lock(BufferLockLock<Kind>());
    GfxDevice* device = Device();
    if (m_state == kVLPending) {
        if (m_buffer) return 0;
        if (m_refs > 0) {
            if (m_locked || !device) return 0;
            GfxResult r;
            if constexpr (Kind == kVLQueueVertexBuffers)
                r = device->CreateVertexBuffer(m_length, m_usage, m_format, m_pool, &m_buffer);
            else
                r = device->CreateIndexBuffer(m_length, m_usage, m_format, m_pool, &m_buffer);
            if (r != kGfxOk) return 0;
            void* data = nullptr;
            if (m_buffer->Lock(0, 0, &data, 0) != kGfxOk) {
                m_buffer->Release();
                m_buffer = nullptr;
                return 0;
            }
            if (m_copy) memcpy(data, m_copy, m_length);
            m_buffer->Unlock();
        }
        if (!SettlePending(Kind, m_refs, m_locked, m_pool, m_buffer, m_state)) return 0;
        delete[] m_copy;
        m_copy = nullptr;
        return 1;
    }
    if (m_state == kVLCreated) {
        if (!m_buffer) return 0;
        if (m_refs > 0) return 1;
        return ReleaseCreated(Kind, "deferred buffer", m_locked, m_buffer, m_state);
    }
    return 1;
}

template <class DeviceBuffer, uint32_t Kind>
template <class Derived>
GfxResult VLDeferredBuffer<DeviceBuffer, Kind>::Make(uint32_t length, uint32_t usage, uint32_t format, uint32_t pool,
                                                     Derived** out) {
    if (!out) return kGfxErrInvalidCall;
    *out = nullptr;
    if (length == 0) return kGfxErrInvalidCall;
    Derived* b = new (std::nothrow) Derived;
    uint8_t* copy = new (std::nothrow) uint8_t[length]();
    if (!b || !copy) {
        delete b;
        delete[] copy;
        return kGfxErrOutOfVideoMemory;
    }
    b->m_length = length;
    b->m_usage = usage;
    b->m_format = format;
    b->m_pool = pool;
    b->m_copy = copy;
    ++Queues().live[Kind];
    Enqueue(BufferQueue<Kind>(), b);
    *out = b;
    return kGfxOk;
}

template class VLDeferredBuffer<GfxVertexBuffer, kVLQueueVertexBuffers>;
template class VLDeferredBuffer<GfxIndexBuffer, kVLQueueIndexBuffers>;

GfxResult VLCreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, uint32_t pool, VLVertexBuffer** out) {
    return VLVertexBuffer::Make(length, usage, fvf, pool, out);
}

GfxResult VLCreateIndexBuffer(uint32_t length, uint32_t usage, uint32_t format, uint32_t pool, VLIndexBuffer** out) {
    return VLIndexBuffer::Make(length, usage, format, pool, out);
}

// ---- flushes

int32_t FlushTextureQueue(uint32_t startTick, uint32_t budgetMs) {
    return FlushQueue(kVLQueueTextures, Queues().textures, startTick, budgetMs);
}
int32_t FlushVertexBufferQueue(uint32_t startTick, uint32_t budgetMs) {
    return FlushQueue(kVLQueueVertexBuffers, Queues().vertexBuffers, startTick, budgetMs);
}
int32_t FlushIndexBufferQueue(uint32_t startTick, uint32_t budgetMs) {
    return FlushQueue(kVLQueueIndexBuffers, Queues().indexBuffers, startTick, budgetMs);
}
int32_t FlushCubeTextureQueue(uint32_t startTick, uint32_t budgetMs) {
    return FlushQueue(kVLQueueCubeTextures, Queues().cubeTextures, startTick, budgetMs);
}

void FlushDeferredQueues(uint32_t startTick, uint32_t budgetMs) {
    FlushTextureQueue(startTick, budgetMs);
    FlushVertexBufferQueue(startTick, budgetMs);
    FlushIndexBufferQueue(startTick, budgetMs);
    FlushCubeTextureQueue(startTick, budgetMs);
}

VLQueueStats GetVLQueueStats(uint32_t kind) {
    VLQueueStats s;
    if (kind > kVLQueueCubeTextures) return s;
    DeferredQueues& q = Queues();
    ScopedLock lock(q.queueLock);
    s.created = q.created[kind];
    s.released = q.released[kind];
    s.liveRecords = q.live[kind];
    auto count = [&s](const auto& records) {
        s.queued = uint32_t(records.size());
        for (const auto* r : records) s.pending += r->GetState() == kVLPending ? 1 : 0;
    };
    switch (kind) {
    case kVLQueueTextures: count(q.textures); break;
    case kVLQueueVertexBuffers: count(q.vertexBuffers); break;
    case kVLQueueIndexBuffers: count(q.indexBuffers); break;
    default: count(q.cubeTextures); break;
    }
    return s;
}

void FlushPendingTextBuffers(std::vector<VLVertexBuffer*>& pending) {
    // Release queues the buffer (once) under the deferred objects' lock and lowers its count.
    for (VLVertexBuffer* buffer : pending)
        if (buffer) buffer->Release();
    pending.clear();
}
