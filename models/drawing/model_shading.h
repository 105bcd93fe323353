#pragma once
// Shader features of a model part: which fragments and key slots the part's shader is built from, chosen from
// its render item and the pass switches, and the cull mode and clip-plane state a part's draw reads. Fragment
// ids come from the shader builder's fragment table, registered once on the main thread.
#include <cstdint>

#include "models/drawing/model_render_item.h"
#include "render/shader/shader_key.h"

class KLRenderBatch;

// The fragments model parts use, in the order of their names.
enum ModelFragment : int32_t {
    kModelFragPositionTransform, kModelFragPositionTransformOffset, kModelFragNormalThru, kModelFragTsMatrixFragside, kModelFragAttributeMap,
    kModelFragCrowdDiffuseMap, kModelFragTPageBlend, kModelFragWriteColour, kModelFragTextureSpaceRender, kModelFragZPassClip,
    kModelFragParticleRefractor, kModelFragVelocityPass, kModelFragDecalGeneric, kModelFragDsWriteColourPc, kModelFragVertexAlpha,
    kModelFragVertexColour, kModelFragGeometryAlpha, kModelFragDepthSoften, kModelFragDepthSoftenAdditive, kModelFragDsChromeMap,
    kModelFragEnvironmentMap, kModelFragReflectRefractPlanar, kModelFragGlassSurface, kModelFragRefractor, kModelFragReflectRefract,
    kModelFragReflect, kModelFragReflectPlanar, kModelFragNormalPerturb, kModelFragOmniLight, kModelFragCausticOmniLight, kModelFragOmniLightVl,
    kModelFragMistOmniLight, kModelFragCircularLights, kModelFragDiffuseLightMap, kModelFragDirt1, kModelFragBlending, kModelFragSBlending,
    kModelFragSpritePreparation, kModelFragWetMap, kModelFragBallPlot2, kModelFragSceneBehind, kModelFragSpecularMap,
    kModelFragmentCount
};
// The key slots.
enum ModelKeySlot : int32_t {
    kModelSlotNumOmniLights, kModelSlotNumOmniShadows, kModelSlotVarianceShadowMap, kModelSlotWiiLighting, kModelSlotSpecularLightingOn,
    kModelSlotNumCircularLights, kModelSlotNumCircularPLights, kModelSlotDirtType, kModelSlotBaseTextureType, kModelSlotSpecularTransparency,
    kModelSlotQuickSpecular, kModelSlotNumDecals, kModelSlotVertexAlphaMode, kModelSlotVertexColourMode, kModelSlotLightDarkMap,
    kModelSlotTexCoordUsage, kModelSlotNumDiffuseSamplers, kModelSlotNumSpecSamplers, kModelSlotNumEmissiveSamplers,
    kModelSlotEmissiveSamplersOn, kModelSlotGlossChannelOn, kModelSlotSpecSamplersOn, kModelSlotNormSamplersOn, kModelSlotNumPerturbMaps,
    kModelSlotNumBones,
    kModelKeySlotCount
};

const char* ModelFragmentFile(int32_t which);
// Loads the fragments and registers the slots (once; main thread). 1 when every fragment loaded.
int RegisterModelShading();
// The fragment's id in the builder's table, 0 when it did not load (the feature is then left out).
int32_t ModelFragmentId(int32_t which);
int32_t ModelKeySlotId(int32_t which);
// Forgets the ids (the builder was shut down).
void ForgetModelShading();

