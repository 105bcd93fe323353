#pragma once
// What one model part hands to its render compiler for one frame: the render item filled on the main thread when
// the instance is drawn (material, textures, tint, opacity, per-pass switches), the part's draw decision and its
// small cache of the shaders it was drawn with. The compile on the batch tasks reads these and nothing else of
// the model runtime.
#include <cstdint>

#include "app/core/maths.h"

struct KLCompiledShader;
class KLMaterialExtension;
class ModelRenderHook;
struct ModelReflectionBlock;

// A part's dirt as the dirt code hands it over: the dirt texture, the noise and dirt rows and the dirt
// transform. The noise flag and the four edge values (1e23: no edge) switch the noise and edge dirt.
struct ModelDirtBlock {
    uint32_t type = 0;  // low 16 bits the dirt type, high 16 the base texture type
    int32_t texture = 0;
    int32_t noise = 0;
    float edges[4] = {1e23f, 1e23f, 1e23f, 1e23f};
    float noiseBaseScale[4] = {};
    float noiseResultScale[6][4] = {};
    float noiseParameters[4] = {};
    float dirtParameters[4] = {};
    float colour1[4] = {}, colour2[4] = {};
    float sideOffsets[4] = {}, sideScales[4] = {}, sideParams[4] = {}, sideColours[4] = {};
    float baseTextureParams[4] = {}, baseTextureColours[4] = {};
    Matrix4 transform = {};
};

// A part's normal perturbation as the effects code hands it over: up to three maps (0: none), the strength
// (0: not perturbed), the first and the third map's values and the time.
struct ModelPerturbBlock {
    int32_t textures[3] = {};
    float strength = 0.0f;
    float values0[4] = {};
    float values1[4] = {};
    float time = 0.0f;
};

constexpr int32_t kPartShaderCacheSize = 8;

// Most recently used first; emptied when the shader builder's generation moves on.
struct ModelPartShaderCache {
    KLCompiledShader* entries[kPartShaderCacheSize] = {};
    int32_t count = 0;
    uint32_t generation = 0;
};

// Draw decisions of a part for the frame.
constexpr uint32_t kPartDrawNow = 0x1u;       // drawn in this submission
constexpr uint32_t kPartDrawDeferred = 0x2u;  // translucent: drawn by the sorted (alpha) pass
constexpr uint32_t kPartDrawTwice = 0x4u;     // blended: a first draw with the previous cull state
constexpr uint32_t kPartDrawAdditive = 0x8u;
constexpr uint32_t kPartDrawChrome = 0x10u;      // kind 10: every draw is followed by the chrome pass
constexpr uint32_t kPartDrawRefraction = 0x20u;  // the instance refracts: alpha blend, no depth writes
// Drawn by the sorted queue: alpha blended over what is behind it, with depth writes and the queue's alpha test.
constexpr uint32_t kPartDrawSortedQueue = 0x40u;

