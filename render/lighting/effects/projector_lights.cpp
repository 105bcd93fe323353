#include "render/lighting/effects/projector_lights.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/engine_frame.h"
#include "render/device_user.h"
#include "render/lighting/effects/light_effect_common.h"
#include "render/lighting/effects/renderer_settings.h"
#include "render/render_state_cache.h"
#include "render/render_target.h"
#include "render/sampler_states.h"
#include "render/shader/constant_table.h"
#include "render/shader/screen_quads.h"
#include "render/shader/shader_builder.h"
#include "render/shader/vertex_format.h"
#include "render/texture_object.h"
#include "render/texture_table.h"
#include "render/view.h"

ProjectorLight* ProjectorRegistry[kProjectorSlots] = {};

namespace {

// Apex at the origin, base square at z = 1; four sides and the base.
const float kPyramidPositions[15] = {0, 0, 0, -1, 1, 1, 1, 1, 1, -1, -1, 1, 1, -1, 1};
const uint16_t kPyramidIndices[18] = {0, 1, 2, 0, 2, 4, 0, 4, 3, 0, 3, 1, 1, 3, 2, 2, 3, 4};

struct ProjectorShared {
    KLCompiledShader* shader = nullptr;
    int32_t made = 0;
    uint32_t generation = 0;
    // Beams: the shader, three noise slots (the first bound), the flare texture and the cone mesh.
    KLCompiledShader* beamShader = nullptr;
    uint32_t beamGeneration = 0;
    int32_t noise[3] = {};
    int32_t flareTexture = 0;
    float cone[34 * 3] = {};
    int32_t coneMade = 0;
    // The pyramid's and the beam cone's static buffers.
    LightEffectMesh pyramid, beamCone;
};
ProjectorShared& Shared() {
    static ProjectorShared* s = new ProjectorShared;
    return *s;
}

struct ProjectorIds {
    int32_t wvp = GetShaderConstantId("g_wvp"), wv = GetShaderConstantId("g_wv");
    int32_t iProj = GetShaderConstantId("g_iProjMat"), projector = GetShaderConstantId("g_mProjector");
    int32_t diffuse = GetShaderConstantId("s_diffuseMapSampler"), omni = GetShaderConstantId("g_omniLights");
    int32_t texel = GetShaderConstantId("g_fFSTexelOffset"), depth = GetShaderConstantId("s_DepthBuffer");
    int32_t softness = GetShaderConstantId("g_vSoftnessVariables"), camera = GetShaderConstantId("g_cameraPosition");
};
const ProjectorIds& ProjectorConstantIds() {
    static const ProjectorIds ids;
    return ids;
}
void SetProjectorMatrixT(const KLShaderConstantTable& table, int32_t id, const Matrix4& m) {
    Matrix4 t;
    Matrix4Transpose(m, t);
    table.SetMatrix(id, &t.m[0][0]);
}

// Rows side, up, forward, position (w 1), the first three scaled by sx, sy, sz.
Matrix4 BasisMatrix(const Vec3& side, const Vec3& up, const Vec3& forward, const Vec4& at, float sx, float sy, float sz) {
    Matrix4 m;
    Matrix4Identity(m);
    const Vec3 rows[3] = {Vec3Scale(side, sx), Vec3Scale(up, sy), Vec3Scale(forward, sz)};
    for (int r = 0; r < 3; ++r) m.m[r][0] = rows[r].x, m.m[r][1] = rows[r].y, m.m[r][2] = rows[r].z;
    m.m[3][0] = at.x, m.m[3][1] = at.y, m.m[3][2] = at.z;
    return m;
}

Vec3 Normalised(const Vec3& v) {
    const float l = Vec3Length(v);
    return l > 0.0f ? Vec3Scale(v, 1.0f / l) : MakeVec3(0, 0, 0);
}

// The fixed meshes' buffers are default-pool objects: released before a device reset and filled again after it.
int32_t ReleaseMeshesOnDeviceLoss(int32_t) {
    ReleaseLightEffectMesh(Shared().pyramid);
    ReleaseLightEffectMesh(Shared().beamCone);
    return 1;
}
void FillMeshesOnDeviceReset(KLDeviceUserProxy*) {
    ProjectorShared& s = Shared();
    if (s.made)
        FillLightEffectMesh(s.pyramid, kPyramidPositions, sizeof kPyramidPositions, kPyramidIndices,
                            sizeof kPyramidIndices);
    if (s.coneMade) FillLightEffectMesh(s.beamCone, s.cone, sizeof s.cone, nullptr, 0);
}

void RenderProjectorLight(KLTextureObjectBase* const* textures, ProjectorLight& p) {
    if (!(p.flags & ProjectorLight::kDrawn)) return;
    for (int i = 0; i < 6; ++i) p.gBufferTextures[i] = textures ? textures[i] : nullptr;
    // A projector aimed at its own position has no basis: skipped this frame.
    if (!p.UpdateMatrices()) return;
    ++p.drawnFrames;
    const bool inside = (p.flags & ProjectorLight::kCameraInside) != 0;
    SetRenderStateCached(kGfxRsCullMode, inside ? p.cullInside : p.cullOutside);
    SetRenderStateCached(kGfxRsZEnable, inside ? 0 : 1);
    SetRenderStateCached(kGfxRsColorWriteEnable, 15);
    SetRenderStateCached(kGfxRsZWriteEnable, 0);
    ProjectorShared& s = Shared();
    GfxDevice* device = MainDevice.device;
    if (s.shader) {
        KLShaderBuilder::BindShader(device, s.shader);
        const ProjectorIds& ids = ProjectorConstantIds();
        const KLShaderConstantTable& pixel = s.shader->pixelConstants;
        const KLShaderConstantTable& vertex = s.shader->vertexConstants;
        Matrix4 wvp;
        Matrix4Multiply(wvp, p.volumeMatrix, CurrentView.view);
        Matrix4Multiply(wvp, wvp, CurrentView.projection);
        SetProjectorMatrixT(vertex, ids.wvp, wvp);
        Matrix4 inverseProjection;
        Matrix4Invert(CurrentView.projection, inverseProjection);
        SetProjectorMatrixT(pixel, ids.iProj, inverseProjection);
        SetProjectorMatrixT(pixel, ids.projector, p.viewToProjector);
        const SamplerStatePair projected[6] = {{kGfxSampBorderColor, 0}, {kGfxSampAddressU, kGfxAddressBorder},
                                               {kGfxSampAddressV, kGfxAddressBorder}, {kGfxSampMagFilter, kGfxTexfLinear},
                                               {kGfxSampMinFilter, kGfxTexfLinear}, {kGfxSampMipFilter, kGfxTexfLinear}};
        pixel.SetTexture(p.projectedTexture, ids.diffuse, 3);
        pixel.SetSamplerStates(ids.diffuse, projected, 6, 3);
        const SamplerStatePair gbuffer[5] = {{kGfxSampAddressU, kGfxAddressClamp}, {kGfxSampAddressV, kGfxAddressClamp},
                                             {kGfxSampMagFilter, kGfxTexfPoint}, {kGfxSampMinFilter, kGfxTexfPoint},
                                             {kGfxSampMipFilter, kGfxTexfNone}};
        const int entries[3] = {1, 2, 4};
        for (uint32_t stage = 0; stage < 3; ++stage) {
            KLTextureObjectBase* t = p.gBufferTextures[entries[stage]];
            pixel.SetTexture(t ? t->GetTextureHandle() : 0, ids.diffuse, stage);
            pixel.SetSamplerStates(ids.diffuse, gbuffer, 5, stage);
        }
        const Vec3 at = Vec3TransformPoint(Vec3FromVec4(p.position), CurrentView.view);
        const Matrix4& v = CurrentView.view;
        const float w = p.position.x * v.m[0][3] + p.position.y * v.m[1][3] + p.position.z * v.m[2][3] + v.m[3][3];
        const float range = std::max(p.farDistance - p.nearDistance, kProjectorMinDepthRange);
        const float omni[3][4] = {{at.x, at.y, at.z, w},
                                  {p.colour.x, p.colour.y, p.colour.z, p.colour.w},
                                  {p.nearDistance, 1.0f / range, 0.0f, 0.0f}};
        pixel.SetFloats(3, ids.omni, 0, omni[0]);
        const KLTextureObjectBase* colour = CurrentRenderTarget ? CurrentRenderTarget->GetColourTexture(0) : nullptr;
        const float tw = colour && colour->GetDescription().width ? float(colour->GetDescription().width) : 1.0f;
        const float th = colour && colour->GetDescription().height ? float(colour->GetDescription().height) : 1.0f;
        const float texel[4] = {0.5f / tw, 0.5f / th, 1.0f / tw, 1.0f / th};
        pixel.SetFloat(ids.texel, 0, texel);
    }
    KLVertexFormat* format = StandardVertexFormats[10];
    if (format && format->declaration) SetMainVertexDeclaration(format->declaration);
    // Until the deferred queue has made the pyramid's device buffers nothing is drawn.
    if (BindLightEffectMesh(device, s.pyramid)) device->DrawIndexedPrimitive(kGfxPtTriangleList, 0, 0, 5, 0, 6);
    SetRenderStateCached(kGfxRsZWriteEnable, 1);
    SetRenderStateCached(kGfxRsZEnable, 1);
}

}  // namespace

