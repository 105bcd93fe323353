#pragma once
// Renderer-owned textures (render textures, depth textures, cube maps, cube textures read from a file). Each keeps
// the description it was made from, so it can make its deferred texture again after a device reset.
#include <cstdint>

#include "render/deferred_objects.h"
#include "render/device_user.h"

constexpr uint32_t kTexturePoolKeyOwn = 4;
enum KLTextureSource : uint32_t { kTexSourceParameters = 0, kTexSourceCube = 1, kTexSourceNone = 2 };

struct KLTextureDescription {
    uint32_t poolKey = kTexturePoolKeyOwn;  // 4 own texture; other values name a shared pool slot
    uint32_t reserved = 0;
    uint32_t width = 0, height = 0;
    uint32_t multiSample = 0;
    uint32_t format = 0;
    uint32_t levels = 0;
    uint32_t source = kTexSourceNone;
    const char* fileName = nullptr;
    char nameBuffer[260] = {};

    KLTextureDescription() = default;
    // Copies keep a name that pointed into the source's buffer pointing into their own.
    KLTextureDescription(const KLTextureDescription& other);
    KLTextureDescription& operator=(const KLTextureDescription& other);
};

// D24S8 becomes the adapter's depth-texture format; A2R10G10B10 becomes A8R8G8B8 when it cannot be rendered to.
uint32_t MapRenderFormat(uint32_t format);
bool IsDepthFormat(uint32_t format);

class KLTextureObjectBase : public KLDeviceUser {
public:
    KLTextureObjectBase();
    explicit KLTextureObjectBase(const KLTextureDescription& description);
    KLTextureObjectBase(const KLTextureObjectBase& other);
    KLTextureObjectBase& operator=(const KLTextureObjectBase& other);
    ~KLTextureObjectBase() override;

    int32_t ReleaseDeviceObjects(int32_t reason) override;
    void CreateDeviceObjects() override;
    void ShareDeviceObjects(KLDeviceUser* first) override;

    // Registers the texture in the table on first use; 0 without a texture.
    int32_t GetTextureHandle();
    // Level 0 of a plain texture (made at once when needed) or of a cube face; one reference for the caller.
    GfxResult GetSurface(uint32_t face, GfxSurface** surface);

    bool HasFormat() const { return m_description.format != 0; }
    VLBaseTexture* GetTexture() const { return m_texture; }
    const KLTextureDescription& GetDescription() const { return m_description; }

protected:
    void PointEntryAtTexture();

    KLTextureDescription m_description;
    VLBaseTexture* m_texture = nullptr;
    int32_t m_handle = 0;
};

class KLTextureObject : public KLTextureObjectBase {
public:
    // Empty: own pool, no texture (source kind 2).
    KLTextureObject() = default;
    // Makes the texture at once; the description's name pointer is cleared, the name stays in the name buffer.
    explicit KLTextureObject(const KLTextureDescription& description);
    KLTextureObject(const KLTextureObject&) = default;
    KLTextureObject& operator=(const KLTextureObject&) = default;
};

// An own texture (pool key 4) of that shape; a source kind of 2 or more is stored as 0 (made). The name is
// emptied, the second word is 0 and the spare value goes into the multisample word, which creation clears.
void SetTextureDescription(KLTextureDescription* description, int32_t source, int32_t width, int32_t height,
                           int32_t format, int32_t levels, int32_t spare);
