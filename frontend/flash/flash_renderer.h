#pragma once
// The movies' renderer on the game's device: shapes come as vertex lists in twips and triangle strips. With the
// "SWF.frg" shaders (InitFlashRendering) each shape is one indexed strip drawn from its shape-unit points through
// "g_SWFMatrix" (shape matrix, stage-to-viewport transform and an orthographic projection of the viewport in
// pixels); the pixel stage gives texture x colour multiplier + addend. Without them the shapes are drawn as
// screen triangles on the virtual 640 x 480 screen with the multipliers alone. The stage is fitted to the
// viewport's width and centred vertically. Solid fills draw on the white texture; bitmap fills (glyph pages,
// gradient ramps, the pack's bitmaps, images the player decoded) on their texture with coordinates through the
// fill's matrix (shape units to 0..1 across the bitmap). Bitmaps of kind-2 packs are shared between movies by id
// as "FlashTex_%x"; equal index lists share one list game-wide. Masks nest by stencil level: a mask's shapes
// raise the stencil where they cover, the content draws where it equals the level, and leaving the mask lowers
// its bounds back. A renderer made for a target of its own draws into its texture (A8R8G8B8 with a D24S8
// depth-stencil surface), cleared at every display.
#include <cstdint>
#include <vector>

#include "app/core/maths.h"
#include "render/deferred_objects.h"
#include "render/render_target.h"
#include "render/shader/shader_builder.h"
#include "render/shader/screen_quads.h"
#include "render/texture_object.h"
#include "vantalib/characters/renderer.h"

// Stage units (twips) to virtual screen units: x' = s x + tx, y' = sy y + ty.
struct FlashStageTransform {
    float s = 1.0f, tx = 0.0f, ty = 0.0f;
    float sy = 1.0f;
};
// The stage (twips) fitted to a viewport (pixels): s = sy = viewport width / stage width, centred vertically; a
// stage of zero width uses 1. Stretched, each side is fitted on its own (s = width ratio, sy = height ratio).
FlashStageTransform MakeFlashStageTransform(float stageWidth, float stageHeight, float viewportX, float viewportY,
                                            float viewportWidth, float viewportHeight, bool stretch = false);

// Loads "SWF.frg" and builds its plain and bordered ("g_SWFBorder" 1) shaders and the point declaration; 0 when
// the fragment is missing (the movies then draw as screen triangles). Run once by game initialisation; a shader
// rebuild is followed at the next display.
int InitFlashRendering();
void ShutdownFlashRendering();
// Set while the shaders exist (the movies draw through them).
bool FlashRenderingReady();
// The plain (0) or bordered (1) shader; null without "SWF.frg".
KLCompiledShader* FlashShaderVariant(int32_t variant);

// The index-list hash of the shared lists: h = 5381, then h = h * 33 XOR index.
uint32_t FlashIndexListHash(const uint32_t* indices, int32_t count);
// Shared index lists alive game-wide.
int32_t SharedFlashIndexListCount();
// The device index buffer format of a shared list (16-bit while every index fits, else 32-bit); 0 for none.
uint32_t FlashIndexBufferFormat(vantalib::RenderHandle indices);

// A decoded image as an uncompressed TGA file (18-byte header, rows from the last to the first, channel bytes as
// stored, 24 or 32 bits); false for another kind or an empty image.
bool MakeFlashImageTga(const vantalib::CImageBase& image, std::vector<uint8_t>& out);

class QenFlashRenderer : public vantalib::CRenderer {
public:
    QenFlashRenderer();
    ~QenFlashRenderer() override;

    // Output size in pixels; with renderToTarget (and a device) a target of that size is made. Once only.
    int Init(int32_t width, int32_t height, bool renderToTarget);
    bool RendersToTarget() const { return m_renderToTarget; }
    // The target's texture handle; 0 without a target.
    int32_t TargetTexture();
    // Points the own target at another texture of its size (a sign slot's) for the next displays; null gives it
    // its own texture back. Nothing without a target.
    void RetargetColour(KLTextureObjectBase* texture);
    // While use is set, the display draws into that pixel rectangle instead (the video overlay).
    void SetViewportRect(bool use, int32_t x0, int32_t y0, int32_t x1, int32_t y1);
    // Set: the stage is stretched to both sides of the viewport; clear (the game's way): fitted to its width.
    void SetStretch(bool stretch) { m_stretch = stretch; }
    bool Stretch() const { return m_stretch; }
    // A point in fractions of the last display's viewport back through the stage-to-viewport transform, in stage
    // pixels (twips x 0.05, truncated); false before the first display.
    bool ViewportToStage(float fx, float fy, int32_t& x, int32_t& y) const;
    // The part of the last display's viewport its colour draws can have touched, in fractions of the viewport
    // (x0, y0, x1, y1), whole pixels and a pixel's margin for the filtering; false when it drew no colour. A
    // display into another texture (RetargetColour) leaves it as it was.
    bool DrawnArea(float area[4]) const;
    // Decoded image to texture: its image-list index, -1 for an image kind other than RGB or RGBA.
    int32_t CreateImageTexture(vantalib::CImageBase* image) override;
    int32_t ImageTexture(int32_t index) const {
        return index >= 0 && size_t(index) < m_imageTextures.size() ? m_imageTextures[size_t(index)] : 0;
    }

