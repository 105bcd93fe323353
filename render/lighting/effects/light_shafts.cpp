#include "render/lighting/effects/light_shafts.h"

#include <cmath>

#include "render/device_user.h"
#include "render/lighting/effects/light_effect_common.h"
#include "render/render_state_cache.h"
#include "render/sampler_states.h"
#include "render/shader/constant_table.h"
#include "render/shader/shader_builder.h"
#include "render/shader/vertex_format.h"
#include "render/view.h"

namespace {

struct ShaftState {
    KLCompiledShader* shaders[kShaftVariants] = {};
    int32_t made = 0;
    uint32_t generation = 0;
    KLVertexFormat* format = nullptr;
    uint32_t formatGeneration = 0;  // the format table's, so a restarted renderer's table gets its own entry
    float time = 0.0f;
};
ShaftState& State() {
    static ShaftState* s = new ShaftState;
    return *s;
}

struct ShaftIds {
    int32_t wvp = GetShaderConstantId("g_wvp"), diffuseOn = GetShaderConstantId("g_bDiffuseMapOn");
    int32_t modulation = GetShaderConstantId("g_diffuseMapModulation"), ambient = GetShaderConstantId("g_ambientColour");
    int32_t translate = GetShaderConstantId("g_diffuseTranslateAndScale");
    int32_t diffuse = GetShaderConstantId("s_diffuseMapSampler"), depth = GetShaderConstantId("s_DepthBuffer");
    int32_t iProj = GetShaderConstantId("g_iProjMat"), softness = GetShaderConstantId("g_vSoftnessVariables");
    int32_t noise = GetShaderConstantId("g_vNoiseBaseScale"), planes = GetShaderConstantId("g_vRayEdgePlanes");
};
const ShaftIds& ShaftConstantIds() {
    static const ShaftIds ids;
    return ids;
}
bool Unit(const Vec3& v, Vec3& out) {
    const float l = Vec3Length(v);
    if (!(l > 1e-6f)) return false;
    out = Vec3Scale(v, 1.0f / l);
    return true;
}

const char* const kDefineNames[10] = {"_NumDiffuseSamplers", "_NumNormalSamplers",    "_NormSamplersOn",
                                      "_NumSpecSamplers",    "_SpecSamplersOn",       "_NumEmissiveSamplers",
                                      "_EmissiveSamplersOn", "_TexCoordUsage",        "_GlossChannelOn",
                                      "_VertexColourMode"};
const int32_t kDefineValues[10] = {1, 1, 0, 1, 0, 1, 0, 0, 0, 3};

void SetShaftMatrixT(const KLShaderConstantTable& table, int32_t id, const Matrix4& m) {
    Matrix4 t;
    Matrix4Transpose(m, t);
    table.SetMatrix(id, &t.m[0][0]);
}

void DrawShaftQuad(const VolumetricLight& l, const Vec3& side, const Vec3 corners[4], KLCompiledShader* shader) {
    ShaftVertex v[4] = {};
    for (int i = 0; i < 4; ++i) {
        v[i].x = corners[i].x, v[i].y = corners[i].y, v[i].z = corners[i].z;
        v[i].colour = i < 2 ? l.originColour : l.farColour;
        if (l.variant & kShaftNoise) v[i].u = corners[i].y * 0.01f, v[i].v = corners[i].x * 0.01f;
        else v[i].u = i < 2 ? 0.0f : 1.0f, v[i].v = (i & 1) ? 1.0f : 0.0f;
    }
    const ShaftIds& ids = ShaftConstantIds();
    if (shader && (l.variant & kShaftEdgePlanes)) {
        // The planes come from the side vector itself, so a shaft with no width at its origin still gets them.
        Vec3 axis, q, e, g;
        if (Unit(Vec3Sub(Vec3FromVec4(l.target), Vec3FromVec4(l.origin)), axis)) {
            q = Vec3Cross(side, axis);
            Unit(Vec3Sub(corners[2], corners[0]), e);
            Unit(Vec3Sub(corners[3], corners[1]), g);
            const Vec3 p = Vec3Cross(e, q), r = Vec3Cross(g, q), o = Vec3FromVec4(l.origin);
            const float planes[2][4] = {{p.x, p.y, p.z, Vec3Dot(p, o)}, {r.x, r.y, r.z, Vec3Dot(r, o)}};
            shader->pixelConstants.SetFloats(2, ids.planes, 0, planes[0]);
        }
    }
    if (shader) shader->pixelConstants.SetTexture(l.texture, ids.diffuse, 0);
    SetRenderStateCached(kGfxRsZEnable, (l.flags & kShaftNoDepthTest) ? 0 : 1);
    if (GfxDevice* device = MainDevice.device) device->DrawPrimitiveUP(kGfxPtTriangleStrip, 2, v, sizeof(ShaftVertex));
}

}  // namespace

