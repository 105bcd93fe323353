#include "audio/video/video_texture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/core/byte_io.h"
#include "app/core/console.h"
#include "app/core/file_layer.h"
#include "app/core/hash.h"
#include "app/core/sync.h"
#include "app/core/thread.h"
#include "app/engine_frame.h"
#include "audio/engine/sound_stream.h"
#include "game/game_update.h"
#include "render/com_slot.h"
#include "render/deferred_objects.h"
#include "render/scene/model_instance.h"
#include "render/texture_table.h"

VideoKeyTarget (*VideoKeyResolver)(uint32_t key) = nullptr;
int32_t ManagedUnloadingFlag = 0;

namespace {

constexpr uint32_t kVisibleTicks = 100;
constexpr uint32_t kMaxRingSlots = kDxvMaxFps;

// What a request does with its file and ring once the video that made it is closed.
enum CloseAction : int32_t { kKeepOpen = 0, kCloseFileAndFree = 4, kFreeRing = 5 };
enum RequestState : int32_t { kRequestFree = 0, kRequestRead = 1, kRequestDone = 2, kRequestShort = 3 };

struct VideoReadRequest {
    int fd;
    uint64_t offset;
    uint32_t size;
    uint8_t* buffer;
    uint8_t* ring;      // the allocation the buffer lies in
    int32_t state;
    uint32_t serial;    // of the video's opening that made it
    int32_t reading;    // the reader thread is carrying it out
    int32_t closeAction;
};

struct VideoKeyEntry {
    uint32_t key;
    uint32_t lastUse;  // TimerTickCount
    int32_t video;     // -1 none
    int32_t active;
    uint32_t user;
};

struct IndexEntry {
    uint32_t hash, offset, size;
};

CriticalSection g_videoLock;
CriticalSection g_requestLock;
VideoReadRequest g_requests[kVideoRequestCount];
VideoKeyEntry g_keys[kVideoKeyCount];
KLVideoOnTextureDXT* g_videos[kVideoTextureCount];
std::atomic<uint32_t> g_serial{0};

int g_indexFd = -1;
uint64_t g_indexBytes = 0;  // size of "dxv.dat"
std::vector<IndexEntry> g_index;

NamedThreadHandle g_thread = nullptr;
std::atomic<int32_t> g_stop{0};
Semaphore g_wake;

// The video's clock in centiseconds.
double Now(int clock) { return double(VideoClocks[clock == kVideoAltClock ? 1 : 0]) * 100.0; }

void FreeRequestLocked(VideoReadRequest& r) {
    if (r.closeAction == kCloseFileAndFree && r.fd >= 0) close(r.fd);
    if (r.closeAction != kKeepOpen) std::free(r.ring);
    r = VideoReadRequest{};
    r.fd = -1;
}

uint32_t ReaderThread(void*) {
    if (!g_stop.load()) g_wake.WaitFor(100);
    while (!g_stop.load()) {
        {
            ScopedLock lock(g_requestLock);
            for (VideoReadRequest& r : g_requests) {
                if (r.state != kRequestRead || r.reading) continue;
                r.reading = 1;
                const int fd = r.fd;
                const uint64_t offset = r.offset;
                const uint32_t size = r.size;
                uint8_t* dst = r.buffer;
                g_requestLock.Leave();
                uint32_t got = 0;
                {
                    ScopedLock file(FileReadLock);
                    while (got < size) {
                        const ssize_t n = pread(fd, dst + got, size - got, off_t(offset + got));
                        if (n <= 0) break;
                        got += uint32_t(n);
                    }
                }
                g_requestLock.Enter();
                r.reading = 0;
                if (r.closeAction != kKeepOpen) FreeRequestLocked(r);
                else r.state = got == size ? kRequestDone : kRequestShort;
            }
        }
        g_wake.WaitFor(10);
    }
    return 0;
}

// One read of size bytes at offset into buffer; false when the table is full (the caller tries again later).
bool QueueRead(int fd, uint64_t offset, uint32_t size, uint8_t* buffer, uint8_t* ring, uint32_t serial) {
    ScopedLock lock(g_requestLock);
    for (VideoReadRequest& r : g_requests)
        if (r.state == kRequestFree && r.closeAction == kKeepOpen) {
            r = VideoReadRequest{fd, offset, size, buffer, ring, kRequestRead, serial, 0, kKeepOpen};
            g_wake.Release();
            return true;
        }
    return false;
}

// The request of an opening: its state (a finished one is freed), or -1 when there is none.
int32_t TakeRequestState(uint32_t serial) {
    ScopedLock lock(g_requestLock);
    for (VideoReadRequest& r : g_requests)
        if (r.state != kRequestFree && r.serial == serial && r.closeAction == kKeepOpen) {
            const int32_t s = r.state;
            if (s != kRequestRead) {
                r = VideoReadRequest{};
                r.fd = -1;
            }
            return s;
        }
    return -1;
}

// Hands the file and the ring of a closed opening over: to its read still running, else straight back.
void ReleaseFileAndRing(uint32_t serial, int fd, bool ownsFile, uint8_t* ring) {
    ScopedLock lock(g_requestLock);
    for (VideoReadRequest& r : g_requests)
        if (r.state != kRequestFree && r.serial == serial && r.closeAction == kKeepOpen) {
            if (r.reading) {
                r.closeAction = ownsFile ? kCloseFileAndFree : kFreeRing;
                return;
            }
            r = VideoReadRequest{};
            r.fd = -1;
        }
    if (ownsFile && fd >= 0) close(fd);
    std::free(ring);
}

const IndexEntry* FindIndexEntry(uint32_t hash) {
    auto it = std::lower_bound(g_index.begin(), g_index.end(), hash,
                               [](const IndexEntry& e, uint32_t h) { return e.hash < h; });
    return it != g_index.end() && it->hash == hash ? &*it : nullptr;
}

}  // namespace