int BuildBasisFromPoints(const Vec3& a, const Vec3& b, Vec3& forward, Vec3& side, Vec3& up) {
    const Vec3 d = Vec3Sub(a, b);
    if (Vec3LengthSquared(d) <= 0.0f) return 0;
    forward = Normalised(d);
    side = forward.z >= 0.707107f ? MakeVec3(-forward.z, 0.0f, forward.x) : MakeVec3(-forward.y, forward.x, 0.0f);
    // Straight down (-z): (-f.y, f.x, 0) vanishes.
    if (Vec3LengthSquared(side) <= 1e-12f) return 0;
    side = Normalised(side);
    up = Normalised(Vec3Cross(forward, side));
    return 1;
}

ProjectorLight::ProjectorLight() {
    Matrix4Identity(volumeMatrix);
    Matrix4Identity(projectorProjection);
    Matrix4Identity(viewToProjector);
    beam.flareSize = kDefaultFlareSize;
    for (int32_t i = 0; i < kProjectorSlots; ++i)
        if (!ProjectorRegistry[i]) {
            ProjectorRegistry[i] = this;
            slot = i;
            break;
        }
}

ProjectorLight::~ProjectorLight() {
    for (ProjectorLight*& p : ProjectorRegistry)
        if (p == this) p = nullptr;
}

