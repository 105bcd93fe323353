#include "water/water_fog.h"

#include <algorithm>

#include "app/core/console_handler.h"
#include "render/batch/transform_state.h"
#include "render/device_user.h"
#include "render/lighting/deferred_renderer.h"
#include "render/render_state_cache.h"
#include "render/scene_targets.h"
#include "render/shader/constant_table.h"
#include "render/shader/shader_builder.h"
#include "render/shader/draw_states.h"
#include "render/shader/shader_key.h"
#include "render/shader/vertex_format.h"
#include "render/texture_object.h"
#include "render/view.h"
#include "water/water_render_compiler.h"
#include "water/water_windows.h"

namespace {

KLCompiledShader* ShaderOf(std::initializer_list<const char*> fragments) {
    ShaderKey key;
    for (const char* f : fragments) {
        const int id = KLShaderBuilder::LoadFragment(f);
        if (id <= 0) return nullptr;
        key.AddFeature(uint32_t(id));
    }
    key.SetParam(KLShaderBuilder::GetDefineId("_TexCoordUsage"), 0);
    return KLShaderBuilder::FindOrCreateShader(key);
}

struct FogIds {
    int32_t wvp = GetShaderConstantId("g_wvp"), camera = GetShaderConstantId("g_cameraPosition");
    int32_t iProj = GetShaderConstantId("g_iProjMat"), texel = GetShaderConstantId("g_fFSTexelOffset");
    int32_t colour = GetShaderConstantId("g_vFogColour"), falloff = GetShaderConstantId("g_fFogFallOff");
    int32_t diffuse = GetShaderConstantId("s_diffuseMapSampler");
    int32_t diffuseColour = GetShaderConstantId("g_diffuseColour");
};
const FogIds& Ids() {
    static const FogIds ids;
    return ids;
}

bool Drawable(const WaterWindow& w) { return w.clearOfWater == 0 && w.mesh && w.mesh->vertexCount >= 3; }

// The strip from client memory, under the bound shader and the window declaration.
int DrawStrip(const WaterWindow& w) {
    GfxDevice* device = MainDevice.device;
    if (!device || !Drawable(w)) return 0;
    const WaterWindowMesh& m = *w.mesh;
    const uint32_t n = uint32_t(m.vertexCount);
    return device->DrawIndexedPrimitiveUP(kGfxPtTriangleStrip, 0, n, n, m.indices, kGfxFmtIndex16, m.vertices,
                                          sizeof(WaterWindowVertex)) == kGfxOk
               ? 1
               : 0;
}

// The current view's transform with an identity world.
void ViewTransform(KLTransformState& t) {
    t.SetProjection(CurrentView.projection);
    t.SetView(CurrentView.view);
    Matrix4 identity;
    Matrix4Identity(identity);
    t.SetWorld(identity);
}

void SetWvp(const KLCompiledShader& shader, KLTransformState& t) {
    const Matrix4& m = KLTransformState::GetTransposed(t.GetWorldViewProjection());
    shader.vertexConstants.SetFloats(4, Ids().wvp, 0, &m.m[0][0]);
}

void SetInverseProjection(const KLCompiledShader& shader, KLTransformState& t) {
    const Matrix4& inv = KLTransformState::GetInverse(t.projection, kTransformInvertGeneral);
    const float v[4] = {inv.m[3][3], inv.m[2][3], 0.0f, 0.0f};
    shader.pixelConstants.SetFloat(Ids().iProj, 0, v);
}

void SetWaterWindowRenderStates() {
    SetRenderStateCached(kGfxRsColorWriteEnable, 7);
    SetRenderStateCached(kGfxRsCullMode, kGfxCullNone);
    SetRenderStateCached(kGfxRsAlphaBlendEnable, 0);
    SetRenderStateCached(kGfxRsAlphaTestEnable, 0);
    SetRenderStateCached(kGfxRsSrcBlend, kGfxBlendSrcAlpha);
    SetRenderStateCached(kGfxRsDestBlend, kGfxBlendInvSrcAlpha);
    SetRenderStateCached(kGfxRsZWriteEnable, 0);
}

void SetupWaterFogPass(const WaterFogSettings& s, int32_t scene, const float colour[4], const float falloff[3]) {
    const KLCompiledShader& shader = *s.fogShader;
    const FogIds& id = Ids();
    KLDeferredRenderer& deferred = MainDeferredRenderer();
    const int32_t depth = deferred.IsActive() ? deferred.DepthTexture().GetTextureHandle() : 0;
    KLTransformState t;
    ViewTransform(t);
    // The eye in the world's own frame: the world transform is the identity.
    const Matrix4& iv = CurrentView.inverseView;
    const float eye[4] = {iv.m[3][0], iv.m[3][1], iv.m[3][2], 1.0f};
    shader.vertexConstants.SetFloat(id.camera, 0, eye);
    SetWvp(shader, t);
    SetInverseProjection(shader, t);
    if (KLRenderTargetBase* target = GetSceneTarget()) {
        const KLTextureObjectBase* c = target->GetColourTexture(0);
        if (c && c->HasFormat()) {
            const float texel[4] = {0.5f / float(std::max(1u, c->GetDescription().width)),
                                    0.5f / float(std::max(1u, c->GetDescription().height)), 0.0f, 0.0f};
            shader.pixelConstants.SetFloat(id.texel, 0, texel);
        }
    }
    shader.pixelConstants.SetFloat(id.colour, 0, colour);
    const float f[4] = {falloff[0], falloff[1], falloff[2], 0.0f};
    shader.pixelConstants.SetFloat(id.falloff, 0, f);
    shader.pixelConstants.SetTexture(depth, id.diffuse, 0);
    shader.pixelConstants.SetTexture(scene, id.diffuse, 1);
    for (uint32_t stage = 0; stage < 2; ++stage) {
        shader.pixelConstants.SetSamplerState(id.diffuse, kGfxSampAddressU, kGfxAddressClamp, stage);
        shader.pixelConstants.SetSamplerState(id.diffuse, kGfxSampAddressV, kGfxAddressClamp, stage);
        shader.pixelConstants.SetSamplerState(id.diffuse, kGfxSampMinFilter, kGfxTexfPoint, stage);
        shader.pixelConstants.SetSamplerState(id.diffuse, kGfxSampMagFilter, kGfxTexfPoint, stage);
    }
}

// A square 30 units wide, 11 units before the eye, facing it.
int DrawScreenWaterFog() {
    GfxDevice* device = MainDevice.device;
    if (!device) return 0;
    const Matrix4& iv = CurrentView.inverseView;
    const Vec3 right = MakeVec3(iv.m[0][0], iv.m[0][1], iv.m[0][2]), up = MakeVec3(iv.m[1][0], iv.m[1][1], iv.m[1][2]);
    const Vec3 forward = MakeVec3(iv.m[2][0], iv.m[2][1], iv.m[2][2]), eye = MakeVec3(iv.m[3][0], iv.m[3][1], iv.m[3][2]);
    const Vec3 centre = Vec3Add(eye, Vec3Scale(forward, 11.0f));
    auto corner = [&](float sx, float sy, float u, float v) {
        const Vec3 p = Vec3Add(centre, Vec3Add(Vec3Scale(right, 15.0f * sx), Vec3Scale(up, 15.0f * sy)));
        return WaterWindowVertex{{p.x, p.y, p.z}, {-forward.x, -forward.y, -forward.z}, {u, v}, 0xFFFFFFFFu};
    };
    const WaterWindowVertex quad[6] = {corner(-1, 1, 0, 0), corner(1, 1, 1, 0), corner(1, -1, 1, 1),
                                       corner(-1, 1, 0, 0), corner(1, -1, 1, 1), corner(-1, -1, 0, 1)};
    return device->DrawPrimitiveUP(kGfxPtTriangleList, 2, quad, sizeof(WaterWindowVertex)) == kGfxOk ? 1 : 0;
}

const float* WindowFogOffsets() {
    static const float none[4] = {};
    auto* v = dynamic_cast<KSLConsoleV4*>(FindConsoleHandler("qenta.waterwindowfogoffsets"));
    return v ? v->value : none;
}

}  // namespace

