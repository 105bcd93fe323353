#include "frontend/zept/npc_outline_render.h"

#include <cmath>

#include "app/engine_frame.h"
#include "models/instances/model_material_tags.h"
#include "platform/gfx/gfx_types.h"
#include "render/batch/render_batch.h"
#include "render/batch/transform_state.h"
#include "render/lighting/game/game_model_compiler.h"
#include "render/lighting/game/game_render_vars.h"
#include "render/lighting/game/npc_outline_render.h"
#include "render/shader/constant_table.h"
#include "render/shader/shader_builder.h"

namespace {

struct OutlineIds {
    int32_t rim = 0, fill = 0, fallOff = 0, world = 0;
};
OutlineIds g_ids;
bool g_idsKnown = false;

int32_t OutlineFragment() {
    static const int32_t id = KLShaderBuilder::LoadFragment("npcoutline.frg");
    return id;
}

void Scaled(const float* c, float s, float w, float out[4]) {
    out[0] = c[0] * s;
    out[1] = c[1] * s;
    out[2] = c[2] * s;
    out[3] = w;
}

// A fade that is negative or not finite gives no outline rather than a negative or endless colour.
float Finite(float v) { return std::isfinite(v) ? v : 0.0f; }

QenNPCOutlineRender g_plain;
QenNPCOutlineRender g_strong;

KLModelRenderCompiler* InstalledCompiler(int32_t strong) { return strong ? &g_strong : &g_plain; }

}  // namespace

NpcOutlineConstants ComputeNpcOutlineConstants(const NpcOutlineRecord& r, uint32_t tick, bool strong) {
    NpcOutlineConstants k{};
    const GameRenderVars& v = GetGameRenderVars();
    const float* flash = v.npcOutlineFlashParams.value;
    const float s = Finite(r.strength);
    switch (r.kind) {
    case 0:
    case 2:
    case 1: {
        const float* rim = r.kind == 1 ? v.npcOutlineRimColour2.value : v.npcOutlineRimColour.value;
        const float* fill = r.kind == 1 ? v.npcOutlineFillColour2.value : v.npcOutlineFillColour.value;
        Scaled(rim, s, 0.0f, k.rim);
        Scaled(fill, s, 0.0f, k.fill);
        k.fallOff[0] = flash[2];
        break;
    }
    case 3:
    case 4:
    case 5: {
        const float* c = r.kind == 3 ? v.npcOutlineDazedColour.value
                         : r.kind == 4 ? v.npcOutlineLootColour.value
                                       : v.npcOutlineFrequencyKeyColour.value;
        const float speed = Finite(r.pulseSpeed);
        // A speed of -1 would divide by zero: it pulses as speed 0 does.
        const float rate = r.kind == 3 ? flash[1] * 8.0f / (speed + 1.0f == 0.0f ? 1.0f : speed + 1.0f) : flash[0];
        // The angle wraps every 360 degrees: reduce it in double so a long run keeps its pulse.
        const double degrees = std::fmod(3.6 * double(tick) * double(rate), 360.0);
        const float pulse = float((std::sin(degrees * 3.14159265358979323846 / 180.0) + 1.0) * 0.5);
        const float factor = strong ? 2.0f : r.kind == 3 ? 0.5f : r.kind == 4 ? 0.25f : 0.75f;
        Scaled(c, pulse * factor, 1.0f, k.rim);
        Scaled(c, c[3] * pulse * factor, 0.0f, k.fill);
        k.fallOff[0] = 1e10f;
        break;
    }
    default: break;
    }
    return k;
}

QenNPCOutlineRender::QenNPCOutlineRender() : strong(0) {
    if (!g_idsKnown) {
        g_ids.rim = GetShaderConstantId("g_vRimColour");
        g_ids.fill = GetShaderConstantId("g_vFillColour");
        g_ids.fallOff = GetShaderConstantId("g_fNPCFallOff");
        g_ids.world = GetShaderConstantId("g_mW");
        g_idsKnown = true;
    }
}

void QenNPCOutlineRender::SelectPartFragments(KLRenderCompileContext& context, KLShaderDescription& d) {
    KLModelRenderCompiler::SelectPartFragments(context, d);
    // The part's own shading runs first; the outline fragment then sets the colour its writer stores.
    if (const int32_t f = OutlineFragment(); f > 0) SetDescriptionFragment(d, 19, f);
}

void QenNPCOutlineRender::SetObjectConstants(KLRenderCompileContext& context) {
    if (context.batch && context.transformState)
        context.batch->SetVertexMatrix(g_ids.world, KLTransformState::GetTransposed(context.transformState->world));
    KLModelRenderCompiler::SetObjectConstants(context);
}

void QenNPCOutlineRender::SetMaterialConstants(KLRenderCompileContext& context) {
    KLModelRenderCompiler::SetMaterialConstants(context);
    if (!context.batch) return;
    const QenMaterialExtension* e = GetCompileExtension(context);
    NpcOutlineConstants k{};
    if (e) k = ComputeNpcOutlineConstants({e->outlineState, e->outlineFade, e->outlineTimer}, GameTick.load(), strong);
    KLRenderBatch& b = *context.batch;
    b.SetPixelConstants(g_ids.rim, 0, k.rim, 1);
    b.SetPixelConstants(g_ids.fill, 0, k.fill, 1);
    b.SetPixelConstants(g_ids.fallOff, 0, k.fallOff, 1);
}

void QenNPCOutlineRender::SetBlendStates(KLRenderCompileContext& context) {
    KLModelRenderCompiler::SetBlendStates(context);
    if (!context.batch) return;
    KLRenderBatch& b = *context.batch;
    const QenMaterialExtension* e = GetCompileExtension(context);
    if (!e) {
        // Appended once: a cached batch keeps them.
        if (!context.cached) {
            b.AddRenderState(kGfxRsAlphaTestEnable, 1);
            b.AddRenderState(kGfxRsZEnable, 0);
        }
    } else if (e->outlineState == 0 || e->outlineState == 1) {
        b.SetRenderState(kGfxRsAlphaTestEnable, 1);
        // Occluded: hidden behind walls, without writing depth; otherwise drawn through them. The switch is read
        // every compile, so a cached batch follows it too.
        if (GetGameRenderVars().npcOutlineOcclude.value != 0.0f) {
            b.SetRenderState(kGfxRsZWriteEnable, 0);
            for (uint32_t i = 0; i < b.renderStateCount; ++i)
                if (b.renderStates[i].state == kGfxRsZEnable) b.renderStates[i].value = 1;
        } else {
            b.SetRenderState(kGfxRsZEnable, 0);
        }
    }
    b.SetRenderState(kGfxRsDepthBias, kNpcOutlineDepthBiasBits);
    // Added over the scene, one plus one: the additive list with blending on.
    b.SetRenderState(kGfxRsAlphaBlendEnable, 1);
    b.SetBlend(0, kNpcOutlineBlend);
    b.SetListFlags(kListAlpha | kListAdditive, kListAdditive);
}

void InstallNpcOutlineRender() {
    g_strong.strong = 1;
    NpcOutlineCompiler = InstalledCompiler;
}

void UninstallNpcOutlineRender() { NpcOutlineCompiler = nullptr; }