// --- Header --------------------------------------------------------------------------------------

uint64_t DxvFrameBytes(uint32_t format, uint32_t width, uint32_t height) {
    return uint64_t((width + 3) / 4) * ((height + 3) / 4) * (format == kDxvFormatDxt1 ? 8 : 16);
}

uint32_t DxvRingSize(const DxvHeader& h) { return std::min(h.frameCount, h.fps & ~1u); }

int ReadDxvHeader(const uint8_t* bytes, size_t size, DxvHeader* out) {
    ByteReader r(bytes, size);
    DxvHeader h{};
    if (!(r.U32(h.version) && r.U32(h.firstFrame) && r.U32(h.frameCount) && r.U32(h.fps) && r.U32(h.format) &&
          r.U32(h.width) && r.U32(h.height) && r.U32(h.frameSize) && r.U32(h.reserved)))
        return 0;
    if (h.version < 2 || h.frameCount == 0 || h.fps < 2 || h.fps > kDxvMaxFps) return 0;
    if (h.width < 4 || h.height < 4 || h.width > kDxvMaxEdge || h.height > kDxvMaxEdge) return 0;
    if (h.frameSize < DxvFrameBytes(h.format, h.width, h.height)) return 0;
    if (uint64_t(DxvRingSize(h)) * h.frameSize > kDxvMaxRingBytes) return 0;
    *out = h;
    return 1;
}

// --- The video --------------------------------------------------------------------------------------

struct RingSlot {
    int64_t frame;     // -1 empty
    uint32_t pending;  // bytes still being read, 0 when ready
};

struct KLVideoOnTextureDXT::Impl {
    int index = 0;
    int32_t state = kVideoFree;
    VLTexture* staging = nullptr;
    VLTexture* display = nullptr;
    int32_t displayHandle = 0;
    bool texturesMade = false;
    int fd = -1;
    bool inIndex = false;
    uint64_t base = 0;  // offset of the video in its file
    DxvHeader header{};
    uint32_t unroundedWidth = 0, unroundedHeight = 0;
    uint8_t* ring = nullptr;
    uint32_t ringSize = 0;
    RingSlot slots[kMaxRingSlots] = {};
    int64_t current = 0, lastUploaded = -1;
    double start = 0, lastUse = 0;  // centiseconds of the video's clock
    int32_t useCount = 0;
    int32_t waiting = 0, looping = 0, clock = 0, visible = 0;
    uint32_t sound = 0;
    uint32_t serial = 0;
    char name[kVideoNameSize] = {};