int32_t ShaftVariantFragments(int32_t v, const char* out[7]) {
    int32_t n = 0;
    out[n++] = "position_transform.frg";
    out[n++] = "attribute_map.frg";
    out[n++] = "write_colour.frg";
    if (v & kShaftNoise) out[n++] = "3d_noise.frg";
    out[n++] = "vertex_colour.frg";
    if (v & kShaftEdgePlanes) out[n++] = "ray_modulation.frg";
    if (v & kShaftDepthSoften) out[n++] = "depth_soften_additive.frg";
    return n;
}

void InitVolumetricLightShaders() {
    ShaftState& s = State();
    if (s.made && s.generation == ShaderBuilderGeneration.load()) return;
    s.made = 1;
    s.generation = ShaderBuilderGeneration.load();
    for (int32_t v = 0; v < kShaftVariants; ++v) {
        s.shaders[v] = nullptr;
        const char* names[7];
        const int32_t n = ShaftVariantFragments(v, names);
        ShaderKey key;
        bool ok = true;
        for (int32_t d = 0; d < 10; ++d) key.SetParam(KLShaderBuilder::GetDefineId(kDefineNames[d]), kDefineValues[d]);
        for (int32_t i = 0; i < n && ok; ++i) {
            const int32_t f = KLShaderBuilder::LoadFragment(names[i]);
            ok = f > 0;
            if (ok) key.AddFeature(uint32_t(f));
        }
        if (ok) s.shaders[v] = KLShaderBuilder::FindOrCreateShader(key);
    }
    if (!s.format || s.formatGeneration != GetVertexFormatGeneration()) {
        s.formatGeneration = GetVertexFormatGeneration();
        AddVertexElement(kVtxFloat3, kGfxUsagePosition, 0);
        AddVertexElement(kVtxColour, kGfxUsageColor, 0);
        AddVertexElement(kVtxFloat2, kGfxUsageTexCoord, 0);
        AddVertexElement(kVtxFloat3, kGfxUsageNormal, 0);
        AddVertexElement(kVtxFloat4, kGfxUsageTangent, 0);
        s.format = EndVertexFormat();
    }
}

void ResetVolumetricLightShaders() {
    ShaftState& s = State();
    s.made = 0;
    s.format = nullptr;
    for (KLCompiledShader*& sh : s.shaders) sh = nullptr;
}

int ComputeShaftSide(const VolumetricLight& l, const Vec3& camera, Vec3& side) {
    const Vec3 o = Vec3FromVec4(l.origin), t = Vec3FromVec4(l.target);
    switch (l.sideMode) {
    case 1:
        // Straight up or down has no horizontal direction: no side.
        return Unit(MakeVec3(t.y - o.y, -(t.x - o.x), 0.0f), side) ? 1 : 0;
    case 2:
        side = MakeVec3(0.0f, 0.0f, -1.0f);
        return 1;
    default: {
        Vec3 a, v;
        if (!Unit(Vec3Sub(t, o), a) || !Unit(Vec3Sub(o, camera), v)) return 0;
        return Unit(Vec3Cross(v, a), side) ? 1 : 0;
    }
    }
}

int BuildShaftQuad(const VolumetricLight& l, const Vec3& camera, Vec3 corners[4], Vec3* sideOut) {
    Vec3 side;
    if (!ComputeShaftSide(l, camera, side)) return 0;
    if (sideOut) *sideOut = side;
    const Vec3 o = Vec3FromVec4(l.origin);
    const Vec3 length = Vec3Scale(Vec3Sub(Vec3FromVec4(l.target), o), l.lengthFraction);
    const Vec3 n = (l.flags & kShaftBackwards) ? Vec3Sub(o, length) : o, f = Vec3Add(o, length);
    corners[0] = Vec3Add(n, Vec3Scale(side, l.originHalfWidth));
    corners[1] = Vec3Sub(n, Vec3Scale(side, l.originHalfWidth));
    corners[2] = Vec3Add(f, Vec3Scale(side, l.farHalfWidth));
    corners[3] = Vec3Sub(f, Vec3Scale(side, l.farHalfWidth));
    return 1;
}

