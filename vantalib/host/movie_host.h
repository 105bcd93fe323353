#pragma once
// The least form of the front end's movie slot, until the front end exists: one loaded movie with
// its renderer and sound handler, the global lock (GlobalFlashLock) around every call into the player, a
// renderer that draws nothing (the front end's renderer replaces it through the hook below) and
// the silent sound handler of the game.
#include "app/core/sync.h"
#include "vantalib/characters/renderer.h"
#include "vantalib/movie/movie_definition.h"
#include "vantalib/movie/movie_root.h"
#include "vantalib/movie/stream.h"
#include "vantalib/script/ref_count.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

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

// Filled by the front end: the renderer each hosted movie draws through. Null hooks give the
// player's own CNullRenderer.
struct CMovieHostHooks {
    CRenderer* (*createRenderer)();
    void (*destroyRenderer)(CRenderer* renderer);
};
extern CMovieHostHooks MovieHostHooks;

// One hosted movie. Every operation takes GlobalFlashLock and makes the movie's renderer
// and sound handler current first.
class CHostMovie {
public:
    CHostMovie() = default;
    CHostMovie(const CHostMovie&) = delete;
    CHostMovie& operator=(const CHostMovie&) = delete;
    ~CHostMovie() { Unload(); }

    // Loads a movie data block {kind, movie byte count n, n bytes of compiled movie, image count,
    // images}: for kind 2 each image is {id, byte count, bytes}, otherwise {byte count, bytes}.
    // 1 on success, 0 with a message.
    int Load(const char* name, const uint8_t* block, size_t size, int32_t width, int32_t height, int32_t language);
    // Advances by the elapsed time in steps of at most 1/30 s.
    void Update(float seconds);
    void Display();
    void Unload();

    bool IsLoaded() const { return static_cast<bool>(m_root); }
    const std::string& GetName() const { return m_name; }
    CMovieRoot* GetRoot() const { return m_root.Get(); }
    CRenderer* GetRenderer() const { return m_renderer; }
    // What its displays drew since it loaded.
    uint64_t DrawnTriangleLists() const { return m_drawnLists; }
    uint64_t DrawnGlyphs() const { return m_drawnGlyphs; }

private:
    void MakeCurrent();

    std::string m_name;
    std::vector<uint8_t> m_movieBytes;  // the stream's block, kept while the movie lives
    CRAMStream* m_stream = nullptr;
    CRef<CMovieDefinitionImpl> m_definition;
    CRef<CMovieRoot> m_root;
    CRenderer* m_renderer = nullptr;
    bool m_ownsRenderer = false;
    CSilentSoundHandler m_sound;
    uint64_t m_drawnLists = 0;
    uint64_t m_drawnGlyphs = 0;
};

// Builds a movie data block of kind 1 around compiled movie bytes, with the images (encoded, each
// becomes a texture of the movie's renderer in block order).
std::vector<uint8_t> MakeMovieBlock(const uint8_t* movie, size_t size,
                                    const std::vector<std::vector<uint8_t>>& images = {});

}  // namespace vantalib
