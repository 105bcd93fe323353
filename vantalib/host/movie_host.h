#pragma once
// What the player's own tests, tools and benches run movies with: the global lock (GlobalFlashLock) that the
// game's front end holds around every call into the player, a renderer that draws nothing and a silent sound
// handler. The game's movies are the front end's holders with their own renderer and sound handler.
#include "app/core/sync.h"
#include "vantalib/characters/renderer.h"

#include <cstdint>

namespace vantalib {

// Held around every call into the player: creating, advancing, displaying and destroying
// movies; the player takes no lock of its own.
extern CriticalSection GlobalFlashLock;

// A renderer that draws nothing: it hands out handles and bitmap infos and counts what it is
// asked to do.
class CNullRenderer : public CRenderer {
public:
    CNullRenderer();
    ~CNullRenderer() override;
    void BeginDisplay(const CRGBA* background, int32_t x, int32_t y, int32_t width, int32_t height,
                      const CRect* frame) override;
    void EndDisplay() override { ++m_displayedFrames; }
    int32_t CreateBitmapTexture(const uint8_t* bytes, uint32_t count) override;
    void SetBlendMode(int32_t mode) override { (void)mode; }
    CBITMAPINFO* CreateBitmapInfoAlpha(int32_t width, int32_t height, const uint8_t* alpha) override;
    CBITMAPINFO* CreateBitmapInfoRgb(CImageRGB* image) override;
    CBITMAPINFO* CreateBitmapInfoRgba(CImageRGBA* image) override;
    CBITMAPINFO* CreateBitmapInfoEmpty() override;
    void DrawTriangles(RenderHandle indices) override;
    RenderHandle CreateVertexBuffer(const float* xy, int32_t vertexCount) override;
    RenderHandle CreateTriangleIndices(const uint32_t* indices, int32_t indexCount) override;
    RenderHandle CreateLineIndices(const uint32_t* indices, int32_t indexCount) override;
    void ReleaseVertexBuffer(RenderHandle) override {}
    void ReleaseTriangleIndices(RenderHandle) override {}
    void ReleaseLineIndices(RenderHandle) override {}
    bool IsBoundsVisible() override { return true; }

    uint32_t DisplayedFrames() const { return m_displayedFrames; }
    uint32_t DrawCalls() const { return m_drawCalls; }
    int32_t TextureCount() const { return m_textures; }

private:
    uint32_t m_displayedFrames = 0;
    uint32_t m_drawCalls = 0;
    int32_t m_textures = 0;
    RenderHandle m_nextHandle = 1;
};

// The game's sound handler: movies are silent.
class CSilentSoundHandler : public CSoundHandler {
public:
    bool AttachSound(SoundId) override { return true; }
    bool PlaySound(SoundId, bool) override { return true; }
    void StopSound(SoundId) override {}
    void SetVolume(SoundId, float) override {}
    float GetVolume(SoundId) override { return 0.0f; }
    void SetPan(SoundId, float) override {}
    float GetPan(SoundId) override { return 0.0f; }
};

}  // namespace vantalib
