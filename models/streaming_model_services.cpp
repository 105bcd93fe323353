#include "models/streaming_model_services.h"

#include <vector>

#include "models/drawing/immediate_draws.h"
#include "models/instances/model_instance_table.h"
#include "models/instances/model_parts.h"
#include "models/instances/model_transforms.h"
#include "models/instances/vertex_formats.h"
#include "platform/gfx/gfx_device.h"
#include "render/device_user.h"
#include "render/render_state_cache.h"
#include "render/shader/constant_table.h"
#include "render/shader/shader_builder.h"
#include "render/texture_table.h"
#include "render/view.h"
#include "world/streaming/streaming_model_services.h"

uint32_t g_DecalDrawsSubmitted = 0;

namespace {

// The last mesh read back, kept for the caller until the next read.
struct MeshCache {
    std::vector<FullVertex> vertices;
    std::vector<float> positions, normals;
    std::vector<uint16_t> indices;
    std::vector<StreamingMeshPart> parts;
} g_mesh;

// The mesher's workers fill region instances under the instance table's lock while the main thread reads them here:
// the reads of a record hold the lock too (it is taken after the frame lock, as the workers' device work takes it).
struct InstanceTableRead {
    InstanceTableRead() { LockModelInstanceTable(); }
    ~InstanceTableRead() { UnlockModelInstanceTable(); }
};

int Alive(int32_t h) {
    InstanceTableRead lock;
    return IsModelInstanceAlive(h);
}
int Hidden(int32_t h) {
    InstanceTableRead lock;
    return IsModelInstanceHidden(h) ? 1 : 0;
}
int SetHidden(int32_t h, int on) { return SetModelInstanceHidden(h, on); }
uint32_t Flags(int32_t h) {
    InstanceTableRead lock;
    ModelInstanceRecord* r = GetModelInstance(h);
    return r ? GetModelFlags(r) : 0;
}
int Matrix(int32_t h, Matrix4& out) { return GetModelInstance(h) && GetModelInstanceMatrix(h, &out) ? 1 : 0; }
int Centre(int32_t h, Vec4& out) { return GetModelInstanceCentre(out, h, 1); }
int Axes(int32_t h, Vec4& forward, Vec4& up) { return GetModelInstanceOrientation(h, forward, up); }

int Mesh(int32_t h, StreamingMesh& out) {
    InstanceTableRead lock;
    ModelInstanceRecord* r = GetModelInstance(h);
    if (!r || r->vertexCount <= 0 || r->indexCount <= 0 || !r->modelParts) return 0;
    g_mesh.vertices.resize(size_t(r->vertexCount));
    g_mesh.indices.resize(size_t(r->indexCount));
    if (!GetModelInstanceVertices(h, g_mesh.vertices.data()) || !GetModelInstanceIndices(h, g_mesh.indices.data()))
        return 0;
    g_mesh.positions.resize(size_t(r->vertexCount) * 3);
    g_mesh.normals.resize(size_t(r->vertexCount) * 3);
    for (size_t i = 0; i < g_mesh.vertices.size(); ++i)
        for (int a = 0; a < 3; ++a) {
            g_mesh.positions[i * 3 + size_t(a)] = g_mesh.vertices[i].position[a];
            g_mesh.normals[i * 3 + size_t(a)] = g_mesh.vertices[i].normal[a];
        }
    g_mesh.parts.clear();
    for (int p = 0; p < r->partCount; ++p) {
        const ModelPart& part = r->modelParts[p];
        g_mesh.parts.push_back({PartFirstVertex(part), int32_t(PartVertexCount(part)), int32_t(PartStartIndex(part)),
                                int32_t(PartIndexCount(part)), part.materialKind,
                                (part.drawFlags & kPartDrawStrip) ? 1 : 0});
    }
    out = {g_mesh.positions.data(), g_mesh.normals.data(), g_mesh.indices.data(), r->vertexCount, r->indexCount,
           g_mesh.parts.data(), int32_t(g_mesh.parts.size())};
    return 1;
}

// The decal vertex: position, normal (4), tangent with its sign, texture set 0 and the two fade values as sets 1
// and 2; a device object, made again after a device reset.
GfxVertexDeclaration* g_decalDeclaration = nullptr;

int32_t ReleaseDecalDeclaration(int32_t) {
    if (g_decalDeclaration) g_decalDeclaration->Release();
    g_decalDeclaration = nullptr;
    return 1;
}

GfxVertexDeclaration* DecalDeclaration() {
    static KLDeviceUserProxy user(ReleaseDecalDeclaration, [](KLDeviceUserProxy*) {});
    if (g_decalDeclaration || !MainDevice.device) return g_decalDeclaration;
    const GfxVertexElement elements[] = {
        {0, 0, kGfxDeclFloat3, kGfxDeclMethodDefault, kGfxUsagePosition, 0},
        {0, 12, kGfxDeclFloat4, kGfxDeclMethodDefault, kGfxUsageNormal, 0},
        {0, 28, kGfxDeclFloat4, kGfxDeclMethodDefault, kGfxUsageTangent, 0},
        {0, 44, kGfxDeclFloat2, kGfxDeclMethodDefault, kGfxUsageTexCoord, 0},
        {0, 52, kGfxDeclFloat1, kGfxDeclMethodDefault, kGfxUsageTexCoord, 1},
        {0, 56, kGfxDeclFloat1, kGfxDeclMethodDefault, kGfxUsageTexCoord, 2},
        kGfxDeclEnd,
    };
    if (MainDevice.device->CreateVertexDeclaration(elements, &g_decalDeclaration) != kGfxOk) g_decalDeclaration = nullptr;
    return g_decalDeclaration;
}

void DrawDecals(const StreamingDecalDraw& d) {
    ++g_DecalDrawsSubmitted;
    GfxDevice* device = MainDevice.device;
    GfxVertexDeclaration* declaration = DecalDeclaration();
    const KLCompiledShader* shader = Sprite3DMaterialColourShader;
    if (!device || !declaration || d.indexCount < 3 || d.vertexCount <= 0) return;
    SetRenderStateCached(kGfxRsAlphaBlendEnable, 1);
    SetRenderStateCached(kGfxRsBlendOp, kGfxBlendOpAdd);
    SetRenderStateCached(kGfxRsSrcBlend, kGfxBlendSrcAlpha);
    SetRenderStateCached(kGfxRsDestBlend, kGfxBlendInvSrcAlpha);
    SetRenderStateCached(kGfxRsAlphaTestEnable, 0);
    SetRenderStateCached(kGfxRsCullMode, kGfxCullNone);
    SetRenderStateCached(kGfxRsZWriteEnable, 0);
    // Render targets 0..2 take colour only where the material has the matching texture; target 3 never.
    const uint32_t writes[3] = {kGfxRsColorWriteEnable, kGfxRsColorWriteEnable1, kGfxRsColorWriteEnable2};
    for (int t = 0; t < 3; ++t) SetRenderStateCached(writes[t], d.textures[t] > 0 ? 0xFu : 0u);
    SetRenderStateCached(kGfxRsColorWriteEnable3, 0);
    SetVertexDeclarationCached(declaration);
    if (shader) {
        Matrix4 wv, wvp, t;
        Matrix4Multiply(wv, d.world, CurrentView.view);
        Matrix4Multiply(wvp, wv, CurrentView.projection);
        Matrix4Transpose(wvp, t);
        shader->vertexConstants.SetMatrix(kConstWvp, &t.m[0][0]);
        const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        shader->pixelConstants.SetFloat(kConstDiffuseColour, 0, white);
        if (d.textures[0] > 0) shader->pixelConstants.SetTexture(d.textures[0], kConstDiffuseMapSampler, 0);
        else shader->pixelConstants.SetDeviceTexture(kConstDiffuseMapSampler, KLTextureManager::WhiteTexture());
        KLShaderBuilder::BindShader(device, shader);
    }
    DeviceDrawIndexedPrimitiveUP(kGfxPtTriangleList, 0, uint32_t(d.vertexCount), uint32_t(d.indexCount / 3), d.indices,
                                 d.vertices, 60);
    SetRenderStateCached(kGfxRsAlphaBlendEnable, 0);
    SetRenderStateCached(kGfxRsCullMode, kGfxCullCCW);
    SetRenderStateCached(kGfxRsZWriteEnable, 0);
    SetRenderStateCached(kGfxRsFillMode, 3);
    for (uint32_t w : {kGfxRsColorWriteEnable, kGfxRsColorWriteEnable1, kGfxRsColorWriteEnable2, kGfxRsColorWriteEnable3})
        SetRenderStateCached(w, 0xFu);
}

void ReleaseRing(void* ring) { ReleaseDynamicBuffers(static_cast<ModelDynamicMesh*>(ring)); }
void ForgetRing(void* ring, int32_t vertices, int32_t indices) {
    auto* r = static_cast<ModelDynamicMesh*>(ring);
    ClearDynamicBufferSlots(r);
    r->vertexCount = vertices;
    r->indexCount = indices;
}

}  // namespace

void InstallStreamingModelServices() {
    StreamingModelServicesTable& s = g_StreamingModelServices;
    s.isAlive = Alive;
    s.isHidden = Hidden;
    s.setHidden = SetHidden;
    s.getFlags = Flags;
    s.getMatrix = Matrix;
    s.getWorldCentre = Centre;
    s.getAxes = Axes;
    s.getMesh = Mesh;
    s.drawDecals = DrawDecals;
    s.releaseDynamicRing = ReleaseRing;
    s.forgetDynamicRing = ForgetRing;
}
