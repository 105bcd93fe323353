#pragma once
// Dual-paraboloid omni shadows: at most six maps, each bound to one table light whose shadow-cast word is 2. A
// map's two faces (in front of and behind the light's shadow direction) are rendered as linear depth into an
// R32F target and blurred into G32R32F moment textures. An uncached face is rendered once per assignment and
// again when the static casters in its reach change; a cached face keeps its static casters in a cache of its own
// (drawn again likewise) that is copied each frame before the moving casters are added. Main thread only.
#include <cstdint>

#include "app/core/maths.h"
#include "render/light_record.h"
#include "render/texture_object.h"

struct KLCompiledShader;
struct KLPartGeometry;
struct ModelInstance;
class KLShaderConstantTable;
class KLRenderBatch;

constexpr int32_t kDualParaboloidMaps = 6;
constexpr int32_t kDPShadowDefaultSize = 360;
// Light shadow-cast word of a dual-paraboloid shadow.
constexpr int32_t kShadowCastDualParaboloid = 2;

class KLDualParaboloidShadowMap : public KLShadowMap {
public:
    KLDualParaboloidShadowMap();
    ~KLDualParaboloidShadowMap() override;

    // Binds to table light `index` (-1 releases), sets up the faces and the orientation; 1 when the binding
    // changed.
    int32_t Assign(int32_t index);
    void Render();
    void UpdateFromLight();
    void CreateResources();
    // The number of textures freed.
    int32_t ReleaseResources();
    // (1 / R, size / 2, 1 / R squared, the light's shadow parameter).
    void GetShadowParams(float out[4]) const;
    void GetPosition(float out[4]) const;
    // The moment textures at "s_DualParaboloidShadowFace1Sampler" and "...Face2Sampler", linear and clamped.
    void BindTextures(const KLCompiledShader* shader, uint32_t stageOffset) const;
    void AttachToLight(LightRecord& light);
    void DetachFromLight(LightRecord& light);
    void Invalidate() { valid[0] = valid[1] = movingKeyValid[0] = movingKeyValid[1] = 0; }
    int32_t SetLight(int32_t index);
    // Moves the map and invalidates both faces.
    void SetPosition(float x, float y, float z) override;
    uint32_t Handle() const { return m_handle; }

    float nearValue = 0.0f, farValue = 0.0f, depthScale = 0.0f, zero = 0.0f;
    int32_t lightIndex = -1;
    int32_t inUse = 0, bound = 0, created = 0;
    Matrix4 lightMatrix;  // rows side, up, forward, position
    KLTextureObject* moments[2] = {};
    KLTextureObject* cacheDepth[2] = {};
    KLTextureObject* cacheDepthStencil[2] = {};
    int32_t valid[2] = {}, cached[2] = {};
    float radius = 0.0f;
    // Faces rendered since creation (static pass into the face's cache or working target) and moving passes
    // drawn over a cache; what tests and the statistics read. A cached face whose light and moving casters did
    // not change since its last blur keeps its moments (keptFrames counts those frames).
    uint32_t staticRenders[2] = {}, movingRenders[2] = {}, keptFrames[2] = {};
    // The hash of what the face's last moving pass drew (valid while no caster in reach was posed by bones).
    uint64_t movingKey[2] = {};
    int32_t movingKeyValid[2] = {};
    // The hash of the static casters in the face's reach when it was last drawn.
    uint64_t staticKey[2] = {};
    int32_t staticKeyValid[2] = {};

private:
    void RenderFace(int32_t face);
    uint32_t m_handle = 0;
};

// The deferred receiver's binding on an omni light's shader: "g_omniLights" register 3 the shadow parameters,
// "g_vsmControl" (0, 1, 0, 0), "g_csMatrix" world to the light's frame, the two moment textures.
void BindDualParaboloidShadow(const KLDualParaboloidShadowMap& map, const KLCompiledShader* shader);
// The map of omni slot i of a forward-lit part's batch (five "g_omniLights" registers a light): register 5 i + 4
// the shadow parameters, vertex "g_csMatrix" the part's world matrix into the light's frame (W x the inverse
// light matrix), "g_vsmControl" (0, 1, 0, 0), and the moment textures from sampler stage offset i.
void BindDualParaboloidShadowForward(const KLDualParaboloidShadowMap& map, KLRenderBatch& batch, int32_t slot,
                                     const Matrix4& world);
// The forward parts' shadow (the models' hook): light-set light `light`'s map when it has one whose faces are
// drawn, else "g_vsmControl" 0 (unshadowed).
void BindForwardOmniShadow(KLRenderBatch& batch, int32_t light, int32_t slot, const Matrix4& world);
// A caster of world centre c and radius r is drawn into a face of the light at L (outer radius R, face direction
// forward) when it is in reach (|L - c|^2 <= (r + R)^2) and not wholly behind the face's plane
// (forward . c - forward . L + r >= 0).
bool IsCasterInFaceReach(const Vec3& light, const Vec3& forward, float lightRadius, const Vec3& centre, float radius);
// The six maps, made once.
// A skinned caster's part palette: the instance's bone matrices for the bones the part's geometry lists, as the
// "g_bones" registers of the caster shader's vertex table. The bones written (0 for an unskinned instance or a part
// without a bone list, which then draws in its bind pose).
uint32_t WriteCasterBonePalette(const KLShaderConstantTable& vertex, const ModelInstance& instance,
                                const KLPartGeometry& geometry);

// "dedevirud.shadows_rc" 1: the casters are drawn through the render manager (its dual-paraboloid operations).
bool DPShadowsThroughRenderManager();
// The render manager's dual-paraboloid operations (start-up).
void InstallDualParaboloidHooks();

void CreateDualParaboloidShadowMaps();
KLDualParaboloidShadowMap* GetDualParaboloidShadowMap(int32_t index);
// Per frame, before the pre-render: the candidates, their maps, and the maps following their lights.
void UpdateDualParaboloidShadowMaps();
// Up to six visible table lights that cast a dual-paraboloid shadow, in table order.
int32_t CollectDualParaboloidCandidates(int32_t out[kDualParaboloidMaps]);
void AssignDualParaboloidShadowMaps(const int32_t* candidates, int32_t count);
void ReleaseDualParaboloidShadowMaps();
// The maps' shadow map size ("shadowmapsize" of "dedevirud.dpshadowmaps" at the "SHADOWS" level, default 360).
int32_t DPShadowMapSize();
// The shaders: casters ("dualparaboloidshadow.frg", four variants) and the blur ("vsm_blur.frg", passes 2, 0, 1).
struct DPShadowShaderSet {
    KLCompiledShader* caster[4] = {};  // static, skinned, static transparent, skinned transparent
    KLCompiledShader* blur[3] = {};    // "_VSMPass" 0, 1, 2
};
const DPShadowShaderSet& LoadDPShadowShaders();
// Tests: the maps and settings forgotten.
void ResetDualParaboloidShadowMaps();
// The physical memory a new map's textures need free, and the reading of what is free (null: enough).
constexpr uint64_t kDPShadowMemoryNeeded = 12582913;
extern uint64_t (*DPShadowFreeMemoryHook)();
