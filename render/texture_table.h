#pragma once
// The texture table: 2048 entries addressed by 1-based texture handles (0 is none and binds the opaque black
// default texture). Entries share loaded textures by name, count references with interlocked operations, keep
// the facts the renderer needs when it draws, and bind through a per-stage cache. Loading by name is in
// texture_files.cpp; its declarations are here because they are operations of the same manager.
#include <atomic>
#include <cstdint>

#include "app/core/sync.h"
#include "render/deferred_objects.h"

constexpr uint32_t kTextureTableSize = 2048;
constexpr uint32_t kTextureBindStages = 8;
constexpr uint32_t kTextureAnimMaxFrames = 128;

// Entry flags.
constexpr uint32_t kTexFullMipChain = 0x01;
constexpr uint32_t kTexNormalMap = 0x04;
constexpr uint32_t kTexHasAlpha = 0x08;
constexpr uint32_t kTexShared = 0x10;
constexpr uint32_t kTexObject = 0x20;
constexpr uint32_t kTexReleased = 0x40;
constexpr uint32_t kTexPersistent = 0x80;
constexpr uint32_t kTexBlockCompressed = 0x100;
constexpr uint32_t kTexContainerImage = 0x200 | 0x1000;
constexpr uint32_t kTexOneBitAlpha = 0x2000;
constexpr uint32_t kTexDxt5 = 0x4000;
constexpr uint32_t kTexAnimLoop = 0x8000;
constexpr uint32_t kTexAnimHold = 0x10000;
constexpr uint32_t kTexAnimPingPong = 0x20000;

enum KLTextureAnimMode : uint32_t { kTexAnimModeNone = 0, kTexAnimModeHold = 1, kTexAnimModeLoop = 2,
                                    kTexAnimModePingPong = 4 };

struct KLTextureAnimation {
    int32_t frames[kTextureAnimMaxFrames] = {};
    uint32_t frameCount = 0;
    float rate = 0.0f;  // 100 divided by the value given at creation
    uint32_t firstFrame = 0, lastFrame = 0;
    uint32_t mode = 0;
};

struct KLTextureEntry {
    uint32_t groupTag = 0;
    uint32_t key = 0;  // HashFileName of the name asked for, 0 when unnamed; set through SetKey, which indexes it
    uint32_t flags = 0;
    uint32_t user = 0;
    uint16_t width = 0, height = 0;
    float reserved = 0.0f;
    uint32_t levels = 0;
    VLBaseTexture* texture = nullptr;  // one reference, unless the entry is shared
    std::atomic<int32_t> refs{0};
    KLTextureAnimation* animation = nullptr;
    int32_t source = 0;  // a shared entry's source handle, on which it holds one reference
};

// A per-surface animation cursor. Modes: 1 stopped, 2 loop, 3 once, 4 ping-pong.
struct TextureAnimStepper {
    int32_t firstFrame = 0, lastFrame = 0, currentFrame = 0;
    uint32_t lastStepTime = 0;
    int32_t mode = 1;
    void Init(int32_t last, int32_t stepMode);
    // frameTime in renderer time units (EngineTimeCounter, hundredths of a second).
    int32_t Step(uint32_t frameTime, int32_t frameCount);
};

