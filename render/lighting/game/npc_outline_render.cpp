#include "render/lighting/game/npc_outline_render.h"

#include <algorithm>

#include "render/batch/batch_lists.h"
#include "render/batch/render_batch.h"
#include "render/batch/scene_submission.h"
#include "render/batch/transform_state.h"
#include "render/lighting/game/game_model_compiler.h"
#include "render/lighting/game/game_render_vars.h"
#include "render/lighting/game/npc_outlines.h"
#include "render/shader/constant_table.h"
#include "render/shader/shader_builder.h"
#include "render/view.h"
#include "models/instances/model_material_tags.h"

namespace {

// Direct3D 9 render states and blend factors.
constexpr uint32_t kRsZWrite = 14, kRsAlphaTest = 15, kRsSrcBlend = 19, kRsDestBlend = 20, kRsAlphaBlend = 27;
constexpr uint32_t kBlendOne = 2;

struct OutlineIds {
    int32_t ambient = GetShaderConstantId("g_ambientColour");
    int32_t diffuse = GetShaderConstantId("g_diffuseColour");
    int32_t flashParams = GetShaderConstantId("g_objectFlashParams");
    int32_t writeColour = std::max(0, KLShaderBuilder::LoadFragment("write_colour.frg"));
};
const OutlineIds& Ids() {
    static const OutlineIds ids;
    return ids;
}

void Copy(const KSLConsoleV4& v, float scale, float out[4]) {
    out[0] = v.value[0] * scale;
    out[1] = v.value[1] * scale;
    out[2] = v.value[2] * scale;
    out[3] = v.value[3] * scale;
}

}  // namespace

void NpcOutlineColour(int32_t state, float fade, float out[4]) {
    GameRenderVars& v = GetGameRenderVars();
    // A negative or non-finite fade draws nothing rather than a negative colour.
    const float f = fade > 0.0f && fade < 1e30f ? fade : 0.0f;
    switch (state) {
    case 1: Copy(v.npcOutlineRimColour2, f, out); break;
    case 3: Copy(v.npcOutlineDazedColour, 1.0f, out); break;
    case 4: Copy(v.npcOutlineLootColour, 1.0f, out); break;
    case 5: Copy(v.npcOutlineFrequencyKeyColour, 1.0f, out); break;
    default: Copy(v.npcOutlineRimColour, f, out); break;
    }
}

void NpcOutlineLeastRender::SelectPartFragments(KLRenderCompileContext& context, KLShaderDescription& d) {
    KLModelRenderCompiler::SelectPartFragments(context, d);
    SetDescriptionFragment(d, 19, Ids().writeColour);
}

void NpcOutlineLeastRender::SetBlendStates(KLRenderCompileContext& context) {
    KLModelRenderCompiler::SetBlendStates(context);
    if (context.cached || !context.batch) return;
    KLRenderBatch& b = *context.batch;
    // Added over the lit scene: the additive list, one plus one.
    b.SetListFlags(kListAlpha | kListAdditive, kListAdditive);
    for (const auto& [state, value] : {std::pair{kRsZWrite, 0u}, {kRsAlphaTest, 0u}, {kRsAlphaBlend, 1u},
                                       {kRsSrcBlend, kBlendOne}, {kRsDestBlend, kBlendOne}})
        b.AddRenderState(state, value);
}

void NpcOutlineLeastRender::SetMaterialConstants(KLRenderCompileContext& context) {
    KLModelRenderCompiler::SetMaterialConstants(context);
    if (!context.batch) return;
    const QenMaterialExtension* e = GetCompileExtension(context);
    float colour[4];
    NpcOutlineColour(e ? e->outlineState : 0, e ? e->outlineFade : 0.0f, colour);
    KLRenderBatch& b = *context.batch;
    b.SetPixelConstants(Ids().ambient, 0, colour, 1);
    b.SetPixelConstants(Ids().diffuse, 0, colour, 1);
    // The states that flash (dazed, loot, key) take the console's flash parameters with the outline parameter.
    GameRenderVars& v = GetGameRenderVars();
    const float flash[4] = {v.npcOutlineFlashParams.value[0] * m_parameter, v.npcOutlineFlashParams.value[1],
                            v.npcOutlineFlashParams.value[2], v.npcOutlineFlashParams.value[3]};
    b.SetPixelConstants(Ids().flashParams, 0, flash, 1);
}

KLModelRenderCompiler* (*NpcOutlineCompiler)(int32_t strong) = nullptr;

int32_t RenderNpcOutlines(const NpcOutlineList& list, float outlineParameter, int32_t strong) {
    if (list.count <= 0) return 0;
    NpcOutlineLeastRender least(outlineParameter);
    KLModelRenderCompiler* installed = NpcOutlineCompiler ? NpcOutlineCompiler(strong ? 1 : 0) : nullptr;
    if (strong && !installed) return 0;
    KLModelRenderCompiler* compiler = installed ? installed : &least;
    BeginSceneSubmission();
    int32_t submitted = 0;
    for (int32_t i = 0; i < list.count && i < kNpcOutlineEntries; ++i) {
        if (list.entries[i].model <= 0) continue;
        SubmitModelForRender(uint32_t(list.entries[i].model), compiler, kNpcOutlinePass, 0);
        ++submitted;
    }
    BuildBatchListsFromSubmittedModels();
    if (GetBatchList(kBatchListOpaque).count) RenderOpaqueBatches();
    if (GetBatchList(kBatchListAlpha).count) RenderAlphaDeferredBatches();
    if (GetBatchList(kBatchListAdditive).count) RenderAdditiveDeferredBatches();
    ResetSubmissionGroups();
    SetDefaultRenderStates();
    return submitted;
}

int32_t RenderNpcOutlines(const NpcOutlineList& list, const Matrix4& projection, float outlineParameter,
                          int32_t strong) {
    const Matrix4 saved = CurrentView.projection;
    CurrentView.projection = projection;
    const int32_t submitted = RenderNpcOutlines(list, outlineParameter, strong);
    CurrentView.projection = saved;
    return submitted;
}