    uint32_t Format() const { return header.format == kDxvFormatDxt1 ? kGfxFmtDXT1 : kGfxFmtDXT5; }

    bool MakeTextures() {
        ReleaseTextures();
        if (VLCreateTexture(header.width, header.height, 1, 0, Format(), kGfxPoolSystemMem, &staging) < 0 ||
            VLCreateTexture(header.width, header.height, 1, kGfxUsageDynamic, Format(), kGfxPoolDefault, &display) < 0) {
            ReleaseTextures();
            return false;
        }
        texturesMade = true;
        GfxLockedRect lr;
        if (staging->LockRect(0, &lr, 0) >= 0) {
            const uint32_t rows = header.height / 4, rowBytes = (header.width / 4) * (Format() == kGfxFmtDXT1 ? 8 : 16);
            for (uint32_t y = 0; y < rows; ++y) std::memset(static_cast<uint8_t*>(lr.bits) + size_t(y) * lr.pitch, 0, rowBytes);
            staging->UnlockRect(0);
        }
        if (displayHandle) {
            KLTextureEntry* e = KLTextureManager::GetEntry(displayHandle);
            if (e && !e->texture) {
                display->AddRef();
                e->texture = display;
            }
        }
        return true;
    }
    void ReleaseTextures() {
        if (displayHandle) KLTextureManager::ReleaseTexture(displayHandle);
        ReleaseComSlot(staging);
        ReleaseComSlot(display);
    }
    int32_t DisplayHandle() {
        if (state == kVideoFree || !display) return 0;
        if (!displayHandle) {
            display->AddRef();
            displayHandle = KLTextureManager::RegisterTexture(display);
            if (!displayHandle) {
                display->Release();
                return 0;
            }
            KLTextureEntry* e = KLTextureManager::GetEntry(displayHandle);
            e->flags |= kTexBlockCompressed | (Format() == kGfxFmtDXT5 ? kTexDxt5 : 0);
        }
        return displayHandle;
    }

    void StopSound() {
        if (sound && !IsStreamStopped(sound)) StopStream(sound);
        sound = 0;
    }

    void Close() {
        if (ring || fd >= 0) ReleaseFileAndRing(serial, fd, !inIndex, ring);
        ring = nullptr;
        fd = -1;
        ReleaseTextures();
        texturesMade = false;
        if (displayHandle) KLTextureManager::FreeEntry(displayHandle);
        displayHandle = 0;
        ringSize = 0;
        name[0] = 0;
        useCount = 0;
        waiting = 0;
        StopSound();
        // A free slot is the first one a load takes.
        lastUse = 0;
        state = kVideoFree;
    }

    bool AnyPending() const {
        for (uint32_t i = 0; i < ringSize; ++i)
            if (slots[i].pending) return true;
        return false;
    }

    // Asks for `count` frames from frame `first` into slots from k; false when no request could be queued.
    bool Fill(uint32_t k, int64_t first, uint32_t count) {
        const uint64_t fileFrame = uint64_t(first) % header.frameCount;
        const uint64_t offset = base + header.firstFrame + fileFrame * header.frameSize;
        if (!QueueRead(fd, offset, count * header.frameSize, ring + size_t(k) * header.frameSize, ring, serial))
            return false;
        for (uint32_t j = 0; j < count; ++j) slots[k + j] = {first + j, header.frameSize};
        return true;
    }

    void Rewind() {
        StopSound();
        for (uint32_t i = 0; i < ringSize; ++i) slots[i].frame = -1;
        if (!AnyPending()) Fill(0, 0, ringSize);
        current = 0;
        lastUploaded = -1;
        waiting = 1;
    }