WaterFogSettings& GetWaterFogSettings() {
    static WaterFogSettings s;
    return s;
}

void SetScreenWaterFog(WaterFogSettings& s, float r, float g, float b, float a, float f0, float f1, float f2) {
    const float c[4] = {r, g, b, a}, f[3] = {f0, f1, f2};
    std::copy(c, c + 4, s.screenColour);
    std::copy(f, f + 3, s.screenFalloff);
}
void SetWindowWaterFog(WaterFogSettings& s, float r, float g, float b, float a, float f0, float f1, float f2) {
    const float c[4] = {r, g, b, a}, f[3] = {f0, f1, f2};
    std::copy(c, c + 4, s.windowColour);
    std::copy(f, f + 3, s.windowFalloff);
}
bool IsScreenWaterFogOn(const WaterFogSettings& s) { return s.screenFalloff[2] > 0.01f; }

int CountVisibleWaterWindows() {
    int n = 0;
    for (const WaterWindow& w : WaterWindows())
        if (w.clearOfWater == 0 && w.mesh && w.mesh->vertexCount > 0) ++n;
    return n;
}

int IsCameraWindowSubmerged() {
    const WaterWindow* w = FindWaterWindow(kCameraWaterWindow);
    return w ? w->submerged : 0;
}
int IsCameraWindowClearOfWater() {
    const WaterWindow* w = FindWaterWindow(kCameraWaterWindow);
    return w ? w->clearOfWater : 1;
}