void ProjectorLight::SetPlacement(const Vec4& at, const Vec4& to) {
    position = at;
    target = to;
    beam.position = at;
    const Vec3 d = Normalised(Vec3Sub(Vec3FromVec4(to), Vec3FromVec4(at)));
    beam.direction = {d.x, d.y, d.z, 0.0f};
    beam.SetRange(nearDistance, farDistance);
}

void ProjectorLight::SetEnabled(int32_t value) {
    beam.SetEnabled(value);
    flags = value ? (flags | kDrawn) : (flags & ~kDrawn);
}

void ProjectorLight::SetRange(float n, float f) {
    farDistance = f;
    nearDistance = std::min(n, f);
}

void ProjectorLight::SetAngle(float degrees) {
    angle = degrees;
    beam.SetConeAngle(degrees);
}

void ProjectorLight::SetColour(float r, float g, float b, float a) {
    colour = {r, g, b, a};
    beam.SetColour(r, g, b, a);
}

int ProjectorLight::BuildVolumeMatrix(Matrix4& out) {
    const float c = std::tan(angle * 3.14159265f / 180.0f) * farDistance;
    volumeScale = {c, c, farDistance, 0.0f};
    Vec3 f, s, u;
    if (!BuildBasisFromPoints(Vec3FromVec4(target), Vec3FromVec4(position), f, s, u)) return 0;
    out = BasisMatrix(s, u, f, position, c, c, farDistance);
    return 1;
}

