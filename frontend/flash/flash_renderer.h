#pragma once
// The movies' renderer on the game's device: shapes come as vertex lists in twips and triangle strips, and are
// drawn as coloured screen triangles through the stage-to-viewport transform (the stage fitted to the viewport's
// width, centred vertically). Bitmap fills draw their shapes untextured for now; masks are not applied.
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
    void SetBlendMode(int32_t mode) override { m_blend = mode; }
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

    const FlashStageTransform& Transform() const { return m_transform; }
    // Triangles handed to the device since the renderer was made.
    uint64_t DrawnTriangles() const { return m_drawnTriangles; }
    // The screen triangles of the current display (the device draws them at EndDisplay).
    const std::vector<ScreenTriangleVertex>& Pending() const { return m_pending; }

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
    int32_t m_textures = 0;
    std::vector<ScreenTriangleVertex> m_pending;
    uint64_t m_drawnTriangles = 0;
};

// Makes the front end's movies draw through QenFlashRenderer.
void InstallFlashRenderer();