    void BeginDisplay(const vantalib::CRGBA* background, int32_t x, int32_t y, int32_t width, int32_t height,
                      const vantalib::CRect* frame) override;
    void EndDisplay() override;
    int32_t CreateBitmapTexture(const uint8_t* bytes, uint32_t count) override;
    // Kinds 0-5 (set on the device at once); any other kind leaves the blend as it is.
    void SetBlendMode(int32_t mode) override;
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
    // Set between BeginDisplay and EndDisplay while the shapes are drawn through the shaders.
    bool DrawsDirect() const { return m_direct; }
    // The viewport of the current display in pixels.
    const GfxViewport& Viewport() const { return m_viewport; }

    const FlashStageTransform& Transform() const { return m_transform; }
    // Triangles handed to the device since the renderer was made.
    uint64_t DrawnTriangles() const { return m_drawnTriangles; }
    // Shapes drawn from their device vertex and index buffers since the renderer was made.
    uint64_t BufferDraws() const { return m_bufferDraws; }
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
    // The shapes drawn through the shaders from device buffers: the buffers and counts of each draw, appended to
    // the list while one is given (benches).
    struct BufferDraw {
        VLVertexBuffer* vertices;
        GfxIndexBuffer* indices;
        uint32_t vertexCount, primitives;
    };
    void RecordBufferDraws(std::vector<BufferDraw>* out) { m_record = out; }
    // While set, EndDisplay draws nothing and the display's batches stay for Pending (benches).
    void KeepPending(bool keep) {
        m_keep = keep;
        if (!keep) m_pending.clear();
    }

private:
    // A shape's points: the memory copy (the screen-triangle path, and draws before the device holds the
    // buffer) and its device vertex buffer.
    struct VertexList {
        std::vector<float> xy;
        float x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // the points' bounds (shape units)
        VLVertexBuffer* buffer = nullptr;
        ~VertexList() {
            if (buffer) buffer->Release();
        }
    };
    struct IndexList;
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
    uint64_t m_bufferDraws = 0;
    std::vector<BufferDraw>* m_record = nullptr;

    void SetShapeConstants(int32_t variant);
    // The shape's bounds through the shape matrix and the stage transform into the display's drawn box (colour
    // draws only: mask shapes write the stencil alone).
    void AddDrawnBounds(const VertexList& vertices);
    void KeepDrawnArea();
    void DrawMaskBox(const Box& b);
    // The target, the saved device and engine state of a display.
    int32_t m_width = 640, m_height = 480;
    bool m_initialised = false, m_renderToTarget = false, m_direct = false, m_targetBegun = false;
    KLTextureObject m_targetTexture;
    KLRenderTarget m_target;
    bool m_customViewport = false;
    bool m_stretch = false;
    bool m_displayed = false;
    Box m_drawn{0, 0, 0, 0};
    bool m_drewColour = false;
    bool m_retargeted = false;
    float m_shownArea[4] = {0, 0, 0, 0};
    bool m_shownDrew = false;
    int32_t m_custom[4] = {0, 0, 0, 0};
    GfxViewport m_viewport, m_savedViewport;
    bool m_viewportSaved = false;
    GfxSurface* m_savedColour = nullptr;
    GfxSurface* m_savedDepth = nullptr;
    Matrix4 m_savedProjection{}, m_projection{};
    std::vector<int32_t> m_imageTextures;
};

// Makes the front end's movies draw through QenFlashRenderer.
void InstallFlashRenderer();

// Textures for negative bitmap indices: at most 8 hooks, the first registered for an id answers. Returns 0 when the
// table is full.
using FlashTextureHook = int32_t (*)();
int32_t AddFlashTextureHook(int32_t id, FlashTextureHook hook);
// The texture's owner taking over from a stand-in: the id's first hook replaced, or the hook added.
int32_t ReplaceFlashTextureHook(int32_t id, FlashTextureHook hook);
void ClearFlashTextureHooks();  // tests
// Movies holding a count on the shared texture of an id (0 when there is none), and its handle.
int32_t SharedFlashBitmapCount(uint32_t id);
int32_t SharedFlashBitmapTexture(uint32_t id);
