#include "render/texture_table.h"

#include <cstring>

#include "app/core/console.h"
#include "app/engine_frame.h"
#include "app/core/engine_locks.h"
#include "render/device_user.h"
#include "render/render_target.h"

std::atomic<uint32_t> KLTextureManager::GroupTag{0};
std::atomic<int32_t> KLTextureManager::PersistentMode{0};
CriticalSection KLTextureManager::FreeListLock;
CriticalSection KLTextureManager::LoadLock;
std::atomic<int32_t> SceneTextureSuppress{0};

namespace {

KLTextureEntry g_entries[kTextureTableSize];
uint32_t g_highWater = 0;
uint16_t g_freeStack[kTextureTableSize];
uint32_t g_freeCount = 0;
VLTexture* g_black = nullptr;
VLTexture* g_white = nullptr;

inline bool InTable(int32_t handle) { return handle >= 1 && handle <= int32_t(kTextureTableSize); }
inline KLTextureEntry& E(int32_t handle) { return g_entries[handle - 1]; }
inline bool IsLive(const KLTextureEntry& e) { return !(e.flags & kTexReleased); }

// Named entries by key, so that finding one does not scan the table: a chain of handles per bucket, in handle
// order, so that a lookup answers the lowest matching handle as a scan would. Entries without a name (key 0) are
// not indexed. Released entries stay in their chain until their handle is reused; lookups skip them.
constexpr uint32_t kKeyBuckets = 4096;
uint16_t g_keyBucket[kKeyBuckets] = {};
uint16_t g_keyNext[kTextureTableSize + 1] = {};  // by handle; 0 ends a chain
CriticalSection g_keyLock;

inline uint32_t BucketOf(uint32_t key) { return (key * 2654435761u) >> 20; }  // the top 12 bits

void Unindex(int32_t handle) {
    uint32_t key = E(handle).key;
    if (key == 0) return;
    uint16_t* link = &g_keyBucket[BucketOf(key)];
    while (*link && *link != handle) link = &g_keyNext[*link];
    if (*link) *link = g_keyNext[handle];
    g_keyNext[handle] = 0;
}

void Index(int32_t handle) {
    uint16_t* link = &g_keyBucket[BucketOf(E(handle).key)];
    while (*link && *link < handle) link = &g_keyNext[*link];
    g_keyNext[handle] = *link;
    *link = uint16_t(handle);
}

// The entry's key, kept in the index.
void SetEntryKey(int32_t handle, uint32_t key) {
    ScopedLock lock(g_keyLock);
    if (E(handle).key == key) return;
    Unindex(handle);
    E(handle).key = key;
    if (key) Index(handle);
}

// The lowest handle whose entry has the key and passes match; match may change the entry (a reference) and runs
// under the index lock. Key 0 is searched by a scan of the table.
template <class Match>
int32_t FirstWithKey(uint32_t key, Match match) {
    if (key == 0) {
        for (uint32_t h = 1; h <= g_highWater; ++h)
            if (g_entries[h - 1].key == 0 && match(g_entries[h - 1])) return int32_t(h);
        return 0;
    }
    ScopedLock lock(g_keyLock);
    for (uint16_t h = g_keyBucket[BucketOf(key)]; h; h = g_keyNext[h]) {
        KLTextureEntry& e = E(h);
        if (e.key == key && match(e)) return h;
    }
    return 0;
}

void ClearEntry(int32_t handle) {
    SetEntryKey(handle, 0);
    KLTextureEntry& e = E(handle);
    e.groupTag = e.flags = e.user = 0;
    e.width = e.height = 0;
    e.reserved = 0.0f;
    e.levels = 0;
    e.texture = nullptr;
    e.refs.store(0);
    e.animation = nullptr;
    e.source = 0;
}

// Gives a main-device stage its texture unless the device holds it there already. The device's own binding is
// the one asked: every drawer (movies, post effects, the Flash player) may set a stage directly.
void SetMainStageTexture(GfxDevice* device, uint32_t stage, GfxBaseTexture* deviceTexture) {
    GfxBaseTexture* bound = nullptr;
    const bool asked = device->GetTexture(stage, &bound) == kGfxOk;
    if (bound) bound->Release();
    if (asked && bound == deviceTexture) return;
    NoteTextureRead(deviceTexture);
    device->SetTexture(stage, deviceTexture);
}

}  // namespace

