#include "render/lighting/omni_lights.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "app/core/console.h"
#include "app/core/task.h"
#include "render/deferred_objects.h"
#include "render/light_set.h"
#include "render/lighting/caustics.h"
#include "render/lighting/dp_shadows.h"
#include "render/lighting/effects/renderer_settings.h"
#include "render/render_state_cache.h"
#include "render/render_target.h"
#include "render/shader/shader_builder.h"
#include "render/shader/vertex_format.h"
#include "render/texture_object.h"
#include "render/view.h"

uint32_t LightPassMask = 0xFFFFFFFFu;
uint32_t LightListSources = 0;
float (*CausticDepthCallback)(float x, float y, float z, float w, float radius) = nullptr;

namespace {

KSLTaskList& PreBuildLightList() {
    static KSLTaskList* list = new KSLTaskList("PreBuildLightList", 1, 0, 1);
    return *list;
}
// Made with the renderer's statics, before the entry point.
KSLTaskList& g_preBuildList = PreBuildLightList();

// The unit sphere both volume names draw ("OMNI_LIGHT", "HEMI_LIGHT"): one closed indexed triangle strip, wound
// clockwise seen from outside.
struct VolumeMesh {
    std::vector<float> positions;  // x, y, z
    std::vector<uint16_t> indices;
    float radius = 1.0f;
    float faceDistance = 1.0f;  // the nearest face plane's distance from the centre
};

VolumeMesh MakeUnitSphere(int32_t slices, int32_t stacks) {
    VolumeMesh m;
    for (int32_t s = 0; s <= stacks; ++s) {
        const float phi = 3.14159265f * float(s) / float(stacks);
        for (int32_t i = 0; i <= slices; ++i) {
            const float theta = 2.0f * 3.14159265f * float(i) / float(slices);
            m.positions.push_back(std::sin(phi) * std::cos(theta));
            m.positions.push_back(std::sin(phi) * std::sin(theta));
            m.positions.push_back(std::cos(phi));
        }
    }
    const int32_t row = slices + 1;
    for (int32_t s = 0; s < stacks; ++s) {
        if (s > 0) {
            // A degenerate join into the next band.
            m.indices.push_back(m.indices.back());
            m.indices.push_back(uint16_t(s * row));
        }
        for (int32_t i = 0; i <= slices; ++i) {
            m.indices.push_back(uint16_t(s * row + i));
            m.indices.push_back(uint16_t((s + 1) * row + i));
        }
    }
    float r = 0.0f;
    for (size_t k = 0; k + 2 < m.positions.size(); k += 3)
        r = std::max(r, std::sqrt(m.positions[k] * m.positions[k] + m.positions[k + 1] * m.positions[k + 1] +
                                  m.positions[k + 2] * m.positions[k + 2]));
    m.radius = r;
    // The faces of a sphere of corners lie inside it: the nearest face plane bounds the sphere the mesh holds.
    float face = r;
    for (size_t k = 0; k + 2 < m.indices.size(); ++k) {
        const float* a = &m.positions[size_t(m.indices[k]) * 3];
        const float* b = &m.positions[size_t(m.indices[k + 1]) * 3];
        const float* c = &m.positions[size_t(m.indices[k + 2]) * 3];
        const Vec3 n = Vec3Cross(MakeVec3(b[0] - a[0], b[1] - a[1], b[2] - a[2]),
                                 MakeVec3(c[0] - a[0], c[1] - a[1], c[2] - a[2]));
        const float length = Vec3Length(n);
        if (length < 1e-6f) continue;  // a degenerate join
        face = std::min(face, std::fabs(n.x * a[0] + n.y * a[1] + n.z * a[2]) / length);
    }
    m.faceDistance = face;
    return m;
}

struct OmniShaderTable {
    KLCompiledShader* shaders[kOmniShaderVariants + 1] = {};
    int32_t made[kOmniShaderVariants] = {};
    KLCompiledShader* lightBuffer[kOmniShaderVariants] = {};  // "_LightBuffer" 1
    int32_t lightBufferMade[kOmniShaderVariants] = {};
    int32_t initialised = 0;
    uint32_t generation = 0;
    int32_t fragment = 0;
    VolumeMesh omni, hemi;
    float inverseMeshRadius = 1.0f;
    // Per pass: the seven texture handles, the texel offset and the view's matrices.
    int32_t textures[7] = {};
    float texelOffset[4] = {};
    Matrix4 inverseProjectionT = {};
    float pixelProjection[4] = {};
};
OmniShaderTable& Omni() {
    static OmniShaderTable* t = new OmniShaderTable;
    return *t;
}

struct ConstantIds {
    int32_t gBuffer[6] = {GetShaderConstantId("s_gBufferRadianceSampler"), GetShaderConstantId("s_gBufferNormalsSampler"),
                          GetShaderConstantId("s_gBufferAlbedoSampler"), GetShaderConstantId("s_gBufferAttribSampler"),
                          GetShaderConstantId("s_gBufferDepthSampler"), GetShaderConstantId("s_AmbientOcclusionSampler")};
    int32_t caustic = GetShaderConstantId("s_CausticMapSampler");
    int32_t texelOffset = GetShaderConstantId("g_fFSTexelOffset");
    int32_t camSide = GetShaderConstantId("g_camSide"), camUp = GetShaderConstantId("g_camUp");
    int32_t iProj = GetShaderConstantId("g_iProjMat"), iView = GetShaderConstantId("g_iViewMat");
    int32_t lightDir = GetShaderConstantId("g_vLightDir"), omni = GetShaderConstantId("g_omniLights");
    int32_t wvp = GetShaderConstantId("g_wvp"), causticParams = GetShaderConstantId("g_vCausticParams");
};
const ConstantIds& Ids() {
    static const ConstantIds ids;
    return ids;
}

const char* const kVariantDefines[5] = {"_SpecularLightingOn", "_CausticsOn", "_DPShadowOn", "_HemiSphere", "_AmbOccOn"};

void CreateOmniLightShaders() {
    OmniShaderTable& t = Omni();
    // A rebuild or shut-down of the shader builder: the variants are made again.
    if (t.initialised && t.generation == ShaderBuilderGeneration.load()) return;
    t.generation = ShaderBuilderGeneration.load();
    t.fragment = 0;
    t.omni = MakeUnitSphere(12, 8);
    t.hemi = t.omni;
    t.inverseMeshRadius = t.omni.radius > 0.0f ? 1.0f / t.omni.radius : 1.0f;
    if (t.fragment <= 0) t.fragment = KLShaderBuilder::LoadFragment("ds_omnilight.frg");
    for (KLCompiledShader*& shader : t.shaders) shader = nullptr;
    for (int32_t& m : t.made) m = 0;
    for (KLCompiledShader*& shader : t.lightBuffer) shader = nullptr;
    for (int32_t& m : t.lightBufferMade) m = 0;
    t.initialised = 1;
}

KLCompiledShader* MakeOmniVariant(uint32_t variant, bool lightBuffer) {
    const OmniShaderTable& t = Omni();
    if (t.fragment <= 0) return nullptr;
    ShaderKey key;
    key.AddFeature(uint32_t(t.fragment));
    key.SetParam(KLShaderBuilder::GetDefineId("_CubeShadowOn"), 0);
    for (int i = 0; i < 5; ++i)
        key.SetParam(KLShaderBuilder::GetDefineId(kVariantDefines[i]), int32_t((variant >> i) & 1u));
    if (lightBuffer) key.SetParam(KLShaderBuilder::GetDefineId("_LightBuffer"), 1);
    return KLShaderBuilder::FindOrCreateShader(key);
}

// Variant b: the fragment, "_CubeShadowOn" 0 and the five switches of b. Each variant is compiled the first time
// a light asks for it, so the start of play does not wait for all 32; entry 32 is entry 31.
KLCompiledShader* OmniShader(uint32_t b) {
    OmniShaderTable& t = Omni();
    if (b > uint32_t(kOmniShaderVariants)) return nullptr;
    const uint32_t variant = b == uint32_t(kOmniShaderVariants) ? b - 1 : b;
    if (!t.made[variant]) {
        t.made[variant] = 1;
        t.shaders[variant] = MakeOmniVariant(variant, false);
        if (variant == uint32_t(kOmniShaderVariants - 1)) t.shaders[kOmniShaderVariants] = t.shaders[variant];
    }
    return t.shaders[b];
}

// Variant b writing the light alone, for a pass into a light buffer.
KLCompiledShader* LightBufferOmniShader(uint32_t b) {
    OmniShaderTable& t = Omni();
    if (b >= uint32_t(kOmniShaderVariants)) return nullptr;
    if (!t.lightBufferMade[b]) t.lightBufferMade[b] = 1, t.lightBuffer[b] = MakeOmniVariant(b, true);
    return t.lightBuffer[b];
}

float Clamp10(float v) { return std::clamp(v, -1.0f, 10.0f); }
void SetSamplerDefaults() {
    GfxDevice* device = MainDevice.device;
    if (!device) return;
    for (uint32_t stage = 0; stage < 8; ++stage) {
        device->SetSamplerState(stage, kGfxSampAddressU, kGfxAddressClamp);
        device->SetSamplerState(stage, kGfxSampAddressV, kGfxAddressClamp);
        device->SetSamplerState(stage, kGfxSampMagFilter, kGfxTexfPoint);
        device->SetSamplerState(stage, kGfxSampMinFilter, kGfxTexfPoint);
        device->SetSamplerState(stage, kGfxSampMipFilter, kGfxTexfNone);
    }
}

void SetCausticSamplerStates(const KLShaderConstantTable& pixel) {
    const SamplerStatePair states[5] = {{kGfxSampAddressU, kGfxAddressWrap}, {kGfxSampAddressV, kGfxAddressWrap},
                                        {kGfxSampMagFilter, kGfxTexfLinear}, {kGfxSampMinFilter, kGfxTexfLinear},
                                        {kGfxSampMipFilter, kGfxTexfLinear}};
    pixel.SetSamplerStates(Ids().caustic, states, 5, 0);
}

void BindTextures(const KLCompiledShader* shader, const ViewLightState& state) {
    if (!shader) return;
    const OmniShaderTable& t = Omni();
    const KLShaderConstantTable& pixel = shader->pixelConstants;
    for (int i = 0; i < 5; ++i) pixel.SetTexture(t.textures[i], Ids().gBuffer[i], 0);
    if (state.occlusion) pixel.SetTexture(t.textures[5], Ids().gBuffer[5], 0);
    pixel.SetTexture(t.textures[6], Ids().caustic, 0);
    SetCausticSamplerStates(pixel);
}

void BindOmniViewConstants(const KLCompiledShader* shader, const ViewLightState& state) {
    if (!shader) return;
    const OmniShaderTable& t = Omni();
    const ConstantIds& ids = Ids();
    const KLShaderConstantTable& pixel = shader->pixelConstants;
    const KLShaderConstantTable& vertex = shader->vertexConstants;
    pixel.SetFloat(ids.texelOffset, 0, t.texelOffset);
    pixel.SetFloat(ids.camSide, 0, &state.nearRay.x);
    pixel.SetFloat(ids.camUp, 0, &state.farRay.x);
    vertex.SetFloat(ids.camSide, 0, &state.nearRay.x);
    vertex.SetFloat(ids.camUp, 0, &state.farRay.x);
    vertex.SetMatrix(ids.iProj, &t.inverseProjectionT.m[0][0]);
    pixel.SetFloat(ids.iProj, 0, t.pixelProjection);
    BindTextures(shader, state);
}

void SetOmniLightConstants(const OmniLightRecord& record, const KLCompiledShader* shader, ViewLightState& state) {
    if (!shader) return;
    const ConstantIds& ids = Ids();
    const LightRecord& l = *record.light;
    const KLShaderConstantTable& pixel = shader->pixelConstants;
    const KLShaderConstantTable& vertex = shader->vertexConstants;
    KLTransformState& ts = state.transformState;
    // The view's inverse: the fragment lights in world space and takes a shadowed light's frame from "g_csMatrix"
    // (the shadow binding below), so the shadow's light matrix is not folded in here.
    Matrix4 inverseView = KLTransformState::GetInverse(ts.view, kTransformInvertAffine), t;
    Matrix4Transpose(inverseView, t);
    pixel.SetMatrix(ids.iView, &t.m[0][0]);
    const Matrix4& view = ts.view.matrix;
    const Vec3 axis = Vec3TransformNormal(Vec3FromVec4(record.hemisphereAxis), view);
    const float lightDir[4] = {axis.x, axis.y, axis.z, record.hemisphereAxis.w};
    pixel.SetFloat(ids.lightDir, 0, lightDir);
    const Vec3 p = Vec3TransformPoint(Vec3FromVec4(l.position), view);
    const float reserved = l.reserved0 ? *reinterpret_cast<const float*>(&l.reserved0) : 0.0f;
    const Vec4* colour = nullptr;
    l.GetParamPointers(nullptr, nullptr, &colour, nullptr, nullptr, nullptr, nullptr);
    const float rows[3][4] = {
        {p.x, p.y, p.z, reserved != 0.0f ? 1.0f / reserved : std::numeric_limits<float>::infinity()},
        {Clamp10(colour->x * colour->w), Clamp10(colour->y * colour->w), Clamp10(colour->z * colour->w), 0.0f},
        {l.innerRadius, 1.0f / std::max(l.outerRadius - l.innerRadius, 1e-4f), 0.0f, 0.0f}};
    pixel.SetFloats(3, ids.omni, 0, rows[0]);
    vertex.SetFloats(3, ids.omni, 0, rows[0]);
    const float spec[4] = {Clamp10(l.specular.x * l.specular.w), Clamp10(l.specular.y * l.specular.w),
                           Clamp10(l.specular.z * l.specular.w), 0.0f};
    pixel.SetFloats(1, ids.omni, 4, spec);
    Matrix4 wvp;
    Matrix4Transpose(ts.GetWorldViewProjection().matrix, wvp);
    vertex.SetMatrix(ids.wvp, &wvp.m[0][0]);
    float depthTerm = 0.0f;
    if (CausticDepthCallback)
        depthTerm = std::min(1.0f, CausticDepthCallback(l.position.x, l.position.y, l.position.z, 1.0f, l.outerRadius) *
                                       RendererSettings().causticDepthFactor.value);
    const float caustic[2][4] = {{l.tint.x, l.tint.y, l.tint.z, l.tint.w},
                                 {l.tintScale, l.auxWord == 1 ? 0.0f : 1.0f, depthTerm, 0.0f}};
    pixel.SetFloats(2, ids.causticParams, 0, caustic[0]);
    if (l.shadowObject)
        if (auto* map = static_cast<KLDualParaboloidShadowMap*>(GetLightShadowObject(l))) BindDualParaboloidShadow(*map, shader);
}

void SetOmniVolumeStates(int pass, const OmniLightRecord& r) {
    const bool inside = (r.flags & kOmniCameraInside) != 0;
    switch (pass) {
    case 0:
        SetRenderStateCached(kGfxRsStencilEnable, 1);
        SetRenderStateCached(kGfxRsStencilRef, 128);
        SetRenderStateCached(kGfxRsStencilFunc, kGfxCmpAlways);
        SetRenderStateCached(kGfxRsStencilPass, kGfxStencilOpKeep);
        SetRenderStateCached(kGfxRsStencilZFail, kGfxStencilOpReplace);
        SetRenderStateCached(kGfxRsZWriteEnable, 0);
        SetRenderStateCached(kGfxRsCullMode, r.cullInside);
        break;
    case 1:
        SetRenderStateCached(kGfxRsStencilFunc, kGfxCmpEqual);
        SetRenderStateCached(kGfxRsStencilPass, kGfxStencilOpKeep);
        SetRenderStateCached(kGfxRsStencilFail, kGfxStencilOpKeep);
        SetRenderStateCached(kGfxRsStencilZFail, kGfxStencilOpKeep);
        SetRenderStateCached(kGfxRsCullMode, r.cullOutside);
        break;
    default:
        SetRenderStateCached(kGfxRsCullMode, inside ? r.cullInside : r.cullOutside);
        SetRenderStateCached(kGfxRsZEnable, inside ? 0 : 1);
        SetRenderStateCached(kGfxRsStencilEnable, 0);
        SetRenderStateCached(kGfxRsStencilPass, kGfxStencilOpKeep);
        SetRenderStateCached(kGfxRsColorWriteEnable, 15);
        SetRenderStateCached(kGfxRsZWriteEnable, 0);
        break;
    }
}

void DrawLightVolume(const VolumeMesh& mesh) {
    GfxDevice* device = MainDevice.device;
    if (!device || mesh.indices.size() < 3) return;
    device->DrawIndexedPrimitiveUP(kGfxPtTriangleStrip, 0, uint32_t(mesh.positions.size() / 3),
                                   uint32_t(mesh.indices.size() - 2), mesh.indices.data(), kGfxFmtIndex16,
                                   mesh.positions.data(), 12);
}

// Binds with colour writes off (the depth-only switch of the shader builder) for the stencil passes.
void BindColourless(const KLCompiledShader* shader) {
    const int32_t saved = RendererDepthOnlyFlag;
    RendererDepthOnlyFlag = 1;
    if (shader) KLShaderBuilder::BindShader(MainDevice.device, shader);
    RendererDepthOnlyFlag = saved;
}

void RenderOmniLight(OmniLightRecord& record, ViewLightState& state, KLCompiledShader* shader) {
    const LightingConsoleSettings& s = RendererSettings();
    if (s.onlySimpleLights.value != 0.0f && (record.flags & kOmniStencilPasses)) return;
    const LightRecord& l = *record.light;
    if (s.printLights.value != 0.0f) ConsolePrint("LightID = %x\n", uint32_t(l.id));
    // A light drawn without stencil passes whose colour (and, in its specular variant, specular colour) is black
    // as it is drawn adds 0 at every pixel: it is not drawn (a flickering light at its dark moments).
    if (!(record.flags & kOmniStencilPasses) && !OmniLightAddsLight(l, record.passKey)) return;
    // The volume: the unit sphere scaled to the outer radius at the light.
    OmniShaderTable& t = Omni();
    record.hemisphereAxis = ComputeHemisphereAxis(l);
    float scale = l.outerRadius * t.inverseMeshRadius;
    // Seen from inside, the volume's far side is drawn with the depth test turned round: a pixel whose surface lies
    // beyond it is out of the light's reach, where the light adds nothing, and is not shaded. The volume is grown
    // to hold the whole sphere (its faces lie inside the sphere of its corners), unless that would reach the far
    // plane.
    const Matrix4& eye = CurrentView.inverseView;
    const float reach = Vec3Length(Vec3Sub(Vec3FromVec4(l.position), MakeVec3(eye.m[3][0], eye.m[3][1], eye.m[3][2])));
    const float grown = t.omni.faceDistance > 0.0f ? scale * t.omni.radius / t.omni.faceDistance : scale;
    // A light buffer has no depth: its volumes seen from inside are grown alike (their far side covers every pixel
    // in reach) and drawn untested.
    const bool depthTested = !(state.passFlags & kViewLightBuffer);
    const bool grow = (record.flags & kOmniCameraInside) && !(record.flags & kOmniStencilPasses) &&
                      reach + grown * t.omni.radius < CurrentView.farDistance;
    const bool depthBound = depthTested && grow;
    if (grow) scale = grown;
    Matrix4 world;
    Matrix4Identity(world);
    world.m[0][0] = world.m[1][1] = world.m[2][2] = scale;
    world.m[3][0] = l.position.x, world.m[3][1] = l.position.y, world.m[3][2] = l.position.z;
    record.transformState = &state.transformState;
    state.transformState.SetWorld(world);
    SetOmniLightConstants(record, shader, state);
    BindOmniViewConstants(shader, state);
    const VolumeMesh& mesh = (l.flags & kLightFlagHemisphere) ? t.hemi : t.omni;
    if (mesh.indices.empty() || mesh.positions.empty()) return;
    KLVertexFormat* format = StandardVertexFormats[10];
    if (format && format->declaration) SetMainVertexDeclaration(format->declaration);
    if (record.flags & kOmniStencilPasses) {
        ClearStencil(0);
        SetOmniVolumeStates(0, record);
        BindColourless(shader);
        DrawLightVolume(mesh);
        if (!(record.flags & kOmniCameraInside)) {
            SetOmniVolumeStates(1, record);
            BindColourless(shader);
            DrawLightVolume(mesh);
        }
    }
    SetOmniVolumeStates(2, record);
    if (depthBound) {
        SetRenderStateCached(kGfxRsZEnable, 1);
        SetRenderStateCached(kGfxRsZFunc, kGfxCmpGreaterEqual);
    }
    if (!depthTested) SetRenderStateCached(kGfxRsZEnable, 0);
    if (shader) KLShaderBuilder::BindShader(MainDevice.device, shader);
    DrawLightVolume(mesh);
    SetRenderStateCached(kGfxRsZWriteEnable, 1);
    SetRenderStateCached(kGfxRsZEnable, 1);
    SetRenderStateCached(kGfxRsZFunc, kGfxCmpLessEqual);
    SetRenderStateCached(kGfxRsStencilEnable, 0);
}

void RenderOmniLightGroup(uint32_t key, ViewLightState& state) {
    state.groupShader = nullptr;
    bool first = true;
    for (int32_t i = 0; i < state.lightCount; ++i) {
        OmniLightRecord& r = state.records[i];
        if (r.passKey != key) continue;
        if (first) state.groupShader = SelectOmniShader(key, state), first = false;
        RenderOmniLight(r, state, state.groupShader);
    }
}

void BuildListTask(int, uintptr_t user) { BuildViewLightList(*reinterpret_cast<ViewLightState*>(user)); }

}  // namespace

