// The particle render pass: one layer of the lists the last update pass built, one strip per system, with the
// blend states of its render mode.
#include <cmath>
#include <cstring>

#include "render/deferred_objects.h"
#include "render/device_user.h"
#include "render/lighting/effects/renderer_settings.h"
#include "render/lighting/particles/psys.h"
#include "render/render_state_cache.h"
#include "render/render_target.h"
#include "render/scene_targets.h"
#include "render/texture_table.h"
#include "render/view.h"

namespace {

constexpr uint32_t kBlendOpRevSubtract = 3, kBlendOpMin = 4, kBlendOpMax = 5, kBlendInvDestAlpha = 8;
constexpr uint32_t kCullNone = 1, kCullCcw = 3;
constexpr uint32_t kClipPlaneEnable = 152;
// Position, colour and six texture-coordinate sets sized 2, 2, 1, 3, 3, 1: the 64-byte particle vertex.
constexpr uint32_t kPSysFvf = 0x002u | 0x040u | 0x600u | (3u << 20) | (1u << 22) | (1u << 24) | (3u << 26);

void ToGfx(const Matrix4& m, GfxMatrix& out) { std::memcpy(static_cast<void*>(&out), &m, sizeof out); }

}  // namespace

// The blend states of a system's render mode (depth writes off first).
void PSysSetBlendStates(const PSysInstance& s, int32_t pass) {
    SetRenderStateCached(kGfxRsZWriteEnable, 0);
    uint32_t op = kGfxBlendOpAdd, src = kGfxBlendSrcAlpha, dst = kGfxBlendInvSrcAlpha;
    switch (s.renderMode) {
    case 1:
        src = dst = kGfxBlendOne;
        SetRenderStateCached(kGfxRsAlphaTestEnable, 0);
        SetRenderStateCached(kGfxRsSeparateAlphaBlendEnable, 0);
        break;
    case 2: op = kBlendOpRevSubtract, src = dst = kGfxBlendOne; break;
    case 3: op = kBlendOpMin; break;
    case 4: op = kBlendOpMax; break;
    default:
        if (pass == 2) {
            SetRenderStateCached(kGfxRsSeparateAlphaBlendEnable, 1);
            SetRenderStateCached(kGfxRsSrcBlendAlpha, kBlendInvDestAlpha);
            SetRenderStateCached(kGfxRsDestBlendAlpha, kGfxBlendOne);
            SetRenderStateCached(kGfxRsBlendOpAlpha, kGfxBlendOpAdd);
        }
        break;
    }
    SetRenderStateCached(kGfxRsBlendOp, op);
    SetRenderStateCached(kGfxRsSrcBlend, src);
    SetRenderStateCached(kGfxRsDestBlend, dst);
}

// "g_vSoftnessVariables": the reciprocal softness distances (1e10 for a distance of 0) and the two values.
Vec4 PSysSoftnessVariables(const PSysInstance& s) {
    return {s.softness[0] != 0.0f ? 1.0f / s.softness[0] : 1e10f, s.softness[1] != 0.0f ? 1.0f / s.softness[1] : 1e10f,
            s.softness[2], s.softness[3]};
}

