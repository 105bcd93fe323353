#include "render/lighting/effects/volumetric_omni.h"

#include <cmath>

#include "app/engine_frame.h"
#include "render/device_user.h"
#include "render/lighting/effects/light_effect_common.h"
#include "render/light_set.h"
#include "render/render_state_cache.h"
#include "render/shader/constant_table.h"
#include "render/shader/shader_builder.h"
#include "render/shader/vertex_format.h"
#include "render/texture_table.h"
#include "render/view.h"

namespace {

struct VolumetricOmniState {
    VolumetricOmniMesh mesh = {};
    LightEffectMesh buffers;
    KLCompiledShader* shader = nullptr;
    uint32_t generation = 0;
    int32_t fragment = 0;
    int32_t noiseOffsetId = 0, noiseScaleId = 0, varianceDefine = 0;
    int32_t noise[3] = {};
};
VolumetricOmniState& State() {
    static VolumetricOmniState* s = new VolumetricOmniState;
    return *s;
}

struct Ids {
    int32_t wvp = GetShaderConstantId("g_wvp"), world = GetShaderConstantId("g_mW");
    int32_t camera = GetShaderConstantId("g_cameraPosition"), omni = GetShaderConstantId("g_omniLights");
    int32_t diffuse = GetShaderConstantId("s_diffuseMapSampler"), depth = GetShaderConstantId("s_DepthBuffer");
    int32_t softness = GetShaderConstantId("g_vSoftnessVariables"), iProj = GetShaderConstantId("g_iProjMat");
};
const Ids& ConstantIds() {
    static const Ids ids;
    return ids;
}

// The cone's buffers are default-pool objects: released before a device reset and filled again after it.
int32_t ReleaseConeOnDeviceLoss(int32_t) {
    ReleaseLightEffectMesh(State().buffers);
    State().mesh.made = 0;
    return 1;
}
void FillConeOnDeviceReset(KLDeviceUserProxy*) {
    if (State().fragment > 0) CreateVolumetricOmniMesh();
}

}  // namespace

const LightRecord* LightReference::Resolve() const {
    if (kind == 0) return index >= 0 && index < kLightSetRecords ? &g_LightSet.records[index] : nullptr;
    if (kind == 1) return record;
    return nullptr;
}

void CreateVolumetricOmniMesh() {
    VolumetricOmniMesh& m = State().mesh;
    int32_t v = 0, i = 0;
    for (int ring = 0; ring < 2; ++ring) {
        const float z = ring == 0 ? -1.0f : 0.0f, r = std::sqrt(1.0f - z * z);
        m.positions[v * 3] = 0.0f, m.positions[v * 3 + 1] = 0.0f, m.positions[v * 3 + 2] = z;
        m.indices[i++] = uint16_t(v++);
        for (int j = 0; j <= 16; ++j) {
            const float a = float(j) * 22.5f * 0.01745329f;
            m.positions[v * 3] = std::sin(a) * r, m.positions[v * 3 + 1] = std::cos(a) * r, m.positions[v * 3 + 2] = z;
            m.indices[i++] = uint16_t(v++);
        }
        // Joins into the second ring: the last rim vertex again and the next centre.
        if (ring == 0) m.indices[i++] = 17, m.indices[i++] = 18;
    }
    m.indices[kVolumeConeIndices] = m.indices[kVolumeConeIndices + 1] = 0;
    static KLDeviceUserProxy* deviceUser = new KLDeviceUserProxy(ReleaseConeOnDeviceLoss, FillConeOnDeviceReset);
    (void)deviceUser;
    m.made = FillLightEffectMesh(State().buffers, m.positions, sizeof m.positions, m.indices, sizeof m.indices);
}

void InitVolumetricOmniLights() {
    VolumetricOmniState& s = State();
    // A rebuild or shut-down of the shader builder forgets the fragments: load them again.
    if (s.fragment > 0 && s.generation == ShaderBuilderGeneration.load()) return;
    s.generation = ShaderBuilderGeneration.load();
    s.shader = nullptr;
    CreateVolumetricOmniMesh();
    s.noiseOffsetId = GetShaderConstantId("g_noiseOffseSliceDist");
    s.noiseScaleId = GetShaderConstantId("g_noiseScale");
    s.fragment = KLShaderBuilder::LoadFragment("volumetric_omnilight.frg");
    s.varianceDefine = KLShaderBuilder::GetDefineId("_VarianceShadowMap");
    const int32_t soften = KLShaderBuilder::LoadFragment("depth_soften.frg");
    if (s.fragment <= 0 || soften <= 0) return;
    ShaderKey key;
    key.AddFeature(uint32_t(s.fragment));
    key.AddFeature(uint32_t(soften));
    key.SetParam(s.varianceDefine, 1);
    s.shader = KLShaderBuilder::FindOrCreateShader(key);
}

void SetVolumetricNoiseTextures() {
    const int32_t h = KLTextureManager::LoadTexture("textures\\fog\\fog_05", nullptr, 0);
    for (int32_t& n : State().noise) n = h;
}

void ResetVolumetricOmniLights() {
    VolumetricOmniState& s = State();
    s.shader = nullptr;
    s.fragment = 0;
    s.mesh.made = 0;
    ReleaseLightEffectMesh(s.buffers);
    for (int32_t& n : s.noise) n = 0;
}

const VolumetricOmniMesh& GetVolumetricOmniMesh() { return State().mesh; }
int32_t VolumetricNoiseTexture(int32_t slot) { return slot >= 0 && slot < 3 ? State().noise[slot] : 0; }

