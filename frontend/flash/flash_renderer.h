#pragma once
// The movies' renderer on the game's device: shapes come as vertex lists in twips and triangle strips, and are
// drawn as screen triangles through the stage-to-viewport transform (the stage fitted to the viewport's width,
// centred vertically). Solid fills draw on the white texture; bitmap fills (glyph pages, gradient ramps, the
// pack's bitmaps) on their texture with coordinates through the fill's matrix (shape units to 0..1 across the
// bitmap) and the colour transform's multipliers. Bitmaps of kind-2 packs are shared between movies by id as
// "FlashTex_%x". Masks nest by stencil level: a mask's shapes raise the stencil where they cover, the content
// draws where it equals the level, and leaving the mask lowers its bounds back.
#include <cstdint>
#include <vector>

#include "render/shader/screen_quads.h"
#include "vantalib/characters/renderer.h"

// Stage units (twips) to virtual screen units: x' = s x + tx, y' = s y + ty.
struct FlashStageTransform {
    float s = 1.0f, tx = 0.0f, ty = 0.0f;
};
// The stage (twips) fitted to a viewport (pixels): s = viewport width / stage width, centred vertically; a stage of
// zero width uses 1.
FlashStageTransform MakeFlashStageTransform(float stageWidth, float stageHeight, float viewportX, float viewportY,
                                            float viewportWidth, float viewportHeight);

class QenFlashRenderer : public vantalib::CRenderer {
public:
    QenFlashRenderer();
    ~QenFlashRenderer() override;

    void BeginDisplay(const vantalib::CRGBA* background, int32_t x, int32_t y, int32_t width, int32_t height,
                      const vantalib::CRect* frame) override;
    void EndDisplay() override;
    int32_t CreateBitmapTexture(const uint8_t* bytes, uint32_t count) override;
    // Kinds 0-5; any other kind leaves the blend as it is.
    void SetBlendMode(int32_t mode) override {
        if (mode >= 0 && mode <= 5) m_blend = mode;
    }
    // A kind-2 pack's bitmap record: the game-wide texture of that id, made on first use; returns its index.
    int32_t AddSharedBitmap(const uint8_t* bytes, uint32_t count, uint32_t id);
    // The texture handle a bitmap info's fill draws with: its own override, else this renderer's list at its
    // index; a negative index asks the texture hooks. 0 when there is none.
    int32_t BitmapTexture(const vantalib::CBITMAPINFO* info) const;
    int32_t Blend() const { return m_blend; }
    vantalib::CBITMAPINFO* CreateBitmapInfoAlpha(int32_t width, int32_t height, const uint8_t* alpha) override;
    vantalib::CBITMAPINFO* CreateBitmapInfoRgb(vantalib::CImageRGB* image) override;
    vantalib::CBITMAPINFO* CreateBitmapInfoRgba(vantalib::CImageRGBA* image) override;
    vantalib::CBITMAPINFO* CreateBitmapInfoEmpty() override;
    void SetVertexBuffer(vantalib::RenderHandle vertices) override { m_current = vertices; }
    void DrawTriangles(vantalib::RenderHandle indices) override;
    vantalib::RenderHandle CreateVertexBuffer(const float* xy, int32_t vertexCount) override;
    vantalib::RenderHandle CreateTriangleIndices(const uint32_t* indices, int32_t indexCount) override;
    vantalib::RenderHandle CreateLineIndices(const uint32_t* indices, int32_t indexCount) override;
    void ReleaseVertexBuffer(vantalib::RenderHandle vertices) override;
    void ReleaseTriangleIndices(vantalib::RenderHandle indices) override;
    void ReleaseLineIndices(vantalib::RenderHandle indices) override;
    bool IsBoundsVisible() override;
    void BeginSubmitMask() override;
    void EndSubmitMask() override;
    void EndMask() override;
    void SetBounds(const vantalib::CRect* bounds) override;
    int32_t MaskLevel() const { return m_maskLevel; }

    const FlashStageTransform& Transform() const { return m_transform; }
    // Triangles handed to the device since the renderer was made.
    uint64_t DrawnTriangles() const { return m_drawnTriangles; }
    // The draws of the current display, merged while texture, address mode and blend stay (the device draws them
    // at EndDisplay).
    struct Batch {
        int32_t texture = -1;  // -1 the white texture
        bool wrap = false;
        int32_t blend = 0;
        int32_t stencil = 0;  // 0 off, 1 raising (mask shapes), 2 inside, 3 lowering (leaving a mask)
        int32_t stencilRef = 0;
        std::vector<ScreenTexturedVertex> vertices;
    };
    const std::vector<Batch>& Pending() const { return m_pending; }
    // While set, EndDisplay draws nothing and the display's batches stay for Pending (benches).
    void KeepPending(bool keep) {
        m_keep = keep;
        if (!keep) m_pending.clear();
    }

private:
    struct VertexList {
        std::vector<float> xy;
    };
    struct IndexList {
        std::vector<uint32_t> indices;
    };
    std::vector<VertexList*> m_vertexLists;
    std::vector<IndexList*> m_indexLists;
    vantalib::RenderHandle m_current = 0;
    FlashStageTransform m_transform;
    float m_left = 0.0f, m_top = 0.0f, m_right = 640.0f, m_bottom = 480.0f;
    int32_t m_blend = 0;
    int32_t m_images = 0;
    std::vector<int32_t> m_bitmapTextures;  // texture handles by bitmap index (0: the record made none)
    std::vector<uint32_t> m_bitmapIds;      // parallel; the shared entry each index holds a count on
    std::vector<bool> m_bitmapShared;
    std::vector<Batch> m_pending;
    bool m_keep = false;
    // Masks: mode 0 none, 1 submitting, 2 drawing inside; the level; the mask bounds (screen units).
    struct Box {
        float x0, y0, x1, y1;
    };
    Batch& BatchFor(int32_t texture, bool wrap);
    int32_t m_maskMode = 0, m_maskLevel = 0;
    int32_t m_stencil = 0, m_stencilRef = 0;
    std::vector<Box> m_maskBounds;
    uint64_t m_drawnTriangles = 0;
};

// Makes the front end's movies draw through QenFlashRenderer.
void InstallFlashRenderer();

// Textures for negative bitmap indices: at most 8 hooks, the first registered for an id answers. Returns 0 when the
// table is full.
using FlashTextureHook = int32_t (*)();
int32_t AddFlashTextureHook(int32_t id, FlashTextureHook hook);
void ClearFlashTextureHooks();  // tests
// Movies holding a count on the shared texture of an id (0 when there is none), and its handle.
int32_t SharedFlashBitmapCount(uint32_t id);
int32_t SharedFlashBitmapTexture(uint32_t id);
