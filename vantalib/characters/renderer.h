#pragma once
// The player's output interfaces: it draws, makes sound and takes input only through these,
// which the host implements. One renderer and one sound handler are current for the whole
// player; the host makes a movie's own current before it loads, advances, displays or destroys
// that movie. All positions that reach the renderer are in twips.
#include "vantalib/movie/geometry.h"
#include "vantalib/movie/stream.h"
#include "vantalib/script/ref_count.h"

#include <cstdint>

namespace vantalib {

class CBITMAPINFO;

enum FillMode : int32_t {
    kFillNone = 0,
    kFillSolid = 1,
    kFillBitmapRepeat = 2,
    kFillBitmapClamp = 3,
};

// The state of one fill slot of the renderer.
class CRenderFillStyle {
public:
    virtual ~CRenderFillStyle() = default;
    // Makes the fill current for the next draw.
    virtual void Apply() {}

    int32_t mode = kFillNone;
    CRGBA colour{0, 0, 0, 0};           // solid fills, already through the colour transform
    CBITMAPINFO* bitmap = nullptr;      // bitmap fills; not counted
    CMatrix bitmapMatrix;               // movie units of the shape to texture space
    CCxform cxform;                     // in effect when the bitmap fill was set
    int32_t extra = 0;
};

// A counted handle of one texture.
class CBITMAPINFO : public virtual CRefCount {
public:
    // A signed 32-bit texture index, then 16-bit width and height.
    virtual bool Read(CStream& stream);

    int32_t textureIndex = 0;
    uint16_t width = 0;
    uint16_t height = 0;
    uint32_t overrideTexture = 0;  // a host texture that replaces the indexed one; 0 none
};

enum ImageKind : int32_t { kImageRGB = 1, kImageRGBA = 2 };

// An image in memory with a zero-filled pixel block it owns.
class CImageBase {
public:
    CImageBase(int32_t kind, int32_t width, int32_t height, int32_t pitch);
    CImageBase(const CImageBase&) = delete;
    CImageBase& operator=(const CImageBase&) = delete;
    virtual ~CImageBase();

    int32_t width, height, pitch, kind;
    uint8_t* pixels;
};

class CImageRGB : public CImageBase {
public:
    // Rows of three bytes a pixel, padded to a multiple of 4.
    CImageRGB(int32_t width, int32_t height) : CImageBase(kImageRGB, width, height, (width * 3 + 3) & ~3) {}
};

class CImageRGBA : public CImageBase {
public:
    CImageRGBA(int32_t width, int32_t height) : CImageBase(kImageRGBA, width, height, width * 4) {}
};

// Handles of vertex and index lists are the host's; 0 means none (a failed creation), and every
// release accepts it.
using RenderHandle = uintptr_t;

class CRenderer {
public:
    CRenderer() = default;
    CRenderer(const CRenderer&) = delete;
    CRenderer& operator=(const CRenderer&) = delete;
    virtual ~CRenderer() = default;

