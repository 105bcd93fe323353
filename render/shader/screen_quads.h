#pragma once
// Immediate-mode drawing of what is not a mesh: screen rectangles for menus, HUD, fades and passes, camera-facing
// billboards, wide camera-facing ribbons for debug lines, circles and arcs, filled fans, and sprites attached to
// model instances. Screen coordinates are virtual: 640 x 480 units, x right, y down. Main thread.
#include <cstdint>

#include "app/core/maths.h"

class VLVertexBuffer;

// DrawScreenQuad flags.
constexpr uint32_t kQuadAdditive = 0x1, kQuadReverseSubtract = 0x4, kQuadNoDepthWrite = 0x8,
                   kQuadDefaultTexture = 0x80, kQuadWrap = 0x100, kQuadOpaque = 0x200,
                   kQuadPremultiplied = 0x800, kQuadAddOne = 0x1000, kQuadGlassDamage = 0x2000,
                   kQuadNoAlphaTest = 0x4000, kQuadNoWrites = 0x8000, kQuadDestAlpha = 0x20000,
                   kQuadSeparateAlpha = 0x40000, kQuadNormalFormat = 0x80000;
// Ribbon, circle and fan flags.
constexpr uint32_t kRibbonClosed = 0x1, kRibbonNoDepthWrite = 0x2, kRibbonAdditive = 0x4,
                   kRibbonSpreadU = 0x8, kRibbonCurrentState = 0x10;

constexpr int32_t kRibbonBufferVertices = 512;
constexpr int32_t kDebugPointBuffer = 512;
constexpr int32_t kInstanceSpriteNodes = 1024;

// 32 bytes.
struct RibbonVertex {
    float x, y, z;
    float nx, ny, nz;
    float u, v;
};
static_assert(sizeof(RibbonVertex) == 32);

struct RibbonBuffer {
    RibbonVertex vertices[kRibbonBufferVertices];
    int32_t count = 0;
    int32_t stripStart = 1;
};
extern RibbonBuffer DebugRibbons;

// Overlay suppression: while set (or while a mode word is non-zero and the override is clear) screen quads and
// billboards draw nothing.
struct OverlaySuppressSwitches {
    int32_t suppress = 0;
    int32_t modeWords[2] = {0, 0};
    int32_t modeOverride = 0;
};
extern OverlaySuppressSwitches OverlaySuppress;
// Screen quads draw with the clip-alpha-edge sprite shader and the texture's texel size while set.
extern int32_t ScreenQuadTexelSizeMode;
extern float GlassCrackValue;

int DrawScreenQuad(float x, float y, float width, float height, float depth, int32_t texture, uint32_t colour,
                   float s0, float t0, float s1, float t1, uint32_t flags);
int DrawScreenQuadFull(uint32_t flags, uint32_t colour, float x, float y, float width, float height, float depth,
                       int32_t texture);
int DrawScreenQuadRotated(uint32_t colour, float x, float y, float width, float height, float depth,
                          int32_t texture, float angleDegrees, float s0, float t0, float s1, float t1,
                          uint32_t flags);
int DrawScreenIcon(int32_t texture, float x, float y, float angleDegrees, uint32_t colour);
int DrawScreenQuadFixedFunction(uint32_t colour, float x1, float y1, float x2, float y2, float x3, float y3,
                                int32_t texture);
// A list of coloured, textured screen triangles (three vertices each, virtual 640 x 480 units) over what is drawn
// (no depth test), on a texture handle (negative: the white texture), wrapped or clamped, in one of the movies'
// blend kinds: 0 alpha, 1 add, 2 subtract, 3 reverse subtract, 4 maximum, 5 minimum; -1 keeps the blend states the
// caller set. The front end's movies draw their shapes with it.
struct ScreenTexturedVertex {
    float x, y;
    uint32_t colour;  // ARGB, modulates the texture
    float u, v;
};
// With depths (one a vertex, 0 near to 1 far) they are depth tested and written instead, less or equal, moved back by
// the depth bias (in the depth range's units) while they draw.
int DrawScreenTrianglesTextured(const ScreenTexturedVertex* vertices, int32_t count, int32_t texture, bool wrap,
                                int32_t blend, const float* depths = nullptr, float depthBias = 0.0f);
// A triangle strip of clip-space screen vertices (x, y, z, w, ARGB colour, u, v: 28 bytes) from a vertex buffer,
// primitives triangles from firstVertex, through the screen quads' shader under the caller's blend states, without
// culling or depth test; the texture (negative: white) clamped, filtered linearly with its mips. 0 (nothing drawn)
// without that shader or before the buffer's device object exists.
int DrawScreenStripFromBuffer(VLVertexBuffer* vertices, uint32_t firstVertex, uint32_t primitives, int32_t texture);