void KLPSysMgr::RenderLayer(int32_t layer, int32_t pass, uint32_t viewMask,
                            int (*filter)(const Vec4& centre, float radius)) {
    if (!IsRunning() || layer < 0 || layer >= kPSysLayers) return;
    WaitForUpdate();
    GfxDevice* device = MainDevice.device;
    if (!device) return;
    SetRenderStateCached(kGfxRsAlphaBlendEnable, 1);
    SetRenderStateCached(kGfxRsZWriteEnable, 0);
    SetRenderStateCached(kGfxRsAlphaTestEnable, 0);
    SetRenderStateCached(kGfxRsAlphaRef, 8);
    SetRenderStateCached(kGfxRsCullMode, kCullNone);
    // The fixed stages draw the quads: no shader of an earlier pass and no vertex lighting stays bound.
    SetRenderStateCached(kGfxRsLighting, 0);
    device->SetVertexShader(nullptr);
    device->SetPixelShader(nullptr);
    // The sprite times the particle's colour, alpha and colour alike (stage values the device names by number).
    constexpr uint32_t kColourOp = 1, kColourArg1 = 2, kColourArg2 = 3, kAlphaOp = 4, kAlphaArg1 = 5, kAlphaArg2 = 6;
    constexpr uint32_t kDisable = 1, kModulate = 4, kArgDiffuse = 0, kArgTexture = 2;
    device->SetTextureStageState(0, kColourOp, kModulate);
    device->SetTextureStageState(0, kColourArg1, kArgTexture);
    device->SetTextureStageState(0, kColourArg2, kArgDiffuse);
    device->SetTextureStageState(0, kAlphaOp, kModulate);
    device->SetTextureStageState(0, kAlphaArg1, kArgTexture);
    device->SetTextureStageState(0, kAlphaArg2, kArgDiffuse);
    device->SetTextureStageState(1, kColourOp, kDisable);
    Matrix4 identity;
    Matrix4Identity(identity);
    GfxMatrix m;
    ToGfx(identity, m);
    device->SetTransform(kGfxTsWorld, &m);
    ToGfx(CurrentView.view, m);
    device->SetTransform(kGfxTsView, &m);
    ToGfx(CurrentView.projection, m);
    device->SetTransform(kGfxTsProjection, &m);
    // Refracting layers sample the scene as drawn so far: resolved once, at the start of the call.
    if ((layer == 4 || layer == 5))
        if (KLRenderTargetBase* target = GetSceneTarget()) {
            KLTextureObjectBase* colour[4] = {target->GetColourTexture(0), nullptr, nullptr, nullptr};
            if (colour[0]) target->ResolveSurfaces(colour, nullptr);
        }
    SetRenderStateCached(kGfxRsColorWriteEnable, pass == 2 ? 15u : 7u);
    const PSysRenderLists& lists = Lists();
    VLVertexBuffer* vb = Buffer(BufferIndex());
    if (!vb || !vb->GetDeviceBuffer()) return;
    device->SetStreamSource(0, vb->GetDeviceBuffer(), 0, kPSysVertexBytes);
    for (int32_t kind = 0; kind < kPSysKinds; ++kind) {
        bool first = true;
        for (int32_t i = 0; i < lists.counts[layer][kind]; ++i) {
            const int32_t slot = lists.slots[layer][kind][i];
            PSysInstance& s = *Slot(slot);
            if (!(uint32_t(s.viewMask) & viewMask) || lists.rangeStart[slot] == -1) continue;
            if (filter && !filter(s.sphereCentre, s.sphereRadius)) continue;
            PSysSetBlendStates(s, pass);
            const bool lit = kind == 3 || kind == 4;
            if (first || lit) {
                if (s.clipMode == 1 || s.clipMode == 2) {
                    const float h = s.clipMode == 1 ? s.floorHeight : s.ceilingHeight;
                    // What lies below the height (larger z, up is -z) is clipped.
                    const float plane[4] = {0.0f, 0.0f, -1.0f, h};
                    device->SetClipPlane(0, plane);
                    SetRenderStateCached(kClipPlaneEnable, 1);
                }
                device->SetFVF(kPSysFvf);
                for (uint32_t stage = 0; stage < 2; ++stage) {
                    device->SetSamplerState(stage, kGfxSampMagFilter, kGfxTexfLinear);
                    device->SetSamplerState(stage, kGfxSampMinFilter, kGfxTexfLinear);
                    device->SetSamplerState(stage, kGfxSampMipFilter, kGfxTexfLinear);
                    device->SetSamplerState(stage, kGfxSampAddressU, kGfxAddressWrap);
                    device->SetSamplerState(stage, kGfxSampAddressV, kGfxAddressWrap);
                }
                first = false;
            }
            if (layer == 8) {
                // Mirrored and stretched about the system's own height.
                Matrix4 w;
                Matrix4Identity(w);
                const float k = RendererSettings().reflectionEmitterScale.value;
                w.m[2][2] = k;
                w.m[3][2] = s.position.z - k * s.position.z;
                ToGfx(w, m);
                device->SetTransform(kGfxTsWorld, &m);
            }
            const int32_t diffuse = s.material.diffuse.textures[0];
            KLTextureManager::BindMain(0, diffuse >= 0 ? diffuse : 0);
            const int32_t count = lists.rangeCount[slot];
            if (count > 2)
                device->DrawPrimitive(kGfxPtTriangleStrip, uint32_t(lists.rangeStart[slot]), uint32_t(count - 2));
            SetRenderStateCached(kClipPlaneEnable, 0);
        }
    }
    if (layer == 8) {
        ToGfx(identity, m);
        device->SetTransform(kGfxTsWorld, &m);
    }
    SetRenderStateCached(kGfxRsColorWriteEnable, 7);
    SetRenderStateCached(kGfxRsSeparateAlphaBlendEnable, 0);
    SetRenderStateCached(kClipPlaneEnable, 0);
    SetRenderStateCached(kGfxRsCullMode, kCullCcw);
    SetRenderStateCached(kGfxRsAlphaTestEnable, 0);
    SetRenderStateCached(kGfxRsLighting, 1);
}