    int Open(const char* videoName, int loop) {
        if (state == kVideoPlaying && std::strcmp(name, videoName) == 0) return 1;
        Close();
        serial = ++g_serial;
        std::snprintf(name, sizeof name, "%s", videoName);
        const std::string file = std::string(videoName) + ".dxv";
        const IndexEntry* entry = g_indexFd >= 0 ? FindIndexEntry(HashFileName(file.c_str())) : nullptr;
        // The bytes the video may read: its entry inside the index, or the whole loose file.
        uint64_t room = 0;
        if (entry) {
            fd = g_indexFd;
            inIndex = true;
            base = entry->offset;
            room = entry->size;
            if (uint64_t(entry->offset) + entry->size > g_indexBytes) {
                ConsolePrint("Video texture \"%s\": its entry in \"dxv.dat\" (offset %u, %u bytes) runs past the "
                             "index's %llu bytes\n", videoName, entry->offset, entry->size,
                             static_cast<unsigned long long>(g_indexBytes));
                Close();
                return 0;
            }
        } else {
            std::string path;
            inIndex = false;
            base = 0;
            if (!ResolveLoosePath(GetDataRoot(), file.c_str(), path) || (fd = open(path.c_str(), O_RDONLY | O_CLOEXEC)) < 0) {
                fd = -1;
                Close();
                return 0;
            }
            struct stat st;
            room = fstat(fd, &st) == 0 ? uint64_t(st.st_size) : 0;
        }
        uint8_t bytes[kDxvHeaderBytes];
        ssize_t got;
        {
            ScopedLock lock(FileReadLock);
            got = pread(fd, bytes, kDxvHeaderBytes, off_t(base));
        }
        DxvHeader h{};
        if (got != ssize_t(kDxvHeaderBytes) || !ReadDxvHeader(bytes, kDxvHeaderBytes, &h)) {
            ConsolePrint("Video texture \"%s\": the header is damaged\n", videoName);
            Close();
            return 0;
        }
        // Every frame must lie in the video's own bytes: a video never reads into the next entry or past its file.
        const uint64_t frames = uint64_t(h.firstFrame) + uint64_t(h.frameCount) * h.frameSize;
        const uint64_t end = std::max<uint64_t>(kDxvHeaderBytes, frames);
        if (end > room) {
            ConsolePrint("Video texture \"%s\": %u frames of %u bytes from byte %u run past its %llu bytes%s\n",
                         videoName, h.frameCount, h.frameSize, h.firstFrame, static_cast<unsigned long long>(room),
                         inIndex ? " in \"dxv.dat\"" : "");
            Close();
            return 0;
        }
        header = h;
        unroundedWidth = h.width;
        unroundedHeight = h.height;
        header.width &= ~3u;
        header.height &= ~3u;
        ringSize = DxvRingSize(h);
        ring = static_cast<uint8_t*>(std::malloc(size_t(ringSize) * h.frameSize));
        if (!ring || !MakeTextures()) {
            Close();
            return 0;
        }
        for (uint32_t i = 0; i < ringSize; ++i) slots[i] = {-1, 0};
        Fill(0, 0, ringSize);
        current = 0;
        lastUploaded = -1;
        start = lastUse = Now(clock);
        ++useCount;
        waiting = 1;
        looping = loop;
        state = kVideoPlaying;
        return 1;
    }

    // The last user closes the video; the one before the last rewinds it for the user left; other users leave it
    // playing for the rest.
    void Release() {
        if (useCount <= 1) {
            Close();
            return;
        }
        if (--useCount == 1) Rewind();
    }

    void StartClock() {
        if (state == kVideoFree || (state == kVideoPlaying && !waiting)) return;
        waiting = 0;
        start = Now(clock);
    }

    // The start time that makes the current frame due now (half way through it, so rounding keeps it).
    void HoldCurrentFrame() { start = Now(clock) - (double(current) + 0.5) * 100.0 / header.fps; }