void CreateWaterFogShaders(WaterFogSettings& s) {
    if (s.fogShader && s.maskShader) return;
    s.fogShader = ShaderOf({"postfog.frg"});
    s.maskShader = ShaderOf({"position_transform.frg", "colour_writes.frg"});
}

int RenderWaterWindows(WaterFogSettings& s, int32_t sceneTexture) {
    const int n = CountVisibleWaterWindows();
    if (n == 0 && !IsScreenWaterFogOn(s)) return 0;
    CreateWaterFogShaders(s);
    KLVertexFormat* declaration = WaterMeshDeclaration();
    GfxDevice* device = MainDevice.device;
    if (!s.fogShader || !declaration || !device) return 0;
    SetWaterWindowRenderStates();
    int draws = 0;
    KLShaderBuilder::BindShader(device, s.fogShader);
    SetMainVertexDeclaration(declaration->declaration);
    if (IsScreenWaterFogOn(s)) {
        SetupWaterFogPass(s, sceneTexture, s.screenColour, s.screenFalloff);
        draws += DrawScreenWaterFog();
    }
    if (CountVisibleWaterWindows() != 0) {
        const float* o = WindowFogOffsets();
        int index = 0;
        for (const WaterWindow& w : WaterWindows()) {
            if (index == 0) {
                SetupWaterFogPass(s, sceneTexture, s.windowColour, s.windowFalloff);
            } else if (index == 1) {
                // The second window's fall-off moved by the console offsets: x to the first value, z to the
                // second, y to the third; later windows keep these.
                const float f[3] = {s.windowFalloff[0] + o[0], s.windowFalloff[1] + o[2], s.windowFalloff[2] + o[1]};
                SetupWaterFogPass(s, sceneTexture, s.windowColour, f);
            }
            ++index;
            draws += DrawStrip(w);
        }
    }
    SetRenderStateCached(kGfxRsZWriteEnable, 1);
    return draws;
}

