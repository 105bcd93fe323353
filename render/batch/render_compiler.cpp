#include "render/batch/render_compiler.h"

#include <atomic>

#include "app/core/console.h"
#include "app/engine_frame.h"
#include "render/batch/batch_constants.h"
#include "render/batch/batch_services.h"
#include "render/batch/render_batch.h"
#include "render/batch/transform_state.h"
#include "render/scene/model_part_render_record.h"
#include "render/scene/skin_palette.h"
#include "render/shader/material.h"
#include "render/shader/shader_builder.h"

KLRenderCompilerStandard StandardRenderCompiler;

namespace {

// One scratch area per task thread index: the widened bone numbers and the matrices of one palette.
struct alignas(16) BoneScratch {
    uint32_t numbers[kMaxPaletteBones];
    Matrix4 matrices[2 * kMaxPaletteBones];
};
static_assert(sizeof(BoneScratch) == 33792);
BoneScratch g_boneScratch[kRenderThreadSlots];

std::atomic<int32_t> g_paletteCutNoted{0};

void ReaimLayerOwners(KLMaterial& m) {
    m.diffuse.owner = m.specular.owner = m.emissive.owner = &m;
    m.normal.owner = &m;
    m.reflection.owner = &m;
}

}  // namespace

uint32_t BuildPartBonePalette(int32_t threadIndex, const KLPartInstanceBlock& instance, const Matrix4** matrices) {
    if (instance.skinningKind != 3 && instance.skinningKind != 4) return 0;
    if (threadIndex < 0 || threadIndex >= kRenderThreadSlots || !instance.bones || !instance.bones->indices) return 0;
    uint32_t count = instance.bones->count;
    if (count > kMaxPaletteBones) {
        if (!g_paletteCutNoted.exchange(1))
            ConsolePrint("Skin palette: %u bones, only the first %u are written\n", count, kMaxPaletteBones);
        count = kMaxPaletteBones;
    }
    BoneScratch& scratch = g_boneScratch[threadIndex];
    for (uint32_t i = 0; i < count; ++i) scratch.numbers[i] = instance.bones->indices[i];
    int ok;
    if (instance.skinningKind == 3)
        ok = BuildSkeletonBonePalette(scratch.matrices, instance.skeleton, count, scratch.numbers);
    else
        ok = BuildSkinPalette(scratch.matrices, instance.boneList, count, scratch.numbers);
    if (!ok) {
        for (uint32_t i = 0; i < count; ++i) Matrix4Identity(scratch.matrices[i]);
    }
    *matrices = scratch.matrices;
    return count;
}

void BonePaletteRows(const Matrix4& m, float rows[12]) {
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 4; ++r) rows[c * 4 + r] = m.m[r][c];
}

void WriteBonePalette(KLRenderCompileContext& context) {
    if (!context.instanceBlock || !context.batch) return;
    const Matrix4* matrices = nullptr;
    const uint32_t count = BuildPartBonePalette(context.threadIndex, *context.instanceBlock, &matrices);
    const int32_t bones = BatchConstants().bones;
    float rows[12];
    for (uint32_t i = 0; i < count; ++i) {
        BonePaletteRows(matrices[i], rows);
        context.batch->SetVertexConstants(bones, 3 * i, rows, 3);
    }
}

void KLRenderCompilerStandard::Compile(KLRenderCompileContext& context) {
    KLRenderBatch* batch = context.batch;
    KLMaterial* material = context.material;
    if (!batch || !material) return;
    ReaimLayerOwners(*material);
    context.cached = batch->keyId == material->id && batch->keyVersion == material->changeCounter ? 1 : 0;
    if (!batch->IsShaderUnchanged()) context.cached = 0;
    if (!material->enabled) {
        batch->SetListFlags(kListSkip, kListSkip);
        return;
    }
    // The blend states a kind gives are appended once; a batch whose effective kind has changed since (a
    // texture's alpha became known, a video started) is built afresh rather than given a second set.
    if (context.cached && EffectiveBlendKind(context) != material->appliedBlendKind) context.cached = 0;
    if (!context.cached) batch->Reset();
    batch->SetListFlags(kListSkip, 0);

    KLShaderDescription description;
    ClearDescription(description);
    SelectFragments(context, description);
    SetStreams(context);
    SelectShader(context, description);
    SetObjectConstants(context);
    SetMaterialConstants(context);
    SetBlendStates(context);
    SetSamplerStates(context);
    SetTextures(context);
    SetDrawParameters(context);

    ReaimLayerOwners(*material);
    batch->SetKey(material->id, material->changeCounter);
    // Compiled against the shader's present constant tables.
    if (batch->shader) batch->shaderStamp = batch->shader->changeCounter;
}

void KLRenderCompilerStandard::SetStreams(KLRenderCompileContext& context) {
    if (!context.cached && context.drawBlock) context.batch->vertexDeclaration = context.drawBlock->vertexLayout;
}

void KLRenderCompilerStandard::SelectShader(KLRenderCompileContext& context, KLShaderDescription& description) {
    if (!context.cached) context.batch->shader = KLShaderBuilder::GetShaderFromFragments(description);
}

void KLRenderCompilerStandard::SetDrawParameters(KLRenderCompileContext& context) {
    KLRenderBatch& b = *context.batch;
    const KLPartDrawBlock* draw = context.drawBlock;
    if (!draw) return;
    b.SetSourceTag(draw->sourceWord, context.shadingBlock, draw->partIndex);
    if (context.cached) return;
    const KLPartGeometry* g = draw->geometry;
    if (!g) {
        b.SetDrawParameters(draw->drawKind, 0, 0, 0, 0);
        return;
    }
    b.indexBuffer = g->indexBuffer;
    b.SetVertexStream(g->vertexBuffer, g->stream, g->stride);
    // A strip of n indices is n - 2 triangles; fewer than three draw nothing.
    b.SetDrawParameters(draw->drawKind, g->baseVertex, g->startIndex, g->vertexCount,
                        g->indexCount > 2 ? g->indexCount - 2 : 0);
}

void KLRenderCompilerStandard::SetObjectConstants(KLRenderCompileContext& context) {
    KLRenderBatch& b = *context.batch;
    const BatchConstantIds& ids = BatchConstants();
    if (context.instanceBlock && (context.instanceBlock->skinningKind == 3 || context.instanceBlock->skinningKind == 4))
        WriteBonePalette(context);
    if (KLTransformState* state = context.transformState)
        b.SetVertexMatrix(ids.wvp, KLTransformState::GetTransposed(state->GetWorldViewProjection()));
    const KLMaterial& m = *context.material;
    // Hundredths of a second, taken as unsigned; scroll speeds are per second.
    const float t = float(EngineTimeCounter) * 0.01f;
    const float uv[4] = {m.diffuse.uvTransform[0] + t * m.diffuse.uvScroll[0],
                         m.diffuse.uvTransform[1] + t * m.diffuse.uvScroll[1], m.diffuse.uvTransform[2],
                         m.diffuse.uvTransform[3]};
    b.SetVertexConstants(ids.diffuseTranslateAndScale, 0, uv, 1);
    if (!context.cached && m.lightMap != 0) b.SetVertexConstants(ids.lightMapUvBounds, 0, m.lightMapUvBounds, 1);
}
