#pragma once
// What the light effects share: the camera position, the scene depth they soften against, the depth
// reconstruction constant, screen projection on the 640 x 480 virtual screen, occlusion probes and colour packing.
#include <cstdint>

#include "app/core/maths.h"

class KLShaderConstantTable;
class KLRenderQuery;
class VLVertexBuffer;
class VLIndexBuffer;
class GfxDevice;

Vec3 CameraPosition();
// The scene depth texture: the main deferred renderer's depth while deferred lighting is on, else the scene
// target's. Handle 0 when there is none.
int32_t GetSceneDepthTarget();
// The scene depth on "s_DepthBuffer" stage 0 with mip filter linear, minification anisotropic, magnification
// linear and wrapping addresses.
void BindSceneDepth(const KLShaderConstantTable& pixel, int32_t depthId);
// "g_iProjMat" as the depth fragments read it: view depth = 1 / (depth y + x) from the inverse projection.
void SetDepthProjection(const KLShaderConstantTable& pixel, int32_t id);
// The world point through the current view and projection: (X / W, Y / W, Z / W, W).
Vec4 ProjectWorldPoint(const Vec3& p);
// One invisible depth-tested 2 x 2 probe at (x, y) on the virtual screen at depth z, counted by the next query of
// the ring, which then moves on; never waits.
void IssueOcclusionProbe(KLRenderQuery& query, float x, float y, float depth);
// An ARGB colour of alpha 255, each channel times 255 clamped to 0..255 (a bright colour stays bright).
uint32_t PackClampedColour(float r, float g, float b);

// A fixed mesh of a light effect in static buffers of positions (12-byte stride) and 16-bit indices, made and
// filled once; default-pool objects, so their owner releases them before a device reset and fills them again after.
struct LightEffectMesh {
    VLVertexBuffer* vertices = nullptr;
    VLIndexBuffer* indices = nullptr;  // null for a mesh drawn without indices
};
// Makes and fills the buffers not made yet (no index bytes: a vertex buffer alone). 0 when one cannot be made or
// locked: the debug hook is signalled and what was made before is kept.
int FillLightEffectMesh(LightEffectMesh& mesh, const void* vertices, uint32_t vertexBytes, const void* indices,
                        uint32_t indexBytes);
void ReleaseLightEffectMesh(LightEffectMesh& mesh);
// Binds the mesh's device buffers as stream 0 and the indices; 0 while the deferred queue has not made them.
int BindLightEffectMesh(GfxDevice* device, const LightEffectMesh& mesh);
