#pragma once
// Parts of model instances and the run-time changes of an instance's look: hiding, shadow exclusion, opacity,
// per-part tints, texture swaps, part flags and values, material extensions, texture layers and scrolling, and the
// settings models are built with. A part's material block is the material of its renderer part record.
#include <cstdint>

#include "app/core/environment_settings.h"
#include "models/instances/model_instance_table.h"
#include "models/drawing/model_render_item.h"
#include "render/scene/model_part_render_record.h"

// Draw flags of a part.
constexpr uint32_t kPartDrawStrip = 0x1u;
constexpr uint32_t kPartDrawOptionA = 0x2u;
constexpr uint32_t kPartDrawBlended = 0x80u;
constexpr uint32_t kPartDrawRefresh = 0x100u;
// The same bit: a part waiting for its refresh is not drawn, and a hidden part is held there.
constexpr uint32_t kPartDrawHidden = kPartDrawRefresh;
constexpr uint32_t kPartDrawOptionB = 0x200u;
constexpr uint32_t kPartDrawTinted = 0x400u;
constexpr uint32_t kPartDrawWhite = 0x800u;
constexpr uint32_t kPartRangeMask = 0xFFFFFFu;
constexpr int32_t kPartTextureSlots = 6;
constexpr int32_t kPartPaletteSize = 16;
constexpr int32_t kPartSkinBytes = 36;

// Texture slots of a part.
constexpr int32_t kPartTexDiffuse = 0, kPartTexEnvironment = 1, kPartTexNormal = 2, kPartTexFourth = 3;

struct ModelPart {
    uint32_t firstVertex = 0;  // bits 0-23; the tint red byte in bits 24-31
    uint32_t vertexCount = 0;  // tint green
    uint32_t startIndex = 0;   // tint blue
    uint32_t primitives = 0;   // index count of a strip part, triangle count of a list part
    uint32_t drawFlags = 0;
    void* glassPane = nullptr;  // the lighting's glass pane of a breakable window part; its texture is the normal map
    uint32_t renderFlags = 0;    // the file's part render flags
    uint32_t materialFlags = 0;  // vertex format flags of the part
    int32_t textures[kPartTextureSlots] = {};
    float envStrength = 0.0f;
    float scalars[2] = {};
    float vector[4] = {};
    float colourMultiplier[4] = {1.0f, 1.0f, 1.0f, 0.0f};
    uint8_t materialKind = 0;
    uint8_t frameTime = 0;  // hundredths of a second, at least 1 when animated
    uint8_t frameCount = 0;
    uint8_t unitZ = 0;
    float uvTransform[2][4] = {{0, 0, 1, 1}, {0, 0, 1, 1}};  // u offset, v offset, u scale, v scale
    float uvOffset[2] = {};
    int32_t savedTexture = 0;
    uint16_t stateBits = 0;
    uint32_t paramA = 0, paramB = 0;
    uint32_t value = 0;
    float opacity = 1.0f;
    int32_t additive = 0;  // 1: drawn additively (one + one, no depth writes)
    float refraction[3] = {};  // the part's refraction parameters
    const ModelDirtBlock* dirt = nullptr;  // the dirt code's block while the part is dirty
    const ModelPerturbBlock* perturb = nullptr;  // the effects code's block while the part is perturbed
    float softness[3] = {};  // near fade, far fade, fade value: soft (depth-faded) when a fade is non-zero
    int32_t materialTableEntry = -1;  // the environment map: the first texture of that world material; -1 none
    int32_t boneGroupCount = 0;
    uint32_t boneGroups[kPartPaletteSize] = {};  // four bone indices a word, 0xFF unused
    int32_t paletteSize = 0;
    uint16_t palette[kPartPaletteSize] = {};
    uint8_t skinRecord[kPartSkinBytes] = {};
    void* regionLighting[5] = {};
    float regionLightingValues[2] = {};
    // What the renderer's part set-up reads, and the part's streams.
    ModelPartRecord data;
    KLPartGeometry geometry;
    // The frame's render item, draw decision and shader cache (part drawing).
    ModelPartDrawing drawing;
};