void InitViewLightState(ViewLightState& state) {
    state.textures = nullptr;
    Matrix4Identity(state.cachedInverseProjection);
    state.nearRay = state.farRay = {};
    state.passFlags = 0;
    state.viewWidth = state.lightCount = 0;
    state.matrixFlags = 0;
    state.projection = state.inverseProjection = state.inverseTransposed = {};
    state.groupShader = nullptr;
    state.transformState = KLTransformState();
    state.listPending = state.occlusion = 0;
    EmptyActiveLightSlots();
}

void StartViewLightListBuild(ViewLightState& state, int32_t viewWidth) {
    state.viewWidth = viewWidth;
    state.listPending = 1;
    PreBuildLightList().Push(BuildListTask, reinterpret_cast<uintptr_t>(&state));
}

void WaitForViewLightList() { PreBuildLightList().Wait(); }

void BuildViewLightList(ViewLightState& state) {
    state.transformState.SetProjection(CurrentView.projection);
    state.transformState.SetView(CurrentView.view);
    const Matrix4& inv = CurrentView.inverseView;
    const Vec3 camera = MakeVec3(inv.m[3][0], inv.m[3][1], inv.m[3][2]);
    const float c = 1.0f / std::tan(0.5f * CurrentView.fieldOfView);
    int32_t count = 0;
    if (!(LightListSources & 1u)) {
        for (const LightRecord& l : g_LightSet.records)
            if ((l.viewMask & LightPassMask) && count < kViewLightRecords &&
                PrepareOmniLight(camera, state.records[count], l, c, state.viewWidth, state.passFlags))
                ++count;
    }
    if (!(LightListSources & 2u)) {
        for (KLLight* l : ActiveLights)
            if (l && count < kViewLightRecords &&
                PrepareOmniLight(camera, state.records[count], *l, c, state.viewWidth, state.passFlags))
                ++count;
    }
    state.lightCount = count;
}

