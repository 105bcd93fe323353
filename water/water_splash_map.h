#pragma once
// The splash map's strip: one quad of six vertices (the first and last repeated to join the quads) per live
// spray particle, in the map's clip space around the focus point.
#include <cstdint>

struct SprayParticlePool;

constexpr int kWaterSplashMaxVertices = 75000;
// A quad starts only below this count: at most 12,499 quads a frame.
constexpr int kWaterSplashVertexLimit = 74994;

struct WaterSplashVertex {
    float x, y, z, w;  // clip space
    uint32_t colour;   // ARGB, white with the particle's alpha
    float u, v;
};
static_assert(sizeof(WaterSplashVertex) == 28);

// trunc(64 x clamp(life / 12) x clamp((80 - life) x 0.2) x the depth term: depth x 0.1, 0 below 0.2, 1 from 1).
uint32_t WaterSplashAlpha(float life, float depth);
// The map's clip coordinate of an offset from the focus: the surfaces' splash warp, signed; 1,500 and more lands
// on the edge.
float WaterSplashClip(float offset);
// The strip for the pool's live list in its current buffer; out holds kWaterSplashMaxVertices. The vertex count.
int WriteWaterSplashVertices(const SprayParticlePool& pool, float cellSize, float focusX, float focusY,
                             WaterSplashVertex* out);
