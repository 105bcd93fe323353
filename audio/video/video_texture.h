#pragma once
// Video on textures: short DXT-compressed videos (".dxv", alone or inside the index "dxv.dat") streamed by
// the reader thread "DXV File Read Thread" into a ring of frames and uploaded to a texture as their clock
// advances. Twelve videos and 32 playback keys: a key is the caller's name for a place that shows a video.
// Videos follow an engine sound stream when one is attached; videos not drawn for a second stop advancing.
// Videos and keys change under the video lock (main thread and loaders); the reader thread shares only the
// request table and the file read lock.
#include <cstddef>
#include <cstdint>

#include "render/device_user.h"

constexpr int kVideoTextureCount = 12;
constexpr int kVideoKeyCount = 32;
constexpr int kVideoRequestCount = 32;
constexpr int kVideoNameSize = 64;
constexpr uint32_t kDxvHeaderBytes = 2048;
constexpr int kVideoKeysPerQuery = 16;
// Bounds on a video: its ring of frames in memory, its frame rate and its picture.
constexpr uint64_t kDxvMaxRingBytes = 64u << 20;
constexpr uint32_t kDxvMaxFps = 240;
constexpr uint32_t kDxvMaxEdge = 4096;

enum VideoState : int32_t { kVideoFree = 0, kVideoPlaying = 1, kVideoFinished = 2 };
enum VideoClock : int32_t { kVideoMainClock = 0, kVideoAltClock = 1 };

struct DxvHeader {
    uint32_t version, firstFrame, frameCount, fps, format, width, height, frameSize, reserved;
};
constexpr uint32_t kDxvFormatDxt1 = 1;

// Reads and checks the header at the start of bytes: version at least 2, at least one frame, a frame rate of
// 2..240, a picture of 4..4096 pixels each way, a frame size that holds every block of the picture, and a ring
// that fits its bound. 1, or 0 for a header to refuse.
int ReadDxvHeader(const uint8_t* bytes, size_t size, DxvHeader* out);
// Bytes of one frame's blocks: rows of (width + 3) / 4 blocks, (height + 3) / 4 rows.
uint64_t DxvFrameBytes(uint32_t format, uint32_t width, uint32_t height);
// Ring length: min(frame count, frames per second rounded down to even).
uint32_t DxvRingSize(const DxvHeader& header);

// Which model instance (a `ModelInstance` of the renderer) shows a key, with the caller's value; installed by the
// handlers that show videos.
struct VideoKeyTarget {
    const void* instance;
    uint32_t value;
};
extern VideoKeyTarget (*VideoKeyResolver)(uint32_t key);
// Set by the game's set-up: loads replace only free videos, and unloading by name works.
extern int32_t ManagedUnloadingFlag;

class KLVideoOnTextureDXT : public KLDeviceUser {
public:
    KLVideoOnTextureDXT();
    ~KLVideoOnTextureDXT() override;
    int32_t ReleaseDeviceObjects(int32_t reason) override;
    void CreateDeviceObjects() override;
    void ShareDeviceObjects(KLDeviceUser* first) override;

    struct Impl;
    Impl* m;
};

// Start-up: makes the 12 videos (and the reader thread); at exit: stops everything, the thread, the index.
int InitVideoTextures();
void ShutdownVideoTextures();

void LoadVideoIndex();
void CloseVideoIndex();
uint32_t VideoIndexCount();

int LoadVideoTexture(const char* name, int looping, int clock);
// 1-based key entry, or 0 when the video cannot be loaded.
int PlayVideoTexture(const char* name, uint32_t key, int looping, uint32_t userValue, int clock);
void StopVideoTexture(uint32_t key);
// Texture-table handles of the display texture (made on first request); 0 when none.
int32_t GetVideoTextureByKey(uint32_t key);
int32_t GetVideoTextureByName(const char* name);
int32_t GetVideoTextureByObject(const void* instance, uint32_t value);
// Null when the key shows no video.
const char* GetVideoNameByKey(uint32_t key);
uint32_t GetVideoKeyValue(uint32_t key);
// The state of the video under the key (VideoState); kVideoFree when the key shows none.
int32_t GetVideoStateByKey(uint32_t key);
// Up to 16 keys that show the video; the count.
int GetVideoKeys(const char* name, uint32_t keys[kVideoKeysPerQuery]);
bool IsVideoTextureFinished(const char* name);
// Attaches an engine stream handle to the video under the key (or the loaded video of that name, bound to the
// key); a stream attached before that still plays is stopped. Handle -1 stops and detaches.
void AttachVideoSound(uint32_t key, const char* name, int32_t stream);
// Non-zero: every playing video on the main clock not yet waiting waits; 0: the waiting ones start.
void SetVideoTexturesWaiting(int flag);
void UnloadVideoTextureByName(const char* name);
// Per frame, before rendering: reads done, sound sync, upload, clock, refill.
void UpdateVideoTextures();
// Per frame, in the update: keys of finished one-shot videos let them go.
void ReleaseFinishedVideoTextures();
void StopAllVideoTextures();

// What tests see of a video slot.
struct VideoTextureInfo {
    int32_t state;
    char name[kVideoNameSize];
    DxvHeader header;
    uint32_t unroundedWidth, unroundedHeight;
    uint32_t ringSize;
    int64_t currentFrame, lastUploaded;
    int32_t useCount;
    int32_t waiting, looping, clock, visible;
    int32_t pendingSlots;
    void* displayTexture;  // VLTexture*, null when none
    void* stagingTexture;
};
int GetVideoTextureInfo(int slot, VideoTextureInfo* out);
// Slot of a loaded video by name, -1 when none.
int FindVideoTexture(const char* name);
// Requests in use (not free).
int VideoRequestsInUse();