    void Upload() {
        if (current == lastUploaded || !texturesMade) return;
        for (uint32_t i = 0; i < ringSize; ++i) {
            if (slots[i].frame != current || slots[i].pending) continue;
            GfxLockedRect lr;
            if (staging->LockRect(0, &lr, 0) < 0) return;
            const uint32_t blockBytes = Format() == kGfxFmtDXT1 ? 8 : 16;
            const uint32_t rows = header.height / 4, copy = (header.width / 4) * blockBytes;
            const uint32_t sourceRow = ((unroundedWidth + 3) / 4) * blockBytes;
            const uint8_t* src = ring + size_t(i) * header.frameSize;
            for (uint32_t y = 0; y < rows; ++y)
                std::memcpy(static_cast<uint8_t*>(lr.bits) + size_t(y) * lr.pitch, src + size_t(y) * sourceRow, copy);
            staging->UnlockRect(0);
            GfxSurface* made = nullptr;
            // Both device textures must exist for the device copy.
            if (staging->GetSurfaceLevel(0, &made) >= 0) ReleaseComSlot(made);
            if (display->GetSurfaceLevel(0, &made) >= 0) ReleaseComSlot(made);
            GfxDevice* device = MainDevice.device;
            if (device && staging->GetDeviceTexture() && display->GetDeviceTexture())
                device->UpdateTexture(staging->GetDeviceTexture(), display->GetDeviceTexture());
            lastUploaded = current;
            return;
        }
    }

    void Refill() {
        if (!ring || AnyPending()) return;
        int64_t highest = -1;
        for (uint32_t i = 0; i < ringSize; ++i) highest = std::max(highest, slots[i].frame);
        const int64_t next = highest >= current ? highest + 1 : current;
        if (!looping && next >= int64_t(header.frameCount)) return;
        uint32_t k = 0;
        while (k < ringSize && slots[k].frame >= current) ++k;
        if (k == ringSize) return;
        uint32_t want = std::min<uint32_t>(header.frameCount - uint32_t(uint64_t(next) % header.frameCount), ringSize - k);
        const uint32_t need = std::min((ringSize + 1) / 2, want);
        uint32_t count = 0;
        while (count < want && slots[k + count].frame < current) ++count;
        if (count < need) return;
        Fill(k, next, count);
    }

    bool Visible(uint32_t tick) const {
        if (sound) return true;
        if (!VideoKeyResolver) return false;
        for (const VideoKeyEntry& e : g_keys) {
            if (!e.key || !e.active || e.video != index) continue;
            const VideoKeyTarget t = VideoKeyResolver(e.key);
            const auto* shown = static_cast<const ModelInstance*>(t.instance);
            if (shown && tick - shown->drawTick < kVisibleTicks) return true;
        }
        return false;
    }

    void Update(uint32_t tick) {
        visible = Visible(tick) ? 1 : 0;
        if (state != kVideoPlaying) return;
        if (AnyPending()) {
            const int32_t s = TakeRequestState(serial);
            if (s == kRequestDone) {
                for (uint32_t i = 0; i < ringSize; ++i) slots[i].pending = 0;
            } else if (s != kRequestRead) {
                ConsolePrint("Video texture \"%s\": a frame read came up short\n", name);
                Close();
                return;
            }
        }
        if (sound && clock == kVideoMainClock && !IsStreamStopped(sound) && GetStreamProgress(sound) <= 0.0f)
            HoldCurrentFrame();
        Upload();
        if (!waiting) {
            if (visible || clock == kVideoAltClock) {
                current = int64_t((Now(clock) - start) * header.fps / 100.0);
                if (current < 0) current = 0;
                if (!looping && current >= int64_t(header.frameCount)) state = kVideoFinished;
            } else {
                HoldCurrentFrame();
            }
        }
        if (state == kVideoPlaying) Refill();
    }
};