int PrepareOmniLight(const Vec3& camera, OmniLightRecord& record, const LightRecord& light, float cotHalfFov,
                     int32_t viewWidth, uint32_t passFlags) {
    record.light = &light;
    if ((light.flags & kLightFlagOff) || light.kind != kLightOmni) return 0;
    const Vec3 p = Vec3FromVec4(light.position);
    if (!IsSphereInViewFrustum(p, light.outerRadius)) return 0;
    const LightingConsoleSettings& s = RendererSettings();
    const float d = Vec3Length(Vec3Sub(p, camera));
    record.projectedSize = (d > 0.0f ? 1.0f / d : std::numeric_limits<float>::max()) *
                           s.projectedDistanceScaler.value * (s.projectedFovScaler.value * cotHalfFov) *
                           float(viewWidth) * light.outerRadius;
    const bool inside = d <= light.outerRadius + CurrentView.nearDistance;
    record.flags = kOmniStencilPasses | (inside ? kOmniCameraInside : 0u);
    uint32_t key = 0;
    if (light.shadowObject) key |= kOmniKeyShadow;
    if (light.flags & kLightFlagSpecular) key |= kOmniKeySpecular;
    if (light.auxWord) key |= kOmniKeyCaustics;
    if (light.flags & kLightFlagHemisphere) key |= kOmniKeyHemisphere;
    record.passKey = key;
    if ((key & kOmniKeyHemisphere) && (record.flags & kOmniCameraInside)) {
        const Vec4 a = ComputeHemisphereAxis(light);
        if (Vec3Dot(Vec3FromVec4(a), Vec3Sub(camera, p)) > 0.0f) record.flags &= ~kOmniCameraInside;
    }
    if (record.projectedSize < s.projectedSizeThreshold.value && !(record.flags & kOmniCameraInside))
        record.flags &= ~kOmniStencilPasses;
    if (record.projectedSize < s.specularThreshold.value) record.passKey &= ~kOmniKeySpecular;
    if (passFlags & kViewNoSpecular) record.passKey &= ~kOmniKeySpecular;
    if (passFlags & kViewNoStencil) record.flags &= ~kOmniStencilPasses;
    record.cullInside = (passFlags & kViewMirrored) ? 3u : 2u;
    record.cullOutside = (passFlags & kViewMirrored) ? 2u : 3u;
    return 1;
}