int32_t KLTextureManager::AllocateEntry() {
    int32_t handle = 0;
    {
        ScopedLock lock(FreeListLock);
        if (g_freeCount > 0) handle = g_freeStack[--g_freeCount];
        else if (g_highWater < kTextureTableSize) handle = int32_t(++g_highWater);
    }
    if (handle == 0) {
        ConsolePrint("KLTextureManager: the texture table is full (%u entries)\n", kTextureTableSize);
        return 0;
    }
    ClearEntry(handle);
    E(handle).refs.store(1);
    return handle;
}

void KLTextureManager::FreeEntry(int32_t handle) {
    if (!InTable(handle)) return;
    ScopedLock lock(FreeListLock);
    KLTextureEntry& e = E(handle);
    if ((e.flags & kTexReleased) && e.refs.load() == 0) {
        // Already on the free stack: a second push would hand the handle out twice.
        for (uint32_t i = 0; i < g_freeCount; ++i)
            if (g_freeStack[i] == handle) return;
    }
    e.flags |= kTexReleased;
    e.refs.store(0);
    if (g_freeCount < kTextureTableSize) g_freeStack[g_freeCount++] = uint16_t(handle);
}

int32_t KLTextureManager::Release(int32_t handle) {
    if (!InTable(handle)) return 0;
    KLTextureEntry& e = E(handle);
    if (e.flags & (kTexReleased | kTexPersistent)) return 1;
    if (e.refs.fetch_sub(1) - 1 > 0) return 1;
    KLTextureAnimation* anim = e.animation;
    e.animation = nullptr;
    if (anim && !(e.flags & kTexShared)) {
        for (uint32_t i = 0; i < anim->frameCount && i < kTextureAnimMaxFrames; ++i)
            if (anim->frames[i] != handle) Release(anim->frames[i]);
        delete anim;
    }
    int32_t source = (e.flags & kTexShared) ? e.source : 0;
    ReleaseTextureLocked(handle);
    FreeEntry(handle);
    if (source && source != handle) Release(source);
    return 1;
}

int32_t KLTextureManager::AddRef(int32_t handle) {
    if (!InTable(handle) || !IsLive(E(handle))) return 0;
    return E(handle).refs.fetch_add(1) + 1;
}

int32_t KLTextureManager::DropRef(int32_t handle) {
    if (!InTable(handle) || !IsLive(E(handle))) return 0;
    return E(handle).refs.fetch_sub(1) - 1;
}

uint32_t KLTextureManager::GetKey(int32_t handle) {
    if (!InTable(handle) || !IsLive(E(handle))) return 0;
    return E(handle).key;
}

int32_t KLTextureManager::IsUsable(int32_t handle) {
    if (!InTable(handle)) return 0;
    const KLTextureEntry& e = E(handle);
    return IsLive(e) && !(e.flags & kTexShared) ? 1 : 0;
}

int32_t KLTextureManager::HasAlpha(int32_t handle) { return IsFlagged(handle, kTexHasAlpha); }

int32_t KLTextureManager::IsFlagged(int32_t handle, uint32_t flag) {
    return InTable(handle) && (E(handle).flags & flag) ? 1 : 0;
}

void KLTextureManager::SetPersistent(int32_t handle) {
    if (InTable(handle) && IsLive(E(handle))) E(handle).flags |= kTexPersistent;
}

void KLTextureManager::SetKey(int32_t handle, uint32_t key) {
    if (InTable(handle)) SetEntryKey(handle, key);
}

int32_t KLTextureManager::FindByKey(uint32_t key) {
    return FirstWithKey(key, [](const KLTextureEntry& e) { return IsLive(e); });
}

int32_t KLTextureManager::FindByKeyAndAddRef(uint32_t key) {
    return FirstWithKey(key, [](KLTextureEntry& e) {
        if (e.flags & (kTexReleased | kTexShared)) return false;
        e.refs.fetch_add(1);
        return true;
    });
}

int32_t KLTextureManager::FindLoaded(uint32_t key) {
    return FirstWithKey(key, [](const KLTextureEntry& e) { return !(e.flags & (kTexReleased | kTexNormalMap)); });
}

int32_t KLTextureManager::FindSameKindAndAddRef(uint32_t key, uint32_t flags) {
    return FirstWithKey(key, [flags](KLTextureEntry& e) {
        if ((e.flags & (kTexReleased | kTexShared)) || (e.flags & kTexNormalMap) != (flags & kTexNormalMap))
            return false;
        e.refs.fetch_add(1);
        return true;
    });
}