int ProjectorLight::UpdateMatrices() {
    if (!BuildVolumeMatrix(volumeMatrix)) return 0;
    // BuildPerspectiveMatrix keeps its values as the view's projection parameters: the camera's are put back.
    const KLViewState saved = CurrentView;
    CurrentView.mirrored = 0;
    BuildPerspectiveMatrix(projectorProjection, angle * 3.14159265f / 180.0f, 1.0f, 1.0f,
                           std::max(farDistance, 1.0f + kProjectorMinDepthRange));
    CurrentView.fieldOfView = saved.fieldOfView, CurrentView.aspect = saved.aspect;
    CurrentView.nearDistance = saved.nearDistance, CurrentView.farDistance = saved.farDistance;
    CurrentView.mirrored = saved.mirrored;
    // View space to the world, into the volume's own (scaled) space, then the projector's perspective.
    Matrix4 toVolume;
    Matrix4Invert(volumeMatrix, toVolume, kMatrixAffine);
    Matrix4Multiply(viewToProjector, CurrentView.inverseView, toVolume);
    Matrix4Multiply(viewToProjector, viewToProjector, projectorProjection);
    return 1;
}

void CreateProjectorShader() {
    ProjectorShared& s = Shared();
    static KLDeviceUserProxy* deviceUser = new KLDeviceUserProxy(ReleaseMeshesOnDeviceLoss, FillMeshesOnDeviceReset);
    (void)deviceUser;
    FillLightEffectMesh(s.pyramid, kPyramidPositions, sizeof kPyramidPositions, kPyramidIndices, sizeof kPyramidIndices);
    if (s.made && s.generation == ShaderBuilderGeneration.load()) return;
    s.made = 1;
    s.generation = ShaderBuilderGeneration.load();
    s.shader = nullptr;
    const int32_t fragment = KLShaderBuilder::LoadFragment("ds_projector.frg");
    if (fragment <= 0) return;
    ShaderKey key;
    key.AddFeature(uint32_t(fragment));
    s.shader = KLShaderBuilder::FindOrCreateShader(key);
}

void ResetProjectorShader() {
    ProjectorShared& s = Shared();
    s.made = 0, s.shader = nullptr;
    s.beamShader = nullptr, s.coneMade = 0, s.flareTexture = 0;
    for (int32_t& n : s.noise) n = 0;
    ReleaseLightEffectMesh(s.pyramid);
    ReleaseLightEffectMesh(s.beamCone);
}

void RenderProjectorLights(KLTextureObjectBase* const* textures) {
    CreateProjectorShader();
    for (ProjectorLight* p : ProjectorRegistry)
        if (p) RenderProjectorLight(textures, *p);
    SetRenderStateCached(kGfxRsStencilEnable, 0);
}

// Beams and flares.

void InitBeamResources() {
    ProjectorShared& s = Shared();
    if (s.beamShader && s.beamGeneration == ShaderBuilderGeneration.load()) return;
    s.beamGeneration = ShaderBuilderGeneration.load();
    const int32_t beam = KLShaderBuilder::LoadFragment("flashlight_beam.frg");
    const int32_t soften = KLShaderBuilder::LoadFragment("depth_soften_additive.frg");
    if (beam > 0 && soften > 0) {
        ShaderKey key;
        key.AddFeature(uint32_t(beam));
        key.AddFeature(uint32_t(soften));
        s.beamShader = KLShaderBuilder::FindOrCreateShader(key);
    }
    for (int32_t& n : s.noise) n = KLTextureManager::LoadTexture("textures\\fog\\fog_05", nullptr, 0);
    s.flareTexture = KLTextureManager::LoadTexture("textures\\particles\\lensflare", nullptr, 0);
    if (!s.coneMade) {
        // Apex, then the rim at z = 1 with its first point repeated at the end.
        for (int i = 0; i <= 32; ++i) {
            const float a = float(i) * 0.19634955f;
            s.cone[(i + 1) * 3] = std::sin(a), s.cone[(i + 1) * 3 + 1] = std::cos(a), s.cone[(i + 1) * 3 + 2] = 1.0f;
        }
        s.coneMade = 1;
    }
    FillLightEffectMesh(s.beamCone, s.cone, sizeof s.cone, nullptr, 0);
}

