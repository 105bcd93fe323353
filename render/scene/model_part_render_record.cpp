#include "render/scene/model_part_render_record.h"

#include <cstdio>
#include <cstdlib>
#include <new>

#include "app/core/console.h"
#include "app/core/console_handler.h"
#include "render/batch/batch_services.h"
#include "render/batch/render_batch.h"
#include "render/batch/render_compiler.h"
#include "render/scene/model_instance.h"

int32_t ColourBatchesSwitch = 0;
int32_t ShowNormalMapsValue = 0;

namespace {

KSLConsoleCallback g_showNormalMapsCommand("dedevirud.shownormalmaps", ShowNormalMapsCommand);
KSLConsoleCallback g_colourBatchesCommand("qenta.toggle_colour_batches", ToggleColourBatchesCommand);

bool PassInRange(int32_t pass) { return pass >= 0 && pass < kModelRenderPasses; }
uint8_t PassBit(int32_t pass) { return uint8_t(1u << pass); }

// The low 24 bits, sign-extended.
int32_t Signed24(uint32_t word) { return int32_t(word << 8) >> 8; }

void CopyDrawValues(ModelPartRenderRecord& to, const ModelPartRenderRecord& from) {
    to.draw = from.draw;
    to.instance = from.instance;
    to.shadingBlock = from.shadingBlock;
}

// The part's colour unless the colour-batches switch shows the instance's part count instead.
void SetPartColour(KLMaterial& m, const ModelInstance& instance, const ModelPartRecord& part) {
    float r, g, b;
    if (ColourBatchesSwitch && instance.partCount > 1) {
        if (instance.partCount > 6) r = 1.0f, g = 0.0f, b = 0.0f;
        else if (instance.partCount >= 4) r = 0.7529412f, g = 0.3137255f, b = 0.0f;
        else r = 1.0f, g = 1.0f, b = 0.0f;
    } else {
        r = float(part.colourWords[0] >> 24) / 255.0f;
        g = float(part.colourWords[1] >> 24) / 255.0f;
        b = float(part.colourWords[2] >> 24) / 255.0f;
    }
    m.colour[0] = r;
    m.colour[1] = g;
    m.colour[2] = b;
    m.colour[3] = 0.0f;
    m.changeCounter += 2;
}

// Slot 1 of the diffuse layer: joins the sampler list when it was empty, its factors start at 1.
void SetSecondDiffuseSlot(KLMaterial& m, int32_t handle) {
    KLTextureLayer<2>& layer = m.diffuse;
    if (layer.textures[1] == -1) {
        bool listed = false;
        for (uint32_t i = 0; i < layer.samplerCount && i < 2; ++i) listed |= layer.samplerSlots[i] == 1;
        if (!listed && layer.samplerCount < 2) layer.samplerSlots[layer.samplerCount++] = 1;
        for (float& c : layer.colours[1]) c = 1.0f;
    }
    layer.textures[1] = handle;
    m.Touch();
}

void FillMaterial(ModelPartRenderRecord& record, const ModelInstance& instance, const ModelPartRecord& part,
                  int32_t index) {
    KLMaterial& m = record.material;
    SetPartColour(m, instance, part);
    m.userWord = uint32_t(index);
    record.draw.drawKind = kGfxPtTriangleStrip;
    for (int i = 0; i < 3; ++i) record.draw.values[i] = Signed24(part.colourWords[i]);
    record.draw.partValue = part.value;
    const int32_t diffuse = ShowNormalMapsValue && part.normalMap > 0 ? part.normalMap : part.diffuseTexture;
    if (diffuse > 0) m.diffuse.SetTexture(diffuse);
    m.diffuse.reserved[0] = uint32_t(int32_t(part.addressing[0]));
    m.diffuse.reserved[1] = uint32_t(int32_t(part.addressing[1]));
    m.diffuse.SetUvTransform(part.textureOffset[0], part.textureOffset[1], part.textureScale[0], part.textureScale[1]);
    if ((instance.flags & kInstanceUsesNormalMap) && part.normalMap > 0) {
        m.normal.SetTexture3(part.normalMap);
        for (int i = 0; i < 4; ++i) m.normal.colours[0][i] = part.normalMapParameters[i];
    }
    if (part.thirdTexture > 0) SetSecondDiffuseSlot(m, part.thirdTexture);
    if (part.layerTexture > 0) {
        m.specular.SetTexture(part.layerTexture);
        for (float& c : m.specular.colours[0]) c = part.layerFactor;
    }
    m.SetSpecularStrength(part.lightValue);
    m.SetEnvironmentStrength(part.factorValue);
    m.SetSpecularPower(part.specularPower);
    m.ClearColourExtra();
    m.SetEnabledExtra(part.flagsValue);
    if (part.modeWord != 0) m.SetBlendKind(kBlendAlpha);
    if (part.specialFlag == 1) m.SetBlendKind(kBlendAdditiveForward);
    m.SetBlendMode(part.blendMode);
}

}  // namespace