int32_t KLTextureManager::RegisterTexture(VLBaseTexture* texture) {
    int32_t handle = AllocateEntry();
    if (!handle) return 0;
    KLTextureEntry& e = E(handle);
    e.groupTag = GroupTag.load();
    e.flags = PersistentMode.load() ? kTexPersistent : 0;
    e.texture = texture;
    if (texture && texture->GetType() == kGfxRtypeTexture) {
        auto* t = static_cast<VLTexture*>(texture);
        e.width = uint16_t(t->GetWidth());
        e.height = uint16_t(t->GetHeight());
        e.levels = t->GetLevels();
    }
    return handle;
}

void KLTextureManager::ReleaseTexture(int32_t handle) {
    if (!InTable(handle)) return;
    KLTextureEntry& e = E(handle);
    if (e.flags & (kTexReleased | kTexShared)) return;
    if (e.texture) e.texture->Release();
    e.texture = nullptr;
    e.reserved = 0.0f;
}

void KLTextureManager::ReleaseTextureLocked(int32_t handle) {
    ScopedLock lock(GlobalFrameLock);
    ReleaseTexture(handle);
}

KLTextureEntry* KLTextureManager::GetEntry(int32_t handle) { return InTable(handle) ? &E(handle) : nullptr; }

uint32_t KLTextureManager::HighWater() { return g_highWater; }

void KLTextureManager::Bind(GfxDevice* device, uint32_t stage, int32_t handle) {
    if (!device || handle < 0 || handle > int32_t(g_highWater)) return;
    VLBaseTexture* texture = g_black;
    if (handle > 0) {
        const KLTextureEntry& e = E(handle);
        if (IsLive(e) && e.texture) texture = e.texture;
    }
    GfxBaseTexture* deviceTexture = texture ? texture->GetDeviceBaseTexture() : nullptr;
    if (device != MainDevice.device) {
        device->SetTexture(stage, deviceTexture);
        return;
    }
    SetMainStageTexture(device, stage, deviceTexture);
}

void KLTextureManager::BindMain(uint32_t stage, int32_t handle) { Bind(MainDevice.device, stage, handle); }

void KLTextureManager::BindDeviceTexture(uint32_t stage, VLBaseTexture* texture) {
    GfxDevice* device = MainDevice.device;
    if (!device) return;
    SetMainStageTexture(device, stage, texture ? texture->GetDeviceBaseTexture() : nullptr);
}

int32_t KLTextureManager::UploadLevels(VLTexture* texture, uint32_t levels, const uint32_t* widths,
                                       const uint32_t* heights, const uint32_t* const* pixels) {
    if (!texture || !widths || !heights || !pixels) return 0;
    ScopedLock lock(GlobalFrameLock);
    for (uint32_t l = 0; l < levels; ++l) {
        GfxSurface* surface = nullptr;
        if (texture->GetSurfaceLevel(l, &surface) != kGfxOk || !surface) return 0;
        GfxSurfaceDesc desc;
        surface->GetDesc(&desc);
        GfxLockedRect rect;
        if (desc.format != kGfxFmtA8R8G8B8 && desc.format != kGfxFmtX8R8G8B8) {
            ConsolePrint("UploadLevels: level %u is not a 32-bit surface\n", l);
            surface->Release();
            return 0;
        }
        if (surface->LockRect(&rect, nullptr, 0) != kGfxOk) {
            surface->Release();
            return 0;
        }
        uint32_t w = widths[l] < desc.width ? widths[l] : desc.width;
        uint32_t h = heights[l] < desc.height ? heights[l] : desc.height;
        for (uint32_t y = 0; y < h; ++y)
            memcpy(static_cast<uint8_t*>(rect.bits) + size_t(y) * uint32_t(rect.pitch), pixels[l] + size_t(y) * widths[l],
                   size_t(w) * 4);
        surface->UnlockRect();
        surface->Release();
    }
    return 1;
}

int32_t KLTextureManager::UploadImage(VLTexture* texture, const uint32_t* pixels, uint32_t width, uint32_t height,
                                      int32_t discard) {
    if (!texture || !pixels) return 0;
    GfxLockedRect rect;
    if (texture->LockRect(0, &rect, discard ? kGfxLockDiscard : 0) != kGfxOk) return 0;
    if (width > texture->GetWidth()) width = texture->GetWidth();
    if (height > texture->GetHeight()) height = texture->GetHeight();
    for (uint32_t y = 0; y < height; ++y)
        memcpy(static_cast<uint8_t*>(rect.bits) + size_t(y) * uint32_t(rect.pitch), pixels + size_t(y) * width,
               size_t(width) * 4);
    texture->UnlockRect(0);
    return 1;
}