bool OmniLightAddsLight(const LightRecord& light, uint32_t passKey) {
    const Vec4* colour = nullptr;
    light.GetParamPointers(nullptr, nullptr, &colour, nullptr, nullptr, nullptr, nullptr);
    const auto lit = [](float r, float g, float b, float scale) {
        return Clamp10(r * scale) != 0.0f || Clamp10(g * scale) != 0.0f || Clamp10(b * scale) != 0.0f;
    };
    if (colour && lit(colour->x, colour->y, colour->z, colour->w)) return true;
    const Vec4& s = light.specular;
    return (passKey & kOmniKeySpecular) && lit(s.x, s.y, s.z, s.w);
}

Vec4 ComputeHemisphereAxis(const LightRecord& light, Vec4 rows[3]) {
    const Vec3 a1 = Vec3FromVec4(light.axis1), a2 = Vec3FromVec4(light.axis2), a3 = Vec3Cross(a1, a2);
    if (rows) {
        rows[0] = light.axis1;
        rows[1] = light.axis2;
        rows[2] = {a3.x, a3.y, a3.z, 0.0f};
    }
    if (!(light.flags & kLightFlagHemisphere)) return {0.0f, 0.0f, 0.0f, 0.0f};
    const float* h = RendererSettings().hemisphereAxis.value;
    const Vec3 axis = Vec3Add(Vec3Add(Vec3Scale(a1, h[0]), Vec3Scale(a2, h[1])), Vec3Scale(a3, h[2]));
    return {axis.x, axis.y, axis.z, h[3]};
}