namespace {

using Impl = KLVideoOnTextureDXT::Impl;

Impl* Video(int i) { return i >= 0 && i < kVideoTextureCount && g_videos[i] ? g_videos[i]->m : nullptr; }

int FindLoaded(const char* name) {
    if (!name || !*name) return -1;
    for (int i = 0; i < kVideoTextureCount; ++i)
        if (Video(i) && Video(i)->state != kVideoFree && std::strcmp(Video(i)->name, name) == 0) return i;
    return -1;
}

VideoKeyEntry* FindKey(uint32_t key) {
    if (!key) return nullptr;
    for (VideoKeyEntry& e : g_keys)
        if (e.key == key) return &e;
    return nullptr;
}

void ClearKey(VideoKeyEntry& e, bool release) {
    if (release && Video(e.video) && Video(e.video)->state != kVideoFree) Video(e.video)->Release();
    e = VideoKeyEntry{0, 0, -1, 0, 0};
}

// The key's entry: its own, else a free one, else the least recently used one, cleared.
VideoKeyEntry* TakeKeyEntry(uint32_t key) {
    if (VideoKeyEntry* own = FindKey(key)) return own;
    VideoKeyEntry* e = &g_keys[0];
    for (VideoKeyEntry& k : g_keys)
        if ((k.key == 0) != (e->key == 0) ? k.key == 0 : k.lastUse < e->lastUse) e = &k;
    ClearKey(*e, true);
    e->key = key;
    return e;
}

int LoadLocked(const char* name, int looping, int clock) {
    const int loaded = FindLoaded(name);
    if (loaded >= 0) {
        Video(loaded)->lastUse = Now(Video(loaded)->clock);
        return 1;
    }
    int pick = -1;
    for (int i = 0; i < kVideoTextureCount; ++i) {
        Impl* v = Video(i);
        if (!v || (ManagedUnloadingFlag && v->state != kVideoFree)) continue;
        if (pick < 0 || v->lastUse < Video(pick)->lastUse) pick = i;
    }
    if (pick < 0) pick = 0;
    Impl* v = Video(pick);
    if (!v) return 0;
    v->clock = clock == kVideoAltClock ? kVideoAltClock : kVideoMainClock;
    return v->Open(name, looping);
}

}  // namespace

KLVideoOnTextureDXT::KLVideoOnTextureDXT() : m(new Impl()) {
    if (!g_thread) {
        g_stop = 0;
        NamedThreadDesc desc{0, "DXV File Read Thread", 0, 0, nullptr, ReaderThread, kThreadPriorityNormal};
        g_thread = StartNamedThread(desc);
    }
}

KLVideoOnTextureDXT::~KLVideoOnTextureDXT() {
    m->Close();
    delete m;
}

int32_t KLVideoOnTextureDXT::ReleaseDeviceObjects(int32_t) {
    m->ReleaseTextures();
    return 1;
}

void KLVideoOnTextureDXT::CreateDeviceObjects() {
    if (!m->texturesMade || m->state == kVideoFree) return;
    if (!m->MakeTextures()) return;
    m->lastUploaded = -1;
}

void KLVideoOnTextureDXT::ShareDeviceObjects(KLDeviceUser*) {}

// --- Set-up and the index ---------------------------------------------------------------------------

int InitVideoTextures() {
    ScopedLock lock(g_videoLock);
    for (VideoKeyEntry& e : g_keys) e = VideoKeyEntry{0, 0, -1, 0, 0};
    for (int i = 0; i < kVideoTextureCount; ++i)
        if (!g_videos[i]) {
            g_videos[i] = new KLVideoOnTextureDXT();
            g_videos[i]->m->index = i;
        }
    return g_thread ? 1 : 0;
}

void ShutdownVideoTextures() {
    StopAllVideoTextures();
    {
        ScopedLock lock(g_videoLock);
        for (KLVideoOnTextureDXT*& v : g_videos) {
            delete v;
            v = nullptr;
        }
    }
    if (g_thread) {
        g_stop = 1;
        g_wake.Release();
        JoinNamedThread(g_thread);
        g_thread = nullptr;
    }
    {
        ScopedLock requests(g_requestLock);
        for (VideoReadRequest& r : g_requests)
            if (r.state != kRequestFree || r.closeAction != kKeepOpen) FreeRequestLocked(r);
    }
    CloseVideoIndex();
}

void CloseVideoIndex() {
    if (g_indexFd >= 0) close(g_indexFd);
    g_indexFd = -1;
    g_indexBytes = 0;
    g_index.clear();
}

