#include "render/lighting/effects/screen_drops.h"

#include <cmath>
#include <cstring>

#include "app/engine_frame.h"
#include "render/device_user.h"
#include "render/render_state_cache.h"
#include "render/scene_targets.h"
#include "render/shader/constant_table.h"
#include "render/shader/shader_builder.h"
#include "render/shader/vertex_format.h"

ScreenDropLayerStore ScreenDropLayers;

namespace {

GfxVertexDeclaration* g_dropDeclaration = nullptr;
uint64_t g_dropDeclarationDevice = 0;  // the serial of the device it was made on

void SetDropDeclaration() {
    GfxDevice* device = MainDevice.device;
    if (!device) return;
    if (g_dropDeclarationDevice != device->Serial()) {
        g_dropDeclaration = nullptr;
        g_dropDeclarationDevice = device->Serial();
        const GfxVertexElement elements[] = {{0, 0, kGfxDeclFloat4, kGfxDeclMethodDefault, kGfxUsagePosition, 0},
                                             {0, 16, kGfxDeclColor, kGfxDeclMethodDefault, kGfxUsageColor, 0},
                                             {0, 20, kGfxDeclFloat2, kGfxDeclMethodDefault, kGfxUsageTexCoord, 0},
                                             kGfxDeclEnd};
        device->CreateVertexDeclaration(elements, &g_dropDeclaration);
    }
    if (g_dropDeclaration) SetVertexDeclarationCached(g_dropDeclaration);
}

}  // namespace

void InitScreenDrops(float aspect) {
    ScreenDropLayerStore& s = ScreenDropLayers;
    const int32_t ripple = KLShaderBuilder::LoadFragment("ripple_texcoord.frg");
    const int32_t sprite = KLShaderBuilder::LoadFragment("sprite.frg");
    s.shader = nullptr;
    if (ripple && sprite) {
        ShaderKey key;
        key.AddFeature(uint32_t(ripple));
        key.AddFeature(uint32_t(sprite));
        s.shader = KLShaderBuilder::FindOrCreateShader(key);
    }
    for (ScreenDropLayer& l : s.layers) l.count = 0;
    s.aspect = aspect;
}

int32_t AddScreenDropLayer(int32_t texture) {
    ScreenDropLayerStore& s = ScreenDropLayers;
    if (s.layerCount >= kScreenDropLayers) return -1;
    s.layers[s.layerCount].texture = texture;
    return s.layerCount++;
}

void AddScreenDrop(const ScreenDrop& drop) {
    ScreenDropLayerStore& s = ScreenDropLayers;
    if (uint32_t(drop.layer) >= uint32_t(s.layerCount)) return;
    ScreenDropLayer& l = s.layers[drop.layer];
    if (l.count >= kScreenDropsPerLayer) return;
    l.drops[l.count++] = drop;
}

void ClearScreenDrops() {
    for (ScreenDropLayer& l : ScreenDropLayers.layers) l.count = 0;
}

int32_t AnyScreenDrops() {
    for (const ScreenDropLayer& l : ScreenDropLayers.layers)
        if (l.count) return 1;
    return 0;
}

void SetScreenDropForces(float forceX, float forceY, float radialFactor) {
    ScreenDropLayers.forceX = forceX;
    ScreenDropLayers.forceY = forceY;
    ScreenDropLayers.radialFactor = radialFactor;
}

void UpdateScreenDrops() {
    ScreenDropLayerStore& s = ScreenDropLayers;
    s.elapsed = EngineTimeCounter - s.lastTick;
    s.lastTick = EngineTimeCounter;
    StepScreenDrops();
    BuildScreenDropVertices();
}

void StepScreenDrops() {
    ScreenDropLayerStore& s = ScreenDropLayers;
    const float dt = float(s.elapsed) * 0.01f;
    for (ScreenDropLayer& l : s.layers) {
        for (int32_t i = 0; i < l.count;) {
            ScreenDrop& d = l.drops[i];
            if (d.life < 0.0f) {
                std::memmove(&l.drops[i], &l.drops[i + 1], sizeof(ScreenDrop) * size_t(l.count - i - 1));
                --l.count;
                continue;
            }
            d.width += d.widthGrowth * dt;
            d.height += d.heightGrowth * dt;
            // A lifetime of 0 would divide by zero: such a drop ends at its first step.
            d.life -= d.lifetime ? float(s.elapsed) / float(d.lifetime) : 2.0f;
            // A life below 0 would wrap into a high alpha: it gives 0.
            int32_t alpha = int32_t(d.life * d.alphaScale * 255.0f);
            alpha = alpha < 0 ? 0 : alpha > 255 ? 255 : alpha;
            d.colour = (uint32_t(alpha) << 24) | (d.colour & 0xFFFFFFu);
            float dx = d.x - 0.5f, dy = d.y - 0.5f;
            const float length = std::sqrt(dx * dx + dy * dy);
            if (length > 0.0f) dx /= length, dy /= length;
            const float r = d.radialPush * s.radialFactor * dt;
            d.vx += r * dx;
            d.vy += r * dy;
            const float f = d.forceFactor * dt;
            d.vx += s.forceX * f;
            d.vy += s.forceY * f;
            const float g = d.drag * dt;
            d.vx -= d.vx * g;
            d.vy -= d.vy * g;
            d.x += d.vx * dt;
            d.y += d.vy * dt;
            if (d.vx > 0.0f || d.vy > 0.0f) {
                const float speed = std::sqrt(d.vx * d.vx + d.vy * d.vy);
                float a = std::atan2(d.vy / speed, d.vx / speed);
                if (a < 0.0f) a += 6.2831855f;
                d.angle = a * 57.295776f;
            }
            ++i;
        }
    }
}