void ResetBeamResources() { ResetProjectorShader(); }

int BuildBeamConeMatrix(const ProjectorBeam& beam, float angleDegrees, Matrix4& out) {
    const float r = std::tan(angleDegrees * 0.008726646f) * beam.farDistance;
    const Vec3 d = Normalised(Vec3FromVec4(beam.direction));
    Vec3 side = MakeVec3(-d.y, d.x, 0.0f);
    if (Vec3LengthSquared(side) <= 1e-12f) return 0;
    side = Normalised(side);
    const Vec3 up = Normalised(Vec3Cross(d, side));
    out = BasisMatrix(side, up, d, beam.position, r, r, beam.farDistance);
    return 1;
}

void IssueBeamFlareQuery(ProjectorBeam& beam) {
    const Vec4 p = ProjectWorldPoint(Vec3FromVec4(beam.position));
    IssueOcclusionProbe(beam.query, (p.x * 0.5f + 0.5f) * 640.0f - 1.0f, (p.y * -0.5f + 0.5f) * 480.0f - 1.0f, p.z);
}

void DrawProjectorBeam(ProjectorBeam& beam) {
    ProjectorShared& s = Shared();
    const LightingConsoleSettings& settings = RendererSettings();
    const ProjectorIds& ids = ProjectorConstantIds();
    KLVertexFormat* format = StandardVertexFormats[10];
    if (format && format->declaration) SetMainVertexDeclaration(format->declaration);
    GfxDevice* device = MainDevice.device;
    if (s.beamShader) KLShaderBuilder::BindShader(device, s.beamShader);
    const bool tight = beam.coneAngle <= 1.0f;
    const float scale = tight ? settings.beamColourScaleTight.value : settings.beamColourScale.value;
    const float range = std::max(beam.farDistance - beam.nearDistance, kProjectorMinDepthRange);
    if (s.beamShader) {
        const KLShaderConstantTable& pixel = s.beamShader->pixelConstants;
        const float softness[4] = {0.005f, 0.005f, 100.0f, 1.0f};
        pixel.SetFloat(ids.softness, 0, softness);
        Matrix4 inverseProjection;
        Matrix4Invert(CurrentView.projection, inverseProjection);
        SetProjectorMatrixT(pixel, ids.iProj, inverseProjection);
        BindSceneDepth(pixel, ids.depth);
        static const SamplerStatePair states[5] = {{kGfxSampMipFilter, kGfxTexfLinear}, {kGfxSampMinFilter, kGfxFilterAnisoTex},
                                                   {kGfxSampMagFilter, kGfxTexfLinear}, {kGfxSampAddressU, kGfxAddressWrap},
                                                   {kGfxSampAddressV, kGfxAddressWrap}};
        for (uint32_t stage = 0; stage < 3; ++stage) {
            pixel.SetTexture(s.noise[0], ids.diffuse, stage);
            pixel.SetSamplerStates(ids.diffuse, states, 5, stage);
        }
        const float rows[4][4] = {{beam.position.x, beam.position.y, beam.position.z, beam.position.w},
                                  {beam.colour.x * scale, beam.colour.y * scale, beam.colour.z * scale, 0.0f},
                                  {beam.nearDistance, 1.0f / range, 0.0f, 0.0f},
                                  {0.0f, 0.0f, -0.2f * float(EngineTimeCounter), 0.0f}};
        for (uint32_t r = 0; r < 4; ++r) pixel.SetFloats(1, ids.omni, r, rows[r]);
    }
    SetRenderStateCached(kGfxRsZWriteEnable, 0);
    SetRenderStateCached(kGfxRsZEnable, 1);
    SetRenderStateCached(kGfxRsAlphaBlendEnable, 1);
    SetRenderStateCached(kGfxRsAlphaTestEnable, 0);
    SetRenderStateCached(kGfxRsSrcBlend, kGfxBlendOne);
    SetRenderStateCached(kGfxRsDestBlend, kGfxBlendOne);
    SetRenderStateCached(kGfxRsCullMode, kGfxCullCCW);
    int32_t n = int32_t(settings.beamSteps.value);
    float step = settings.beamAngleStep.value;
    if (tight) n = 3, step = 0.05f;
    // Until the deferred queue has made the cone's device buffer nothing is drawn.
    if (n <= 0 || !s.coneMade || !BindLightEffectMesh(device, s.beamCone)) return;
    const Vec3 camera = CameraPosition();
    Matrix4 previous = {}, wv = {}, wvp = {};
    bool first = true;
    float a = beam.coneAngle;
    for (int32_t i = 0; i < n; ++i, a -= step) {
        Matrix4 m;
        if (!BuildBeamConeMatrix(beam, a, m)) return;
        if (first || std::memcmp(&m, &previous, sizeof m) != 0) {
            Matrix4Multiply(wv, m, CurrentView.view);
            Matrix4Multiply(wvp, wv, CurrentView.projection);
            previous = m, first = false;
        }
        if (s.beamShader) {
            Matrix4 inverse;
            Matrix4Invert(m, inverse);
            const Vec3 c = Vec3TransformPoint(camera, inverse);
            const float cam[4] = {c.x, c.y, c.z, 1.0f};
            s.beamShader->pixelConstants.SetFloat(ids.camera, 0, cam);
            SetProjectorMatrixT(s.beamShader->vertexConstants, ids.wv, m);
            SetProjectorMatrixT(s.beamShader->vertexConstants, ids.wvp, wvp);
        }
        device->DrawPrimitive(kGfxPtTriangleFan, 0, 32);
    }
}

