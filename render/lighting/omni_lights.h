#pragma once
// The omni and hemisphere light pass of a deferred view: every visible omni light (kind 5) of the light set and of
// the active-light list is drawn as a unit-sphere volume scaled to its outer radius, additively into the view's
// light target, its shader reading the g-buffer. The view light list is built on the task list
// "PreBuildLightList" while the g-buffer is drawn, or at once when the pass finds none pending.
#include <cstdint>

#include "app/core/maths.h"
#include "render/batch/transform_state.h"
#include "render/light_record.h"

class KLTextureObjectBase;
struct KLCompiledShader;

constexpr int32_t kViewLightRecords = 448;  // the 256 table lights and the 192 active-light slots
constexpr int32_t kOmniShaderVariants = 32;
constexpr int32_t kGBufferTableEntries = 6;  // radiance, normals, albedo, attributes, depth, extra 0

// Record flags, pass-key bits and view pass flags.
constexpr uint32_t kOmniStencilPasses = 0x1, kOmniCameraInside = 0x2;
constexpr uint32_t kOmniKeySpecular = 0x1, kOmniKeyShadow = 0x2, kOmniKeyCaustics = 0x4, kOmniKeyHemisphere = 0x8;
constexpr uint32_t kViewNoSpecular = 0x1, kViewNoStencil = 0x2, kViewMirrored = 0x4, kViewNoOcclusion = 0x8;
// The pass draws into a light buffer of its own (no depth buffer, maybe smaller than the g-buffer): each light adds
// its light alone, which the ambient pass multiplies by the albedo, and no volume is depth tested.
constexpr uint32_t kViewLightBuffer = 0x10;

struct OmniLightRecord {
    uint32_t flags = 0;
    uint32_t passKey = 0;
    const LightRecord* light = nullptr;
    uint32_t cullInside = 2;   // clockwise
    uint32_t cullOutside = 3;  // counter-clockwise
    float projectedSize = 0.0f;
    Vec4 hemisphereAxis = {};
    KLTransformState* transformState = nullptr;
};

struct ViewLightState {
    KLTextureObjectBase* const* textures = nullptr;  // the six-texture table
    Matrix4 cachedInverseProjection = {};
    Vec4 nearRay = {}, farRay = {};
    uint32_t passFlags = 0;
    int32_t viewWidth = 0;
    int32_t lightCount = 0;
    uint32_t matrixFlags = 0;
    Matrix4 projection = {}, inverseProjection = {}, inverseTransposed = {};
    KLCompiledShader* groupShader = nullptr;
    KLTransformState transformState;
    int32_t listPending = 0;
    int32_t occlusion = 0;
    OmniLightRecord records[kViewLightRecords];
};

// The light pass mask (-1 outside a pass): a table light enters a view's list only when its view mask shares a
// bit with it. List sources: bit 0 leaves out the table lights, bit 1 the active-light slots.
extern uint32_t LightPassMask;
extern uint32_t LightListSources;
// Installed by the water renderer each time it draws: the water depth over a light (position, radius); null: none.
extern float (*CausticDepthCallback)(float x, float y, float z, float w, float radius);

// Cached matrix identity, every other word 0; the 192 active-light slots emptied.
void InitViewLightState(ViewLightState& state);
void StartViewLightListBuild(ViewLightState& state, int32_t viewWidth);
void BuildViewLightList(ViewLightState& state);
// Returns once the list builds pushed so far have run; the list stays pending for the light pass.
void WaitForViewLightList();
int PrepareOmniLight(const Vec3& camera, OmniLightRecord& record, const LightRecord& light, float cotHalfFov,
                     int32_t viewWidth, uint32_t passFlags);
// Whether the light's drawn colour (each channel times its balance, clamped as the pass sets it), or with the
// specular bit of `passKey` its specular colour, has a channel that is not 0.
bool OmniLightAddsLight(const LightRecord& light, uint32_t passKey);
// The hemisphere axis (zero without flag bit 7) and the light's rotation rows A1, A2, A1 x A2.
Vec4 ComputeHemisphereAxis(const LightRecord& light, Vec4 rows[3] = nullptr);
void RenderOmniLights(KLTextureObjectBase* const* textures, int32_t viewWidth, ViewLightState& state);
// The shader of a pass key: variant b, or b + 16 with the occlusion variants; the light-buffer variants in a pass
// with kViewLightBuffer.
KLCompiledShader* SelectOmniShader(uint32_t key, const ViewLightState& state);
// The corner rays of an inverse projection at depth 0 and 1, divided by the far distance.
void ComputeViewCornerRays(const Matrix4& inverse, float farDistance, Vec4& nearRay, Vec4& farRay);
// Forces the shader table and the volume meshes to be made again.
void ResetOmniLightShaders();
// The volume mesh's vertex and index buffers, made on the first pass (null before).
int32_t OmniVolumeIndexCount();