void BuildScreenDropVertices() {
    ScreenDropLayerStore& s = ScreenDropLayers;
    for (ScreenDropLayer& l : s.layers) {
        for (int32_t k = 0; k < l.count; ++k) {
            const ScreenDrop& d = l.drops[k];
            if (d.life < 0.0f) continue;
            const float a = -d.angle * 0.01745329f, c = std::cos(a), sn = std::sin(a);
            const float cx = 2.0f * d.x - 1.0f, cy = 1.0f - 2.0f * d.y;
            const float ux = d.width * 0.5f * sn, uy = -d.width * 0.5f * c * s.aspect;
            const float vx = d.height * 0.5f * c, vy = d.height * 0.5f * sn * s.aspect;
            auto at = [&](float x, float y, float u, float v) { return ScreenDropVertex{x, y, 1, 1, d.colour, u, v}; };
            ScreenDropVertex* out = &l.vertices[6 * k];
            out[0] = out[1] = at(cx + ux + vx, cy + uy + vy, 0, 0);
            out[2] = at(cx - ux + vx, cy - uy + vy, 1, 0);
            out[3] = at(cx + ux - vx, cy + uy - vy, 0, 1);
            out[4] = out[5] = at(cx - ux - vx, cy - uy - vy, 1, 1);
        }
    }
}

void RenderScreenDrops(int32_t screenTexture) {
    ScreenDropLayerStore& s = ScreenDropLayers;
    GfxDevice* device = MainDevice.device;
    SetDropDeclaration();
    if (s.shader) KLShaderBuilder::BindShader(device, s.shader);
    SetRenderStateCached(kGfxRsZEnable, 0);
    SetRenderStateCached(kGfxRsSrcBlend, kGfxBlendSrcAlpha);
    SetRenderStateCached(kGfxRsDestBlend, kGfxBlendInvSrcAlpha);
    SetRenderStateCached(kGfxRsAlphaBlendEnable, 1);
    SetRenderStateCached(kGfxRsColorWriteEnable, 7);
    static const int32_t diffuse = GetShaderConstantId("s_diffuseMapSampler");
    static const int32_t normal = GetShaderConstantId("s_normalMapSampler");
    if (s.shader) s.shader->pixelConstants.SetTexture(screenTexture, diffuse, 0);
    for (int32_t i = 0; i < kScreenDropLayers; ++i) {
        const ScreenDropLayer& l = s.layers[i];
        if (l.count == 0) continue;
        if (s.shader) s.shader->pixelConstants.SetTexture(l.texture, normal, 0);
        if (device) device->DrawPrimitiveUP(kGfxPtTriangleStrip, uint32_t(6 * l.count - 2), l.vertices, sizeof l.vertices[0]);
        SetCurrentStream0Buffer(nullptr);
    }
    SetRenderStateCached(kGfxRsZEnable, 1);
}

void RenderGameScreenDrops() {
    UpdateScreenDrops();
    RenderScreenDropsOverScene();
}

void RenderScreenDropsOverScene() {
    if (!AnyScreenDrops()) return;
    KLRenderTargetBase* scene = GetSceneTarget();
    // The drops refract a copy of the scene: the scene's target keeps drawing into its own texture.
    KLTextureObjectBase* colour = scene ? CopySceneBehind(*scene, false) : nullptr;
    if (!colour) return;
    RenderScreenDrops(colour->GetTextureHandle());
}

void ResetScreenDrops() {
    ScreenDropLayers.layerCount = 0;
    for (ScreenDropLayer& l : ScreenDropLayers.layers) l.count = 0, l.texture = 0;
    ScreenDropLayers.forceX = ScreenDropLayers.forceY = ScreenDropLayers.radialFactor = 0;
    ScreenDropLayers.elapsed = ScreenDropLayers.lastTick = 0;
    ScreenDropLayers.aspect = 1;
    ScreenDropLayers.shader = nullptr;
}