class KLTextureManager {
public:
    // Table. Handles outside 1..2048 yield 0 or null without effect.
    static int32_t AllocateEntry();
    static void FreeEntry(int32_t handle);
    static int32_t Release(int32_t handle);
    static int32_t AddRef(int32_t handle);
    static int32_t DropRef(int32_t handle);
    static uint32_t GetKey(int32_t handle);
    static int32_t IsUsable(int32_t handle);
    static int32_t HasAlpha(int32_t handle);
    // Whether the entry's flags hold any bit of flag (0 for a bad handle).
    static int32_t IsFlagged(int32_t handle, uint32_t flag);
    static void SetPersistent(int32_t handle);
    // The entry's key, kept in the index the finds use; every key is set through it.
    static void SetKey(int32_t handle, uint32_t key);
    // Finds by key answer the lowest handle that matches. Any thread.
    // A live entry of the key.
    static int32_t FindByKey(uint32_t key);
    // An unshared live entry of the key, with one more reference.
    static int32_t FindByKeyAndAddRef(uint32_t key);
    // A live entry of the key that is not a normal map.
    static int32_t FindLoaded(uint32_t key);
    // An unshared live entry of the key whose normal-map flag is the one in flags, with one more reference.
    static int32_t FindSameKindAndAddRef(uint32_t key, uint32_t flags);
    // The new entry takes over the caller's reference on the texture; 0 when the table is full.
    static int32_t RegisterTexture(VLBaseTexture* texture);
    static void ReleaseTexture(int32_t handle);
    // The same under the global frame lock (any thread).
    static void ReleaseTextureLocked(int32_t handle);
    // Null outside the table; the caller must not keep it across a release.
    static KLTextureEntry* GetEntry(int32_t handle);
    static uint32_t HighWater();

    // Binding (main thread). A main-device stage is set only when the device does not hold that texture there
    // already; a texture bound while pending binds nothing until it exists.
    static void Bind(GfxDevice* device, uint32_t stage, int32_t handle);
    static void BindMain(uint32_t stage, int32_t handle);
    static void BindDeviceTexture(uint32_t stage, VLBaseTexture* texture);

    // Under the global frame lock: each level's A8R8G8B8 pixels (pitch width x 4) into that level's surface.
    static int32_t UploadLevels(VLTexture* texture, uint32_t levels, const uint32_t* widths, const uint32_t* heights,
                                const uint32_t* const* pixels);
    static int32_t UploadImage(VLTexture* texture, const uint32_t* pixels, uint32_t width, uint32_t height,
                               int32_t discard);

    // Animation.
    static int32_t CreateAnimation(uint32_t flags, int32_t handle, float rateValue);
    static void AddAnimationFrame(int32_t handle, int32_t frameHandle);

    // The two 1 x 1 default textures (opaque black for handle 0, opaque white); start-up makes them.
    static int32_t CreateDefaultTextures();
    static void ReleaseDefaultTextures();
    static VLTexture* BlackTexture();
    static VLTexture* WhiteTexture();

    // Loading by name (texture_files.cpp). Names with "..", a rooted path or a drive letter are refused.
    static int32_t LoadTexture(const char* name, const char* baseDirectory, uint32_t flags);
    static int32_t LoadTextureFile(const char* path, const char* keyName, uint32_t flags);
    static int32_t LoadMipChainFile(const char* path, const char* keyName, uint32_t flags);
    static int32_t LoadContainerTexture(uint32_t size, const void* image, const char* keyName, uint32_t flags);
    static int32_t RegisterContainerImage(const void* image, uint32_t size, const char* name);
    // A texture, or a cube texture, from an image file in memory, keyed by the name; 0 when the loader refuses it.
    // The image loader makes the levels the file holds whatever the mip mode (0..3).
    static int32_t CreateTextureFromImage(uint32_t flags, const void* image, uint32_t size, const char* name,
                                          uint32_t mipMode);
    static int32_t CreateCubeTextureFromImage(uint32_t flags, const void* image, uint32_t size, const char* name,
                                              uint32_t mipMode);
    static int32_t RegisterPalettedImage(uint32_t flags, const void* image, uint32_t size, const char* name,
                                         uint32_t kind);
    static int32_t LoadMipChain(uint32_t flags, const void* image, uint32_t size, const char* keyName,
                                uint32_t kind);
    static void SetAlternativeDirectory(const char* directory);

    // Test support: releases every entry and forgets the free stack.
    static void ResetTable();

    // The renderer's current texture-group tag, stamped on every new entry.
    static std::atomic<uint32_t> GroupTag;
    // While non-zero every new entry is persistent.
    static std::atomic<int32_t> PersistentMode;
    static CriticalSection FreeListLock;
    static CriticalSection LoadLock;
};

// The scene loader's texture suppression: while set, LoadTexture finds only textures already loaded.
extern std::atomic<int32_t> SceneTextureSuppress;
