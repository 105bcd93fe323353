// The splash map: how much spray lies over each point of the water around the focus, one quad per live
// spray particle, drawn into the map's alpha by the pre-render and read by the surfaces as their foam layer.
#include "water/water_splash_map.h"

#include <algorithm>
#include <cmath>

#include "models/instances/vertex_formats.h"
#include "render/render_state_cache.h"
#include "render/render_target.h"
#include "render/shader/screen_quads.h"
#include "render/shader/shader_builder.h"
#include "water/spray_pool.h"
#include "water/water_grid.h"
#include "water/water_grid_manager.h"
#include "water/water_mesh.h"
#include "water/water_visuals.h"

namespace {
constexpr uint32_t kSplashClipPlaneEnable = 152;  // the user clip planes' enable bits
}  // namespace

uint32_t WaterSplashAlpha(float life, float depth) {
    const float f1 = std::clamp(life / 12.0f, 0.0f, 1.0f);
    const float f2 = std::clamp((80.0f - life) * 0.2f, 0.0f, 1.0f);
    const float d = depth * 0.1f;
    const float f3 = !(d >= 0.2f) ? 0.0f : d >= 1.0f ? 1.0f : d;
    return uint32_t(std::trunc(64.0f * f1 * f2 * f3));
}

float WaterSplashClip(float offset) {
    const float w = 2.0f * (WaterSplashCoordinate(std::fabs(offset / 1000.0f)) - 0.5f);
    return offset < 0.0f ? -w : w;
}

int WriteWaterSplashVertices(const SprayParticlePool& pool, float cellSize, float focusX, float focusY,
                             WaterSplashVertex* out) {
    int n = 0;
    const int c = pool.buffer;
    int guard = 0;
    for (int32_t i = pool.liveHead; i >= 0 && guard++ < pool.capacity; i = pool.particles[i].next) {
        if (n >= kWaterSplashVertexLimit) break;
        const SprayParticle& p = pool.particles[i];
        const float g = cellSize * 2.5f * p.scale;
        const float* f = p.basis[0];
        const float ux = g * f[0], uy = g * f[1], vx = g * f[4], vy = g * f[5];
        const float px = p.X(c), py = p.Y(c);
        const uint32_t colour = WaterSplashAlpha(p.life, p.depth) << 24 | 0x00FFFFFFu;
        // The sprite's v is written turned over (1 - v), the orientation the act's splash map has always had.
        auto corner = [&](float x, float y, float u, float v) {
            return WaterSplashVertex{WaterSplashClip(x - focusX), -WaterSplashClip(y - focusY), 0.0f, 1.0f, colour, u,
                                     1.0f - v};
        };
        const WaterSplashVertex A = corner(px - ux + vx, py - uy + vy, 0.0f, 1.0f);
        const WaterSplashVertex B = corner(px - ux - vx, py - uy - vy, 0.0f, 0.0f);
        const WaterSplashVertex C = corner(px + ux + vx, py + uy + vy, 1.0f, 1.0f);
        const WaterSplashVertex D = corner(px + ux - vx, py + uy - vy, 1.0f, 0.0f);
        const WaterSplashVertex quad[6] = {A, A, B, C, D, D};
        std::copy(quad, quad + 6, out + n);
        n += 6;
    }
    return n;
}

void QenWaterVisuals::BuildSplashGeometry() {
    splashFirstVertex = 0;
    splashVertexCount = 0;
    const SprayParticlePool* pool = gridManager ? gridManager->SprayPool() : nullptr;
    ModelDynamicMesh* ring = splashGeometry.ring;
    if (!pool || !ring || gridManager->GridCount() == 0) return;
    // Set up on the first build and again after a device loss or a level's end released it: a strip of
    // 75,000 screen vertices, two buffers in rotation, no indices.
    if (!splashSetUp) {
        splashGeometry.vertexFormat = 21;
        splashGeometry.vertexSize = int32_t(sizeof(WaterSplashVertex));
        splashGeometry.vertexCount = kWaterSplashMaxVertices;
        splashGeometry.indexCount = 0;
        splashGeometry.primitiveCount = kWaterSplashMaxVertices - 2;
        ring->slotCount = 2;
        ring->stride = splashGeometry.vertexSize;
        ring->vertexCount = kWaterSplashMaxVertices;
        ring->indexCount = 0;
        ring->hasIndices = 0;
        splashSetUp = 1;
    }
    void* vertices = nullptr;
    if (!LockDynamicMeshBuffers(ring, &vertices, nullptr)) return;
    if (vertices)
        splashVertexCount = WriteWaterSplashVertices(*pool, gridManager->Grid(0)->cellSize, jobFocus[0], jobFocus[1],
                                                     static_cast<WaterSplashVertex*>(vertices));
    UnlockDynamicMeshBuffers(ring);
}

void QenWaterVisuals::RenderSplashMap() {
    if (!(flags & kWaterVisualsInitialised) || !splashTarget || !SpriteShader) return;
    KLClearRecord clear;
    clear.flags = kClearColour | kClearDepth;
    VLVertexBuffer* strip = splashGeometry.ring && splashVertexCount > 2 ? splashGeometry.ring->vertexBuffer : nullptr;
    if (!strip) {
        if (splashTarget->Begin(clear) == kGfxOk) {
            splashTarget->End(0);
            splashMapTexture = splashTexture->GetTextureHandle();
        }
        return;
    }
    clear.colour[0] = clear.colour[1] = clear.colour[2] = 1.0f;
    if (splashTarget->Begin(clear) != kGfxOk) return;
    splashMapTexture = splashTexture->GetTextureHandle();
    const int32_t texture = particleTextures[1];
    // Spray adds to the alpha alone, whatever separate alpha blend an earlier draw left on (the HUD's quads do).
    SetRenderStateCached(kSplashClipPlaneEnable, 0);
    SetRenderStateCached(kGfxRsAlphaTestEnable, 0);
    SetRenderStateCached(kGfxRsColorWriteEnable, 8);
    SetRenderStateCached(kGfxRsAlphaBlendEnable, 1);
    SetRenderStateCached(kGfxRsBlendOp, kGfxBlendOpAdd);
    SetRenderStateCached(kGfxRsSrcBlend, kGfxBlendSrcAlpha);
    SetRenderStateCached(kGfxRsDestBlend, kGfxBlendOne);
    SetRenderStateCached(kGfxRsSeparateAlphaBlendEnable, 1);
    SetRenderStateCached(kGfxRsBlendOpAlpha, kGfxBlendOpAdd);
    SetRenderStateCached(kGfxRsSrcBlendAlpha, kGfxBlendOne);
    SetRenderStateCached(kGfxRsDestBlendAlpha, kGfxBlendOne);
    DrawScreenStripFromBuffer(strip, uint32_t(splashFirstVertex), uint32_t(splashVertexCount - 2),
                              texture ? texture : -1);
    splashTarget->End(0);
    SetRenderStateCached(kGfxRsColorWriteEnable, 15);
    SetRenderStateCached(kGfxRsDestBlend, kGfxBlendInvSrcAlpha);
    SetRenderStateCached(kGfxRsSeparateAlphaBlendEnable, 0);
}