void LoadVideoIndex() {
    if (g_indexFd >= 0) {
        StopAllVideoTextures();
        CloseVideoIndex();
    }
    std::string path;
    if (!ResolveLoosePath(GetDataRoot(), "dxv.dat", path)) return;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) {
        if (fd >= 0) close(fd);
        return;
    }
    uint8_t countBytes[4];
    std::vector<uint8_t> table;
    bool ok = pread(fd, countBytes, 4, 0) == 4;
    const uint64_t count = ok ? LoadLE32(countBytes) : 0;
    // The entries must lie inside the file.
    ok = ok && 4 + count * 12 <= uint64_t(st.st_size);
    if (ok) {
        table.resize(size_t(count) * 12);
        ok = table.empty() || pread(fd, table.data(), table.size(), 4) == ssize_t(table.size());
    }
    if (!ok) {
        ConsolePrint("The video index \"dxv.dat\" is damaged\n");
        close(fd);
        return;
    }
    ByteReader r(table.data(), table.size());
    g_index.resize(size_t(count));
    for (IndexEntry& e : g_index) r.U32(e.hash), r.U32(e.offset), r.U32(e.size);
    std::sort(g_index.begin(), g_index.end(), [](const IndexEntry& a, const IndexEntry& b) { return a.hash < b.hash; });
    g_indexFd = fd;
    g_indexBytes = uint64_t(st.st_size);
}

uint32_t VideoIndexCount() { return uint32_t(g_index.size()); }

// --- Operations ------------------------------------------------------------------------------------

int LoadVideoTexture(const char* name, int looping, int clock) {
    if (!name || !*name) return 0;
    ScopedLock lock(g_videoLock);
    return LoadLocked(name, looping, clock);
}

int PlayVideoTexture(const char* name, uint32_t key, int looping, uint32_t userValue, int clock) {
    if (!name || !*name || !key) return 0;
    ScopedLock lock(g_videoLock);
    VideoKeyEntry* e = TakeKeyEntry(key);
    const int entry = int(e - g_keys) + 1;
    e->lastUse = TimerTickCount.load();
    e->active = 1;
    e->user = userValue;
    if (Video(e->video) && Video(e->video)->state != kVideoFree) return entry;
    int v = FindLoaded(name);
    if (v >= 0) {
        ++Video(v)->useCount;
    } else {
        if (!LoadLocked(name, looping, clock)) return 0;
        v = FindLoaded(name);
        if (v < 0) return 0;
    }
    Video(v)->lastUse = Now(Video(v)->clock);
    e->video = v;
    Video(v)->StartClock();
    return entry;
}

void StopVideoTexture(uint32_t key) {
    if (!key) return;
    ScopedLock lock(g_videoLock);
    for (VideoKeyEntry& e : g_keys)
        if (e.key == key) ClearKey(e, true);
}

int32_t GetVideoTextureByKey(uint32_t key) {
    ScopedLock lock(g_videoLock);
    VideoKeyEntry* e = FindKey(key);
    return e && Video(e->video) ? Video(e->video)->DisplayHandle() : 0;
}

int32_t GetVideoTextureByName(const char* name) {
    ScopedLock lock(g_videoLock);
    const int v = FindLoaded(name);
    return v >= 0 ? Video(v)->DisplayHandle() : 0;
}

int32_t GetVideoTextureByObject(const void* instance, uint32_t value) {
    if (!instance || !VideoKeyResolver) return 0;
    ScopedLock lock(g_videoLock);
    for (const VideoKeyEntry& e : g_keys) {
        if (!e.key || !e.active) continue;
        const VideoKeyTarget t = VideoKeyResolver(e.key);
        if (t.instance == instance && t.value == value) return Video(e.video) ? Video(e.video)->DisplayHandle() : 0;
    }
    return 0;
}

const char* GetVideoNameByKey(uint32_t key) {
    ScopedLock lock(g_videoLock);
    VideoKeyEntry* e = FindKey(key);
    return e && Video(e->video) && Video(e->video)->state != kVideoFree ? Video(e->video)->name : nullptr;
}

int32_t GetVideoStateByKey(uint32_t key) {
    ScopedLock lock(g_videoLock);
    VideoKeyEntry* e = FindKey(key);
    return e && Video(e->video) ? Video(e->video)->state : kVideoFree;
}

uint32_t GetVideoKeyValue(uint32_t key) {
    ScopedLock lock(g_videoLock);
    VideoKeyEntry* e = FindKey(key);
    return e ? e->user : 0;
}

int GetVideoKeys(const char* name, uint32_t keys[kVideoKeysPerQuery]) {
    ScopedLock lock(g_videoLock);
    const int v = FindLoaded(name);
    int n = 0;
    for (const VideoKeyEntry& e : g_keys)
        if (v >= 0 && e.key && e.video == v && n < kVideoKeysPerQuery) keys[n++] = e.key;
    return n;
}