ModelPartRenderRecord::ModelPartRenderRecord(const ModelPartRenderRecord& other) : material(other.material) {
    CopyDrawValues(*this, other);
}

ModelPartRenderRecord::~ModelPartRenderRecord() { FreeModelPartBatches(*this); }

void InitModelPartRenderRecord(ModelPartRenderRecord& record) {
    FreeModelPartBatches(record);
    record.flags = 0;
    record.ownedPasses = record.presentPasses = 0;
    record.material.~KLMaterial();
    new (&record.material) KLMaterial();
    record.draw = KLPartDrawBlock();
    record.instance = KLPartInstanceBlock();
    record.shadingBlock = nullptr;
    record.transformState = nullptr;
}

void CopyModelPartRenderRecord(ModelPartRenderRecord& destination, const ModelPartRenderRecord& source) {
    if (&destination == &source) return;
    FreeModelPartBatches(destination);
    destination.flags = 0;
    destination.material.~KLMaterial();
    new (&destination.material) KLMaterial(source.material);
    CopyDrawValues(destination, source);
}

void SetupModelPartRenderRecord(ModelPartRenderRecord& record, ModelInstance& instance, ModelInstancePart& part,
                                int32_t index) {
    const ModelPartRecord* data = part.data;
    record.instance.skeleton = instance.skeleton;
    record.instance.boneList = instance.boneList;
    record.instance.skinningKind = instance.skinningKind;
    record.instance.instanceKind = instance.kind;
    record.instance.runtimeValue = GetModelInstanceTable().GetRuntimeValue(instance);
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 4; ++j) record.instance.colours[i][j] = instance.colours[i][j];
    record.draw.geometry = data ? data->geometry : nullptr;
    record.draw.owner = data ? data->owner : nullptr;
    record.instance.bones = record.draw.geometry ? &record.draw.geometry->bones : nullptr;
    record.shadingBlock = instance.shadingBlock;
    record.draw.sourceWord = instance.sourceWord;
    record.draw.partIndex = DrawPartsOf(instance) ? uint32_t(&part - DrawPartsOf(instance)) : 0;
    ChooseVertexLayout(instance.flags, record.draw);
    if ((record.flags & kPartSetupDone) || !data) return;
    FillMaterial(record, instance, *data, index);
    record.flags |= kPartSetupDone;
}

void CompileModelPartPass(ModelPartRenderRecord& record, int32_t threadIndex, int32_t pass, KLRenderCompiler* compiler) {
    if (!PassInRange(pass)) {
        ConsolePrint("CompileModelPartPass: pass %d outside 0..%d\n", pass, kModelRenderPasses - 1);
        return;
    }
    if (!record.passes[pass]) record.passes[pass] = AllocateRenderBatch();
    // Without a batch there is nothing to compile into; the pass stays empty.
    if (!record.passes[pass] || !compiler) return;
    KLRenderCompileContext context;
    context.threadIndex = threadIndex;
    context.batch = record.passes[pass];
    context.material = &record.material;
    context.transformState = record.transformState;
    context.drawBlock = &record.draw;
    context.instanceBlock = &record.instance;
    context.shadingBlock = record.shadingBlock;
    compiler->Compile(context);
}