int TestShaftVisibility(VolumetricLightRecord& record, const VolumetricLight& l) {
    if (!(l.flags & kShaftOcclusion)) return 1;
    const Vec4 p = ProjectWorldPoint(Vec3FromVec4(l.origin));
    IssueOcclusionProbe(record.query, (p.x * 0.5f + 0.5f) * 640.0f - 1.0f, (p.y * -0.5f + 0.5f) * 480.0f - 1.0f, p.z);
    return record.query.GetResult() != 0 ? 1 : 0;
}

void RenderVolumetricLights() {
    VolumetricLightPool& pool = VolumetricLights;
    if (pool.inUseCount <= 0) return;
    ShaftState& s = State();
    InitVolumetricLightShaders();
    s.time += 0.1f;
    Matrix4 vp;
    Matrix4Multiply(vp, CurrentView.view, CurrentView.projection);
    const uint32_t savedDepthWrites = GetRenderStateCache(kGfxRsZWriteEnable);
    const ShaftIds& ids = ShaftConstantIds();
    const Vec3 camera = CameraPosition();
    // Shared by every shaft of the frame.
    Matrix4 inverse;
    Matrix4Invert(CurrentView.projection, inverse);
    const int32_t depth = GetSceneDepthTarget();
    // Shafts of one variant in a row share the bound shader and its constants.
    KLCompiledShader* bound = nullptr;
    for (int32_t k = 0; k < pool.inUseCount; ++k) {
        const int32_t index = pool.inUse[k];
        if (index < 0 || index >= kVolumetricLightCount) continue;
        VolumetricLightRecord& record = pool.records[index];
        VolumetricLight* l = GetVolumetricLight(record.generation, index);
        if (!l) continue;
        // A probe draws with its own shader.
        if (l->flags & kShaftOcclusion) bound = nullptr;
        if (!TestShaftVisibility(record, *l)) continue;
        Vec3 corners[4], side;
        if (!BuildShaftQuad(*l, camera, corners, &side)) continue;
        if (s.format && s.format->declaration) SetMainVertexDeclaration(s.format->declaration);
        SetRenderStateCached(kGfxRsAlphaTestEnable, 0);
        SetRenderStateCached(kGfxRsAlphaBlendEnable, 1);
        SetRenderStateCached(kGfxRsSrcBlend, kGfxBlendOne);
        SetRenderStateCached(kGfxRsDestBlend, kGfxBlendOne);
        SetRenderStateCached(kGfxRsCullMode, kGfxCullNone);
        SetRenderStateCached(kGfxRsZWriteEnable, 0);
        KLCompiledShader* shader = s.shaders[uint32_t(l->variant) & 7u];
        if (shader && shader != bound) {
            bound = shader;
            const KLShaderConstantTable& vertex = shader->vertexConstants;
            const KLShaderConstantTable& pixel = shader->pixelConstants;
            SetShaftMatrixT(vertex, ids.wvp, vp);
            pixel.SetBool(ids.diffuseOn, 1);
            const float one[4] = {1.0f, 1.0f, 1.0f, 1.0f}, translate[4] = {0.0f, 0.0f, 1.0f, 1.0f};
            pixel.SetFloat(ids.modulation, 0, one);
            pixel.SetFloat(ids.ambient, 0, one);
            vertex.SetFloat(ids.translate, 0, translate);
            pixel.SetSamplerState(ids.diffuse, kGfxSampAddressU, kGfxAddressMirror, 0);
            pixel.SetSamplerState(ids.diffuse, kGfxSampAddressV, kGfxAddressMirror, 0);
            pixel.SetTexture(depth, ids.depth, 0);
            SetShaftMatrixT(pixel, ids.iProj, inverse);
            const float softness[4] = {0.05f, 1.0f, 0.0f, 1.0f}, noise[4] = {0.001f, s.time, 0.0f, 0.0f};
            pixel.SetFloat(ids.softness, 0, softness);
            pixel.SetFloat(ids.noise, 0, noise);
            KLShaderBuilder::BindShader(MainDevice.device, shader);
        }
        DrawShaftQuad(*l, side, corners, shader);
        ++l->drawnFrames;
        if (l->texture) ++l->drawnTextured;
    }
    if (savedDepthWrites != kRenderStateUnset) SetRenderStateCached(kGfxRsZWriteEnable, savedDepthWrites);
}