uint32_t BeamFlareColour(const Vec4& colour, float k) { return PackClampedColour(colour.x * k, colour.y * k, colour.z * k); }

void DrawBeamFlare(ProjectorBeam& beam) {
    if (beam.query.GetResult() == 0) return;
    const Vec4 p = ProjectWorldPoint(Vec3FromVec4(beam.position));
    const float size = beam.flareSize;
    const float x0 = (p.x * 0.5f + 0.5f) * 640.0f - size / 2.0f, y0 = (p.y * -0.5f + 0.5f) * 480.0f - size / 2.0f;
    const Vec3 toCamera = Normalised(Vec3Sub(CameraPosition(), Vec3FromVec4(beam.position)));
    const float f = std::clamp((Vec3Dot(toCamera, Vec3FromVec4(beam.direction)) - 0.65f) * 1.5384616f, 0.0f, 1.0f);
    const float k = RendererSettings().lensFlare.value * f;
    DrawScreenQuad(x0, y0, size, size, 0.0f, Shared().flareTexture, BeamFlareColour(beam.colour, k), 0.0f, 0.0f, 1.0f,
                   1.0f, kQuadAddOne);
}

void RenderProjectorBeam(ProjectorBeam& beam) {
    if (!beam.enabled) return;
    InitBeamResources();
    IssueBeamFlareQuery(beam);
    DrawProjectorBeam(beam);
    DrawBeamFlare(beam);
}

void RenderProjectorBeams() {
    CreateProjectorShader();
    for (ProjectorLight* p : ProjectorRegistry)
        if (p && p->beam.enabled) RenderProjectorBeam(p->beam);
}