// Pass switches the selectors read.
struct ModelShadingSwitches {
    int32_t velocityPass = 0;
    int32_t zPassClip = 0;
    int32_t textureSpaceRender = 0, textureSpaceSecond = 0;
    int32_t caustics = 0;
    int32_t dirtEnabled = 1;
    int32_t alternativeBlend = 0;
    int32_t quickSpecular = 0;
    int32_t wiiLighting = 0;
    int32_t shadowsOn = 1;
    int32_t omniPadding = 0;
    // Set by the game's render list while the main view draws its g-buffer: opaque parts write the four g-buffer
    // targets, skinned instances are lit forward.
    int32_t deferredGBuffer = 0;
    int32_t lightMapOnlyPass = 0;
    float lightMapUvBounds[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    // Engine values the constants read: the ambient scale and offset the lights' ambient goes through, the
    // reflection scale, the caustic texture, wiggle and map, and the engine's depth texture (0: none).
    float ambientScale[3] = {1.0f, 1.0f, 1.0f};
    float ambientOffset[3] = {};
    float reflectionScale = 1.0f;
    int32_t causticTexture = 0;
    float causticWiggle = 0.0f;
    int32_t causticMap = 0;
    int32_t depthTexture = 0;
    // Fog: on, planar, its mode (4: waves), the plane (a point on it and its normal, world space), the fog
    // parameters and colour, and the time the waves move by.
    int32_t fogOn = 0, planarFogOn = 0, fogMode = 0;
    Vec4 fogPoint = {}, fogNormal = {0.0f, 0.0f, 1.0f, 0.0f};
    float fogParams[4] = {};
    float fogColour[4] = {};
    float fogTime = 0.0f;
    // The decal pass (parts draw as projected decals), motion vectors (the velocity pass reads last frame's
    // transform), rotation-centre skinning and the specular attenuation distance.
    int32_t decalPass = 0;
    int32_t motionVectors = 0;
    int32_t rotationCentreSkinning = 0;
    float specularAttenuation = 0.0f;
    // Ball plots: the colour table (0x00RRGGBB) the instances' fill words choose from, and the switch that
    // gives entry 0 its default colour.
    const uint32_t* ballColours = nullptr;
    int32_t ballColourCount = 0;
    int32_t ballPlotEnabled = 0;
    // The user clip plane's mapping to alpha.
    float clipPlaneToAlpha[4] = {1.0f, 0.0f, 0.0f, 0.0f};
};
extern ModelShadingSwitches ModelShading;

// Feature selection: each adds the fragments and slots of its concern to the key.
void SelectTransformFeatures(const ModelPartRenderItem& item, ShaderKey& key);
void SelectTextureFeatures(const ModelPartRenderItem& item, ShaderKey& key);
void SelectReflectionFeatures(const ModelPartRenderItem& item, ShaderKey& key);
void SelectLightingFeatures(const ModelPartRenderItem& item, ShaderKey& key);
// The scene behind the item (its scene colour texture) and the lights' glints (its specular texture, lit forward).
void SelectSurfaceFeatures(const ModelPartRenderItem& item, ShaderKey& key);
void SelectVertexLightingFeatures(const ModelPartRenderItem& item, ShaderKey& key);
void SelectDirtFeatures(const ModelPartRenderItem& item, ShaderKey& key);
void SelectBlendFeatures(const ModelPartRenderItem& item, ShaderKey& key);
void SelectPerturbFeatures(const ModelPartRenderItem& item, ShaderKey& key);
void SelectSpecularFeatures(const ModelPartRenderItem& item, ShaderKey& key);
void SelectSpritePreparation(ShaderKey& key);
void SelectWetMap(ShaderKey& key);

// Cull modes as the device takes them.
constexpr uint32_t kCullNone = 1, kCullClockwise = 2, kCullCounterClockwise = 3;
// Mode 0 normal, 1 inverted, 2 none.
void SetCullModeInput(uint32_t mode);
void SetCullFrontFace(uint32_t word);
// The renderer's mirrored-draw state.
void SetMirroredDraw(uint32_t word);
uint32_t GetMirroredDraw();
// None with the double-sided request or mode 2; else counter-clockwise when exactly one of (mode 1 XOR the
// front-face word) and the mirror word holds, else clockwise.
uint32_t SetCullModeForPass(int doubleSided);

// The user clip plane: the state word is 3 while a plane is set, 0 otherwise.
void SetUserClipPlane(const Vec4& point, const Vec4& plane);
void ClearUserClipPlane();
uint32_t GetClipPlaneState();
// The plane (normal, -(normal . point)) in world space.
Vec4 GetUserClipPlane();

// View transforms: a view (choices 0..2 the identity), a projection (0 or 1 the current, 2 the identity) and a
// world (0 or 1 the current, 2 the identity) installed on a transform state, with the inverse view, the
// view-projection, the world-view-projection and their inverses derived.
struct ModelViewTransform {
    Matrix4 view, inverseView, viewProjection, inverseViewProjection, worldViewProjection,
        inverseWorldViewProjection;
};
class KLTransformState;
void SetViewTransform(KLTransformState& state, const Matrix4& view, int32_t viewChoice, int32_t projectionChoice,
                      int32_t worldChoice, ModelViewTransform& out);

// The rebuilt bone palette of a part: bone scale (a zero component counts as 1) on the axes, the root offset
// through the bone's rotation into its translation, then the load scale and offset (t -> s t + p - p R). True
// when the item asks for the rebuild.
bool ModelPaletteNeedsRebuild(const ModelPartRenderItem& item);
void AdjustBoneMatrix(const ModelPartRenderItem& item, Matrix4& bone);
// The point x that best satisfies (Rj - Rk) x = -(tj - tk) over every pair of the group's bones (least squares
// through a singular value decomposition; singular values below the threshold count as zero). A group of one
// bone, or bones that move alike, give the origin.
Vec3 SolveRotationCentre(const Matrix4* bones, const uint32_t* indices, int32_t count);
// The rotation of a bone matrix as a unit quaternion (x, y, z, w).
Vec4 BoneRotationQuaternion(const Matrix4& bone);
// "g_bones" (3 rows a bone), rebuilt when the item asks for it, and with rotation-centre skinning
// "g_vBoneRotQuats" and "g_vBoneRotCentres". Kit skeletons (physics skins) upload as given.
void SetModelSkinningConstants(KLRenderBatch& batch, const ModelPartRenderItem& item, const Matrix4* bones,
                               uint32_t count, bool kitSkeleton);
// "g_vBallDiffuse" from the colour table and constant 54 (unless light-mapped) for transparency-list instances.
void SetBallPlotConstants(KLRenderBatch& batch, const ModelPartRenderItem& item, const Matrix4& worldView,
                          const Matrix4& projection);

// Constants of a part's batch: the loop counts of the lights and the map, fog, clip-plane and tint switches.
void SetLightLoopCounts(KLRenderBatch& batch, int32_t omniLights);
void SetCircularLightLoopCount(KLRenderBatch& batch, int32_t circularLights);
void SetModelMaterialConstants(KLRenderBatch& batch, const ModelPartRenderItem& item, const Matrix4& worldView,
                               const Matrix4& view);
// "g_fDistParams" (camera distance, its inverse, the bounding radius, 0) and "g_fShadowParams" (shadows on for
// the instance, its shadowed omni lights, 0, 0) on both stages.
void SetObjectDistanceConstants(KLRenderBatch& batch, const ModelPartRenderItem& item);
// The ambient colour and the rows of the item's lights in the array constant of their kind, positions and
// directions in view space; then the loop counts and the projector texture. The first omni light (not
// projecting) that has a shadow object takes omni slot 0, where the forward fragment shadows; its light-set
// index is returned, -1 when no placed omni light has one.
int32_t SetModelLightConstants(KLRenderBatch& batch, const ModelPartRenderItem& item, const Matrix4& view);
// Forward-lit parts whose key asks for omni shadows: the shadow of the light in omni slot 0 (light-set index,
// -1 none) on the part's batch, the part's world matrix given. Filled by the lighting that owns the shadow
// maps; unfilled, forward parts draw unshadowed.
extern void (*ModelForwardOmniShadowHook)(KLRenderBatch& batch, int32_t light, int32_t slot, const Matrix4& world);
// Sampler state values: filters 1 point, 2 linear, 3 anisotropic; addresses 1 wrap, 2 mirror, 3 clamp, 4 border.
constexpr uint32_t kModelFilterPoint = 1, kModelFilterLinear = 2, kModelFilterAnisotropic = 3;
constexpr uint32_t kModelAddressWrap = 1, kModelAddressMirror = 2, kModelAddressClamp = 3, kModelAddressBorder = 4;
// A texture on a sampler with its mip, min and mag filters and its U, V (and, when non-zero, W) addressing;
// nothing for texture 0.
void BindModelSampler(KLRenderBatch& batch, int32_t sampler, int32_t texture, uint32_t mip, uint32_t min,
                      uint32_t mag, uint32_t u, uint32_t v, uint32_t w = 0);
// Rows a light takes in its array constant, and where it starts among the lights of the block.
constexpr int32_t kLightRows = 7, kOmniLightRows = 5;