inline int32_t PartFirstVertex(const ModelPart& p) { return int32_t(p.firstVertex << 8) >> 8; }
inline uint32_t PartVertexCount(const ModelPart& p) { return p.vertexCount & kPartRangeMask; }
inline uint32_t PartStartIndex(const ModelPart& p) { return p.startIndex & kPartRangeMask; }
// Indices a part draws: a strip's primitive word, three per list triangle.
inline uint64_t PartIndexCount(const ModelPart& p) {
    return (p.drawFlags & kPartDrawStrip) ? uint64_t(p.primitives) : uint64_t(p.primitives) * 3u;
}

// Part arrays: the renderer's records and the model parts side by side. Null when memory runs out.
int AllocateModelParts(ModelInstanceRecord* record, int32_t count);
void FreeModelParts(ModelInstanceRecord* record);
// Copies the streams and ranges of the model part into what the renderer reads, and forces a new set-up.
void SyncModelPartRenderData(ModelInstanceRecord* record, int32_t part);
// Releases the texture references the parts hold (deletion).
void ReleaseModelPartTextures(ModelInstanceRecord* record);

// Instance level.
int SetModelInstanceHidden(ModelInstanceHandle handle, int on);
uint32_t IsModelInstanceHidden(ModelInstanceHandle handle);
int SetModelInstanceShadowExcluded(ModelInstanceHandle handle, int on);
int SetModelInstanceSkinned(ModelInstanceHandle handle, int on);
int SetModelInstanceFullSkinning(ModelInstanceHandle handle);
int SetModelInstanceNoOmniShadows(ModelInstanceHandle handle, int on);
// Null for a free record (the dummy of a stale handle): raw setters write nothing there.
ModelInstanceRecord* WritableModelInstance(ModelInstanceHandle handle);
int SetModelInstanceOpacity(ModelInstanceHandle handle, float opacity);
int SetModelInstanceUserData(ModelInstanceHandle handle, uint32_t word);
int SetModelInstanceCallerWord(ModelInstanceHandle handle, uint32_t word);
// The start of the instance's wet-bump transition (game ticks, 0 none).
int SetModelInstanceWetStart(ModelInstanceHandle handle, uint32_t ticks);
int32_t GetModelInstanceVertexCount(ModelInstanceHandle handle);
int32_t GetModelInstanceIndexCount(ModelInstanceHandle handle);
int32_t GetModelInstanceTriangleCount(ModelInstanceHandle handle);
int32_t GetModelInstancePartCount(ModelInstanceHandle handle);
KLMaterial* GetModelInstancePartMaterial(ModelInstanceHandle handle, int32_t part);
int32_t GetModelInstancePartTexture(ModelInstanceHandle handle, int32_t part);
// A part's material shows the video playing under the key (content index << 16 | material index) instead of its
// diffuse texture; its change counter rises. 0 for a stale handle or a part outside the model's materials.
int BindModelInstancePartVideoKey(ModelInstanceHandle handle, int32_t part, uint32_t key);
int SetModelInstanceColour(ModelInstanceHandle handle, float r, float g, float b, float a);

// The material tint of every part (four values; its change counter bumped), or each part's tint back from its
// stored colour bytes (byte / 255, fourth value 0). 0 for a stale handle.
int SetModelInstanceTintParameters(ModelInstanceHandle handle, const float tint[4]);
int RestoreModelInstanceTintParameters(ModelInstanceHandle handle);