void DrawVolumetricLightBeam(const LightReference& reference) {
    VolumetricOmniState& s = State();
    const LightRecord* l = reference.Resolve();
    if (!s.shader || s.generation != ShaderBuilderGeneration.load() || !l || (l->flags & kLightFlagOff)) return;
    GfxDevice* device = MainDevice.device;
    if (!device || !s.mesh.made) return;
    const Vec3 p = MakeVec3(l->position.x, l->position.y, l->position.z);
    const Vec4& c = l->EffectiveColour();
    const float ri = l->innerRadius, ro = l->outerRadius;
    const Vec3 camera = CameraPosition();
    // Seen from the light's own position the disc has no facing: nothing this frame.
    const Vec3 toCamera = Vec3Sub(camera, p);
    if (Vec3LengthSquared(toCamera) <= 1e-12f) return;
    const Vec3 d = Vec3Normalise(toCamera);
    Vec3 side = MakeVec3(d.y, -d.x, 0.0f);
    // Looking straight down or up at the light: any horizontal side will do.
    side = Vec3LengthSquared(side) > 1e-12f ? Vec3Normalise(side) : MakeVec3(1.0f, 0.0f, 0.0f);
    const Vec3 up = Vec3Normalise(Vec3Cross(side, d));
    Matrix4 w;
    Matrix4Identity(w);
    const Vec3 rows[3] = {side, up, d};
    for (int r = 0; r < 3; ++r) w.m[r][0] = rows[r].x * ro, w.m[r][1] = rows[r].y * ro, w.m[r][2] = rows[r].z * ro;
    w.m[3][0] = p.x, w.m[3][1] = p.y, w.m[3][2] = p.z;

    const Ids& ids = ConstantIds();
    const KLShaderConstantTable& vertex = s.shader->vertexConstants;
    const KLShaderConstantTable& pixel = s.shader->pixelConstants;
    Matrix4 wvp, t;
    Matrix4Multiply(wvp, w, CurrentView.view);
    Matrix4Multiply(wvp, wvp, CurrentView.projection);
    Matrix4Transpose(wvp, t);
    vertex.SetMatrix(ids.wvp, &t.m[0][0]);
    Matrix4Transpose(w, t);
    vertex.SetMatrix(ids.world, &t.m[0][0]);
    const float cam[4] = {camera.x, camera.y, camera.z, 1.0f};
    vertex.SetFloat(ids.camera, 0, cam);
    pixel.SetFloat(ids.camera, 0, cam);
    const float omni[3][4] = {{p.x, p.y, p.z, 1.0f}, {c.x, c.y, c.z, c.w}, {ri, 1.0f / std::max(ro - ri, 1e-4f), 0.0f, 0.0f}};
    pixel.SetFloats(3, ids.omni, 0, omni[0]);
    const SamplerStatePair noiseStates[4] = {{kGfxSampAddressU, kGfxAddressWrap}, {kGfxSampAddressV, kGfxAddressWrap},
                                             {kGfxSampMinFilter, kGfxTexfLinear}, {kGfxSampMagFilter, kGfxTexfLinear}};
    for (uint32_t stage = 0; stage < 3; ++stage) {
        pixel.SetTexture(s.noise[stage], ids.diffuse, stage);
        pixel.SetSamplerStates(ids.diffuse, noiseStates, 4, stage);
    }
    const float softness[4] = {0.005f, 0.005f, 200.0f, l->volumeSoftness};
    pixel.SetFloat(ids.softness, 0, softness);
    BindSceneDepth(pixel, ids.depth);
    SetDepthProjection(pixel, ids.iProj);
    SetRenderStateCached(kGfxRsColorWriteEnable, 7);
    const float noiseOffset[4] = {0.0f, 0.0f, -0.2f * float(EngineTimeCounter), 0.5f * ro};
    const float noiseScale[4] = {0.001f, 0.001f, 0.001f, 0.0f};
    pixel.SetFloat(s.noiseOffsetId, 0, noiseOffset);
    pixel.SetFloat(s.noiseScaleId, 0, noiseScale);
    KLVertexFormat* format = StandardVertexFormats[10];
    if (format && format->declaration) SetMainVertexDeclaration(format->declaration);
    KLShaderBuilder::BindShader(device, s.shader);
    SetRenderStateCached(kGfxRsAlphaBlendEnable, 1);
    SetRenderStateCached(kGfxRsSrcBlend, kGfxBlendSrcAlpha);
    SetRenderStateCached(kGfxRsDestBlend, kGfxBlendInvSrcAlpha);
    SetRenderStateCached(kGfxRsAlphaTestEnable, 0);
    SetRenderStateCached(kGfxRsZWriteEnable, 0);
    SetRenderStateCached(kGfxRsZEnable, 1);
    SetRenderStateCached(kGfxRsCullMode, kGfxCullNone);
    // Until the deferred queue has made the cone's device buffers nothing is drawn.
    if (BindLightEffectMesh(device, s.buffers))
        device->DrawIndexedPrimitive(kGfxPtTriangleFan, 0, 0, kVolumeConeVertices, 0, kVolumeConeVertices);
    SetRenderStateCached(kGfxRsColorWriteEnable, 15);
    SetRenderStateCached(kGfxRsFillMode, 3);
    SetRenderStateCached(kGfxRsZWriteEnable, 1);
    SetRenderStateCached(kGfxRsSrcBlend, kGfxBlendSrcAlpha);
    SetRenderStateCached(kGfxRsDestBlend, kGfxBlendInvSrcAlpha);
}
