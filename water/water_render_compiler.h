#pragma once
// The render compiler of the water surface: one surface mesh becomes one alpha batch of the frame's batch lists
// with the water shader, its render and sampler states, the refraction, reflection, depth, wave, ripple and
// splash textures and the surface constants. Every step is its own; the standard compiler's steps are not used.
// One object is filled per frame by the submission (QenWaterVisuals::SubmitSurfaceBatches) on the main thread.
#include <cstdint>
#include <initializer_list>

#include "render/batch/render_compiler.h"
#include "render/batch/transform_state.h"

struct KLVertexFormat;
struct KLRenderBatch;
struct ModelPartRenderItem;
struct ModelPartShaderCache;
struct ObjectLightList;
class QenWaterVisuals;

class WaterRenderCompiler : public KLRenderCompiler {
public:
    // Resets the batch, then the blend states, the shader, the object and material constants, the mesh's vertex
    // declaration and the samplers with their textures. A sampler or constant the shader lacks is skipped.
    void Compile(KLRenderCompileContext& context) override;
    void SetBlendStates(KLRenderCompileContext& context);
    void SelectShader(KLRenderCompileContext& context);
    void SetObjectConstants(KLRenderCompileContext& context);
    void SetMaterialConstants(KLRenderCompileContext& context);
    // "_NumPerturbMaps" of the textures at hand: 3 both wave maps and the ripple map, 2 both wave maps, 1 the
    // first, else 0; 0 too while the third perturbation value is 0.
    int32_t PerturbMapCount() const;

    int32_t underWater = 0;
    KLMatrixRecord refractionProjection;
    KLMatrixRecord refractionInverseProjection;
    int32_t depthTexture = 0;
    int32_t refractionTexture = 0;
    int32_t reflectionTexture = 0;
    int32_t splashTexture = 0;
    float reflectValues[4] = {};
    float perturbation[4] = {};
    float timeValue = 0.0f;
    int32_t waveBumpTextures[2] = {};
    float ripplePlacement[4] = {};
    int32_t rippleTexture = 0;
    float fogColour[4] = {};
    float fogFalloff[4] = {};
    float specularStrength[4] = {};
    float specularPower[4] = {};
    // The renderer's clock in milliseconds (the running wave without bump maps), the mesh declaration and the
    // device edge switch ("qenta.waterzeptedge" non-zero).
    float timeMilliseconds = 0.0f;
    KLVertexFormat* declaration = nullptr;
    int32_t zeptEdge = 0;
};

// The compiled shader of a feature key for the water fragments; null while a fragment file is missing.
struct KLCompiledShader* WaterSurfaceShader(int32_t perturbMaps, int32_t diffuseSamplers, int32_t specularSamplers);
// The surface vertex's declaration (position, normal, splash coordinates, colour), made on first use on the
// main device; null without one.
KLVertexFormat* WaterMeshDeclaration();
// A vertex declaration of the water's own, made from its elements (each the first of its usage) on first use on the
// main device and again after the format table is released; null while the device has none or the elements do
// not come to the given size (asked for again only a few times).
struct WaterVertexFormatCache {
    KLVertexFormat* format = nullptr;
    uint32_t tries = 0, generation = 0;
};
struct WaterVertexElement {
    uint32_t type, usage;
};
KLVertexFormat* CachedWaterVertexFormat(WaterVertexFormatCache& cache, std::initializer_list<WaterVertexElement> elements,
                                       uint32_t bytes);

// The second pass of a surface drawn at once: the splash map's foam over the surface, blended, without depth
// writes, through the projection pulled forward (PullProjectionForward) so that it stays over its own surface.
// Cull clockwise under water, else counter-clockwise. The foam is the render item of FillWaterFoamItem drawn
// with its material shader (through the cache when given), lit by the item's lights as a forward-lit model
// part is. A batch without shader while a fragment file is missing.
void CompileWaterFoamBatch(KLRenderBatch& batch, KLTransformState& transform, int32_t underWater,
                           const ModelPartRenderItem& item, KLVertexFormat* declaration, ModelPartShaderCache* cache);
// The foam's render item: the splash map as its diffuse texture, the renderer's base tint, colour factors 1,
// the light set's ambient and the chosen lights of the surface's light list.
void FillWaterFoamItem(ModelPartRenderItem& item, const ObjectLightList& lights, int32_t splashTexture);
// A render item of the water drawn at once with its material shader: blended (source alpha, inverse source alpha)
// without alpha test or depth writes, colour writes 7, in the alpha list, under the given cull mode, through the
// projection pulled forward when asked; its texture modulated by the item's colour scale times, for a tinted
// item, its tint; lit by the item's lights as a forward-lit model part is. No shader while a fragment is missing.
void CompileWaterItemBatch(KLRenderBatch& batch, KLTransformState& transform, uint32_t cullMode, bool pullForward,
                           const ModelPartRenderItem& item, KLVertexFormat* declaration, ModelPartShaderCache* cache);
// m22 becomes m22 x 1.001 - 0.001 and m32 becomes m32 x 1.001: every depth a little nearer, the far plane kept.
Matrix4 PullProjectionForward(const Matrix4& projection);

// The fourth surface value, non-negative and negated under water.
float WaterSurfaceSign(float value, int underWater);
// The submission's compiler for the frame: the visuals' surface parameters, fog, views and bump maps.
void FillWaterRenderCompiler(const QenWaterVisuals& visuals, WaterRenderCompiler& compiler);