KLCompiledShader* SelectOmniShader(uint32_t key, const ViewLightState& state) {
    const uint32_t b = (key & 1u) + 2u * ((key >> 2) & 1u) + 4u * ((key >> 1) & 1u) + 8u * ((key >> 3) & 1u);
    const bool occlusion = state.occlusion && !(state.passFlags & kViewNoOcclusion);
    if (state.passFlags & kViewLightBuffer) return LightBufferOmniShader(b + (occlusion ? 16u : 0u));
    return OmniShader(b + (occlusion ? 16u : 0u));
}

void ComputeViewCornerRays(const Matrix4& inverse, float farDistance, Vec4& nearRay, Vec4& farRay) {
    const float* I = &inverse.m[0][0];
    const float f = farDistance != 0.0f ? farDistance : 1.0f;
    const float w0 = I[3] + I[7] + I[15], w1 = I[3] + I[7] + I[11] + I[15];
    nearRay = {(I[0] + I[4] + I[12]) / (w0 * f), (I[1] + I[5] + I[13]) / (w0 * f), (I[2] + I[6] + I[14]) / (w0 * f), w0};
    farRay = {(I[0] + I[4] + I[8] + I[12]) / (w1 * f), (I[1] + I[5] + I[9] + I[13]) / (w1 * f),
              (I[2] + I[6] + I[10] + I[14]) / (w1 * f), w1};
}