int32_t KLTextureManager::CreateAnimation(uint32_t flags, int32_t handle, float rateValue) {
    if (!InTable(handle) || !IsLive(E(handle))) return 0;
    KLTextureEntry& e = E(handle);
    if (e.animation) return 1;
    auto* anim = new (std::nothrow) KLTextureAnimation;
    if (!anim) return 0;
    anim->mode = (flags & kTexAnimPingPong) ? kTexAnimModePingPong
                 : (flags & kTexAnimHold)   ? kTexAnimModeHold
                 : (flags & kTexAnimLoop)   ? kTexAnimModeLoop
                                            : kTexAnimModeNone;
    anim->frameCount = 1;
    anim->frames[0] = handle;
    anim->rate = rateValue != 0.0f ? 100.0f / rateValue : 0.0f;
    e.animation = anim;
    return 0;
}

void KLTextureManager::AddAnimationFrame(int32_t handle, int32_t frameHandle) {
    if (!InTable(handle)) return;
    KLTextureAnimation* anim = E(handle).animation;
    if (!anim || anim->frameCount >= kTextureAnimMaxFrames) return;
    anim->frames[anim->frameCount++] = frameHandle;
    anim->firstFrame = 0;
    anim->lastFrame = anim->frameCount - 1;
}

int32_t KLTextureManager::CreateDefaultTextures() {
    const uint32_t colours[2] = {0xFF000000u, 0xFFFFFFFFu};
    VLTexture** slots[2] = {&g_black, &g_white};
    for (int i = 0; i < 2; ++i) {
        if (*slots[i]) continue;
        if (VLCreateTexture(1, 1, 1, 0, kGfxFmtA8R8G8B8, kGfxPoolManaged, slots[i]) != kGfxOk) return 0;
        UploadImage(*slots[i], &colours[i], 1, 1, 0);
    }
    return 1;
}

void KLTextureManager::ReleaseDefaultTextures() {
    if (g_black) g_black->Release();
    if (g_white) g_white->Release();
    g_black = g_white = nullptr;
}

VLTexture* KLTextureManager::BlackTexture() { return g_black; }
VLTexture* KLTextureManager::WhiteTexture() { return g_white; }

void KLTextureManager::ResetTable() {
    for (uint32_t h = 1; h <= g_highWater; ++h) {
        KLTextureEntry& e = g_entries[h - 1];
        if (!IsLive(e)) continue;
        e.flags &= ~kTexPersistent;
        e.refs.store(1);
        Release(int32_t(h));
    }
    ScopedLock lock(FreeListLock);
    for (uint32_t h = 1; h <= kTextureTableSize; ++h) ClearEntry(int32_t(h));
    g_highWater = 0;
    g_freeCount = 0;
}

void TextureAnimStepper::Init(int32_t last, int32_t stepMode) {
    firstFrame = currentFrame = 0;
    lastFrame = last;
    mode = stepMode;
    lastStepTime = EngineTimeCounter;
}

int32_t TextureAnimStepper::Step(uint32_t frameTime, int32_t frameCount) {
    if (frameCount < 2) return 0;
    if (firstFrame > frameCount - 1) firstFrame = frameCount - 1;
    if (lastFrame > frameCount - 1) lastFrame = frameCount - 1;
    uint32_t now = EngineTimeCounter;
    int32_t steps = frameTime ? int32_t((now - lastStepTime) / frameTime) : 0;
    if (steps > 0) lastStepTime = now;
    int32_t span = lastFrame - firstFrame;
    if (span == 0) span = 1;
    bool backwards = lastFrame < firstFrame;
    if (backwards) steps = -steps;
    int32_t top = firstFrame > lastFrame ? firstFrame : lastFrame;
    if (currentFrame > top) currentFrame = top;
    int32_t position = currentFrame + steps;
    switch (mode) {
    case 2: {
        int32_t s = backwards ? -span : span;
        currentFrame = firstFrame + position % s;
        return position / s;
    }
    case 3:
        if ((!backwards && position <= lastFrame) || (backwards && position >= lastFrame)) {
            currentFrame = position;
        } else {
            currentFrame = lastFrame;
            mode = 1;
        }
        return position;
    case 4: {
        int32_t cycle = 2 * frameCount - 1;
        currentFrame = position % cycle;
        return position / cycle;
    }
    default:
        return position;
    }
}