// Per part; part -1 means every part.
int SetModelInstancePartTint(ModelInstanceHandle handle, int32_t part, uint8_t r, uint8_t g, uint8_t b, int force);
// A part's tint bytes (the top bytes of its first three words) and its draw-flag word; 0 for a stale handle or a
// part out of range.
int GetModelInstancePartTint(ModelInstanceHandle handle, int32_t part, uint8_t rgb[3], uint32_t* drawFlags);
int SetModelInstancePartTexture(ModelInstanceHandle handle, int32_t part, int32_t texture);
int SetModelInstancePartBlended(ModelInstanceHandle handle, int32_t part, int on);
int SetModelInstancePartOptionA(ModelInstanceHandle handle, int32_t part, int on);
int SetModelInstancePartScalars(ModelInstanceHandle handle, int32_t part, float a, float b, int on);
int SetModelInstancePartVector(ModelInstanceHandle handle, int32_t part, const Vec4& vector);
int SetModelInstancePartEnvStrength(ModelInstanceHandle handle, int32_t part, float strength);
// The environment probe key of the reflective parts (environment strength above 0): they reflect the probe of that
// key once it holds a cube.
int SetModelInstanceReflectiveProbeKey(ModelInstanceHandle handle, int32_t part, uint32_t key);
int RequestModelInstancePartRefresh(ModelInstanceHandle handle, int32_t part);
// One part (-1 every part) left out of drawing, or drawn again. 0 for a stale handle or a part out of range.
int SetModelInstancePartHidden(ModelInstanceHandle handle, int32_t part, int on);
int IsModelInstancePartHidden(ModelInstanceHandle handle, int32_t part);
// A part's own opacity (-1 every part; 1 as loaded): the part draws at the lower of it and its instance's. The
// getter answers 0 for a stale handle or a part out of range.
int SetModelInstancePartOpacity(ModelInstanceHandle handle, int32_t part, float opacity);
float GetModelInstancePartOpacity(ModelInstanceHandle handle, int32_t part);
int SetModelInstancePartUvOffset(ModelInstanceHandle handle, int32_t part, float u, float v);

// Material extensions.
int SetModelInstanceProceduralTexture(ModelInstanceHandle handle, int32_t part, const EnvironmentSettings* settings);
int SetModelInstanceNormalMapBlend(ModelInstanceHandle handle, int32_t texture1, int32_t texture2, uint32_t flags,
                                   uint32_t value);
// Every part whose material key (its first normal texture) is part 0's gets the narrow map added to
// its normal layer, then the wide map (at most three slots), and a normal-map blender holding the
// control-block texture and the weight controllers (not owned). 0 for a stale handle.
int AttachNormalMapBlender(ModelInstanceHandle handle, int32_t narrowMap, int32_t wideMap, int32_t controlBlock,
                           KLFloatController** controllers, int32_t count);
int SetModelInstanceRegionLighting(ModelInstanceHandle handle, void* const references[5], float x, float y);
int32_t ResetModelMaterialExtensions();
void ClearModelPartStates();
const EnvironmentSettings* GetPartProceduralTextureParams(int32_t part, const ModelInstancePart* parts, int32_t count);
int32_t GetPartDynamicEnvLevel(const ModelPart& part);

// Texture layers (the diffuse block has 2 layers, the normal-map block 3): the layer number, -1 when full.
int32_t AddTextureLayer(KLTextureLayer<3>& block, int32_t texture);
int32_t AddDiffuseLayer(KLTextureLayer<2>& block, int32_t texture);
void SetTextureLayer(int32_t layer, KLTextureLayer<2>& block, int32_t texture);
int32_t SelectAnimatedTextureFrame(int32_t firstFrame, int32_t frameCount, uint32_t frameTime, uint32_t flags);
// u, v scrolled by the engine time; the other two values copied. The block's uvTransform is the base, uvScroll
// the speeds.
void GetTextureScrollOffset(Vec4& out, const KLTextureLayer<2>& block);

// The next frame name of an animated texture: the run of decimal digits that ends the name counts up by one
// (door09 -> door10; a carry out of the run's first digit wraps it to 0). 0 when the name does not end in a
// digit.
int IncrementTrailingNumber(char* name);

// Settings.
extern char g_TextureSearchDirectory[260];
extern float g_fModelScale;
void SetTextureSearchDirectory(const char* text);
void ResetModelScale();
void SetTextureFactorAlpha(float alpha);