int RenderSubViewWaterMask(WaterFogSettings& s) {
    bool any = false;
    for (const WaterWindow& w : WaterWindows()) any = any || Drawable(w);
    if (!any) return 0;
    CreateWaterFogShaders(s);
    KLVertexFormat* declaration = WaterMeshDeclaration();
    GfxDevice* device = MainDevice.device;
    if (!s.maskShader || !declaration || !device) return 0;
    const uint32_t states[8] = {kGfxRsColorWriteEnable, kGfxRsColorWriteEnable1, kGfxRsColorWriteEnable2,
                                kGfxRsColorWriteEnable3, kGfxRsCullMode, kGfxRsAlphaBlendEnable,
                                kGfxRsAlphaTestEnable, kGfxRsZWriteEnable};
    uint32_t saved[8];
    for (int i = 0; i < 8; ++i) saved[i] = GetRenderStateCache(states[i]);
    SetRenderStateCached(kGfxRsColorWriteEnable, 0);
    SetRenderStateCached(kGfxRsColorWriteEnable1, 0);
    SetRenderStateCached(kGfxRsColorWriteEnable2, 0);
    SetRenderStateCached(kGfxRsColorWriteEnable3, 0);
    SetRenderStateCached(kGfxRsColorWriteEnable3, 4);
    SetRenderStateCached(kGfxRsCullMode, kGfxCullNone);
    SetRenderStateCached(kGfxRsAlphaBlendEnable, 0);
    SetRenderStateCached(kGfxRsAlphaTestEnable, 0);
    SetRenderStateCached(kGfxRsZWriteEnable, 0);
    KLTransformState t;
    ViewTransform(t);
    KLShaderBuilder::BindShader(device, s.maskShader);
    SetMainVertexDeclaration(declaration->declaration);
    const float blue[4] = {0.0f, 0.0f, 1.0f, 0.0f};
    s.maskShader->pixelConstants.SetFloat(Ids().diffuseColour, 3, blue);
    SetWvp(*s.maskShader, t);
    int drawn = 0;
    for (const WaterWindow& w : WaterWindows()) drawn += DrawStrip(w);
    for (int i = 0; i < 8; ++i)
        if (saved[i] != kRenderStateUnset) SetRenderStateCached(states[i], saved[i]);
    return drawn;
}

int MarkCameraWindowStencil() {
    const WaterWindow* w = FindWaterWindow(kCameraWaterWindow);
    if (!w || !w->mesh || w->mesh->vertexCount == 0) return 0;
    KLVertexFormat* declaration = WaterMeshDeclaration();
    GfxDevice* device = MainDevice.device;
    if (!declaration || !device) return 0;
    SetMainVertexDeclaration(declaration->declaration);
    SetRenderStateCached(kGfxRsColorWriteEnable, 0);
    SetStencilResetStates();
    ClearStencilTo128();
    int drawn = 0;
    if (KLCompiledShader* shader = ShaderOf({"postfog.frg"})) {
        KLShaderBuilder::BindShader(device, shader);
        KLTransformState t;
        ViewTransform(t);
        SetWvp(*shader, t);
        SetInverseProjection(*shader, t);
        drawn = DrawStrip(*w);
    }
    SetRenderStateCached(kGfxRsStencilPass, kGfxStencilOpKeep);
    SetRenderStateCached(kGfxRsStencilFunc, kGfxCmpAlways);
    SetRenderStateCached(kGfxRsStencilEnable, 1);
    SetRenderStateCached(kGfxRsColorWriteEnable, 15);
    return drawn;
}

int DrawOverCameraWindowWater(void (*draw)(), int drawsAnything) {
    const bool crossing = drawsAnything && !IsCameraWindowSubmerged() && !IsCameraWindowClearOfWater();
    const bool marked = crossing && MarkCameraWindowStencil() > 0;
    if (marked) SetStencilTestEqualStates();
    if (draw) draw();
    if (marked) SetRenderStateCached(kGfxRsStencilEnable, 0);
    return marked ? 1 : 0;
}