// Billboards: flags 0x1 additive, 0x2 modulate 2x, 0x8 no depth writes, 0x10 no colour writes.
int DrawBillboard(const Vec3& viewCentre, float halfWidth, float halfHeight, int32_t texture, uint32_t colour,
                  float depthOffset, uint32_t flags);
int DrawWorldBillboard(const Vec3& point, float halfWidth, float halfHeight, int32_t texture, uint32_t colour);

// Ribbons. Begin sets the ribbon state; vertices are appended (a strip start is appended twice); a full buffer is
// drawn and the strip carried on, so strips of any length are drawn whole.
void BeginDebugRibbons(int32_t texture, uint32_t colour, int32_t noDepthWrite, int32_t additive, float depthOffset);
void EndDebugRibbons();
void BeginRibbonBatch(int32_t texture, uint32_t colour);
void AddRibbonVertex(const RibbonVertex& vertex);
void FlushRibbons();
void EndRibbonBatch();
// Starts a new strip within the batch (the next vertex is doubled as a degenerate join).
void BreakRibbonStrip();
// A world vertex with its own colour (ARGB, modulates the texture); 24 bytes.
struct ColouredRibbonVertex {
    float x, y, z;
    uint32_t colour;
    float u, v;
};
static_assert(sizeof(ColouredRibbonVertex) == 24);
// Draws a triangle list in the states BeginDebugRibbons set, each vertex's colour in place of the ribbon's: many
// short strips of one state and their own colours in one draw. 0 when the vertex-colour shader is missing (the
// caller then draws its strips one by one).
int DrawColouredRibbonTriangles(int32_t texture, const ColouredRibbonVertex* vertices, int32_t count);

int DrawDebugLineStrip(const Vec3& eye, int32_t count, const Vec3* points, float width, int32_t texture,
                       uint32_t colour, uint32_t flags);
int DrawDebugCircle(const Vec3& centre, const Vec3& normal, float radius1, float radius2, float width,
                    int32_t segments, int32_t texture, uint32_t colour, uint32_t flags);
int DrawDebugArc(const Vec3& centre, float startDegrees, float sweepDegrees, float radiusX, float radiusY,
                 float width, int32_t segments, int32_t texture, uint32_t colour, uint32_t flags);
int DrawDebugFan(const Vec3& centre, const Vec3* points, int32_t count, int32_t texture, uint32_t colour,
                 uint32_t flags, const Vec3& normal);

// Instance sprites: 1-based number, 0 when refused (handle 0, or after the first 1024 calls of the run).
int32_t AddInstanceSprite(uint32_t instance, const Vec3& normal, const Vec3& offset, float size, int32_t texture,
                          uint32_t colour, uint32_t flags, uint32_t callbackWord, float parameter);
void DrawInstanceSprites(uint32_t instance);
// Sprites handed out this run (refused calls count too).
int32_t InstanceSpriteCount();
void ResetInstanceSprites();  // tests

// The model runtime's depth-sorted sprite queue; null drops the sprites.
struct DepthSortedSprite {
    Vec3 position;  // view space
    float size;
    int32_t texture;
    uint32_t colour;
    float parameter;
    uint32_t blendMode;
    float distanceSquared;
};
extern void (*QueueDepthSortedSpriteHook)(const DepthSortedSprite& sprite);
// The visibility callback of instance sprites: returns a factor, may set a size factor and a texture.
extern float (*InstanceSpriteVisibilityHook)(const Vec3& viewPosition, uint32_t callbackWord, float* sizeFactor,
                                             int32_t* texture);

void MakeOrthoProjection(Matrix4& out, float width, float height, float nearDistance, float farDistance);
// The projection's depth terms from the range ends far a and near b.
void SetDepthRange(float farEnd, float nearEnd);

// Renderer parameters written by effect code.
struct RendererEffectParameters {
    float vector[4] = {};
    float value = 0.0f;
    int32_t enable = 0;
    float pair[2] = {};
};
extern RendererEffectParameters EffectParameters;
void SetEffectVector(const float v[4]);
void GetEffectVector(float v[4]);
void SetEffectValue(float value, int32_t enable);
float GetEffectValue();
int32_t GetEffectEnable();
void SetEffectPair(float a, float b);
Vec3 GetCameraPosition();

// The debug drawing of other subsystems: a polyline of n points seen from the current camera, width in world
// units, colour ARGB.
void DrawDebugPolyline(int n, const Vec3* points, float width, uint32_t colour, uint32_t flags);
