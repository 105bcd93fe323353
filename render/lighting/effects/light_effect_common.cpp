#include "render/lighting/effects/light_effect_common.h"

#include <algorithm>
#include <cstring>

#include "app/core/console.h"
#include "render/deferred_objects.h"
#include "render/lighting/deferred_renderer.h"
#include "render/render_query.h"
#include "render/render_target.h"
#include "render/sampler_states.h"
#include "render/shader/draw_states.h"
#include "render/scene_targets.h"
#include "render/shader/constant_table.h"
#include "render/shader/screen_quads.h"
#include "render/texture_object.h"
#include "render/texture_table.h"
#include "render/view.h"
#include "app/core/hash.h"

Vec3 CameraPosition() {
    const Matrix4& inv = CurrentView.inverseView;
    return MakeVec3(inv.m[3][0], inv.m[3][1], inv.m[3][2]);
}

int32_t GetSceneDepthTarget() {
    KLDeferredRenderer& main = MainDeferredRenderer();
    if (DeferredLightingOn() && main.DepthTexture().HasFormat()) return main.DepthTexture().GetTextureHandle();
    KLRenderTargetBase* scene = GetSceneTarget();
    KLTextureObjectBase* depth = scene ? scene->GetDepthTexture() : nullptr;
    return depth ? depth->GetTextureHandle() : 0;
}

void BindSceneDepth(const KLShaderConstantTable& pixel, int32_t depthId) {
    static const SamplerStatePair states[5] = {{kGfxSampMipFilter, kGfxTexfLinear},
                                               {kGfxSampMinFilter, kGfxFilterAnisoTex},
                                               {kGfxSampMagFilter, kGfxTexfLinear},
                                               {kGfxSampAddressU, kGfxAddressWrap},
                                               {kGfxSampAddressV, kGfxAddressWrap}};
    pixel.SetTexture(GetSceneDepthTarget(), depthId, 0);
    pixel.SetSamplerStates(depthId, states, 5, 0);
}

void SetDepthProjection(const KLShaderConstantTable& pixel, int32_t id) {
    Matrix4 inverse;
    Matrix4Invert(CurrentView.projection, inverse);
    const float* I = &inverse.m[0][0];
    const float row[4] = {I[15], I[11], 0.0f, 0.0f};
    pixel.SetFloat(id, 0, row);
}

Vec4 ProjectWorldPoint(const Vec3& p) {
    Matrix4 vp;
    Matrix4Multiply(vp, CurrentView.view, CurrentView.projection);
    const float x = p.x * vp.m[0][0] + p.y * vp.m[1][0] + p.z * vp.m[2][0] + vp.m[3][0];
    const float y = p.x * vp.m[0][1] + p.y * vp.m[1][1] + p.z * vp.m[2][1] + vp.m[3][1];
    const float z = p.x * vp.m[0][2] + p.y * vp.m[1][2] + p.z * vp.m[2][2] + vp.m[3][2];
    const float w = p.x * vp.m[0][3] + p.y * vp.m[1][3] + p.z * vp.m[2][3] + vp.m[3][3];
    const float inv = w != 0.0f ? 1.0f / w : 0.0f;
    return {x * inv, y * inv, z * inv, w};
}

void IssueOcclusionProbe(KLRenderQuery& query, float x, float y, float depth) {
    query.Create();
    query.Begin();
    DrawScreenQuad(x, y, 2.0f, 2.0f, depth, KLTextureManager::FindByKey(HashFileName("SmallWhite")), 0xFFFFFFFFu, 0.0f, 0.0f, 1.0f, 1.0f,
                   kQuadNoWrites);
    query.End();
}

uint32_t PackClampedColour(float r, float g, float b) {
    auto channel = [](float v) { return uint32_t(std::clamp(v * 255.0f, 0.0f, 255.0f)); };
    return 0xFF000000u | (channel(r) << 16) | (channel(g) << 8) | channel(b);
}

int FillLightEffectMesh(LightEffectMesh& mesh, const void* vertices, uint32_t vertexBytes, const void* indices,
                        uint32_t indexBytes) {
    void* at = nullptr;
    if (!mesh.vertices) {
        if (VLCreateVertexBuffer(vertexBytes, kGfxUsageWriteOnly, 0, kGfxPoolDefault, &mesh.vertices) != kGfxOk ||
            !mesh.vertices) {
            mesh.vertices = nullptr;
            DebugHook();
            return 0;
        }
        if (mesh.vertices->Lock(&at, 0) != kGfxOk || !at) {
            DebugHook();
            return 0;
        }
        std::memcpy(at, vertices, vertexBytes);
        mesh.vertices->Unlock();
    }
    if (!indexBytes || mesh.indices) return 1;
    if (VLCreateIndexBuffer(indexBytes, kGfxUsageWriteOnly, kGfxFmtIndex16, kGfxPoolDefault, &mesh.indices) != kGfxOk ||
        !mesh.indices) {
        mesh.indices = nullptr;
        DebugHook();
        return 0;
    }
    at = nullptr;
    if (mesh.indices->Lock(&at, 0, 0) != kGfxOk || !at) {
        DebugHook();
        return 0;
    }
    std::memcpy(at, indices, indexBytes);
    mesh.indices->Unlock();
    return 1;
}

void ReleaseLightEffectMesh(LightEffectMesh& mesh) {
    if (mesh.vertices) mesh.vertices->Release();
    if (mesh.indices) mesh.indices->Release();
    mesh = {};
}

int BindLightEffectMesh(GfxDevice* device, const LightEffectMesh& mesh) {
    if (!device || !mesh.vertices || !mesh.vertices->GetDeviceBuffer()) return 0;
    if (!mesh.indices) return SetVertexStream0(mesh.vertices, 12);
    return SetIndexedDrawBuffers(device, 0, mesh.vertices, 12, mesh.indices);
}