KLRenderBatch* AllocModelPartPassBatches(ModelPartRenderRecord& record, uint32_t count, int32_t pass) {
    if (!PassInRange(pass)) return nullptr;
    ReleaseModelPartPass(record, pass);
    DropSharedModelPartPass(record, pass);
    if (record.passes[pass]) {
        FreeRenderBatch(record.passes[pass]);
        record.passes[pass] = nullptr;
    }
    KLRenderBatch* first = AllocateRenderBatchArray(count);
    if (!first) return nullptr;
    record.ownedPasses |= PassBit(pass);
    record.presentPasses |= PassBit(pass);
    record.passes[pass] = first;
    return first;
}

void ShareModelPartPassBatches(ModelPartRenderRecord& record, int32_t pass, KLRenderBatch* batches) {
    if (!PassInRange(pass)) return;
    // A single batch of the record's own would be lost under the shared pointer.
    if (record.passes[pass] && !(record.presentPasses & PassBit(pass))) FreeRenderBatch(record.passes[pass]);
    else if (record.ownedPasses & PassBit(pass)) ReleaseModelPartPass(record, pass);
    record.presentPasses |= PassBit(pass);
    record.passes[pass] = batches;
}

void DropSharedModelPartPass(ModelPartRenderRecord& record, int32_t pass) {
    if (!PassInRange(pass) || !record.passes[pass] || !(record.presentPasses & PassBit(pass))) return;
    if (record.ownedPasses & PassBit(pass)) return;
    record.presentPasses &= uint8_t(~PassBit(pass));
    record.passes[pass] = nullptr;
}

void ReleaseModelPartPass(ModelPartRenderRecord& record, int32_t pass) {
    if (!PassInRange(pass) || !record.passes[pass] || !(record.ownedPasses & PassBit(pass))) return;
    record.ownedPasses &= uint8_t(~PassBit(pass));
    record.presentPasses &= uint8_t(~PassBit(pass));
    FreeRenderBatchArray(record.passes[pass]);
    record.passes[pass] = nullptr;
}

int32_t FreeModelPartBatches(ModelPartRenderRecord& record) {
    int32_t had = 0;
    for (int32_t p = 0; p < kModelRenderPasses; ++p) {
        KLRenderBatch* slot = record.passes[p];
        if (!slot) continue;
        ++had;
        const uint8_t bit = PassBit(p);
        if (record.ownedPasses & bit) FreeRenderBatchArray(slot);
        else if (!(record.presentPasses & bit)) FreeRenderBatch(slot);
        record.ownedPasses &= uint8_t(~bit);
        record.presentPasses &= uint8_t(~bit);
        record.passes[p] = nullptr;
    }
    return had;
}

KLRenderBatch* GetModelPartPassBatch(const ModelPartRenderRecord& record, int32_t pass) {
    return PassInRange(pass) ? record.passes[pass] : nullptr;
}

int GetModelInstanceParts(ModelInstance* instance, ModelInstancePart** parts, int32_t* count) {
    if (!instance) return 0;
    if (parts) *parts = instance->parts;
    if (count) *count = instance->partCount;
    return 1;
}

int ShowNormalMapsCommand(const char* args, void*) {
    int value = 0;
    if (args) std::sscanf(args, "%d", &value);
    ShowNormalMapsValue = value;
    MarkAllPartsForSetup();
    return 1;
}

int ToggleColourBatchesCommand(const char*, void*) {
    ColourBatchesSwitch = ColourBatchesSwitch ? 0 : 1;
    MarkAllPartsForSetup();
    return 1;
}