bool IsVideoTextureFinished(const char* name) {
    ScopedLock lock(g_videoLock);
    const int v = FindLoaded(name);
    return v < 0 || Video(v)->state == kVideoFinished;
}

void AttachVideoSound(uint32_t key, const char* name, int32_t stream) {
    ScopedLock lock(g_videoLock);
    VideoKeyEntry* e = FindKey(key);
    int v = e && Video(e->video) && Video(e->video)->state != kVideoFree ? e->video : -1;
    if (v < 0) {
        v = FindLoaded(name);
        if (v < 0) return;
        // The loaded video is bound to the key, which takes an entry when it has none.
        if (key) {
            if (!e) e = TakeKeyEntry(key);
            if (e->video != v) {
                ClearKey(*e, true);
                e->key = key;
            }
            e->video = v;
            e->active = 1;
            e->lastUse = TimerTickCount.load();
            ++Video(v)->useCount;
        }
    }
    Impl* video = Video(v);
    if (video->sound && uint32_t(stream) != video->sound) video->StopSound();
    video->sound = stream == -1 ? 0 : uint32_t(stream);
}

void SetVideoTexturesWaiting(int flag) {
    ScopedLock lock(g_videoLock);
    for (int i = 0; i < kVideoTextureCount; ++i) {
        Impl* v = Video(i);
        if (!v || v->state != kVideoPlaying || v->clock != kVideoMainClock) continue;
        if (flag && !v->waiting) v->waiting = 1;
        else if (!flag && v->waiting) v->StartClock();
    }
}

void UnloadVideoTextureByName(const char* name) {
    if (!ManagedUnloadingFlag) return;
    ScopedLock lock(g_videoLock);
    const int v = FindLoaded(name);
    if (v < 0) return;
    for (VideoKeyEntry& e : g_keys)
        if (e.video == v) ClearKey(e, false);
    Video(v)->Close();
}

void UpdateVideoTextures() {
    ScopedLock lock(g_videoLock);
    const uint32_t tick = TimerTickCount.load();
    for (int i = 0; i < kVideoTextureCount; ++i)
        if (Video(i)) Video(i)->Update(tick);
}

void ReleaseFinishedVideoTextures() {
    ScopedLock lock(g_videoLock);
    for (VideoKeyEntry& e : g_keys)
        if (e.key && Video(e.video) && Video(e.video)->state == kVideoFinished) ClearKey(e, true);
}

void StopAllVideoTextures() {
    ScopedLock lock(g_videoLock);
    for (int i = 0; i < kVideoTextureCount; ++i)
        if (Video(i) && Video(i)->state != kVideoFree) Video(i)->Close();
    for (VideoKeyEntry& e : g_keys) ClearKey(e, false);
}

int GetVideoTextureInfo(int slot, VideoTextureInfo* out) {
    ScopedLock lock(g_videoLock);
    Impl* v = Video(slot);
    if (!v) return 0;
    *out = VideoTextureInfo{};
    out->state = v->state;
    std::memcpy(out->name, v->name, sizeof out->name);
    out->header = v->header;
    out->unroundedWidth = v->unroundedWidth;
    out->unroundedHeight = v->unroundedHeight;
    out->ringSize = v->ringSize;
    out->currentFrame = v->current;
    out->lastUploaded = v->lastUploaded;
    out->useCount = v->useCount;
    out->waiting = v->waiting;
    out->looping = v->looping;
    out->clock = v->clock;
    out->visible = v->visible;
    for (uint32_t i = 0; i < v->ringSize; ++i) out->pendingSlots += v->slots[i].pending ? 1 : 0;
    out->displayTexture = v->display;
    out->stagingTexture = v->staging;
    return 1;
}

int FindVideoTexture(const char* name) {
    ScopedLock lock(g_videoLock);
    return FindLoaded(name);
}

int VideoRequestsInUse() {
    ScopedLock lock(g_requestLock);
    int n = 0;
    for (const VideoReadRequest& r : g_requests) n += r.state != kRequestFree || r.closeAction != kKeepOpen;
    return n;
}