    // Once per displayed movie frame, before anything is drawn; the viewport in pixels, the
    // frame rectangle in twips.
    virtual void BeginDisplay(const CRGBA* background, int32_t x, int32_t y, int32_t width, int32_t height,
                              const CRect* frame) {
        (void)background, (void)x, (void)y, (void)width, (void)height, (void)frame;
    }
    virtual void EndDisplay() {}
    virtual void EndMask() {}
    virtual void BeginSubmitMask() {}
    virtual void EndSubmitMask() {}
    virtual int32_t CreateImageTexture(CImageBase* image) {
        (void)image;
        return 0;
    }
    // One texture per image that travels with a movie; indices come out in call order.
    virtual int32_t CreateBitmapTexture(const uint8_t* bytes, uint32_t count) {
        (void)bytes, (void)count;
        return 0;
    }
    // The colour through the current colour transform, into the slot with mode 1.
    virtual void SetFillColour(int32_t slot, const CRGBA* colour);
    virtual void SetFillBitmap(int32_t slot, CBITMAPINFO* info, const CMatrix* matrix, bool clamp, int32_t extra);
    virtual void SetMatrix(const CMatrix* matrix);
    virtual void SetColourTransform(const CCxform* cxform);
    virtual void SetBlendMode(int32_t mode) = 0;
    virtual CBITMAPINFO* CreateBitmapInfoAlpha(int32_t width, int32_t height, const uint8_t* alpha) = 0;
    virtual CBITMAPINFO* CreateBitmapInfoRgb(CImageRGB* image) = 0;
    virtual CBITMAPINFO* CreateBitmapInfoRgba(CImageRGBA* image) = 0;
    // A new bitmap info with one reference for the caller.
    virtual CBITMAPINFO* CreateBitmapInfoEmpty() = 0;
    virtual void SetVertexBuffer(RenderHandle vertices) { (void)vertices; }
    // A triangle strip with fill slot 0, the current matrix and colour transform.
    virtual void DrawTriangles(RenderHandle indices);
    virtual void DrawLines(RenderHandle indices);
    virtual RenderHandle CreateVertexBuffer(const float* xy, int32_t vertexCount) = 0;
    virtual RenderHandle CreateTriangleIndices(const uint32_t* indices, int32_t indexCount) = 0;
    virtual RenderHandle CreateLineIndices(const uint32_t* indices, int32_t indexCount) = 0;
    virtual void ReleaseVertexBuffer(RenderHandle vertices) = 0;
    virtual void ReleaseTriangleIndices(RenderHandle indices) = 0;
    virtual void ReleaseLineIndices(RenderHandle indices) = 0;
    // The untransformed bounds of what is drawn next.
    virtual void SetBounds(const CRect* bounds);
    // Whether the current bounds under the current matrix can touch the visible area.
    virtual bool IsBoundsVisible() = 0;
    // Reads "%s\ID_%05d.tga" for each external image of the movie and uploads it.
    virtual void LoadExternalImages(const char* folder);

    CRenderFillStyle* GetFillStyle(int32_t slot) const { return slot >= 0 && slot < 3 ? m_fillStyles[slot] : nullptr; }
    int32_t GetExternalImageCount() const { return m_externalImageCount; }
    void SetExternalImageCount(int32_t count) { m_externalImageCount = count; }

protected:
    CMatrix m_matrix;
    CCxform m_cxform;
    // Slot 0 fills triangles, slot 2 styles lines; the implementation creates all three.
    CRenderFillStyle* m_fillStyles[3] = {nullptr, nullptr, nullptr};
    int32_t m_externalImageCount = 0;
    CRect m_bounds;
    CRect m_frameRect;
};

// A sound is named by the address of its definition, as a pointer-wide integer.
using SoundId = uintptr_t;

class CSoundHandler {
public:
    virtual ~CSoundHandler() = default;
    virtual bool AttachSound(SoundId sound) = 0;
    virtual bool PlaySound(SoundId sound, bool loop) = 0;
    virtual void StopSound(SoundId sound) = 0;
    // Volume and pan as fractions (a script's percentage × 0.01).
    virtual void SetVolume(SoundId sound, float volume) = 0;
    virtual float GetVolume(SoundId sound) = 0;
    virtual void SetPan(SoundId sound, float pan) = 0;
    virtual float GetPan(SoundId sound) = 0;
};

class CInputHandler {
public:
    virtual ~CInputHandler() = default;
    virtual void Update() = 0;
};

// The body CBITMAPINFO::Read reads.
void WriteBitmapInfo(CRAMStream& stream, const CBITMAPINFO& info);
// A bitmap info read from the stream: made by the current renderer (a plain one without a renderer),
// with one reference that the caller's CRef holds. Null when the stream ran short.
CRef<CBITMAPINFO> ReadBitmapInfo(CStream& stream);

CRenderer* SetCurrentRenderer(CRenderer* renderer);
CSoundHandler* SetCurrentSoundHandler(CSoundHandler* handler);
CRenderer* GetCurrentRenderer();
CSoundHandler* GetCurrentSoundHandler();

}  // namespace vantalib
