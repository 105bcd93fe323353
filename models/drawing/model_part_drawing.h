#pragma once
// Drawing model instances part by part through the batch path: each part's draw decision (drawn now, deferred to
// the alpha list, skipped), its render item from the part's material, and the model render compiler that selects
// the part's shader through its shader cache and writes the item's constants into the part's batch.
#include <cstdint>

#include "models/drawing/model_render_item.h"
#include "models/instances/model_instance_table.h"
#include "models/instances/model_parts.h"
#include "render/batch/render_compiler.h"
#include "render/batch/scene_submission.h"
#include "render/shader/shader_key.h"

// The pass model parts are compiled for.
constexpr int32_t kModelRenderPass = 0;
// What DrawModelInstance submits with: the main view's pass, drawn without the visibility test (the model
// submission has culled) and without the attached instances (the submission draws them itself). A view that
// compiles the parts into batches of its own sets its pass while it submits, so the main view's stay its own.
struct ModelDrawSubmission {
    int32_t pass = kModelRenderPass;
    uint32_t flags = kSubmitNoVisibilityTest | kSubmitWithoutChildren;
};
extern ModelDrawSubmission ModelDrawSubmit;
// Held while the sorted queue draws the instance; outside the queue it turns the instance's depth writes off.
constexpr uint32_t kModelFlagSortedDraw = 0x40000u;
constexpr uint32_t kModelFlagNeverDefer = 0x80000000u;
constexpr uint32_t kSortedQueueAlphaRef = 8;

// Set while the sorted queue is drawn: its draws keep the queue's blend, depth-write and alpha-test states.
extern int32_t SortedQueueDrawing;

// On at start; game initialisation turns it off. Off, keys still compare their parameters.
extern int32_t FullShaderKeyCompare;
// While set the part caches are bypassed (every lookup goes to the shader builder): the benchmark's baseline.
extern int32_t PartShaderCacheBypass;
// Tinted parts write alpha only when set (game initialisation sets it).
extern int32_t TintedPartsWriteAlpha;
// Editor's opaque-pass mode: 0 normal, 1 skip opaque parts, 2 defer nothing.
extern int32_t EditorOpaquePassMode;
// Added to every part's tint.
extern float GlobalTintOffset[3];
extern float GlobalTintAlpha;

struct PartShaderCacheCounts {
    uint64_t hits = 0, misses = 0;
};
PartShaderCacheCounts GetPartShaderCacheCounts();
void ResetPartShaderCacheCounts();

bool ShaderKeysEqual(const ShaderKey& a, const ShaderKey& b);
// The shader for the key from the part's cache, found or made by the shader builder on a miss.
KLCompiledShader* FindPartShader(ShaderKey& key, ModelPartShaderCache& cache);
// The key of the item's features in their order, then its shader (through the cache when one is given).
void BuildMaterialShaderKey(const ModelPartRenderItem& item, ShaderKey& key);
// Adds a description's fragments (in before the colour-writing fragment, in slot order) and defines to a key.
void AddDescriptionToKey(const KLShaderDescription& extra, ShaderKey& key);
// A part whose output stage another fragment takes: the material's colour writers (write_colour,
// ds_write_colour_pc) leave the key, but for the one named keep (0: none kept); the order and defines stay.
void DropColourWriters(ShaderKey& key, int32_t keep);
KLCompiledShader* SelectMaterialShader(const ModelPartRenderItem& item, ModelPartShaderCache* cache);
// The item's lights (light-set indices, at most 16), its omni and circular light counts, lighting on with any.
void SetRenderItemLights(ModelPartRenderItem& item, const uint8_t* lights, int32_t count);

// The render item of part i of the instance drawn for the owner (opacity) and source instance.
void BuildPartRenderItem(const ModelInstanceRecord& owner, const ModelInstanceRecord& instance,
                         const ModelInstanceRecord& source, int32_t part, ModelPartRenderItem& item);
// Decides every part's draw and submits the instance's parts to the batch path. Part mask bit i selects part i;
// -1 selects all and lets translucent parts be deferred to the alpha list. Returns 1.
int DrawModelInstance(ModelInstanceHandle instance, ModelInstanceHandle source, int32_t partMask);
// Indices drawn as triangles: a strip's count - 2, a list's triangle count.
uint32_t ModelPartTriangleCount(const ModelPart& part);

// Instances that share their parts with another (clones without parts of their own) get draw records of their
// own: the part's model data and material are followed from the shared part, the batches, render item, draw
// decision and shader cache are the instance's.
struct ModelOwnPartDraws {
    int32_t count = 0;
    ModelInstancePart* parts = nullptr;
    ModelPartRecord* data = nullptr;
    ModelPartDrawing* drawing = nullptr;
    uint32_t* materialStamps = nullptr;  // change counter of the shared material last copied
};
void FreeModelOwnPartDraws(ModelInstanceRecord* record);
// The drawing block part i of the instance is drawn with this frame; null outside the parts.
ModelPartDrawing* GetModelPartDrawing(ModelInstanceHandle handle, int32_t part);
// The renderer's record whose batches part i of the instance draws with.
ModelPartRenderRecord* GetModelPartDrawRecord(ModelInstanceHandle handle, int32_t part);

// Set by the lighting code: non-zero when an active light pass drew the part itself.
extern int (*DrawPartForLightPass)(ModelInstanceHandle instance, int32_t part);

// The render item's own constants and samplers: a reflective item's matrices, textures and values, the
// environment texture, refraction, the dirt block, the wet map and the caustics.
class KLTransformState;
void SetModelItemConstants(KLRenderBatch& batch, const ModelPartRenderItem& item, KLTransformState* state);
// Its pass constants: soft items, cube environment maps, perturbation, the material extension's binding, the user
// clip plane (and the device's), the render hook, fog and the ball plots.
void SetModelItemPassConstants(KLRenderBatch& batch, const ModelPartRenderItem& item, KLTransformState* state);

class KLModelRenderCompiler : public KLRenderCompilerStandard {
public:
    void Compile(KLRenderCompileContext& context) override;
    void SelectShader(KLRenderCompileContext& context, KLShaderDescription& description) override;
    void SetObjectConstants(KLRenderCompileContext& context) override;
    void SetMaterialConstants(KLRenderCompileContext& context) override;
    void SetDrawParameters(KLRenderCompileContext& context) override;
    // Fragments and defines a derived compiler adds to the part's own key (nothing here).
    virtual void SelectPartFragments(KLRenderCompileContext& /*context*/, KLShaderDescription& /*extra*/) {}
    // The part's finished key, for a compiler that must replace a fragment the material chose (nothing here).
    virtual void AdjustPartKey(KLRenderCompileContext& /*context*/, ShaderKey& /*key*/) {}
};
extern KLModelRenderCompiler ModelRenderCompiler;
// The compiler DrawModelInstance hands parts to: the plain one, or the game's while it submits game models.
extern KLModelRenderCompiler* ModelDrawCompiler;

// The texture handle of a part's glass pane (ModelPart::glassPane), drawn in place of the part's normal map. Filled
// by the lighting that composes the panes; unfilled, a pane part draws its own normal map.
extern int32_t (*ModelGlassPaneTexture)(const void* pane);