void RenderOmniLights(KLTextureObjectBase* const* textures, int32_t viewWidth, ViewLightState& state) {
    // A list built on the task reads the state until the wait: the table and width are stored after it.
    if (state.listPending) {
        PreBuildLightList().Wait();
        state.listPending = 0;
        state.textures = textures;
        state.viewWidth = viewWidth;
    } else {
        state.textures = textures;
        state.viewWidth = viewWidth;
        BuildViewLightList(state);
    }
    if (state.lightCount == 0) {
        LightPassMask = 0xFFFFFFFFu;
        return;
    }
    CreateOmniLightShaders();
    OmniShaderTable& t = Omni();
    // Mirrored views swap their cull modes; the records were built before this. A view mirrored once more by
    // its projection (a mirrored x scale) keeps its winding on the screen.
    const Matrix4& v = CurrentView.view;
    const float det = v.m[0][0] * (v.m[1][1] * v.m[2][2] - v.m[1][2] * v.m[2][1]) -
                      v.m[0][1] * (v.m[1][0] * v.m[2][2] - v.m[1][2] * v.m[2][0]) +
                      v.m[0][2] * (v.m[1][0] * v.m[2][1] - v.m[1][1] * v.m[2][0]);
    const Matrix4& p = CurrentView.projection;
    const bool mirrored = (det < 0.0f) != (p.m[0][0] * p.m[1][1] < 0.0f);
    state.passFlags = mirrored ? (state.passFlags | kViewMirrored) : (state.passFlags & ~kViewMirrored);
    SetRenderStateCached(kGfxRsAlphaBlendEnable, 1);
    SetRenderStateCached(kGfxRsAlphaTestEnable, 0);
    SetRenderStateCached(kGfxRsBlendOp, kGfxBlendOpAdd);
    SetRenderStateCached(kGfxRsSrcBlend, kGfxBlendOne);
    SetRenderStateCached(kGfxRsDestBlend, kGfxBlendOne);
    SetSamplerDefaults();
    for (int i = 0; i < kGBufferTableEntries; ++i) t.textures[i] = textures && textures[i] ? textures[i]->GetTextureHandle() : 0;
    t.textures[6] = GetCausticFrame(g_CausticSet);
    BindTextures(t.shaders[kOmniShaderVariants], state);
    // The offset is half a texel of the g-buffer the pass reads (a light buffer may be smaller than it).
    const KLRenderTargetBase* target = CurrentRenderTarget;
    const KLTextureObjectBase* colour = target ? target->GetColourTexture(0) : nullptr;
    if ((state.passFlags & kViewLightBuffer) && textures && textures[4]) colour = textures[4];
    const float w = colour && colour->GetDescription().width ? float(colour->GetDescription().width) : 1.0f;
    const float h = colour && colour->GetDescription().height ? float(colour->GetDescription().height) : 1.0f;
    t.texelOffset[0] = 0.5f / w, t.texelOffset[1] = 0.5f / h;
    state.projection = CurrentView.projection;
    Matrix4Invert(state.projection, state.inverseProjection);
    Matrix4Transpose(state.inverseProjection, state.inverseTransposed);
    state.matrixFlags = 0x6;
    ComputeViewCornerRays(state.inverseProjection, CurrentView.farDistance, state.nearRay, state.farRay);
    t.inverseProjectionT = state.inverseTransposed;
    const float* I = &state.inverseProjection.m[0][0];
    t.pixelProjection[0] = I[15], t.pixelProjection[1] = I[11], t.pixelProjection[2] = t.pixelProjection[3] = 0.0f;
    for (uint32_t g = 0; g < uint32_t(kOmniShaderVariants); ++g) RenderOmniLightGroup(g, state);
    LightPassMask = 0xFFFFFFFFu;
    RendererSettings().printLights.value = 0.0f;
    SetRenderStateCached(kGfxRsStencilEnable, 0);
    SetRenderStateCached(kGfxRsZWriteEnable, 1);
    SetRenderStateCached(kGfxRsZEnable, 1);
    SetRenderStateCached(kGfxRsCullMode, 3);
}

void ResetOmniLightShaders() {
    Omni().initialised = 0;
    Omni().fragment = 0;
}

int32_t OmniVolumeIndexCount() { return int32_t(Omni().omni.indices.size()); }