struct ModelPartRenderItem {
    uint32_t instanceHandle = 0;
    int32_t partIndex = 0;
    uint32_t instanceFlags = 0;
    uint32_t partRenderFlags = 0;  // the part's draw flags
    uint32_t materialFlags = 0;
    uint32_t vertexFlags = 0;
    int32_t materialKind = 0;
    float opacity = 1.0f;
    int32_t diffuseTexture = 0;
    int32_t bumpTexture = 0;
    // A glint map of the lights (its red the strength) and the copy of the scene behind the item, seen through it.
    int32_t specularTexture = 0;
    int32_t sceneColourTexture = 0;
    int32_t fourthTexture = 0;
    int32_t chromeTexture = 0;
    int32_t environmentTexture = 0;
    float environmentStrength = 0.0f;
    int32_t lightMapTexture = 0;
    float tint[4] = {};
    bool tinted = false;
    float materialScale[2] = {};
    float partVector[4] = {};
    float colourScale[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float colourMultiplier[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float uvTransform[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    Vec4 position = {};
    float radius = 0.0f;
    int32_t additive = 0;
    // Per-pass switches the feature selectors read.
    int32_t lightingOn = 0;
    // Under deferred lighting: the part writes the g-buffer (no lights of its own), or it is lit forward by its
    // instance's light list and drawn in the forward list (skinned instances).
    int32_t gBufferWrite = 0;
    int32_t forwardLit = 0;
    int32_t omniLights = 0;
    int32_t shadowedOmniLights = 0;
    int32_t circularLights = 0;
    int32_t vertexLighting = 0;
    int32_t skinned = 0;
    int32_t sprite = 0;
    int32_t wet = 0;
    int32_t dirt = 0;
    uint32_t dirtType = 0;
    int32_t perturbMaps = 0;
    int32_t vertexAlphaMode = 0;
    int32_t alphaMaterial = 0;
    int32_t softEdge = 0;
    int32_t lightDarkMap = 0;
    int32_t specularMap = 0;
    int32_t texturePageBlend = 0;
    int32_t mirrored = 0;
    // The instance's gathered lights.
    Vec4 ambient = {};
    uint8_t lights[16] = {};
    int32_t lightCount = 0;
    // Refraction (the instance refracts): the scene copy behind it, the fixed values, the instance's value and
    // fade, a second screen texture and the part's three parameters.
    int32_t refracting = 0;
    int32_t refractionTexture = 0;
    int32_t secondScreenTexture = 0;
    float refractionValues[3] = {};
    float refractionValue = 0.0f;
    float refractionParams[3] = {};
    float refractionFade = 1.0f;
    float refractionAmbient[4] = {};
    Vec4 lightMapCentre = {};
    int32_t wetTexture = 0;
    Vec4 wetPosition = {}, wetU = {}, wetV = {}, wetInfo = {};
    float wetTime = 0.0f, wetColourRamp = 0.0f;
    int32_t decalTexture = 0;
    Vec4 decalVector = {};
    const ModelDirtBlock* dirtBlock = nullptr;
    const ModelReflectionBlock* reflection = nullptr;
    // Camera distance and shadow values of the object constants.
    float cameraDistance = 0.0f;
    // Soft (depth-faded) parts: 1 / near fade, 1 / far fade and the fade value come from these.
    float softness[3] = {};
    const ModelPerturbBlock* perturb = nullptr;
    // A cube environment map (the environment texture came from a probe): its centre and reflection values.
    int32_t cubeMap = 0;
    int32_t cubeRefraction[2] = {};  // the refraction texture and the second one on stage 1
    Vec4 cubeCentre = {};
    float cubeReflectValues[4] = {};
    // The material's extension (the game's slot) and its texture.
    const KLMaterialExtension* extension = nullptr;
    int32_t extensionTexture = 0;
    ModelRenderHook* renderHook = nullptr;
    // Skinning: the instance's bone scale and root offset, the bone-name table's load offset (xyz) and scale
    // (w), full skinning, and the part's bone groups (four bone indices a word) for rotation centres.
    Vec4 boneScale = {};
    Vec4 rootOffset = {};
    Vec4 loadOffsetScale = {0.0f, 0.0f, 0.0f, 1.0f};
    int32_t fullSkinning = 0;
    const uint32_t* boneGroups = nullptr;
    int32_t boneGroupCount = 0;
    // Ball plots of transparency-list instances: the instance's fill word (high 16 bits the colour entry).
    uint32_t ballFill = 0;
};

// The model runtime's per-part drawing block.
struct ModelPartDrawing {
    ModelPartRenderItem item;
    ModelPartShaderCache shaders;
    uint32_t decision = 0;  // kPartDraw* bits
    uint32_t cullMode = 0;  // the cull state the part's draw sets
    uint32_t colourWrites = 0xF;
    uint32_t frame = 0;     // frame the decision was made in
    uint32_t primitiveType = 0;  // strip or list, and its triangles
    uint32_t triangles = 0;
    // The previous compile's world x view x projection, for motion vectors.
    Matrix4 lastWorldViewProjection = {};
    int32_t lastWvpValid = 0;
};
